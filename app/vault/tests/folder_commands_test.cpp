// The folder commands through the application's dispatcher, on real folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

#include "app/vault/tests/vault_fixture.h"

namespace scrivlane::vault {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

using FolderCommands = testing::VaultTest;

TEST_F(FolderCommands, CreateNamesFoldersInTheRoot) {
  fs::create_symlink(root / "nowhere", root / "Taken");
  const struct {
    json::Value name;
    std::string rel;
  } cases[] = {
      {nullptr, "未命名文件夹"}, {nullptr, "未命名文件夹 2"}, {"未命名", "未命名文件夹 3"}, {"ideas.md", "ideas"},
      {"a/b", "b"},              {"b", "b 2"},               {"Taken", "Taken 2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ok("folder_create", {{"name", c.name}}), in_root(c.rel)) << c.name;
    EXPECT_TRUE(fs::is_directory(root / c.rel));
  }
  const std::string long_name(300, 'f');
  EXPECT_EQ(error("folder_create", {{"name", long_name}}), "新建笔记失败: 名称过长：文件名最多 255 字节");
}

TEST_F(FolderCommands, MoveTakesOpenNotesAlong) {
  write_file(root / "a/n.md", "n");
  write_file(root / "a/sub/m.md", "m");
  write_file(root / "ab.md", "ab");
  write_file(root / "b/a/old.md", "in the way");
  for (const char* rel : {"a/n.md", "a/sub/m.md", "ab.md"}) ok("doc_open", {{"path", in_root(rel)}});
  // b/a already exists, so the moved folder takes the next free name, b/a 2, and the folder
  // already there is left untouched.
  EXPECT_EQ(ok("folder_move", {{"path", in_root("a")}, {"dest", "b"}}), in_root("b/a 2"));
  EXPECT_EQ(read_file(root / "b/a 2/sub/m.md"), "m");
  EXPECT_EQ(read_file(root / "b/a/old.md"), "in the way");
  for (const char* rel : {"b/a 2/n.md", "b/a 2/sub/m.md", "ab.md"}) ok("doc_save", {{"path", in_root(rel)}});
  EXPECT_EQ(error("doc_save", {{"path", in_root("a/n.md")}}), "文档不在打开列表中");

  // Moving a folder into the folder that already holds it returns its path unchanged and does not
  // number it "a 3".
  EXPECT_EQ(ok("folder_move", {{"path", in_root("b/a 2")}, {"dest", "b"}}), in_root("b/a 2")) << "already there";
  // An empty dest stands for the root.
  EXPECT_EQ(ok("folder_move", {{"path", in_root("b/a 2")}, {"dest", ""}}), in_root("a 2"));
  ok("doc_save", {{"path", in_root("a 2/sub/m.md")}});
}

TEST_F(FolderCommands, MoveRefusals) {
  fs::create_directories(root / "a/b");
  write_file(root / "n.md", "n");
  // dir.path contains the root, so this is a folder outside it.
  const std::string outside = dir.path.string();
  const struct {
    std::string path;
    std::string dest;
    std::string text;
  } cases[] = {
      {in_root("a"), "a", "移动失败: 不能把文件夹移进它自己"},
      {in_root("a"), "a/b", "移动失败: 不能把文件夹移进它自己"},
      {root.string(), "", "移动失败: 不能把文件夹移进它自己"},
      {in_root("a"), "../x", "移动失败: 非法目录: ../x"},
      {in_root("n.md"), "a", "移动失败: 越权路径: " + in_root("n.md")},
      {outside, "a", "移动失败: 越权路径: " + outside},
      {in_root("a/b"), "missing", "移动失败: " + in_root("a/b") + ": No such file or directory"},
  };
  // Each case is refused before anything moves. The last case shows that folder_move does not
  // create a missing destination, whereas note_move does.
  for (const auto& c : cases) EXPECT_EQ(error("folder_move", {{"path", c.path}, {"dest", c.dest}}), c.text) << c.path;
  EXPECT_TRUE(fs::is_directory(root / "a/b"));
}

TEST_F(FolderCommands, DeleteRemovesFoldersButNeverTheRoot) {
  write_file(root / "a/sub/n.md", "n");
  write_file(root / "n.md", "n");
  write_file(root / "kept/k.md", "k");
  fs::create_directory_symlink(root / "kept", root / "link");
  // Deleting a folder removes everything inside it, here a/sub/n.md.
  EXPECT_EQ(ok("folder_delete", {{"path", in_root("a")}}), nullptr);
  EXPECT_FALSE(fs::exists(root / "a"));
  // For a link, only the link goes; kept/k.md survives, as the next check shows.
  EXPECT_EQ(ok("folder_delete", {{"path", in_root("link")}}), nullptr);
  EXPECT_EQ(read_file(root / "kept/k.md"), "k") << "a link goes, not its target";
  // Both "." and "kept/.." name the root. A regular file is not a folder, and dir.path lies
  // outside the root. All of these are refused, and the error repeats the path as it was given.
  for (const std::string& path : {in_root("n.md"), root.string(), in_root("."), in_root("kept/.."), dir.path.string()}) {
    EXPECT_EQ(error("folder_delete", {{"path", path}}), "删除笔记失败: 越权路径: " + path);
  }
  EXPECT_TRUE(fs::exists(root / "n.md"));
}

// The window's thread dispatches; work that can take long on a large folder answers from elsewhere,
// and the workspace's changes keep the order they were asked in.
TEST_F(FolderCommands, LongWorkRunsOffTheDispatchingThreadInArrivalOrder) {
  write_file(root / "big/a.md", "a");
  write_file(root / "other/n.md", "n");
  const struct {
    std::string name;
    json::Value args;
  } calls[] = {
      {"vault_list", json::Value::object()},
      {"folder_move", {{"path", in_root("big")}, {"dest", "other"}}},
      {"note_rename", {{"path", in_root("other/n.md")}, {"name", "m"}}},
      {"note_move", {{"path", in_root("other/m.md")}, {"dest", ""}}},
      {"note_delete", {{"path", in_root("m.md")}}},
      {"folder_delete", {{"path", in_root("other")}}},
  };
  // answered is shared by every reply callback, and those may run on other threads, so each push
  // is done under mutex.
  std::mutex mutex;
  std::vector<std::string> answered;
  std::vector<std::future<std::thread::id>> threads;
  for (const auto& call : calls) {
    auto promise = std::make_shared<std::promise<std::thread::id>>();
    threads.push_back(promise->get_future());
    // The promise is held by shared_ptr so that the copyable callback can carry it. set_value runs
    // only after the name has been recorded, so once all the futures are ready, answered holds all
    // six names and no callback still touches mutex or answered.
    dispatcher.invoke_handler(call.name, call.args, [&, promise, name = call.name](CommandReply reply) {
      EXPECT_TRUE(reply.ok()) << name << ": " << (reply.ok() ? "" : reply.error());
      {
        const std::lock_guard lock(mutex);
        answered.push_back(name);
      }
      promise->set_value(std::this_thread::get_id());
    });
  }
  // get() waits for each reply, and the thread that answered must not be the one that dispatched.
  for (auto& thread : threads) EXPECT_NE(thread.get(), std::this_thread::get_id());
  // vault_list changes nothing, so its place among the replies is not fixed and it is taken out
  // before comparing.
  answered.erase(std::find(answered.begin(), answered.end(), "vault_list"));
  // Each change needs the one before it: n.md must be renamed before m.md is moved, deleted, and
  // so on. Out of order, a call would find its path missing and its reply would fail the check
  // above.
  EXPECT_EQ(answered, (std::vector<std::string>{"folder_move", "note_rename", "note_move", "note_delete", "folder_delete"}));
  EXPECT_FALSE(fs::exists(root / "other"));
}

}  // namespace
}  // namespace scrivlane::vault
