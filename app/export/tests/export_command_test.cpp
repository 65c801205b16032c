// doc_export against the real file system: where the file goes, names taken, links left alone,
// nothing half written under the final name, and the reply.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>

#include "app/command/dispatcher.h"
#include "app/export/export_commands.h"
#include "app/vault/workspace_root.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "tests/support/files.h"
#include "tests/support/hung_fs.h"
#include "tests/support/temp_dir.h"

namespace scrivlane::exporting {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

class Export : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root);
    ASSERT_TRUE(vault::save_workspace_config(root));
  }
  void TearDown() override { fs::remove(vault::workspace_config_path().value()); }

  ExportArgs args(std::optional<std::string> folder = std::nullopt) {
    ExportArgs a;
    a.path = "/elsewhere/Notes.md";
    a.style_id = "github";
    a.style_name = "GitHub";
    a.blocks = {{"<h1>Title</h1>"}, {"<p><img src=\"images/a.png\"></p>"}};
    a.dir = std::move(folder);
    return a;
  }
  // The entries of a folder, sorted.
  static std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The reply of the command as the page calls it, whenever it comes.
  std::future<CommandReply> send(std::string_view args_json) {
    auto reply = std::make_shared<std::promise<CommandReply>>();
    auto answer = reply->get_future();
    dispatcher.invoke("doc_export", args_json, [reply](CommandReply r) { reply->set_value(std::move(r)); });
    return answer;
  }
  CommandReply call(std::string_view args_json) { return send(args_json).get(); }

  const Dispatcher dispatcher{[] {
                                CommandTable table;
                                register_export_commands(table);
                                return table;
                              }(),
                              nullptr};

  scrivlane::testing::TempDir dir{scrivlane::testing::home()};
  fs::path root = dir.path / "w";
};

TEST_F(Export, IntoTheWorkspaceExportsFolderByDefault) {
  for (const std::optional<std::string>& blank : {std::optional<std::string>(), std::optional<std::string>("  ")}) {
    fs::remove_all(root / "exports");
    const auto result = export_document(args(blank));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->path, root / "exports" / "Notes.html");
    const std::string html = read_file(result->path);
    EXPECT_EQ(result->bytes, html.size());
    EXPECT_TRUE(html.starts_with("<!doctype html>\n"));
    EXPECT_EQ(result->warnings, std::vector<std::string>{"图片未就位: images/a.png"});
    EXPECT_EQ(entries(root / "exports"), std::vector<std::string>{"Notes.html"});  // no temporary file left
  }
}

// The default folder is opened beneath the workspace root: an "exports" link that leads elsewhere
// is refused, one that stays inside the workspace is followed.
TEST_F(Export, TheDefaultFolderNeverLeadsOutsideTheWorkspace) {
  const fs::path outside = dir.path / "outside";
  fs::create_directories(outside);
  fs::create_symlink(outside, root / "exports");
  const auto refused = export_document(args());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "笔记目录读取失败: 越权路径: " + (root / "exports").string());
  EXPECT_TRUE(entries(outside).empty());

  fs::remove(root / "exports");
  fs::create_directories(root / "kept");
  fs::create_symlink(root / "kept", root / "exports");
  const auto inside = export_document(args());
  ASSERT_TRUE(inside) << inside.error();
  EXPECT_EQ(entries(root / "kept"), std::vector<std::string>{"Notes.html"});
}

TEST_F(Export, TakesTheNextFreeNameAndNeverWritesThroughALink) {
  const fs::path out = dir.path / "out" / "deeper";
  const fs::path outside = dir.path / "precious.txt";
  write_file(outside, "keep me");
  fs::create_directories(out);
  write_file(out / "Notes.html", "older export");
  fs::create_symlink(outside, out / "Notes-2.html");
  fs::create_symlink(dir.path / "nowhere", out / "Notes-3.html");  // dangling: a link all the same

  const auto result = export_document(args(out.string()));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->path, out / "Notes-4.html");
  EXPECT_EQ(read_file(out / "Notes.html"), "older export");
  EXPECT_EQ(read_file(outside), "keep me");
  EXPECT_FALSE(fs::exists(dir.path / "nowhere"));
  EXPECT_EQ(entries(out), (std::vector<std::string>{"Notes-2.html", "Notes-3.html", "Notes-4.html", "Notes.html"}));
}

// A write cut short (here by the file size limit) must not leave a truncated export behind.
TEST_F(Export, AFailedWriteLeavesNothingUnderTheFinalName) {
  const fs::path out = dir.path / "small";
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit small = before;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto result = export_document(args(out.string()));
  ::setrlimit(RLIMIT_FSIZE, &before);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "收编文件失败: 导出写入失败: " + std::make_error_code(std::errc::file_too_large).message());
  EXPECT_TRUE(entries(out).empty());
}

TEST_F(Export, FolderThatCannotBeMade) {
  write_file(dir.path / "file", "x");
  const auto result = export_document(args((dir.path / "file" / "sub").string()));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("笔记目录读取失败: ")) << result.error();
}

// A folder or name that would reach the system as another one than the reply names is refused
// before anything is made: a relative folder (it would land under the working directory) or a
// NUL byte (the system would cut the name short there).
TEST_F(Export, RefusesFoldersAndNamesItCannotWriteAsGiven) {
  using namespace std::string_literals;
  const std::string cut = (dir.path / "cut").string();
  struct Case {
    const char* name;
    std::optional<std::string> folder;
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {"relative folder", "scrivlane-relative-export", "/x/Notes.md",
       "笔记目录读取失败: 非法目录: scrivlane-relative-export"},
      {"folder after a space", " " + cut, "/x/Notes.md", "笔记目录读取失败: 非法目录:  " + cut},
      {"NUL in the folder", cut + "\0/x"s, "/x/Notes.md", "笔记目录读取失败: 名称不能含有空字符: " + cut + "\u2400/x"},
      {"NUL in the file name", std::nullopt, "/x/No\0tes.md"s, "收编文件失败: 名称不能含有空字符: No\u2400tes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportArgs a = args(c.folder);
    a.path = c.path;
    const auto result = export_document(a);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_FALSE(fs::exists(fs::current_path() / "scrivlane-relative-export"));
  EXPECT_FALSE(fs::exists(cut));
  EXPECT_FALSE(fs::exists(root / "exports"));
}

// A folder on a share that stopped answering holds the export, not its caller; the export fails
// once the share is gone.
TEST_F(Export, AFolderThatNeverAnswersHoldsOnlyTheExport) {
  scrivlane::testing::HungFs share(dir.path / "share", {}, scrivlane::testing::HungFs::Mode::HoldAll);
  if (!share.mounted()) GTEST_SKIP() << "no FUSE mount here (needs /dev/fuse and the right to mount)";
  std::string args_json = R"({"path":"/x/a.md","styleId":"","pageCss":"","styleName":"","blocks":[{"html":"<p>a</p>"}],"dir":)";
  json::append_quoted(args_json, (dir.path / "share").string());
  args_json += "}";
  std::future<CommandReply> answer;
  auto sent = std::async(std::launch::async, [&] { answer = send(args_json); });
  const bool returned = sent.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  share.end_waits();  // so that a failure still ends
  sent.wait();
  ASSERT_TRUE(returned) << "the caller waited for the share";
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(answer.get().ok());
}

TEST_F(Export, CommandRepliesAndDecodes) {
  const CommandReply reply = call(R"({"path":"/x/Deck.md","styleId":"","pageCss":"","styleName":"",
      "blocks":[{"html":"<h1>T</h1>","id":7},{"html":"<hr />"},{"html":"<p>b</p>"}],"theme":"swiss-deck"})");
  ASSERT_TRUE(reply.ok()) << reply.error();
  const fs::path file = root / "exports" / "Deck.html";
  EXPECT_EQ(*reply, R"({"path":")" + file.string() + R"(","bytes":)" + std::to_string(fs::file_size(file)) +
                        R"(,"warnings":[]})");
  const std::string html = read_file(file);
  EXPECT_NE(html.find("<span>№02 / 02</span>"), std::string::npos);

  struct Case {
    const char* name;
    std::string args;
    std::string error;
  };
  const std::string head = R"({"path":"/x/a.md","styleId":"","pageCss":"","styleName":"","blocks":)";
  const Case cases[] = {
      {"missing html", head + "[{}]}", "missing field `html`"},
      {"repeated html", head + R"([{"html":"a","html":"b"}]})", "duplicate field `html`"},
      {"not an object", head + "[1]}", "struct ExportBlock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandReply bad = call(c.args);
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().find(c.error), std::string::npos) << bad.error();
  }
}

}  // namespace
}  // namespace scrivlane::exporting
