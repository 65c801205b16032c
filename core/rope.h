#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace scrivlane {

// A balanced tree of UTF-8 text chunks. Every node keeps its byte, character and non-BMP counts,
// so lengths and UTF-16 -> character -> byte conversions take O(log n).
// Contract sketch; the implementation may refine it.
class Rope {
 public:
  Rope();
  explicit Rope(std::string_view text);
  Rope(const Rope&);
  Rope(Rope&&) noexcept;
  Rope& operator=(const Rope&);
  Rope& operator=(Rope&&) noexcept;
  ~Rope();

  std::size_t len_bytes() const;
  std::size_t len_chars() const;
  std::size_t len_utf16() const;

  // A UTF-16 offset inside a surrogate pair rounds down to the start of its character.
  std::size_t utf16_to_char(std::size_t utf16) const;
  std::size_t char_to_byte(std::size_t char_index) const;

  void remove(std::size_t char_start, std::size_t char_end);
  void insert(std::size_t char_index, std::string_view text);

  // Calls f(std::string_view) for each chunk, in order.
  template <class F>
  void for_each_chunk(F&& f) const;

  std::string to_string() const;

 private:
  struct Node;
  std::unique_ptr<Node> root_;
};

}  // namespace scrivlane
