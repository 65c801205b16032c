// Our engine against the reference engine (vscode-textmate on vscode-oniguruma): every character
// of every sample must get the same scopes. The expected scopes are fixtures written by
// render/tools/reference-scopes.mjs; run it again after changing a sample or the grammars.
// No difference from the reference is accepted at present: every character must agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "render/grammar_set.h"
#include "render/tests/read_file.h"
#include "render/tokenizer.h"

namespace scrivlane::render {
namespace {

using scrivlane::render::testing::read_file;

const std::filesystem::path conformance_dir = "tests/conformance";

// Sorted so the parameterised tests come out in a fixed order.
std::vector<std::string> sample_names() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(conformance_dir / "samples")) {
    names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A final newline adds no empty line, and trailing text without a newline becomes the last line:
// "a\n" gives ["a"], "a\nb" gives ["a", "b"], and "" gives [].
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t newline; (newline = text.find('\n', from)) != std::string::npos; from = newline + 1) {
    lines.push_back(text.substr(from, newline - from));
  }
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

// UTF-8 continuation bytes have the form 10xxxxxx, and any other byte starts a code point.
bool starts_code_point(char c) { return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u; }

// The scope path of every code point of `line`, from our engine's tokens.
std::vector<std::string> scopes_per_code_point(const std::string& line, const std::vector<LineToken>& tokens) {
  std::vector<std::string> result;
  int start = 0;
  for (const LineToken& token : tokens) {
    std::string joined;
    // A token's scopes are joined with single spaces, outermost first.
    for (std::string_view scope : scope_path(token.scopes)) joined.append(joined.empty() ? "" : " ").append(scope);
    // Stops at the line's own length, so the "\n" added before tokenizing gets no entry.
    for (int i = start; i < token.end && i < static_cast<int>(line.size()); ++i) {
      if (starts_code_point(line[static_cast<std::size_t>(i)])) result.push_back(joined);
    }
    start = token.end;
  }
  return result;
}

// The same from the fixture's rows of [end, scope index, ...] in code points.
std::vector<std::string> expected_per_code_point(const nlohmann::json& row, const nlohmann::json& scopes) {
  std::vector<std::string> result;
  // The row holds pairs of (end, scope index). The row [3, 0, 5, 1] gives three entries of
  // scopes[0] and then two of scopes[1].
  for (std::size_t i = 0; i + 1 < row.size(); i += 2) {
    const auto end = row[i].get<std::size_t>();
    while (result.size() < end) result.push_back(scopes[row[i + 1].get<std::size_t>()].get<std::string>());
  }
  return result;
}

class Conformance : public ::testing::TestWithParam<std::string> {};

TEST_P(Conformance, EveryCharacterHasTheReferenceScopes) {
  const std::string& name = GetParam();
  const GrammarSet& set = syntax_set();
  const GrammarEntry* entry = find_grammar_by_token(set, name);
  ASSERT_NE(entry, nullptr);
  // Lookup by the sample's file name has to land on the grammar of that same name, so samples are
  // named after their grammars.
  ASSERT_EQ(entry->name, name);
  const nlohmann::json expected = nlohmann::json::parse(read_file(conformance_dir / "expected" / (name + ".json")));
  const std::vector<std::string> lines = split_lines(read_file(conformance_dir / "samples" / (name + ".sample")));
  // The sample and the fixture must agree on line count before any scopes are compared.
  ASSERT_EQ(lines.size(), expected.at("lines").size());

  const GrammarLease grammar = lease_root_grammar(set, *entry);
  BlockTokenizer tokenizer(*grammar);
  std::vector<LineToken> tokens;
  int mismatched_lines = 0;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    // The newline is added back, as the HTML generator does for every line.
    ASSERT_TRUE(tokenize_line(tokenizer, lines[n] + "\n", tokens)) << name << " line " << n + 1;
    const auto ours = scopes_per_code_point(lines[n], tokens);
    const auto theirs = expected_per_code_point(expected.at("lines")[n], expected.at("scopes"));
    // Runs to the longer of the two lists, so a character missing on either side shows as
    // "(none)".
    for (std::size_t c = 0; c < std::max(ours.size(), theirs.size()); ++c) {
      const std::string mine = c < ours.size() ? ours[c] : "(none)";
      const std::string reference = c < theirs.size() ? theirs[c] : "(none)";
      if (mine == reference) continue;
      ADD_FAILURE() << name << " line " << n + 1 << " character " << c + 1 << ": " << lines[n] << "\n  ours:      "
                    << mine << "\n  reference: " << reference;
      ++mismatched_lines;
      // Only the first differing character of a line is reported.
      break;
    }
    // Stops after five mismatched lines, so a broken grammar does not flood the output.
    if (mismatched_lines >= 5) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, Conformance, ::testing::ValuesIn(sample_names()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                           std::string id = param.param;
                           // Test names may contain only letters, digits and underscores:
                           // "objective-c" becomes "objective_c".
                           for (char& c : id) if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return id;
                         });

}  // namespace
}  // namespace scrivlane::render
