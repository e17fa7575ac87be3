// One libFuzzer executable: the entry point named by HALVERA_FUZZ_TARGET.

#include "fuzz_targets.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Null until the lookup in LLVMFuzzerInitialize matches a table entry; a miss aborts there, so
// each input can call it unchecked.
int (*g_run)(const uint8_t *, size_t) = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    for (const fuzz_targets::Target &target : fuzz_targets::kTargets)
        if (std::strcmp(target.name, HALVERA_FUZZ_TARGET) == 0)
            g_run = target.run;
    if (!g_run) {
        std::fprintf(stderr, "no fuzz target named %s\n", HALVERA_FUZZ_TARGET);
        std::abort();
    }
    // Must finish before the first input, because targets may write into the temporary directory
    // it creates.
    fuzz_targets::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return g_run(data, size);
}
