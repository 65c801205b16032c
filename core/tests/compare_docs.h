#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "core/doc.h"
#include "core/tests/reference_doc.h"

namespace scrivlane::testing {

// Applies the batch to both documents and describes the first difference, or returns "" when they
// agree on the outcome, the applied edits, the text, the lengths and the conversions at `probes`
// (taken modulo the lengths), the line numbers, slices, chunk scans and lines read from `probes`
// match the text, the rope is sound, and the applied edits splice the old text into the new one.
std::string apply_and_compare(Doc& doc, ReferenceDoc& model, std::span<const Edit> batch,
                              std::span<const std::size_t> probes);

}  // namespace scrivlane::testing
