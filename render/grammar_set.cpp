/*
 * Loads the grammars and themes embedded in the program and hands out compiled grammars to code
 * blocks. The blob holds an 8-byte magic, a 4-byte index length, a JSON index, and the data that
 * index slices; any inconsistency prints a reason and aborts. Grammar entries keep only a view of
 * their JSON text, which raw_grammar parses once on first need, while themes are parsed at load.
 * lease_root_grammar and ReturnGrammar pool compiled instances per entry under that entry's mutex.
 */
#include "render/grammar_set.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "render/embedded_blob.h"
#include "render/grammar.h"

namespace scrivlane::render {
namespace {

constexpr std::string_view blob_magic = "SCRVHL01";

[[noreturn]] void broken_blob(const std::string& why) {
  std::fprintf(stderr, "highlighter data is broken: %s\n", why.c_str());
  std::abort();
}

struct Blob {
  nlohmann::json index;
  std::string_view data;
};

Blob open_blob() {
  const std::string_view blob = embedded_blob();
  // The size is checked first, so the 12 header bytes can be read and blob.size() - 12 cannot
  // underflow.
  if (blob.size() < 12 || blob.substr(0, 8) != blob_magic) broken_blob("bad header");
  std::uint32_t index_size = 0;
  std::memcpy(&index_size, blob.data() + 8, sizeof index_size);  // little-endian, as written
  if (blob.size() - 12 < index_size) broken_blob("truncated index");
  Blob opened;
  try {
    opened.index = nlohmann::json::parse(blob.substr(12, index_size));
  } catch (const nlohmann::json::exception& e) {
    broken_blob(e.what());
  }
  opened.data = blob.substr(12 + index_size);
  return opened;
}

std::string_view slice(const Blob& blob, const nlohmann::json& item) {
  const auto offset = item.at("offset").get<std::size_t>();
  const auto length = item.at("length").get<std::size_t>();
  // Arranged so neither check can overflow: offset is bounded first, then length is checked
  // against what remains.
  if (offset > blob.data.size() || blob.data.size() - offset < length) broken_blob("slice out of range");
  return blob.data.substr(offset, length);
}

// broken_blob never returns, so the catch path needs no return value.
nlohmann::json parse_or_stop(std::string_view text, const std::string& what) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    broken_blob(what + ": " + e.what());
  }
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Keeps scanning after a hit, so the last matching entry in set order wins.
const GrammarEntry* last_matching(const GrammarSet& set, std::string_view token,
                                  bool (*matches)(const GrammarEntry&, std::string_view)) {
  const GrammarEntry* found = nullptr;
  for (const GrammarEntry& entry : set.grammars) {
    if (matches(entry, token)) found = &entry;
  }
  return found;
}

bool any_equal(const std::vector<std::string>& names, std::string_view token) {
  for (const std::string& name : names) {
    if (equals_ignoring_ascii_case(name, token)) return true;
  }
  return false;
}

}  // namespace

GrammarEntry::GrammarEntry() = default;
GrammarEntry::~GrammarEntry() = default;
ThemeEntry::ThemeEntry() = default;
ThemeEntry::~ThemeEntry() = default;

const GrammarSet& syntax_set() {
  // The function-local static is initialized once, even with concurrent first callers, and the set
  // is never freed, so references handed out stay valid.
  static const GrammarSet* set = [] {
    auto* loaded = new GrammarSet;  // lives for the whole process
    const Blob blob = open_blob();
    // Grammar text is only sliced here; parsing waits for raw_grammar.
    for (const nlohmann::json& item : blob.index.at("grammars")) {
      GrammarEntry& entry = loaded->grammars.emplace_back();
      entry.name = item.at("name").get<std::string>();
      entry.scope_name = item.at("scopeName").get<std::string>();
      entry.aliases = item.at("aliases").get<std::vector<std::string>>();
      entry.extensions = item.at("extensions").get<std::vector<std::string>>();
      entry.text = slice(blob, item);
    }
    return loaded;
  }();
  return *set;
}

const ThemeSet& theme_set() {
  static const ThemeSet* set = [] {
    auto* loaded = new ThemeSet;
    // Opens and parses the index again, separately from syntax_set.
    const Blob blob = open_blob();
    for (const nlohmann::json& item : blob.index.at("themes")) {
      ThemeEntry& entry = loaded->themes.emplace_back();
      entry.name = item.at("name").get<std::string>();
      // Themes are parsed right away, so a bad theme aborts at load.
      entry.raw = std::make_unique<nlohmann::json>(parse_or_stop(slice(blob, item), entry.name));
    }
    return loaded;
  }();
  return *set;
}

const GrammarEntry* find_grammar_by_token(const GrammarSet& set, std::string_view token) {
  // An empty token matches nothing, even an entry with an empty extension.
  if (token.empty()) return nullptr;
  // Any extension match beats every name or alias match, so "md" is looked up as an extension
  // before it is tried as a name.
  if (const auto* by_extension = last_matching(
          set, token, [](const GrammarEntry& e, std::string_view t) { return any_equal(e.extensions, t); })) {
    return by_extension;
  }
  return last_matching(set, token, [](const GrammarEntry& e, std::string_view t) {
    return equals_ignoring_ascii_case(e.name, t) || any_equal(e.aliases, t);
  });
}

// Exact, case-sensitive comparison; the first matching entry wins.
const GrammarEntry* find_grammar_by_scope(const GrammarSet& set, std::string_view scope_name) {
  for (const GrammarEntry& entry : set.grammars) {
    if (entry.scope_name == scope_name) return &entry;
  }
  return nullptr;
}

const ThemeEntry* find_theme(const ThemeSet& set, std::string_view name) {
  for (const ThemeEntry& entry : set.themes) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

const nlohmann::json& raw_grammar(const GrammarEntry& entry) {
  // call_once makes concurrent first calls parse only once; the other callers wait for that
  // result.
  std::call_once(entry.parsed_once, [&] {
    entry.raw = std::make_unique<nlohmann::json>(parse_or_stop(entry.text, entry.name));
  });
  return *entry.raw;
}

void ReturnGrammar::operator()(Grammar* grammar) const {
  // Taken into a unique_ptr first, so the grammar is freed if push_back throws.
  std::unique_ptr<Grammar> owned(grammar);
  const std::lock_guard lock(entry->idle_mutex);
  entry->idle.push_back(std::move(owned));
}

GrammarLease lease_root_grammar(const GrammarSet& set, const GrammarEntry& entry) {
  {
    const std::lock_guard lock(entry.idle_mutex);
    // The lock covers only taking an idle instance; a new one is compiled after the lock is
    // released, so other leases of the same entry are not blocked.
    if (!entry.idle.empty()) {
      GrammarLease lease(entry.idle.back().release(), ReturnGrammar{&entry});
      entry.idle.pop_back();
      return lease;
    }
  }
  return GrammarLease(compile_grammar(set, entry).release(), ReturnGrammar{&entry});
}

}  // namespace scrivlane::render
