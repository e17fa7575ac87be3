// Options of the memory allocator the programs are linked with (jemalloc), read by
// the allocator when it starts, before main.
//
// thp:always asks the kernel for transparent huge pages on every region the
// allocator maps. Loading a large library creates a few hundred thousand small
// objects (texts, songs, index entries); on 4 KB pages each fresh page costs a page
// fault, and on virtual machines a fault is expensive. With 2 MB pages the load
// touches a few dozen pages instead of tens of thousands, at the price of some
// memory held in larger steps.
extern "C" {
__attribute__((used, visibility("default"))) const char *malloc_conf = "thp:always,metadata_thp:auto";
}
