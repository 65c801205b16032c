// The streaming line reader against a plain split of the whole text, across read-buffer
// boundaries, and its bounds: over-long lines, bytes that are not UTF-8 (read as U+FFFD), a size to stop at.
#include "app/agent/line_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <fstream>
#include <random>
#include <vector>

#include "base/file.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace scrivlane::agent {
namespace {

namespace fs = std::filesystem;

// The lines as a reader of the whole text would give them.
std::vector<std::string> reference_lines(std::string_view text) {
  // The reference splits on each line feed and drops one trailing carriage return, so "a\r\nb"
  // gives {"a", "b"}; a last piece without a line feed is still a line, while an empty text or a
  // final line feed adds no empty line.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    // find gives npos once no line feed is left, and the min clamps it to the text's size so the
    // unterminated tail is taken whole.
    const std::size_t lf = std::min(text.find('\n', start), text.size());
    std::string line(text.substr(start, lf - start));
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(std::move(line));
    // When lf was clamped to the size, start becomes size + 1 and the loop ends.
    start = lf + 1;
  }
  return lines;
}

// What one read gives back: the lines passed to the callback, in order, and the failure read_lines
// returned, if any.
struct Read {
  std::vector<std::string> lines;
  std::optional<ReadFailure> failure;
};

Read read_all(const fs::path& path, std::uint64_t size) {
  Read out;
  // The descriptor stays open until read_lines returns, and the size to stop at is passed as
  // given, not taken from the file.
  const UniqueFd fd = open_file(path, O_RDONLY);
  out.failure = read_lines(fd.get(), size, [&](std::string_view line) { out.lines.emplace_back(line); });
  return out;
}

TEST(LineReader, GivesTheLinesOfTheWholeText) {
  const scrivlane::testing::TempDir dir;
  // A fixed seed, so a failing round comes out the same each run.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::string text;
    // Lines from empty to several read buffers long, some with CRLF, some ending without a line feed.
    const int count = std::uniform_int_distribution<int>(0, 12)(rng);
    for (int i = 0; i < count; ++i) {
      // One line in four is up to 3u << 20 = 3,145,728 bytes and the rest up to 200, so some lines
      // span several read buffers.
      const std::size_t length = rng() % 4 == 0 ? std::uniform_int_distribution<std::size_t>(0, 3u << 20)(rng)
                                                 : std::uniform_int_distribution<std::size_t>(0, 200)(rng);
      text.append(length, static_cast<char>('a' + rng() % 26));
      // A two-byte UTF-8 character and then a CR, which the reference strips whether or not a line
      // feed follows.
      if (rng() % 3 == 0) text += "é\r";
      // Every line but the last ends in a line feed; the last one gets it half the time.
      if (i + 1 < count || rng() % 2 == 0) text += '\n';
    }
    testing::write_file(dir.path / "t.jsonl", text);
    const Read read = read_all(dir.path / "t.jsonl", text.size());
    EXPECT_FALSE(read.failure);
    EXPECT_EQ(read.lines, reference_lines(text));
  }
}

TEST(LineReader, StopsAtTheGivenSize) {
  const scrivlane::testing::TempDir dir;
  testing::write_file(dir.path / "t.jsonl", "one\ntwo\nthree\n");
  // With size 6 the reader stops after "one\ntw", and the cut-off "tw" is still handed over as a
  // line; a size past the end reads to the end, and 0 gives nothing.
  EXPECT_EQ(read_all(dir.path / "t.jsonl", 6).lines, (std::vector<std::string>{"one", "tw"}));
  EXPECT_EQ(read_all(dir.path / "t.jsonl", 1000).lines, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_TRUE(read_all(dir.path / "t.jsonl", 0).lines.empty());
}

TEST(LineReader, SkipsLinesOverTheLimitWithoutHoldingThem) {
  const scrivlane::testing::TempDir dir;
  {
    // One byte over the limit.
    const std::string huge(kMaxLineBytes + 1, 'x');
    std::ofstream out(dir.path / "t.jsonl", std::ios::binary);
    // The second over-long line has no line feed after it, so the limit is also checked on a last
    // line cut off by the end of the file.
    out << "before\n" << huge << "\nafter\n" << huge;
  }
  const Read read = read_all(dir.path / "t.jsonl", fs::file_size(dir.path / "t.jsonl"));
  EXPECT_FALSE(read.failure);
  EXPECT_EQ(read.lines, (std::vector<std::string>{"before", "after"}));
}

TEST(LineReader, BytesThatAreNotUtf8AreReadAsReplacementCharacters) {
  const scrivlane::testing::TempDir dir;
  const std::string long_bad = std::string(300000, 'a') + "\xFF";  // longer than the read buffer
  // C3 followed by '(' is not a valid pair, so C3 becomes U+FFFD and '(' is kept, and the CR
  // before the line feed is stripped; E4 BD is a three-byte sequence cut short by the end of the
  // file and is read as one U+FFFD.
  testing::write_file(dir.path / "t.jsonl", "ok\nbad \xC3\x28\r\n" + long_bad + "\nlater\ntorn \xE4\xBD");
  // 1 MiB is more than the file holds, so the whole file is read.
  const Read read = read_all(dir.path / "t.jsonl", 1u << 20);
  EXPECT_FALSE(read.failure);
  EXPECT_EQ(read.lines, (std::vector<std::string>{"ok", "bad \uFFFD(", std::string(300000, 'a') + "\uFFFD", "later", "torn \uFFFD"}));
}

TEST(LineReader, AFolderCannotBeRead) {
  const scrivlane::testing::TempDir dir;
  // Opening a folder read-only succeeds; it is the read that fails, and its message is the
  // system's text for EISDIR.
  const UniqueFd fd = open_file(dir.path, O_RDONLY);
  const auto failure = read_lines(fd.get(), 4096, [](std::string_view) {});
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message(), "Is a directory");
}

}  // namespace
}  // namespace scrivlane::agent
