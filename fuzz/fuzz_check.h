#pragma once

#include <cstdio>
#include <cstdlib>

// A broken promise of the program under fuzzing: says which and aborts, so that libFuzzer keeps
// the input and the corpus replay fails. Unlike assert, it holds in release builds too.
inline void require(bool holds, const char* promise)
{
    if (holds) return;
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}
