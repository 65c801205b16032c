#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace scrivlane {

// One replacement of an edit batch, in UTF-16 code units of the text before the batch.
struct Edit {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string insert;
};

// An applied edit in bytes: the old range in the text before the batch, the new range in the text after it.
struct AppliedEdit {
  std::size_t old_start = 0;
  std::size_t old_end = 0;
  std::size_t new_start = 0;
  std::size_t new_end = 0;

  friend bool operator==(const AppliedEdit&, const AppliedEdit&) = default;
};

// Why a batch was refused. `start`, `end` and `len` are set for OutOfRange only.
struct EditError {
  enum class Kind { OutOfRange, Unordered };
  Kind kind = Kind::Unordered;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t len = 0;

  friend bool operator==(const EditError&, const EditError&) = default;
};

// The message shown to the user for a refused batch.
std::string edit_error_message(const EditError& error);

}  // namespace scrivlane
