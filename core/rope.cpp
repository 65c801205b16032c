#include "core/rope.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <vector>

#include "core/utf8.h"

namespace scrivlane {

namespace rope_detail {

struct Node {
  utf8::TextCounts counts;
  bool leaf = true;
  std::string text;                             // leaves only
  std::vector<std::unique_ptr<Node>> children;  // inner nodes only, all of one height
};

}  // namespace rope_detail

namespace {

using rope_detail::Node;
using NodePtr = std::unique_ptr<Node>;
using Nodes = std::vector<NodePtr>;

// Splitting at a character start may move a cut up to three bytes, so the smallest leaf a split
// or merge can produce is a little under half the largest.
std::size_t min_leaf_bytes(const RopeLimits& limits) { return (limits.max_leaf_bytes - 3) / 2 - 4; }
std::size_t min_children(const RopeLimits& limits) { return limits.max_children / 2; }

bool underfull(const Node& node, const RopeLimits& limits) {
  return node.leaf ? node.text.size() < min_leaf_bytes(limits) : node.children.size() < min_children(limits);
}

NodePtr make_leaf(std::string text) {
  auto node = std::make_unique<Node>();
  node->counts = utf8::count(text);
  node->text = std::move(text);
  return node;
}

void recount(Node& node) {
  node.counts = {};
  for (const NodePtr& child : node.children) node.counts += child->counts;
}

NodePtr make_inner(Nodes children) {
  auto node = std::make_unique<Node>();
  node->leaf = false;
  node->children = std::move(children);
  recount(*node);
  return node;
}

Nodes single(NodePtr node) {
  Nodes nodes;
  nodes.push_back(std::move(node));
  return nodes;
}

// Cuts text into as few leaves as the limit allows, of even size, at character starts.
Nodes split_into_leaves(std::string_view text, const RopeLimits& limits) {
  const std::size_t size = text.size();
  const std::size_t room = limits.max_leaf_bytes - 3;
  const std::size_t pieces = size <= limits.max_leaf_bytes ? 1 : (size + room - 1) / room;
  Nodes leaves;
  leaves.reserve(pieces);
  std::size_t begin = 0;
  for (std::size_t i = 1; i <= pieces; ++i) {
    const std::size_t end = i == pieces ? size : utf8::char_start_at_or_before(text, i * size / pieces);
    leaves.push_back(make_leaf(std::string(text.substr(begin, end - begin))));
    begin = end;
  }
  return leaves;
}

// Puts nodes of one height under as few parents as the fan-out allows, evenly.
Nodes group_into_parents(Nodes nodes, const RopeLimits& limits) {
  const std::size_t count = nodes.size();
  const std::size_t groups = (count + limits.max_children - 1) / limits.max_children;
  Nodes parents;
  parents.reserve(groups);
  for (std::size_t g = 0; g < groups; ++g) {
    const auto first = nodes.begin() + static_cast<std::ptrdiff_t>(g * count / groups);
    const auto last = nodes.begin() + static_cast<std::ptrdiff_t>((g + 1) * count / groups);
    parents.push_back(make_inner(Nodes(std::make_move_iterator(first), std::make_move_iterator(last))));
  }
  return parents;
}

NodePtr stack_into_root(Nodes level, const RopeLimits& limits) {
  while (level.size() > 1) level = group_into_parents(std::move(level), limits);
  return std::move(level.front());
}

// Inserts into a chunk, growing its capacity by a quarter at most up to the leaf limit (a plain
// insert doubles it), which keeps the rope's memory close to its text size after scattered edits
// while typing in one place still reallocates only now and then.
void splice(std::string& chunk, std::size_t at, std::string_view text, const RopeLimits& limits) {
  const std::size_t size = chunk.size() + text.size();
  if (size <= chunk.capacity()) {
    chunk.insert(at, text);
    return;
  }
  std::string grown;
  grown.reserve(std::max(size, std::min(size + size / 4, limits.max_leaf_bytes)));
  grown.append(chunk, 0, at).append(text).append(chunk, at);
  chunk.swap(grown);
}

// `node` takes the place of the first part; the other parts are returned to follow it.
Nodes keep_first(Node& node, Nodes parts) {
  node = std::move(*parts.front());
  parts.erase(parts.begin());
  return parts;
}

Nodes insert_into_leaf(Node& leaf, std::size_t at, std::string_view text, const utf8::TextCounts& added,
                       const RopeLimits& limits) {
  const std::size_t byte = utf8::char_to_byte(leaf.text, at);
  if (leaf.text.size() + text.size() <= limits.max_leaf_bytes) {
    splice(leaf.text, byte, text, limits);
    leaf.counts += added;
    return {};
  }
  std::string joined;
  joined.reserve(leaf.text.size() + text.size());
  joined.append(leaf.text, 0, byte).append(text).append(leaf.text, byte);
  return keep_first(leaf, split_into_leaves(joined, limits));
}

// Inserts `text` (whose counts are `added`) at character `at` of the subtree. A node that overflows
// keeps its first part and returns the siblings that must follow it in its parent.
Nodes insert_into(Node& node, std::size_t at, std::string_view text, const utf8::TextCounts& added,
                  const RopeLimits& limits) {
  if (node.leaf) return insert_into_leaf(node, at, text, added, limits);
  std::size_t i = 0;
  for (; i + 1 < node.children.size() && at > node.children[i]->counts.chars; ++i) at -= node.children[i]->counts.chars;
  Nodes siblings = insert_into(*node.children[i], at, text, added, limits);
  node.counts += added;
  if (siblings.empty()) return {};
  node.children.insert(node.children.begin() + static_cast<std::ptrdiff_t>(i + 1),
                       std::make_move_iterator(siblings.begin()), std::make_move_iterator(siblings.end()));
  if (node.children.size() <= limits.max_children) return {};
  return keep_first(node, group_into_parents(std::move(node.children), limits));
}

void repair_children(Node& node, const RopeLimits& limits);

// Joins two neighbours of one height into one node, or two or more healthy ones.
Nodes merge_siblings(NodePtr left, NodePtr right, const RopeLimits& limits) {
  if (left->leaf) {
    if (left->text.size() + right->text.size() > limits.max_leaf_bytes) return split_into_leaves(left->text + right->text, limits);
    splice(left->text, left->text.size(), right->text, limits);
    left->counts += right->counts;
    return single(std::move(left));
  }
  left->children.insert(left->children.end(), std::make_move_iterator(right->children.begin()),
                        std::make_move_iterator(right->children.end()));
  repair_children(*left, limits);  // where the two cut edges of a removal meet
  if (left->children.size() > limits.max_children) return group_into_parents(std::move(left->children), limits);
  recount(*left);
  return single(std::move(left));
}

// Merges every underfull child into a neighbour; only a lone child can stay underfull, and then
// `node` is underfull itself and its parent repairs it.
void repair_children(Node& node, const RopeLimits& limits) {
  Nodes& children = node.children;
  std::size_t i = 0;
  while (children.size() > 1 && i < children.size()) {
    if (!underfull(*children[i], limits)) {
      ++i;
      continue;
    }
    const std::size_t left = i + 1 < children.size() ? i : i - 1;
    const auto first = children.begin() + static_cast<std::ptrdiff_t>(left);
    Nodes merged = merge_siblings(std::move(first[0]), std::move(first[1]), limits);
    children.erase(first, first + 2);
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(left), std::make_move_iterator(merged.begin()),
                    std::make_move_iterator(merged.end()));
    i = merged.size() == 1 ? left : left + merged.size();
  }
}

// Removes characters [from, to) of the subtree; `node` keeps at least one character unless the
// range covers it, in which case its parent drops it whole.
void remove_from(Node& node, std::size_t from, std::size_t to, const RopeLimits& limits) {
  if (node.leaf) {
    const std::size_t first = utf8::char_to_byte(node.text, from);
    const std::size_t last = utf8::char_to_byte(node.text, to);
    node.counts -= utf8::count(std::string_view(node.text).substr(first, last - first));
    node.text.erase(first, last - first);
    return;
  }
  std::size_t begin = 0;
  for (std::size_t i = 0; i < node.children.size() && begin < to;) {
    Node& child = *node.children[i];
    const std::size_t end = begin + child.counts.chars;
    // A chunk without characters (stray continuation bytes) is never dropped whole.
    if (from <= begin && end <= to && end > begin) {
      node.children.erase(node.children.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      if (end > from) remove_from(child, std::max(from, begin) - begin, std::min(to, end) - begin, limits);
      ++i;
    }
    begin = end;
  }
  repair_children(node, limits);
  recount(node);
}

struct Position {
  const Node* leaf = nullptr;  // nullptr past the end
  std::size_t offset = 0;      // within the leaf, in the measure's unit
  utf8::TextCounts before;     // counts of everything left of the leaf
};

// Finds the leaf holding unit `target` of `measure` (characters or UTF-16 units).
template <class Measure>
Position locate(const Node& root, std::size_t target, Measure measure) {
  Position position;
  const Node* node = &root;
  while (!node->leaf) {
    const Node* next = nullptr;
    for (const NodePtr& child : node->children) {
      if (target < measure(child->counts)) {
        next = child.get();
        break;
      }
      target -= measure(child->counts);
      position.before += child->counts;
    }
    if (next == nullptr) return position;
    node = next;
  }
  if (target >= measure(node->counts)) return position;
  position.leaf = node;
  position.offset = target;
  return position;
}

NodePtr clone(const Node& node) {
  auto copy = std::make_unique<Node>();
  copy->counts = node.counts;
  copy->leaf = node.leaf;
  copy->text = node.text;
  copy->children.reserve(node.children.size());
  for (const NodePtr& child : node.children) copy->children.push_back(clone(*child));
  return copy;
}

std::string check_node(const Node& node, bool is_root, std::size_t depth, std::size_t leaf_depth,
                       const RopeLimits& limits) {
  const std::string where = "at depth " + std::to_string(depth) + ": ";
  if (node.leaf) {
    if (depth != leaf_depth) return where + "leaf out of level";
    if (node.counts != utf8::count(node.text)) return where + "leaf counts differ from its text";
    if (node.text.size() > limits.max_leaf_bytes) return where + "leaf over the limit";
    if (!is_root && node.text.size() < min_leaf_bytes(limits)) return where + "leaf underfull";
    if (!node.text.empty() && utf8::is_continuation(node.text.front())) return where + "chunk starts inside a character";
    return {};
  }
  utf8::TextCounts sum;
  for (const NodePtr& child : node.children) {
    if (std::string error = check_node(*child, false, depth + 1, leaf_depth, limits); !error.empty()) return error;
    sum += child->counts;
  }
  if (node.counts != sum) return where + "counts differ from the children's sum";
  if (node.children.size() > limits.max_children) return where + "too many children";
  if (node.children.size() < (is_root ? 2 : min_children(limits))) return where + "too few children";
  return {};
}

void visit_node(const Node& node, void (*visit)(void*, std::string_view), void* context) {
  if (node.leaf) return visit(context, node.text);
  for (const NodePtr& child : node.children) visit_node(*child, visit, context);
}

// Visits the chunks of bytes [from, to) of the subtree, offsets relative to it; false once told to stop.
bool visit_node_range(const Node& node, std::size_t from, std::size_t to, bool backward,
                      bool (*visit)(void*, std::string_view), void* context) {
  if (node.leaf) return visit(context, std::string_view(node.text).substr(from, to - from));
  const auto visit_child = [&](const Node& child, std::size_t begin) {
    const std::size_t end = begin + child.counts.bytes;
    if (end <= from || begin >= to) return true;
    return visit_node_range(child, std::max(from, begin) - begin, std::min(to, end) - begin, backward, visit, context);
  };
  if (backward) {
    std::size_t end = node.counts.bytes;
    for (auto child = node.children.rbegin(); child != node.children.rend() && end > from; ++child) {
      end -= (*child)->counts.bytes;
      if (!visit_child(**child, end)) return false;
    }
  } else {
    std::size_t begin = 0;
    for (auto child = node.children.begin(); child != node.children.end() && begin < to; ++child) {
      if (!visit_child(**child, begin)) return false;
      begin += (*child)->counts.bytes;
    }
  }
  return true;
}

std::size_t bytes_of(const utf8::TextCounts& counts) { return counts.bytes; }
std::size_t chars_of(const utf8::TextCounts& counts) { return counts.chars; }
std::size_t utf16_of(const utf8::TextCounts& counts) { return counts.utf16(); }

}  // namespace

Rope::Rope() : root_(make_leaf({})) {}

Rope::Rope(std::string_view text, RopeLimits limits)
    : root_(stack_into_root(split_into_leaves(text, limits), limits)), limits_(limits) {
  assert(limits.max_leaf_bytes >= 16 && limits.max_children >= 4);
}

Rope::Rope(const Rope& other) : root_(clone(*other.root_)), limits_(other.limits_) {}
Rope::Rope(Rope&& other) noexcept = default;
Rope& Rope::operator=(const Rope& other) {
  if (this != &other) *this = Rope(other);
  return *this;
}
Rope& Rope::operator=(Rope&& other) noexcept = default;
Rope::~Rope() = default;

std::size_t Rope::len_bytes() const { return root_->counts.bytes; }
std::size_t Rope::len_chars() const { return root_->counts.chars; }
std::size_t Rope::len_utf16() const { return root_->counts.utf16(); }

std::size_t Rope::utf16_to_char(std::size_t utf16) const {
  const Position position = locate(*root_, utf16, utf16_of);
  if (position.leaf == nullptr) return len_chars();
  return position.before.chars + utf8::utf16_to_char(position.leaf->text, position.offset);
}

std::size_t Rope::char_to_byte(std::size_t char_index) const {
  const Position position = locate(*root_, char_index, chars_of);
  if (position.leaf == nullptr) return len_bytes();
  return position.before.bytes + utf8::char_to_byte(position.leaf->text, position.offset);
}

std::size_t Rope::byte_to_line(std::size_t byte) const {
  const Position position = locate(*root_, byte, bytes_of);
  if (position.leaf == nullptr) return root_->counts.line_breaks;
  const std::string_view head = std::string_view(position.leaf->text).substr(0, position.offset);
  return position.before.line_breaks + static_cast<std::size_t>(std::count(head.begin(), head.end(), '\n'));
}

void Rope::remove(std::size_t char_start, std::size_t char_end) {
  char_end = std::min(char_end, len_chars());
  if (char_start >= char_end) return;
  remove_from(*root_, char_start, char_end, limits_);
  while (!root_->leaf && root_->children.size() == 1) {
    NodePtr child = std::move(root_->children.front());
    root_ = std::move(child);
  }
  if (!root_->leaf && root_->children.empty()) root_ = make_leaf({});
}

void Rope::insert(std::size_t char_index, std::string_view text) {
  if (text.empty()) return;
  Nodes siblings = insert_into(*root_, std::min(char_index, len_chars()), text, utf8::count(text), limits_);
  if (siblings.empty()) return;
  siblings.insert(siblings.begin(), std::move(root_));
  root_ = stack_into_root(std::move(siblings), limits_);
}

std::string Rope::slice(std::size_t start, std::size_t end) const {
  std::string text;
  end = std::min(end, len_bytes());
  if (start >= end) return text;
  text.reserve(end - start);
  scan_forward(start, [&](std::string_view chunk) {
    text.append(chunk.substr(0, end - start - text.size()));
    return text.size() < end - start;
  });
  return text;
}

std::string Rope::to_string() const {
  std::string text;
  text.reserve(len_bytes());
  for_each_chunk([&](std::string_view chunk) { text.append(chunk); });
  return text;
}

std::size_t Rope::depth() const {
  std::size_t depth = 0;
  for (const Node* node = root_.get(); !node->leaf; node = node->children.front().get()) ++depth;
  return depth;
}

std::string Rope::check_invariants() const { return check_node(*root_, true, 0, depth(), limits_); }

void Rope::visit_chunks(void (*visit)(void* context, std::string_view chunk), void* context) const {
  visit_node(*root_, visit, context);
}

void Rope::visit_range(std::size_t from, std::size_t to, bool backward,
                       bool (*visit)(void* context, std::string_view chunk), void* context) const {
  to = std::min(to, len_bytes());
  if (from < to) visit_node_range(*root_, from, to, backward, visit, context);
}

}  // namespace scrivlane
