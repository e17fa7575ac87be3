#pragma once

// The readers of files the program did not write itself (or that a crash or a full
// disk may have damaged), each as one entry point over arbitrary bytes. The same
// entry points run under libFuzzer (fuzz/, built with clang by scripts/fuzz) and
// over the committed regression inputs in the normal test build (tests/fuzz/).
//
// An entry point returns 0 and must neither crash, hang nor leak past its input:
// a diagnostic (an exception the program catches) is a normal answer.

#include <cstddef>
#include <cstdint>

namespace fuzz_targets {

// Once per process before the first input: a private temporary home, the
// application object the readers need.
void setUp();

int snapshot(const uint8_t *data, size_t size);      // localLibrary.json
int playlists(const uint8_t *data, size_t size);     // playlists.json
int metadataCache(const uint8_t *data, size_t size); // metadata_cache.json
int artworkMap(const uint8_t *data, size_t size);    // artworks.json, artistImages.json
int preferences(const uint8_t *data, size_t size);   // the preferences file
int tags(const uint8_t *data, size_t size);          // a whole audio file: first byte picks the extension
int decoder(const uint8_t *data, size_t size);       // the same, decoded to the end
int database(const uint8_t *data, size_t size);      // library.db

struct Target {
    const char *name;
    int (*run)(const uint8_t *, size_t);
};

inline constexpr Target kTargets[] = {
    {"snapshot", snapshot}, {"playlists", playlists}, {"metadata_cache", metadataCache},
    {"artwork_map", artworkMap}, {"preferences", preferences}, {"tags", tags},
    {"decoder", decoder}, {"database", database},
};

} // namespace fuzz_targets
