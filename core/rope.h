#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace scrivlane {

namespace rope_detail {
struct Node;
}

// How large the rope's nodes may grow. The defaults suit documents; tests use tiny limits to get
// deep trees out of short texts. max_leaf_bytes must be at least 16 and max_children at least 4.
struct RopeLimits {
  std::size_t max_leaf_bytes = 1024;
  std::size_t max_children = 16;
};

// A B-tree of UTF-8 chunks. Every node keeps the byte, character and non-BMP counts of its subtree,
// so lengths, UTF-16 -> character -> byte conversions, removal and insertion take O(log n).
// Chunks never split a character of well-formed text; every leaf but a lone root holds between
// about half and all of max_leaf_bytes, and every inner node but the root between half and all of
// max_children, so the tree stays shallow however it is edited.
// Character indices and UTF-16 offsets past the end are clamped to the end, so no call can fail.
// A moved-from rope may only be assigned to or destroyed.
class Rope {
 public:
  Rope();
  explicit Rope(std::string_view text, RopeLimits limits = {});
  Rope(const Rope& other);
  Rope(Rope&& other) noexcept;
  Rope& operator=(const Rope& other);
  Rope& operator=(Rope&& other) noexcept;
  ~Rope();

  std::size_t len_bytes() const;
  std::size_t len_chars() const;
  std::size_t len_utf16() const;

  // A UTF-16 offset inside a surrogate pair rounds down to the start of its character.
  std::size_t utf16_to_char(std::size_t utf16) const;
  std::size_t char_to_byte(std::size_t char_index) const;

  // The 0-based line that holds byte `byte`: how many '\n' come before it. O(log n).
  std::size_t byte_to_line(std::size_t byte) const;

  void remove(std::size_t char_start, std::size_t char_end);
  void insert(std::size_t char_index, std::string_view text);

  // Calls f(std::string_view) for each chunk, in order.
  template <class F>
  void for_each_chunk(F&& f) const {
    visit_chunks([](void* context, std::string_view chunk) { (*static_cast<std::remove_reference_t<F>*>(context))(chunk); },
                 const_cast<void*>(static_cast<const void*>(std::addressof(f))));
  }

  // Calls f(std::string_view) for the text from byte `from` to the end, a chunk at a time (the first
  // one cut at `from`), until f returns false. Finding the first chunk costs O(log n).
  template <class F>
  void scan_forward(std::size_t from, F&& f) const {
    visit_range(from, len_bytes(), false, as_visitor<F>, context_of(f));
  }

  // The same for the text before byte `to`, from the last chunk (cut at `to`) back to the first.
  template <class F>
  void scan_backward(std::size_t to, F&& f) const {
    visit_range(0, to, true, as_visitor<F>, context_of(f));
  }

  // Calls f(std::string_view line) for each line from byte `from` on (the first one cut at `from`),
  // without its '\n', until f returns false; a text that ends in '\n' has no empty last line. A line
  // that crosses chunks is put together in a buffer; any other is a view of its chunk.
  template <class F>
  void for_each_line(std::size_t from, F&& f) const;

  // Bytes [start, end), both clamped to the length. O(log n + end - start).
  std::string slice(std::size_t start, std::size_t end) const;

  // The whole text, for saving, opening and a full parse; an incremental update never asks for it.
  std::string to_string() const;

  // For tests: the number of levels below the root, and a description of the first broken
  // invariant (counts, leaf depth, node fill, chunks starting inside a character) or "" when sound.
  std::size_t depth() const;
  std::string check_invariants() const;

 private:
  void visit_chunks(void (*visit)(void* context, std::string_view chunk), void* context) const;
  // Visits the chunks of bytes [from, to) in order or in reverse until `visit` returns false.
  void visit_range(std::size_t from, std::size_t to, bool backward,
                   bool (*visit)(void* context, std::string_view chunk), void* context) const;

  template <class F>
  static bool as_visitor(void* context, std::string_view chunk) {
    return static_cast<bool>((*static_cast<std::remove_reference_t<F>*>(context))(chunk));
  }
  template <class F>
  static void* context_of(F& f) {
    return const_cast<void*>(static_cast<const void*>(std::addressof(f)));
  }

  std::unique_ptr<rope_detail::Node> root_;
  RopeLimits limits_;
};

template <class F>
void Rope::for_each_line(std::size_t from, F&& f) const {
  std::string crossing;  // the start of a line that began in an earlier chunk
  bool go_on = true;
  scan_forward(from, [&](std::string_view chunk) {
    for (std::size_t newline; go_on && (newline = chunk.find('\n')) != std::string_view::npos;
         chunk.remove_prefix(newline + 1)) {
      if (crossing.empty()) {
        go_on = f(chunk.substr(0, newline));
      } else {
        crossing.append(chunk.substr(0, newline));
        go_on = f(std::string_view(crossing));
        crossing.clear();
      }
    }
    if (go_on) crossing.append(chunk);
    return go_on;
  });
  if (go_on && !crossing.empty()) f(std::string_view(crossing));
}

}  // namespace scrivlane
