#include "app/session/document_commands.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <unordered_map>

#include "app/command/dispatcher.h"
#include "app/commands.h"
#include "app/session/tests/session_fixture.h"
#include "app/state.h"
#include "tests/support/hung_fs.h"

namespace scrivlane::session {
namespace {

namespace fs = std::filesystem;

// Drives the real command table and keeps events and replies in one log, in the order they came.
struct Page {
  std::mutex mutex;
  std::vector<std::string> log;  // "event <payload>" or "reply <json>" / "error <text>"
  AppState state;
  Dispatcher dispatcher{all_commands(state), nullptr};

  Page() {
    dispatcher.emit = [this](std::string_view name, std::string_view payload) {
      EXPECT_EQ(name, kBlocksUpdated);
      const std::lock_guard lock(mutex);
      log.push_back("event " + std::string(payload));
    };
  }

  CommandReply call(std::string_view name, const json::Value& args) {
    std::promise<CommandReply> promise;
    dispatcher.invoke(name, args.dump(), [&](CommandReply reply) {
      {
        const std::lock_guard lock(mutex);
        log.push_back(reply ? "reply " + *reply : "error " + reply.error());
      }
      promise.set_value(std::move(reply));
    });
    return promise.get_future().get();
  }

  std::size_t sessions() { return state.sessions->lock()->size(); }
};

json::Value parsed(const std::string& text) {
  return json::parse(text).value();
}

TEST(DocumentCommands, ArgumentsAreCheckedBeforeAnyBodyRuns) {
  Page page;
  EXPECT_EQ(page.call("doc_open", json::Value::object()).error(),
            "invalid args `path` for command `doc_open`: command doc_open missing required key path");
  EXPECT_EQ(page.call("doc_edit", {{"path", "/a.md"}, {"edits", {{{"end", 1}, {"insert", ""}}}}}).error(),
            "invalid args `edits` for command `doc_edit`: missing field `start`");
  EXPECT_EQ(page.call("doc_edit", {{"path", "/a.md"}, {"edits", {{{"start", -1}, {"end", 1}, {"insert", ""}}}}}).error(),
            "invalid args `edits` for command `doc_edit`: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(page.call("doc_save", {{"path", true}}).error(),
            "invalid args `path` for command `doc_save`: invalid type: boolean `true`, expected a string");
  EXPECT_EQ(page.call("Doc_open", {{"path", "/a.md"}}).error(), "Command Doc_open not found");
  EXPECT_EQ(page.call("ai_capabilities", {{"anything", 1}}).value(), "false");
  EXPECT_EQ(page.sessions(), 0u);
}

TEST(DocumentCommands, AnEditEmitsItsBlocksBeforeItsReply) {
  scrivlane::testing::TempDir dir;
  const fs::path path = dir.path / "a.md";
  testing::write_file(path, "# A\n\nfirst\n\nsecond\n");
  Page page;
  const json::Value snapshot = parsed(page.call("doc_open", {{"path", path.string()}}).value());
  EXPECT_EQ(snapshot["path"], path.string());
  EXPECT_EQ(snapshot["text"], "# A\n\nfirst\n\nsecond\n");
  EXPECT_EQ(snapshot["blocks"].size(), 3u);
  EXPECT_FALSE(snapshot["cssLight"].get<std::string>().empty());

  // The request spells the path differently; the event carries the request's spelling.
  const std::string spelled = dir.path.string() + "//a.md";
  page.log.clear();
  const json::Value reply =
      parsed(page.call("doc_edit", {{"path", spelled}, {"edits", {{{"start", 10}, {"end", 10}, {"insert", "!"}}}}})
                 .value());
  ASSERT_EQ(page.log.size(), 2u);
  ASSERT_TRUE(page.log[0].starts_with("event "));
  const json::Value event = parsed(page.log[0].substr(6));
  EXPECT_EQ(event["path"], spelled);
  EXPECT_EQ(event["full"], reply["full"]);
  std::vector<std::uint64_t> with_html;
  for (const auto& block : event["blocks"]) {
    if (!block["html"].is_null()) with_html.push_back(block["id"]);
  }
  EXPECT_EQ(reply["dirty"], json::Value(with_html));
  EXPECT_EQ(with_html.size(), 1u);
  EXPECT_EQ(event["blocks"][1]["html"], "<p>first!</p>\n");

  EXPECT_EQ(page.call("doc_save", {{"path", path.string()}}).value(), "null");
  EXPECT_EQ(testing::read_file(path), "# A\n\nfirst!\n\nsecond\n");
}

// The page's block list as the front end keeps it, taking each event in either of its two forms.
struct PageList {
  struct Item {
    std::uint64_t id;
    std::uint64_t start, end, line;
    std::string html;
    friend bool operator==(const Item&, const Item&) = default;
  };
  std::vector<Item> items;

  // `known`: the blocks whose HTML a null "html" keeps, by id.
  static Item take(const json::Value& view, const std::unordered_map<std::uint64_t, const Item*>& known) {
    Item item{view["id"], view["start"], view["end"], view["line"], ""};
    if (!view["html"].is_null()) {
      item.html = view["html"];
    } else {
      const auto old = known.find(item.id);
      EXPECT_NE(old, known.end()) << "no html for a block the page never had";
      if (old != known.end()) item.html = old->second->html;
    }
    return item;
  }

  static std::unordered_map<std::uint64_t, const Item*> by_id(const std::vector<Item>& items) {
    std::unordered_map<std::uint64_t, const Item*> known;
    for (const Item& item : items) known.emplace(item.id, &item);
    return known;
  }

  void apply(const json::Value& payload) {
    std::vector<Item> next;
    if (!payload.contains("splice")) {
      const auto known = by_id(items);
      for (const json::Value& view : payload["blocks"]) next.push_back(take(view, known));
      items = std::move(next);
      return;
    }
    const json::Value& splice = payload["splice"];
    const std::size_t at = splice["at"];
    const std::size_t removed = splice["removed"];
    ASSERT_LE(at + removed, items.size());
    const std::vector<Item> replaced(items.begin() + static_cast<std::ptrdiff_t>(at),
                                     items.begin() + static_cast<std::ptrdiff_t>(at + removed));
    for (std::size_t i = 0; i <= items.size(); ++i) {
      if (i == at) {
        const auto known = by_id(replaced);
        for (const json::Value& view : payload["blocks"]) next.push_back(take(view, known));
      }
      if (i == items.size()) break;
      if (i >= at && i < at + removed) continue;
      Item item = items[i];
      if (item.start >= splice["from"].get<std::uint64_t>()) {
        item.start += splice["bytes"].get<std::int64_t>();
        item.end += splice["bytes"].get<std::int64_t>();
        item.line += splice["lines"].get<std::int64_t>();
      }
      next.push_back(item);
    }
    items = std::move(next);
  }
};

// The page as a whole open of `text` leaves it, through a copy in `dir` and a page of its own.
std::vector<PageList::Item> whole_open(const fs::path& dir, const std::string& text) {
  const fs::path copy = dir / "copy.md";
  testing::write_file(copy, text);
  Page fresh;
  PageList list;
  list.apply(parsed(fresh.call("doc_open", {{"path", copy.string()}}).value()));
  return list.items;
}

TEST(DocumentCommands, EventsKeepThePageEqualToAFreshOpen) {
  scrivlane::testing::TempDir dir;
  const fs::path path = dir.path / "a.md";
  const std::string start =
      "---\ntitle: t\n---\n\n# Notes[^n]\n\nSee [docs] and [the guide][g].\n\n- one\n- two [docs]\n\n"
      "```js\nlet x = 1;\n```\n\n> quote\n\n[docs]: https://docs.example\n[g]: /guide 'G'\n\n[^n]: A note.\n\n"
      "Closing paragraph.\n";
  testing::write_file(path, start);
  const char* snippets[] = {"x", "\n", "\n\n", "# ", "- ", "> ", "```", "---\n", "[docs]", "[g]: /other\n", "[^n]", "中"};
  std::mt19937 rng(5);
  Page page;
  PageList list;
  list.apply(parsed(page.call("doc_open", {{"path", path.string()}}).value()));
  for (int step = 0; step < 300; ++step) {
    const std::string text = page.state.sessions->lock()->find(path)->rope.text();
    const std::uint64_t length = page.state.sessions->lock()->find(path)->rope.rope().len_utf16();
    const std::uint64_t a = std::uniform_int_distribution<std::uint64_t>(0, length)(rng);
    const std::uint64_t b = std::min<std::uint64_t>(length, a + std::uniform_int_distribution<std::uint64_t>(0, 5)(rng));
    const std::string insert = rng() % 3 ? snippets[rng() % std::size(snippets)] : "";
    page.log.clear();
    ASSERT_TRUE(page.call("doc_edit", {{"path", path.string()}, {"edits", {{{"start", a}, {"end", b}, {"insert", insert}}}}}));
    ASSERT_TRUE(page.log[0].starts_with("event "));
    list.apply(parsed(page.log[0].substr(6)));

    const fs::path copy = dir.path / "copy.md";
    testing::write_file(copy, page.state.sessions->lock()->find(path)->rope.text());
    Page fresh;
    PageList expected;
    expected.apply(parsed(fresh.call("doc_open", {{"path", copy.string()}}).value()));
    ASSERT_EQ(list.items.size(), expected.items.size()) << "step " << step;
    for (std::size_t i = 0; i < list.items.size(); ++i) {
      expected.items[i].id = list.items[i].id;  // ids are the session's own
      ASSERT_EQ(list.items[i], expected.items[i]) << "step " << step << " block " << i;
    }
  }
}

// A large document opens with its first blocks; the rest, asked for next, and an edit after it leave
// the page as a whole open would, whatever the count (none, some, all, past the end).
TEST(DocumentCommands, TheFirstBlocksThenTheRestEqualAWholeOpen) {
  scrivlane::testing::TempDir dir;
  const fs::path path = dir.path / "a.md";
  const std::string text = "---\ntitle: t\n---\n\n# A\n\none\n\n```js\nlet x = 1;\n```\n\ntwo\n\nthree\n";
  testing::write_file(path, text);
  const std::vector<PageList::Item> expected = whole_open(dir.path, text);
  ASSERT_EQ(expected.size(), 5u);
  for (const std::uint64_t first : {0u, 1u, 3u, 5u, 9u}) {
    SCOPED_TRACE("first " + std::to_string(first));
    Page page;
    PageList list;
    const json::Value snapshot = parsed(page.call("doc_open", {{"path", path.string()}, {"first", first}}).value());
    EXPECT_EQ(snapshot["text"], text);
    EXPECT_EQ(snapshot["blocks"].size(), std::min<std::uint64_t>(first, 5));
    EXPECT_EQ(snapshot["more"], first < 5);
    list.apply(snapshot);
    const json::Value rest = parsed(page.call("doc_blocks", {{"path", path.string()}}).value());
    EXPECT_EQ(rest["full"], true);
    list.apply(rest);
    ASSERT_EQ(list.items, expected);

    // An edit that re-parses a window (it breaks the code fence) after the rest came.
    page.log.clear();
    ASSERT_TRUE(page.call("doc_edit", {{"path", path.string()}, {"edits", {{{"start", 30}, {"end", 30}, {"insert", "\n\nnew"}}}}}));
    ASSERT_TRUE(page.log.at(0).starts_with("event "));
    list.apply(parsed(page.log[0].substr(6)));
    std::vector<PageList::Item> now = whole_open(dir.path, page.state.sessions->lock()->find(path)->rope.text());
    ASSERT_EQ(list.items.size(), now.size());
    for (std::size_t i = 0; i < now.size(); ++i) now[i].id = list.items[i].id;  // ids are the session's own
    EXPECT_EQ(list.items, now);
  }
  Page page;
  EXPECT_FALSE(page.call("doc_blocks", {{"path", path.string()}}));
}

// A large document's first screen is what a whole open shows, and so is the page once the rest came; a
// title typed above the text then reaches the page as a splice of the first blocks, not the whole list.
TEST(DocumentCommands, ALargeDocumentsFirstScreenAndRestEqualAWholeOpen) {
  scrivlane::testing::TempDir dir;
  const fs::path path = dir.path / "large.md";
  std::string text = "# Notes\n\nSee [CI] and [docs].\n\n[ci]: /first\n\n";
  while (text.size() < 600'000) text += "# Section\n\nProse [ci] and *more*.\n\n```js\nlet a = 1;\n```\n\n- one\n- two\n\n";
  text += "[ci]: /second\n";
  testing::write_file(dir.path / "copy.md", text);
  Page fresh;
  PageList expected;
  expected.apply(parsed(fresh.call("doc_open", {{"path", (dir.path / "copy.md").string()}}).value()));
  testing::write_file(path, text);

  Page page;
  PageList list;
  const json::Value snapshot = parsed(page.call("doc_open", {{"path", path.string()}, {"first", 200}}).value());
  EXPECT_EQ(snapshot["more"], true);
  list.apply(snapshot);
  ASSERT_EQ(list.items.size(), 200u);
  EXPECT_TRUE(std::equal(list.items.begin(), list.items.end(), expected.items.begin()));
  list.apply(parsed(page.call("doc_blocks", {{"path", path.string()}}).value()));
  EXPECT_EQ(list.items, expected.items);

  page.log.clear();
  ASSERT_TRUE(page.call("doc_edit", {{"path", path.string()}, {"edits", {{{"start", 0}, {"end", 0}, {"insert", "# A title\n\n"}}}}}));
  ASSERT_TRUE(page.log.at(0).starts_with("event "));
  const json::Value event = parsed(page.log[0].substr(6));
  EXPECT_TRUE(event.contains("splice"));
  EXPECT_LT(page.log[0].size(), 16'000u);
}

// While the rest is parsed, a large document's session holds its text as read: with front matter and
// "\r\n" line breaks, the first screen, the rest, an edit, a save, a second open or a close made before
// the rest was asked for all act on the text a whole open has, and the file keeps its line breaks.
TEST(DocumentCommands, ALargeDocumentOpenedByItsFirstScreenActsAsAWholeOpen) {
  scrivlane::testing::TempDir dir;
  std::string lf = "---\ntitle: t\n---\n\n# Notes\n\n";
  while (lf.size() < 600'000) lf += "## Section\n\nProse and *more*.\n\n```js\nlet a = 1;\n```\n\n- one\n- two\n\n";
  std::string crlf;
  for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::vector<PageList::Item> expected = whole_open(dir.path, lf);
  const json::Value title_edit = {{{"start", 0}, {"end", 0}, {"insert", "x"}}};
  for (const std::string_view next : {"doc_blocks", "doc_edit", "doc_save", "doc_open", "doc_close"}) {
    SCOPED_TRACE(std::string(next));
    const fs::path path = dir.path / "large.md";
    testing::write_file(path, crlf);
    Page page;
    PageList list;
    const json::Value snapshot = parsed(page.call("doc_open", {{"path", path.string()}, {"first", 200}}).value());
    EXPECT_EQ(snapshot["text"], lf);
    EXPECT_EQ(snapshot["more"], true);
    list.apply(snapshot);
    ASSERT_EQ(list.items.size(), 200u);
    EXPECT_TRUE(std::equal(list.items.begin(), list.items.end(), expected.begin()));
    if (next == "doc_edit") {
      ASSERT_TRUE(page.call("doc_edit", {{"path", path.string()}, {"edits", title_edit}}));
      const std::string edited = page.state.sessions->lock()->find(path)->rope.text();
      EXPECT_EQ(edited, "x" + lf);
      list.apply(parsed(page.call("doc_blocks", {{"path", path.string()}}).value()));
      std::vector<PageList::Item> now = whole_open(dir.path, edited);
      ASSERT_EQ(list.items.size(), now.size());
      for (std::size_t i = 0; i < now.size(); ++i) now[i].id = list.items[i].id;  // ids are the session's own
      EXPECT_EQ(list.items, now);
      continue;
    }
    if (next == "doc_save") {
      ASSERT_TRUE(page.call("doc_save", {{"path", path.string()}}));
      EXPECT_EQ(testing::read_file(path), crlf);
      // A save needs the text alone: it did not wait for the parse to take its blocks.
      EXPECT_NE(page.state.sessions->lock()->find_opening(path)->rest, nullptr);
    }
    if (next == "doc_open") {
      const json::Value again = parsed(page.call("doc_open", {{"path", path.string()}, {"first", 200}}).value());
      EXPECT_EQ(again["text"], lf);
      EXPECT_EQ(again["blocks"], snapshot["blocks"]);
    }
    if (next == "doc_close") {
      ASSERT_TRUE(page.call("doc_close", {{"path", path.string()}}));
      EXPECT_EQ(page.sessions(), 0u);
      EXPECT_FALSE(page.call("doc_blocks", {{"path", path.string()}}));
      list = PageList();
      list.apply(parsed(page.call("doc_open", {{"path", path.string()}}).value()));
      EXPECT_EQ(list.items, expected);
      continue;
    }
    list.apply(parsed(page.call("doc_blocks", {{"path", path.string()}}).value()));
    EXPECT_EQ(list.items, expected);
  }
}

// The replies of doc_open and doc_blocks are written straight from the session, its code highlighted a
// stretch at a time: with code enough for many stretches, both list every block as the session's own
// record has it, in order, and the text comes whole, characters beyond ASCII and escapes included. So
// does doc_blocks after a first screen, written while the rest is parsed.
TEST(DocumentCommands, ALargeDocumentsRepliesHoldEveryBlockAsTheSessionHasIt) {
  scrivlane::testing::TempDir dir;
  const fs::path path = dir.path / "code.md";
  std::string text = "---\ntitle: \"t\"\n---\n\n";
  std::string code;
  for (int line = 0; code.size() < 4000; ++line) code += "let value_" + std::to_string(line) + " = \"é\\t<b>\";\n";
  for (int i = 0; text.size() < 1'200'000; ++i) {
    text += "Paragraph " + std::to_string(i) + " «quoted»\n\n```" + (i % 2 ? "js" : "") + "\n" + code + "```\n\n";
  }
  testing::write_file(path, text);
  Page page;
  const json::Value opened = parsed(page.call("doc_open", {{"path", path.string()}}).value());
  const json::Value rest = parsed(page.call("doc_blocks", {{"path", path.string()}}).value());
  EXPECT_EQ(opened["text"], text);
  EXPECT_EQ(opened["more"], false);
  Page paged;
  const json::Value first = parsed(paged.call("doc_open", {{"path", path.string()}, {"first", 20}}).value());
  EXPECT_EQ(first["more"], true);
  EXPECT_NE(paged.state.sessions->lock()->find_opening(path)->rest, nullptr);
  const json::Value streamed = parsed(paged.call("doc_blocks", {{"path", path.string()}}).value());
  auto sessions = page.state.sessions->lock();
  session::Session& session = *sessions->find(path);
  const session::PageBlocks record = session.render_blocks(session.front_matter_blocks(), nullptr);
  ASSERT_GT(record.size(), 500u);
  for (const json::Value* blocks : {&opened["blocks"], &rest["blocks"], &streamed["blocks"]}) {
    ASSERT_EQ(blocks->size(), record.size());
    for (std::size_t i = 0; i < record.size(); ++i) {
      const session::BlockView b = record[i];
      const json::Value& got = (*blocks)[i];
      ASSERT_EQ(got["id"], b.id) << i;
      ASSERT_EQ(got["start"], b.start) << i;
      ASSERT_EQ(got["end"], b.end) << i;
      ASSERT_EQ(got["line"], b.line) << i;
      ASSERT_EQ(got["html"], *b.html) << i;
    }
  }
  EXPECT_NE(record.html(1).find("tok-"), std::string::npos);
}

// While a large document's whole parse runs, its code is highlighted ahead from parses of stretches of
// the text, which may read it otherwise: here every stretch after the first begins and ends inside a code
// block (a comment after a blank line looks like a heading). The page gets only what the whole parse's
// code gives.
TEST(DocumentCommands, CodeHighlightedAheadOfTheParseCountsOnlyWhereTheCodeIsTheSame) {
  scrivlane::testing::TempDir dir;
  std::string prose;
  while (prose.size() < 2000) prose += "Words of a long paragraph ";
  // Prose first, so that the first stretch is soon parsed and its code highlighted up to its cut end.
  std::string text;
  while (text.size() < 300'000) text += prose + "\n\n";
  for (int i = 0; text.size() < 2'000'000; ++i) {
    const std::string n = std::to_string(i);
    text += "Step " + n + ": " + prose + "\n\n```bash\necho " + n + "\n\n# then list " + n + "\nls -l\n```\n\n";
  }
  testing::write_file(dir.path / "whole.md", text);
  Page fresh;
  PageList expected;
  expected.apply(parsed(fresh.call("doc_open", {{"path", (dir.path / "whole.md").string()}}).value()));
  const fs::path path = dir.path / "paged.md";
  testing::write_file(path, text);
  for (int round = 0; round < 3; ++round) {
    Page page;
    PageList list;
    list.apply(parsed(page.call("doc_open", {{"path", path.string()}, {"first", 100}}).value()));
    ASSERT_NE(page.state.sessions->lock()->find_opening(path)->rest, nullptr);
    list.apply(parsed(page.call("doc_blocks", {{"path", path.string()}}).value()));
    ASSERT_EQ(list.items, expected.items) << "round " << round;
  }
}

// A large document with many short blocks, code among them: its parse takes long to hand them out.
std::string many_short_blocks(std::size_t size) {
  std::string code;
  for (int line = 0; code.size() < 1000; ++line) code += "const value" + std::to_string(line) + " = compute(" + std::to_string(line) + ");\n";
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    text += (i % 40 == 39 ? "```js\n" + code + "```" : "Step " + std::to_string(i) + ".") + "\n\n";
  }
  return text;
}

// doc_blocks invoked without waiting; its reply goes to the page's log like any other.
std::future<CommandReply> ask_blocks(Page& page, const fs::path& path) {
  auto reply = std::make_shared<std::promise<CommandReply>>();
  page.dispatcher.invoke("doc_blocks", json::Value{{"path", path.string()}}.dump(), [&page, reply](CommandReply r) {
    {
      const std::lock_guard lock(page.mutex);
      page.log.push_back(r ? "blocks " + *r : "error " + r.error());
    }
    reply->set_value(std::move(r));
  });
  return reply->get_future();
}

// While a large document's parse runs, with its code highlighted ahead on other threads and doc_blocks
// writing its blocks, a command that needs a worker is answered before that parse ends: the bulk work
// holds no thread and no core a command waits for.
TEST(DocumentCommands, ACommandIssuedWhileALargeDocumentIsParsedIsAnsweredBeforeTheParseEnds) {
  scrivlane::testing::TempDir dir;
  const fs::path path = dir.path / "large.md";
  testing::write_file(path, many_short_blocks(3'000'000));
  Page page;
  ASSERT_EQ(parsed(page.call("doc_open", {{"path", path.string()}, {"first", 20}}).value())["more"], true);
  const std::shared_ptr<RestParse> rest = page.state.sessions->lock()->find_opening(path)->rest;
  ASSERT_NE(rest, nullptr);
  std::future<CommandReply> blocks = ask_blocks(page, path);
  // A quarter of the blocks are final: doc_blocks is writing them, and the highlighting runs ahead.
  const std::size_t total = rest->wait_total();
  rest->wait_for(total / 4);
  std::size_t final_when_answered = 0;
  std::promise<void> answered;
  page.dispatcher.invoke("agent_status", "{}", [&](CommandReply reply) {
    EXPECT_TRUE(reply);
    final_when_answered = rest->wait_for(0).size();
    answered.set_value();
  });
  answered.get_future().get();
  EXPECT_LT(final_when_answered, total);
  EXPECT_TRUE(blocks.get());
}

// Edits typed while the rest is written (at the top, the end, on a block boundary, anywhere), before the
// writing starts, while it runs, or after the parse: they go first, the rest the page gets lists the
// document as it is when it comes, and the edits after it keep the page equal to a whole open.
TEST(DocumentCommands, EditsWhileTheRestIsWrittenLeaveThePageEqualToAWholeOpen) {
  scrivlane::testing::TempDir dir;
  const fs::path path = dir.path / "large.md";
  const std::string original = many_short_blocks(400'000);
  const char* snippets[] = {"x", "\n", "\n\n", "# ", "- ", "> ", "```", "---\n", "Words\n\n"};
  std::mt19937 rng(7);
  for (const double written : {0.0, 0.5, 1.0}) {
    SCOPED_TRACE("written " + std::to_string(written));
    testing::write_file(path, original);
    std::string text = original;
    Page page;
    ASSERT_TRUE(page.call("doc_open", {{"path", path.string()}, {"first", 20}}));
    const std::shared_ptr<RestParse> rest = page.state.sessions->lock()->find_opening(path)->rest;
    ASSERT_NE(rest, nullptr);
    std::future<CommandReply> blocks = ask_blocks(page, path);
    rest->wait_for(static_cast<std::size_t>(static_cast<double>(rest->wait_total()) * written));
    std::vector<std::future<CommandReply>> edits;
    for (int step = 0; step < 12; ++step) {
      std::size_t at = 0;
      switch (step % 4) {
        case 0: at = 0; break;
        case 1: at = text.size(); break;
        case 2: at = std::min(text.size(), text.find("\n\n", rng() % text.size()) + 2); break;
        default: at = rng() % (text.size() + 1); break;
      }
      const std::size_t end = std::min(text.size(), at + (step % 3 == 2 ? rng() % 8 : 0));
      const std::string insert = snippets[rng() % std::size(snippets)];
      text.replace(at, end - at, insert);
      auto reply = std::make_shared<std::promise<CommandReply>>();
      edits.push_back(reply->get_future());
      page.dispatcher.invoke(
          "doc_edit", json::Value{{"path", path.string()}, {"edits", {{{"start", at}, {"end", end}, {"insert", insert}}}}}.dump(),
          [reply](CommandReply r) { reply->set_value(std::move(r)); });
    }
    ASSERT_TRUE(blocks.get());
    for (auto& edit : edits) ASSERT_TRUE(edit.get());
    EXPECT_EQ(page.state.sessions->lock()->find(path)->rope.text(), text);
    // Events before the rest splice the page's first screen; from the rest on, the page holds every block.
    PageList list;
    const std::lock_guard lock(page.mutex);
    bool whole = false;
    std::size_t events_before = 0;
    for (const std::string& entry : page.log) {
      events_before += !whole && entry.starts_with("event ");
      if (entry.starts_with("blocks ")) {
        const json::Value rest_reply = parsed(entry.substr(7));
        for (const json::Value& view : rest_reply["blocks"]) ASSERT_FALSE(view["html"].is_null());
        list.apply(rest_reply);
        whole = true;
      } else if (whole && entry.starts_with("event ")) {
        list.apply(parsed(entry.substr(6)));
      }
    }
    ASSERT_TRUE(whole);
    // Before the parse ended, the edits went first.
    if (written < 1.0) {
      EXPECT_GT(events_before, 0u);
    }
    std::vector<PageList::Item> now = whole_open(dir.path, text);
    ASSERT_EQ(list.items.size(), now.size());
    for (std::size_t i = 0; i < now.size(); ++i) now[i].id = list.items[i].id;  // ids are the session's own
    ASSERT_EQ(list.items, now);
  }
}

TEST(DocumentCommands, ARefusedBatchSendsNoEventAndChangesNothing) {
  scrivlane::testing::TempDir dir;
  const fs::path path = dir.path / "a.md";
  testing::write_file(path, "0123456789");
  Page page;
  ASSERT_TRUE(page.call("doc_open", {{"path", path.string()}}));
  page.log.clear();
  const json::Value ascending = {{{"start", 0}, {"end", 1}, {"insert", "x"}}, {{"start", 3}, {"end", 4}, {"insert", "y"}}};
  EXPECT_EQ(page.call("doc_edit", {{"path", path.string()}, {"edits", ascending}}).error(),
            "编辑批次必须按 start 降序且互不重叠");
  EXPECT_EQ(page.log.size(), 1u);
  // Changed on disk meanwhile: only an explicit overwrite replaces that, and then with the unchanged text.
  testing::write_file(path, "overwritten");
  EXPECT_EQ(page.call("doc_save", {{"path", path.string()}, {"overwrite", true}}).value(), "null");
  EXPECT_EQ(testing::read_file(path), "0123456789");

  EXPECT_EQ(page.call("doc_close", {{"path", path.string()}}).value(), "null");
  EXPECT_EQ(page.call("doc_close", {{"path", "/never/opened.md"}}).value(), "null");
  EXPECT_EQ(page.call("doc_save", {{"path", path.string()}}).error(), "文档不在打开列表中");
  EXPECT_EQ(page.call("doc_edit", {{"path", path.string()}, {"edits", json::Value::array()}}).error(),
            "文档不在打开列表中");
}

// Another program's change is never overwritten unseen: the save fails with a text the page shows,
// the session keeps the editor's text, later saves keep failing, and only an explicit overwrite
// replaces the file.
TEST(DocumentCommands, AChangeOnDiskIsNotOverwritten) {
  scrivlane::testing::TempDir dir(scrivlane::testing::home());
  const fs::path path = dir.path / "a.md";
  testing::write_file(path, "old\n");
  Page page;
  const json::Value at_path = {{"path", path.string()}};
  ASSERT_TRUE(page.call("doc_open", at_path));
  ASSERT_TRUE(page.call("doc_edit", {{"path", path.string()}, {"edits", {{{"start", 0}, {"end", 0}, {"insert", "mine "}}}}}));
  EXPECT_EQ(page.call("doc_check", at_path).value(), "false");
  testing::write_file(path, "theirs\n");
  EXPECT_EQ(page.call("doc_check", at_path).value(), "true");
  const std::string changed = "文件已被其他程序修改，为免覆盖未保存；编辑器中的内容仍保留";
  EXPECT_EQ(page.call("doc_save", at_path).error(), changed);
  EXPECT_EQ(page.call("doc_save", at_path).error(), changed) << "the next save does not overwrite either";
  EXPECT_EQ(testing::read_file(path), "theirs\n");
  EXPECT_EQ(parsed(page.call("doc_open", at_path).value())["text"], "mine old\n");
  // The user's version kept as new notes beside the file, which keeps the other program's text.
  EXPECT_EQ(page.call("doc_save_copy", at_path).value(), json::Value((dir.path / "a 2.md").string()).dump());
  EXPECT_EQ(page.call("doc_save_copy", at_path).value(), json::Value((dir.path / "a 3.md").string()).dump());
  EXPECT_EQ(testing::read_file(dir.path / "a 2.md"), "mine old\n");
  EXPECT_EQ(testing::read_file(path), "theirs\n");
  EXPECT_EQ(page.call("doc_check", at_path).value(), "true");
  EXPECT_EQ(page.call("doc_save", {{"path", path.string()}, {"overwrite", true}}).value(), "null");
  EXPECT_EQ(testing::read_file(path), "mine old\n");
  EXPECT_EQ(page.call("doc_check", at_path).value(), "false");
  EXPECT_EQ(page.call("doc_save", at_path).value(), "null") << "saves go on from what was written";
  EXPECT_EQ(page.call("doc_check", {{"path", (dir.path / "never.md").string()}}).error(), "文档不在打开列表中");
}

TEST(DocumentCommands, SaveFailuresSayWhy) {
  const struct {
    std::string name;
    std::function<void(const fs::path& path)> meanwhile;
    std::string error;
  } cases[] = {
      {"read-only", [](const fs::path& path) { ::chmod(path.c_str(), 0444); }, "文件是只读的，未保存"},
      {"a pipe where the file was",
       [](const fs::path& path) {
         fs::remove(path);
         ::mkfifo(path.c_str(), 0600);
       },
       "不是普通文件（设备、管道或套接字），无法打开或保存"},
      {"its folder gone", [](const fs::path& path) { fs::remove_all(path.parent_path()); },
       "文件已不在原处（被移走、删除或换成了指向别处的链接），未保存；编辑器中的内容仍保留"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scrivlane::testing::TempDir dir(scrivlane::testing::home());
    const fs::path path = dir.path / "sub/a.md";
    fs::create_directories(path.parent_path());
    testing::write_file(path, "text");
    Page page;
    ASSERT_TRUE(page.call("doc_open", {{"path", path.string()}}));
    c.meanwhile(path);
    EXPECT_EQ(page.call("doc_save", {{"path", path.string()}}).error(), c.error);
    EXPECT_EQ(page.sessions(), 1u) << "the session and its text stay";
  }
}

// A note replaced by a link to a file outside (another program's doing) is no longer the note: it
// is gone, and nothing is read or written through the link. Keeping one's version replaces the
// link itself; the outside file stays as it was. The same holds for a note whose folder is renamed.
TEST(DocumentCommands, ANoteThatWentAwayIsNeitherReadNorWrittenThrough) {
  const std::string gone = "文件已不在原处（被移走、删除或换成了指向别处的链接），未保存；编辑器中的内容仍保留";
  const struct {
    std::string name;
    std::function<void(const fs::path& note, const fs::path& outside)> act;
  } cases[] = {
      {"replaced by a link to a file outside",
       [](const fs::path& note, const fs::path& outside) {
         fs::remove(note);
         fs::create_symlink(outside, note);
       }},
      {"its folder renamed", [](const fs::path& note, const fs::path&) {
         fs::rename(note.parent_path(), note.parent_path().parent_path() / "renamed");
       }},
      {"its folder deleted", [](const fs::path& note, const fs::path&) { fs::remove_all(note.parent_path()); }},
  };
  for (const auto& c : cases) {
    for (const bool typed : {true, false}) {
      SCOPED_TRACE(c.name + (typed ? ", with unsaved text" : ""));
      scrivlane::testing::TempDir dir(scrivlane::testing::home());
      const fs::path note = dir.path / "ws/sub/a.md";
      const fs::path outside = dir.path / "outside.txt";
      fs::create_directories(note.parent_path());
      testing::write_file(note, "note\n");
      testing::write_file(outside, "private\n");
      Page page;
      const json::Value at_note = {{"path", note.string()}};
      ASSERT_TRUE(page.call("doc_open", at_note));
      if (typed) {
        ASSERT_TRUE(page.call("doc_edit", {{"path", note.string()}, {"edits", {{{"start", 0}, {"end", 0}, {"insert", "mine "}}}}}));
      }
      c.act(note, outside);
      EXPECT_EQ(page.call("doc_check", at_note).value(), "\"gone\"");
      EXPECT_EQ(page.call("doc_save", at_note).error(), gone);
      EXPECT_EQ(testing::read_file(outside), "private\n");
      // Saved at its old place: the folders made again, the link replaced by the note itself.
      EXPECT_EQ(page.call("doc_save", {{"path", note.string()}, {"overwrite", true}}).value(), "null");
      EXPECT_FALSE(fs::is_symlink(note));
      EXPECT_EQ(testing::read_file(note), typed ? "mine note\n" : "note\n");
      EXPECT_EQ(testing::read_file(outside), "private\n");
      EXPECT_EQ(page.call("doc_check", at_note).value(), "false");
    }
  }
}

// A note on a share that stopped answering: its save gives up after the deadline with a text the
// page shows, the sessions lock is free all the while, other documents are saved at once, and once
// the share answers again its later text is saved too.
TEST(DocumentCommands, ADocumentOnAHungShareHoldsUpNoOther) {
  scrivlane::testing::TempDir dir(scrivlane::testing::home());
  scrivlane::testing::HungFs share(dir.path / "share", {{"b.md", "on the share\n"}}, scrivlane::testing::HungFs::Mode::Answer);
  if (!share.mounted()) GTEST_SKIP() << "no FUSE mount here (needs /dev/fuse and the right to mount)";
  const fs::path local = dir.path / "a.md";
  const fs::path hung = share.path() / "b.md";
  testing::write_file(local, "local\n");
  Page page;
  const auto type = [&](const fs::path& path, const std::string& text) {
    return page.call("doc_edit", {{"path", path.string()}, {"edits", {{{"start", 0}, {"end", 0}, {"insert", text}}}}});
  };
  ASSERT_TRUE(page.call("doc_open", {{"path", local.string()}}));
  ASSERT_TRUE(page.call("doc_open", {{"path", hung.string()}}));
  share.hold(scrivlane::testing::HungFs::Mode::HoldAll);
  ASSERT_TRUE(type(hung, "one "));
  auto save = std::async(std::launch::async, [&] { return page.call("doc_save", {{"path", hung.string()}}); });
  for (int i = 0; i < 500 && share.held() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(share.held(), 0u);
  auto locked = std::async(std::launch::async, [&] { return page.sessions(); });
  EXPECT_EQ(locked.wait_for(std::chrono::seconds(2)), std::future_status::ready) << "the sessions lock is held across the write";
  ASSERT_EQ(save.wait_for(std::chrono::seconds(kWriteDeadlineSeconds + 20)), std::future_status::ready);
  EXPECT_EQ(save.get().error(), "文件写入超过 10 秒仍未完成，已放弃等待；编辑器中的内容仍保留");
  // While that write still hangs, the next save of the file is refused at once, and looking at it
  // answers at once; the other document is typed in and saved as ever.
  ASSERT_TRUE(type(hung, "two "));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(page.call("doc_save", {{"path", hung.string()}}).error(),
            "上一次保存这个文件仍未完成（磁盘或共享无响应），未保存；编辑器中的内容仍保留");
  EXPECT_EQ(page.call("doc_check", {{"path", hung.string()}}).value(), "false");
  ASSERT_TRUE(type(local, "more "));
  EXPECT_EQ(page.call("doc_save", {{"path", local.string()}}).value(), "null");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_EQ(testing::read_file(local), "more local\n");
  // The share answers again: the write left behind ends, and the later text is saved over it.
  share.release();
  CommandReply later = Err{std::string()};
  for (int i = 0; i < 500; ++i) {
    later = page.call("doc_save", {{"path", hung.string()}});
    if (later) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(later) << later.error();
  EXPECT_EQ(share.content("b.md"), "two one on the share\n");
}

}  // namespace
}  // namespace scrivlane::session
