// Options of the memory allocator the programs are linked with (jemalloc), read by
// the allocator when it starts, before main.
//
// thp:always asks the kernel for transparent huge pages on every region the
// allocator maps. Loading a large library creates a few hundred thousand small
// objects (texts, songs, index entries); on 4 KB pages each fresh page costs a page
// fault, and on virtual machines a fault is expensive. With 2 MB pages the load
// touches a few dozen pages instead of tens of thousands (measured: a 100,000-song
// load in about half the time).
//
// narenas:1 keeps every thread on one arena (each thread still has its own cache
// of small blocks): with huge pages, each further arena would hold partly used
// 2 MB pages of its own. Measured on the player at rest: one arena 85 MB resident,
// the default eight 112 MB, without huge pages 79 MB.
extern "C" {
__attribute__((used, visibility("default"))) const char *malloc_conf = "thp:always,metadata_thp:auto,narenas:1";
}
