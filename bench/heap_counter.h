#pragma once

#include <cstddef>

namespace scrivlane::bench {

// Bytes the program holds through operator new, counted by the global replacements in
// heap_counter.cpp (linked into the benchmarks that measure memory).
std::size_t heap_in_use();
// Starts a new peak at the current use; heap_peak() answers the highest use since.
void reset_heap_peak();
std::size_t heap_peak();

}  // namespace scrivlane::bench
