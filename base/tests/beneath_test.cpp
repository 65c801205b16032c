// Opening beneath a folder handle, on real folders and links under the test's HOME: the kernel's
// openat2 and the walk by steps must agree on every case.
#include "base/beneath.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace scrivlane {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

using Opener = std::function<Result<UniqueFd, std::error_code>(int, const fs::path&, int, unsigned, const fs::path&)>;

// A root folder and a sibling "out" in a temporary folder under HOME, with links of each kind:
// relative and absolute, leading inside and out, a loop, and a final-component link. handle is an
// O_PATH descriptor on root, and every open starts from it.
struct Layout {
  testing::TempDir base{testing::home()};
  fs::path root = base.path / "root";
  fs::path outside = base.path / "out";
  UniqueFd handle;

  Layout() {
    fs::create_directories(root / "a/b");
    fs::create_directories(outside);
    write_file(root / "a/n.md", "inside");
    write_file(root / "file.md", "file");
    write_file(outside / "secret.md", "secret");
    fs::create_directory_symlink("a", root / "rel_in");
    // Relative link targets resolve from the link's own folder, so "../out" from root reaches the
    // sibling outside.
    fs::create_directory_symlink("../out", root / "rel_out");
    fs::create_directory_symlink(outside, root / "abs_out");
    fs::create_directory_symlink(root / "a", root / "abs_in");
    // From root/a, "b/../../../out" goes to a/b, back to a, then root, then the base, and ends in
    // out. It starts inside and escapes.
    fs::create_directory_symlink("b/../../../out", root / "a/climb");
    // Each link names the other, so following them never ends.
    fs::create_symlink("loop2", root / "loop1");
    fs::create_symlink("loop1", root / "loop2");
    fs::create_symlink("n.md", root / "a/to_n");
    handle = UniqueFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
};

std::string contents(int fd) {
  std::string out;
  char buffer[256];
  // pread at offset out.size() reads from the start whatever the descriptor's position. The loop
  // stops at end of file or on an error.
  for (ssize_t got; (got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(out.size()))) > 0;) {
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

TEST(OpenBeneath, StaysInsideTheFolderWhateverTheLinksSay) {
  Layout layout;
  const struct {
    std::string name;
    fs::path rel;
    int flags;
    bool with_real;  // absolute links under the folder's own path are followed
    std::string text;  // what the file holds when it opens
    int error;         // the errno when it does not
  } cases[] = {
      {"plain", "a/n.md", O_RDONLY, false, "inside", 0},
      {"relative link inside", "rel_in/n.md", O_RDONLY, false, "inside", 0},
      {"final link inside", "a/to_n", O_RDONLY, false, "inside", 0},
      {"dot dot inside", "a/b/../../file.md", O_RDONLY, false, "file", 0},
      {"relative link out", "rel_out/secret.md", O_RDONLY, false, "", EXDEV},
      {"absolute link out", "abs_out/secret.md", O_RDONLY, false, "", EXDEV},
      {"absolute link out, folder path known", "abs_out/secret.md", O_RDONLY, true, "", EXDEV},
      {"absolute link in", "abs_in/n.md", O_RDONLY, false, "", EXDEV},
      {"absolute link in, folder path known", "abs_in/n.md", O_RDONLY, true, "inside", 0},
      {"link climbing out", "a/climb/secret.md", O_RDONLY, true, "", EXDEV},
      {"dot dot out", "../out/secret.md", O_RDONLY, false, "", EXDEV},
      {"dot dot out deeper", "a/../../out/secret.md", O_RDONLY, false, "", EXDEV},
      {"absolute path", layout.outside / "secret.md", O_RDONLY, false, "", EXDEV},
      {"link loop", "loop1", O_RDONLY, false, "", ELOOP},
      {"final link not followed", "a/to_n", O_RDONLY | O_NOFOLLOW, false, "", ELOOP},
      {"missing", "a/missing/x.md", O_RDONLY, false, "", ENOENT},
      {"file as folder", "file.md/x", O_RDONLY, false, "", ENOTDIR},
      {"creating through a link out", "rel_out/new.md", O_WRONLY | O_CREAT, false, "", EXDEV},
      {"creating through an absolute link out", "abs_out/new.md", O_WRONLY | O_CREAT | O_EXCL, true, "", EXDEV},
      {"NUL byte", fs::path(std::string("a/n.md\0x", 8)), O_RDONLY, false, "", EINVAL},
  };
  const std::pair<std::string, Opener> openers[] = {{"openat2", open_beneath}, {"steps", open_beneath_by_steps}};
  for (const auto& [opener_name, open] : openers) {
    for (const auto& c : cases) {
      SCOPED_TRACE(opener_name + ": " + c.name);
      // with_real passes root's canonical path, which lets absolute links that land under it be
      // followed, as "abs_in" shows. An empty path makes every absolute link fail with EXDEV.
      const auto opened = open(layout.handle.get(), c.rel, c.flags, 0644, c.with_real ? fs::canonical(layout.root) : fs::path());
      if (c.error == 0) {
        ASSERT_TRUE(opened) << opened.error().message();
        EXPECT_EQ(contents(opened->get()), c.text);
      } else {
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().value(), c.error) << opened.error().message();
      }
    }
    // Checked after all cases of each opener: nothing outside was changed or created, the O_CREAT
    // cases included.
    EXPECT_EQ(read_file(layout.outside / "secret.md"), "secret");
    EXPECT_FALSE(fs::exists(layout.outside / "new.md"));
  }
}

TEST(OpenBeneath, FoldersAndLinksThemselves) {
  Layout layout;
  // Comparing inode numbers shows whether the descriptor and the path name the same object.
  const auto inode = [](int fd) {
    struct stat info {};
    ::fstat(fd, &info);
    return info.st_ino;
  };
  // lstat, so that a link is measured itself and not what it points to.
  const auto inode_at = [](const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_ino;
  };
  for (const Opener& open : {Opener(open_beneath), Opener(open_beneath_by_steps)}) {
    // The folder itself, by an empty path and by one that comes back to it.
    for (const fs::path& rel : {fs::path(), fs::path("a/.."), fs::path("rel_in/..")}) {
      // An empty path opens root itself. "a/.." and "rel_in/.." both come back to root, the latter
      // after the link has been followed to a.
      const auto self = open(layout.handle.get(), rel, O_PATH | O_DIRECTORY, 0, {});
      ASSERT_TRUE(self) << rel;
      EXPECT_EQ(inode(self->get()), inode_at(layout.root)) << rel;
    }
    // A link opened as the link, even one that points outside.
    const auto link = open(layout.handle.get(), "rel_out", O_PATH | O_NOFOLLOW, 0, {});
    ASSERT_TRUE(link);
    EXPECT_EQ(inode(link->get()), inode_at(layout.root / "rel_out"));
    // A new file made where a relative link inside leads.
    const auto made = open(layout.handle.get(), "rel_in/b/new.md", O_WRONLY | O_CREAT | O_EXCL, 0644, {});
    ASSERT_TRUE(made);
    EXPECT_TRUE(fs::is_regular_file(layout.root / "a/b/new.md"));
    // Removed so that the next opener's O_EXCL create does not fail with EEXIST.
    fs::remove(layout.root / "a/b/new.md");
  }
}

}  // namespace
}  // namespace scrivlane
