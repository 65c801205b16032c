// Nothing escapes the workspace: folder links that lead outside, folders swapped for such links
// while commands run, and names the file system cannot hold. Real folders and links under the
// test's HOME, driven through the application's dispatcher.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "app/vault/images.h"
#include "app/vault/tests/vault_fixture.h"

namespace scrivlane::vault {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

// Everything below `dir` without following links: path, then the bytes of a file, "<folder>", or
// where a link points.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> found;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    const std::string rel = fs::relative(path, dir).string();
    if (it->is_symlink()) found[rel] = "-> " + fs::read_symlink(path).string();
    else if (it->is_directory()) found[rel] = "<folder>";
    else found[rel] = read_file(path);
  }
  return found;
}

class Confinement : public testing::VaultTest {
 protected:
  void SetUp() override {
    VaultTest::SetUp();
    write_file(outside / "secret.md", "secret");
    write_file(outside / "sub/s.md", "s");
    write_file(outside / "x.png", kPng);
    write_file(root / "a/n.md", "n");
    write_file(root / "m.md", "m");
    fs::create_directories(root / "f");
    fs::create_directory_symlink(outside, root / "out_abs");
    fs::create_directory_symlink("../outside", root / "out_rel");
  }

  fs::path outside = dir.path / "outside";
};

TEST_F(Confinement, LinksLeadingOutsideLeadNowhere) {
  fs::create_directory_symlink("../outside", root / "images");
  const auto before = snapshot(outside);
  const std::string png = encode_base64(kPng);
  const struct {
    std::string command;
    json::Value args;
    std::string error;
  } cases[] = {
      {"note_move", {{"path", in_root("a/n.md")}, {"dest", "out_abs"}}, "移动失败: 越权路径: " + in_root("out_abs")},
      {"note_move", {{"path", in_root("a/n.md")}, {"dest", "out_rel"}}, "移动失败: 越权路径: " + in_root("out_rel")},
      {"note_move", {{"path", in_root("m.md")}, {"dest", "out_abs/new"}}, "移动失败: 越权路径: " + in_root("out_abs/new")},
      {"note_move", {{"path", in_root("out_abs/secret.md")}, {"dest", ""}},
       "移动失败: 越权路径: " + in_root("out_abs/secret.md")},
      {"folder_move", {{"path", in_root("f")}, {"dest", "out_abs"}}, "移动失败: 越权路径: " + in_root("out_abs")},
      {"folder_move", {{"path", in_root("out_rel/sub")}, {"dest", ""}}, "移动失败: 越权路径: " + in_root("out_rel/sub")},
      {"note_rename", {{"path", in_root("out_rel/secret.md")}, {"name", "x"}},
       "重命名失败: 越权路径: " + in_root("out_rel/secret.md")},
      {"note_delete", {{"path", in_root("out_abs/secret.md")}}, "删除笔记失败: 越权路径: " + in_root("out_abs/secret.md")},
      {"folder_delete", {{"path", in_root("out_rel/sub")}}, "删除笔记失败: 越权路径: " + in_root("out_rel/sub")},
      {"image_save", {{"data", png}, {"mime", "image/png"}}, "收编文件失败: 越权路径: " + in_root("images")},
      {"image_read", {{"rel", "out_abs/x.png"}}, "收编文件失败: 非法图片路径: out_abs/x.png"},
      {"image_read", {{"rel", "images/x.png"}}, "收编文件失败: 非法图片路径: images/x.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    EXPECT_EQ(error(c.command, c.args), c.error);
  }
  EXPECT_EQ(snapshot(outside), before);
  EXPECT_EQ(read_file(root / "a/n.md"), "n");
  EXPECT_EQ(read_file(root / "m.md"), "m");
  EXPECT_TRUE(fs::is_directory(root / "f"));
}

// Links that stay inside the workspace, relative or absolute, still lead where they point.
TEST_F(Confinement, LinksStayingInsideStillLead) {
  fs::create_directories(root / "real");
  fs::create_directory_symlink("real", root / "in_rel");
  fs::create_directory_symlink(root / "real", root / "in_abs");
  EXPECT_EQ(ok("note_move", {{"path", in_root("m.md")}, {"dest", "in_rel"}}), in_root("in_rel/m.md"));
  EXPECT_EQ(read_file(root / "real/m.md"), "m");
  EXPECT_EQ(ok("note_move", {{"path", in_root("in_abs/m.md")}, {"dest", "in_abs/deeper"}}), in_root("in_abs/deeper/m.md"));
  EXPECT_EQ(read_file(root / "real/deeper/m.md"), "m");
  EXPECT_EQ(ok("folder_move", {{"path", in_root("f")}, {"dest", "in_abs"}}), in_root("in_abs/f"));
  EXPECT_TRUE(fs::is_directory(root / "real/f"));
  EXPECT_EQ(ok("note_delete", {{"path", in_root("in_rel/deeper/m.md")}}), nullptr);
  EXPECT_FALSE(fs::exists(root / "real/deeper/m.md"));
  EXPECT_EQ(ok("folder_delete", {{"path", in_root("in_abs")}}), nullptr);
  EXPECT_TRUE(fs::is_directory(root / "real/f")) << "a link goes, not its target";
  EXPECT_FALSE(fs::exists(root / "in_abs"));
}

// A name holding a NUL byte would reach the system cut short; refused, with nothing made or moved,
// and answered at once (a destination with NUL once kept note_move looping for ever).
TEST_F(Confinement, NamesHoldingNulAreRefused) {
  const auto before = snapshot(root);
  const std::string nul("\0", 1);
  const std::string shown = "\u2400";
  const struct {
    std::string command;
    json::Value args;
    std::string error;
  } cases[] = {
      {"note_create", {{"name", "a" + nul + "b"}}, "新建笔记失败: 名称不能含有空字符: a" + shown + "b"},
      {"folder_create", {{"name", "f" + nul}}, "新建笔记失败: 名称不能含有空字符: f" + shown},
      {"note_rename", {{"path", in_root("m.md")}, {"name", "x" + nul + "y"}}, "重命名失败: 名称不能含有空字符: x" + shown + "y"},
      {"note_move", {{"path", in_root("m.md")}, {"dest", "a" + nul + "b"}}, "移动失败: 名称不能含有空字符: a" + shown + "b"},
      {"note_move", {{"path", in_root("m.md") + nul + "x"}, {"dest", "a"}},
       "移动失败: 名称不能含有空字符: " + in_root("m.md") + shown + "x"},
      {"folder_move", {{"path", in_root("f")}, {"dest", nul}}, "移动失败: 名称不能含有空字符: " + shown},
      {"note_delete", {{"path", in_root("m.md") + nul}}, "删除笔记失败: 名称不能含有空字符: " + in_root("m.md") + shown},
      {"folder_delete", {{"path", in_root("f") + nul}}, "删除笔记失败: 名称不能含有空字符: " + in_root("f") + shown},
      {"note_adopt", {{"path", in_root("m.md") + nul}}, "收编文件失败: 名称不能含有空字符: " + in_root("m.md") + shown},
      {"workspace_set", {{"path", dir.path.string() + nul}},
       "笔记目录读取失败: 名称不能含有空字符: " + dir.path.string() + shown},
      {"doc_open", {{"path", in_root("m.md") + nul}}, "文件读取失败: Invalid argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(error(c.command, c.args), c.error);
  }
  EXPECT_EQ(snapshot(root), before);
  EXPECT_EQ(ok("workspace_get"), root.string());
}

// Commands race a folder of the workspace being swapped, again and again, for a link to a folder
// outside that holds the same names. Whatever the interleaving, nothing outside is ever touched:
// each command acts inside the root or is refused.
TEST_F(Confinement, AFolderSwappedForALinkMidCommandLeadsNowhere) {
  fs::create_directories(root / "b");
  write_file(outside / "victim.md", "outside");
  write_file(outside / "m.md", "outside");
  write_file(outside / "sub/x.md", "outside");
  write_file(outside / "moving/y.md", "outside");
  const auto before = snapshot(outside);
  // The real folder by its handle: set-up writes go where the folder is, whatever its name is now.
  const UniqueFd real(::open((root / "a").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(real);
  const auto refill = [&] {
    for (const char* name : {"victim.md", "m.md"}) {
      UniqueFd(::openat(real.get(), name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
    for (const char* folder : {"sub", "moving"}) {
      ::mkdirat(real.get(), folder, 0755);
      const UniqueFd inner(::openat(real.get(), folder, O_PATH | O_DIRECTORY | O_CLOEXEC));
      UniqueFd(::openat(inner.get(), "inside.md", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
  };

  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    const fs::path a = root / "a";
    const fs::path parked = root / "a.parked";
    for (long i = 0; !stop; ++i) {
      if (::rename(a.c_str(), parked.c_str()) != 0) continue;
      // Absolute and relative links by turns.
      const std::string target = i % 2 ? outside.string() : "../outside";
      ::symlink(target.c_str(), a.c_str());
      ::unlink(a.c_str());
      ::rename(parked.c_str(), a.c_str());
      ++swaps;
    }
  });

  long answered = 0;
  long acted = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The rounds begin once the swapper runs: on a loaded machine a new thread can wait for its turn
  // longer than all the rounds take, and then nothing raced them.
  while (swaps == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  for (int i = 0; i < 150 && std::chrono::steady_clock::now() < deadline; ++i) {
    refill();
    const std::pair<std::string, json::Value> commands[] = {
        {"note_delete", {{"path", in_root("a/victim.md")}}},
        {"folder_delete", {{"path", in_root("a/sub")}}},
        {"note_move", {{"path", in_root("a/m.md")}, {"dest", "b"}}},
        {"folder_move", {{"path", in_root("a/moving")}, {"dest", "b"}}},
    };
    for (const auto& [command, args] : commands) {
      const CommandReply reply = call(command, args);
      ++answered;
      acted += reply.ok();
    }
    ASSERT_EQ(snapshot(outside), before) << "after round " << i;
    fs::remove_all(root / "b");
    fs::create_directories(root / "b");
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(snapshot(outside), before);
  EXPECT_GT(swaps, 0);
  EXPECT_GT(acted, 0) << "the commands did act inside between the swaps";
  std::cout << answered << " commands, " << acted << " acted inside, " << swaps << " swaps\n";
}

}  // namespace
}  // namespace scrivlane::vault
