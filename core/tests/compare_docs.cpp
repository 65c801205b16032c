/*
 * Checks a rope-backed Doc against the naive ReferenceDoc after one batch and returns a
 * description of the first disagreement, or an empty string. apply_and_compare applies the batch
 * to both documents and compares the outcome, the applied edits and the text. It then passes the
 * old text, the batch and the result to check_splice, and the rope and new text to
 * compare_conversions and compare_reads. Each of these returns at its first mismatch. Probes are
 * reduced modulo a length plus two, so every check also reaches offsets one past the end.
 */
#include "core/tests/compare_docs.h"

#include <algorithm>
#include <vector>

namespace scrivlane::testing {

namespace {

// Prints each applied edit as {old_start,old_end,new_start,new_end}, all run together, for failure
// messages.
std::string describe(const std::vector<AppliedEdit>& applied) {
  std::string out;
  for (const AppliedEdit& a : applied) {
    out += "{" + std::to_string(a.old_start) + "," + std::to_string(a.old_end) + "," + std::to_string(a.new_start) +
           "," + std::to_string(a.new_end) + "}";
  }
  return out;
}

// The applied edits must rebuild the new text from the old one: old ranges ascending and disjoint,
// each insert landing exactly on its new range.
std::string check_splice(const std::string& before, std::span<const Edit> batch,
                         const std::vector<AppliedEdit>& applied, const std::string& after) {
  std::string rebuilt;
  std::size_t copied = 0;
  for (std::size_t k = 0; k < applied.size(); ++k) {
    const AppliedEdit& a = applied[k];
    // Rejecting a start before `copied` is what makes the old ranges ascending and disjoint;
    // touching ranges, whose start equals the previous end, still pass.
    if (a.old_start < copied || a.old_end < a.old_start || a.old_end > before.size()) return "old ranges out of order";
    rebuilt.append(before, copied, a.old_start - copied);
    // Once the untouched old bytes are copied, the rebuilt length is the edit's place in the new
    // text: for 'abcdef', after 'b' is deleted, copying 'cd' gives 'acd', so the second edit's
    // new_start must be 3.
    if (rebuilt.size() != a.new_start) return "new_start misplaced in " + describe(applied);
    // Applied edits run ascending while the batch runs descending, so applied[k] pairs with the
    // k-th batch edit from the back. apply_and_compare has already made the list equal the
    // model's, which has one entry per edit.
    rebuilt.append(batch[batch.size() - 1 - k].insert);
    if (rebuilt.size() != a.new_end) return "new_end misplaced in " + describe(applied);
    copied = a.old_end;
  }
  // Copies everything after the last old range; with no applied edits, the old text must already
  // equal the new one.
  rebuilt.append(before, copied);
  return rebuilt == after ? "" : "applied edits do not splice into the new text";
}

std::string compare_conversions(const Rope& rope, const ReferenceDoc& model, std::span<const std::size_t> probes) {
  if (rope.len_bytes() != model.len_bytes() || rope.len_chars() != model.len_chars() ||
      rope.len_utf16() != model.len_utf16()) {
    return "lengths differ";
  }
  for (const std::size_t probe : probes) {
    // Taking the value modulo the length plus two gives offsets from zero through one past the
    // end, so clamping past the end is compared too.
    const std::size_t utf16 = probe % (model.len_utf16() + 2);
    if (rope.utf16_to_char(utf16) != model.utf16_to_char(utf16)) return "utf16_to_char differs at " + std::to_string(utf16);
    const std::size_t index = probe % (model.len_chars() + 2);
    if (rope.char_to_byte(index) != model.char_to_byte(index)) return "char_to_byte differs at " + std::to_string(index);
  }
  return {};
}

// Lines as Rope::for_each_line gives them: cut at '\n', no empty line after a final '\n'.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t newline = std::min(text.find('\n'), text.size());
    lines.emplace_back(text.substr(0, newline));
    // Drops the line and its '\n', or only the line at the end. A final '\n' therefore leaves an
    // empty view and no empty line is added.
    text.remove_prefix(std::min(newline + 1, text.size()));
  }
  return lines;
}

// Line numbers, slices, chunk scans from a byte in both directions (read whole and stopped early)
// and lines from a byte, each against the plain text.
std::string compare_reads(const Rope& rope, const std::string& text, std::span<const std::size_t> probes) {
  for (const std::size_t probe : probes) {
    // `at` may be text.size() + 1; head is then the whole text and tail is empty.
    const std::size_t at = probe % (text.size() + 2);
    const std::string_view head = std::string_view(text).substr(0, std::min(at, text.size()));
    const std::string_view tail = std::string_view(text).substr(head.size());
    const std::string where = " from " + std::to_string(at);
    if (rope.byte_to_line(at) != static_cast<std::size_t>(std::count(head.begin(), head.end(), '\n'))) {
      return "byte_to_line differs" + where;
    }
    // The length comes from probe / 7, is in 0..2999 and may run past the end, where the expected
    // slice is cut short.
    const std::size_t length = probe / 7 % 3000;
    if (rope.slice(at, at + length) != tail.substr(0, length)) return "slice differs" + where;

    std::string forward;
    rope.scan_forward(at, [&](std::string_view chunk) { return forward.append(chunk), true; });
    if (forward != tail) return "scan_forward differs" + where;
    // Stopped once `length` bytes are in: every chunk but the last came before that.
    std::string stopped;
    std::size_t before_last = 0;
    rope.scan_forward(at, [&](std::string_view chunk) {
      before_last = stopped.size();
      return stopped.append(chunk), stopped.size() < length;
    });
    // To pass, the bytes read must be a prefix of the tail, and the last chunk must have begun
    // before `length` bytes were in. With length 0 the first chunk stops the scan, hence the max
    // with 1. The scan also must not stop short. Example: length 10 over chunks of 4 gives sizes
    // 4, 8, 12, so before_last is 8.
    if (!tail.starts_with(stopped) || before_last >= std::max<std::size_t>(length, 1) ||
        stopped.size() < std::min(length, tail.size())) {
      return "scan_forward did not stop" + where;
    }
    std::vector<std::string_view> backward;
    rope.scan_backward(at, [&](std::string_view chunk) { return backward.push_back(chunk), true; });
    std::string joined;
    // Chunks arrive nearest `at` first, so they are joined in reverse to rebuild the head.
    for (auto chunk = backward.rbegin(); chunk != backward.rend(); ++chunk) joined.append(*chunk);
    if (joined != head) return "scan_backward differs" + where;

    std::vector<std::string> lines;
    rope.for_each_line(at, [&](std::string_view line) { return lines.emplace_back(line), true; });
    if (lines != lines_of(tail)) return "for_each_line differs" + where;
    std::size_t seen = 0;
    // The callback asks to stop after the second line, so the number of calls must be min(2, line
    // count).
    rope.for_each_line(at, [&](std::string_view) { return ++seen < 2; });
    if (seen != std::min<std::size_t>(2, lines.size())) return "for_each_line did not stop" + where;
  }
  return {};
}

}  // namespace

std::string apply_and_compare(Doc& doc, ReferenceDoc& model, std::span<const Edit> batch,
                              std::span<const std::size_t> probes) {
  const std::string before = model.text();
  const auto got = doc.apply_edits(batch);
  const auto want = model.apply_edits(batch);
  const std::string after = doc.text();
  if (got.ok() != want.ok()) return got.ok() ? "accepted a batch the model refuses" : "refused a batch the model accepts";
  if (!got.ok() && !(got.error() == want.error())) return "errors differ: " + edit_error_message(got.error());
  if (got.ok() && *got != *want) return "applied edits differ: " + describe(*got) + " vs " + describe(*want);
  if (after != model.text()) return "texts differ";
  if (!got.ok() && after != before) return "a refused batch changed the text";
  if (got.ok()) {
    // Runs only on success, because a refused batch has no applied edits to splice.
    if (std::string error = check_splice(before, batch, *got, after); !error.empty()) return error;
  }
  if (std::string error = compare_conversions(doc.rope(), model, probes); !error.empty()) return error;
  if (std::string error = compare_reads(doc.rope(), after, probes); !error.empty()) return error;
  // Reached only if every earlier check agreed, so the rope's own invariant report becomes the
  // result.
  return doc.rope().check_invariants();
}

}  // namespace scrivlane::testing
