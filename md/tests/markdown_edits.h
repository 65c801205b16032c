#pragma once

// Markdown texts and edit batches for the incremental-parse checks. `pick(lo, hi)` returns a number in
// [lo, hi]: the tests draw it from a seeded generator, the fuzz target from its input.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/doc.h"
#include "md/markdown_doc.h"

namespace scrivlane::md::testing {

inline const char* const kCorpus[] = {
    "# Title\n\nA paragraph with *emphasis* and `code`.\n\n## Section\n\nSecond paragraph\ncontinues here.\n",
    "- one\n- two\n  - nested\n    - deeper\n- three\n\n1. first\n2. second\n\nafter list\n",
    "> quote line\nlazy continuation\n> more quote\n\nplain\n\n> another\n\n- item\n",
    "```js\nconst a = 1;\n```\n\n    indented code\n    more\n\ntext\n\n~~~\nunclosed fence\n",
    "<div>\nhtml block\n</div>\n\n<!-- comment\nstill comment -->\n\npara <b>inline</b>\n",
    "| a | b |\n|---|---|\n| 1 | 2 |\n\nfootnote ref[^1]\n\n[^1]: the note\n",
    "[link][ref] and [other]\n\n[ref]: https://example.com\n\nwww.example.org\n",
    "---\ntitle: Front\ntags: [a, b]\n---\n\n# Heading\n\nbody text\n",
    "中文段落，包含标点。\n\n日本語のテキスト\n\n😀 emoji 👍🏽 text\n\n- [ ] task\n- [x] done\n",
    "line one\r\nline two\r\n\r\n# CRLF heading\r\n\r\n- a\r\n- b\r\n",
    "Setext\n======\n\n***\n\n* star list\n+ plus list\n\n10) ten\n\n![img](a.png 'Title')\n",
};

inline const char* const kSnippets[] = {
    "x", " ", "\n", "\n\n", "# ", "- ", "> ", "    ", "```", "```\n", "~~~", "<div>", "<!--", "-->", "[x]: /u\n",
    "[^2]: n\n", "1. ", "|", "---\n", "*", "é", "中", "😀", "\r\n", "\t", "![a](b 'c')", "**bold**", "lazy",
};

// Documents as people write them with definitions: badges, link lists, changelog compare links,
// footnotes, definitions inside containers and code, repeated and case-folded labels.
inline const char* const kDefinitionCorpus[] = {
    "# Project\n\n[![Build][ci-badge]][ci] [![npm][npm-badge]][npm]\n\nSee the [docs] and [API][api-ref]; also "
    "[Docs].\n\n[ci-badge]: https://ci.example/badge.svg\n[ci]: https://ci.example\n[npm-badge]: "
    "https://img.example/npm.svg \"npm\"\n[npm]: https://npm.example/pkg\n\n## Usage\n\nUse [the guide][docs].\n\n"
    "[docs]: https://docs.example\n[api-ref]: <https://api.example> 'API'\n",
    "# Changelog\n\n## [1.2.0] - 2024-01-02\n\n- Fixed [#12]\n- Added [feature][f1]\n\n## [1.1.0]\n\n- Changed "
    "[#10]\n\nPlain paragraph.\n\n[1.2.0]: https://x.example/compare/v1.1.0...v1.2.0\n[1.1.0]: "
    "https://x.example/compare/v1.0.0...v1.1.0\n[#12]: https://x.example/issues/12\n[#10]: "
    "https://x.example/issues/10\n[f1]: https://x.example/f1\n",
    "Intro with a note[^a] and [link].\n\nMiddle paragraph.\n\n> Quote with [link] and [^b].\n\n- item [link]\n- "
    "item two\n\n[^a]: First note.\n\n[^b]: Second note\n    with continuation.\n\n[link]: /target\n\nTail "
    "paragraph[^a].\n\nLast.\n",
    "> [q]: /quoted\n\n- [l]: /listed\n\nUse [q], [l] and [dup].\n\n[dup]: /first\n\nText\n\n[dup]: /second\n\n"
    "```\n[code]: /not-a-def\n```\n\n[code] stays text.\n\n  - nested\n\n      [deep]: /deep\n\n[deep]\n",
    "Stra\xC3\x9F" "e [STRASSE] and [\xC7\x84] and [Kelvin] [\xE2\x84\xAA]\n\n[strasse]: /ss\n[\xC7\x86]: /dz\n[k]: "
    "/kelvin\n\nPara [\xC3\x9F] and [a\n b].\n\n[A B]: /ab\n\n# [docs]\n\n| [q] | b |\n|---|---|\n| [A  b] | 2 |\n",
};

inline const char* const kDefinitionSnippets[] = {
    "[docs]", "[ci]", "[link]", "[q]", "[DOCS]", "[ref]", "[x]: /new\n", "[docs]: /changed\n", "[link]: /moved 'T'\n",
    "\n[ref]: /r\n", "[^a]", "[^c]: note\n", "]:", "[", "]", "^", "x", " ", "\n", "\n\n", "> ", "- ", "```\n",
    "    ", "<!--", "\xC3\x9F", "K", "*",
};

// A UTF-16 offset of the document, sometimes inside a surrogate pair. Never between "\r" and "\n":
// sessions hand the block model "\n" line breaks only, and keep CRLF as one break where a file has it.
template <class Pick>
std::uint64_t random_offset(Pick& pick, const Doc& doc, const std::string& text) {
  for (;;) {
    const std::uint64_t at = pick(0, doc.rope().len_utf16());
    const std::size_t byte = doc.rope().char_to_byte(doc.rope().utf16_to_char(at));
    if (byte == 0 || byte >= text.size() || text[byte - 1] != '\r' || text[byte] != '\n') return at;
  }
}

// Where edits are most likely to leave the window path: the text's first and last offsets, and the first
// and last offset of every block, as UTF-16 offsets.
std::vector<std::uint64_t> edge_offsets(const Doc& doc, const MarkdownDoc& md);

// One to three edits, in descending order, each deleting a range and inserting snippets or nothing.
// With `edges`, three ends of a range in four are drawn from them.
template <class Pick>
std::vector<Edit> random_batch(Pick& pick, const Doc& doc, std::span<const char* const> snippets = kSnippets,
                               std::span<const std::uint64_t> edges = {}) {
  const std::string text = doc.text();
  const std::uint64_t count = pick(1, 3);
  std::vector<std::uint64_t> points;
  for (std::uint64_t i = 0; i < 2 * count; ++i) {
    const bool on_edge = !edges.empty() && pick(0, 3) != 0;
    points.push_back(on_edge ? edges[pick(0, edges.size() - 1)] : random_offset(pick, doc, text));
  }
  std::sort(points.begin(), points.end(), std::greater<>());
  std::vector<Edit> batch;
  for (std::uint64_t i = 0; i < count; ++i) {
    Edit edit{points[2 * i + 1], points[2 * i], ""};
    if (pick(0, 3) != 0) {
      for (std::uint64_t pieces = pick(1, 3); pieces > 0; --pieces) {
        edit.insert += snippets[pick(0, snippets.size() - 1)];
      }
    }
    batch.push_back(std::move(edit));
  }
  return batch;
}

// Where the incrementally updated block model differs from a full parse of its text, or "" when it does not.
std::string difference_from_full_parse(const MarkdownDoc& doc, const Rope& text);

}  // namespace scrivlane::md::testing
