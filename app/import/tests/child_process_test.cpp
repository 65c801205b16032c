// Outside converters run without network or environment, under time, memory and output limits.
#include <gtest/gtest.h>

#include "app/import/child_process.h"

namespace scrivlane::imports {
namespace {

// The script runs under /bin/sh -c with the default limits unless a test sets its own.
ChildRun shell(std::string script) {
  ChildRun run;
  run.argv = {"/bin/sh", "-c", std::move(script)};
  return run;
}

TEST(ChildProcess, PassesInputFilesAndOutputAndReportsExitCodes) {
  // stdin is read first and then the file from run.files, so stdout is the two joined with no
  // newline. Exit code 3 and stderr come back as results, not as an error.
  ChildRun run = shell("cat; cat {files}/note.txt; echo oops >&2; exit 3");
  run.stdin_bytes = "from stdin ";
  run.files = {{"note.txt", "from a file"}};
  auto ran = run_child(run);
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_EQ(ran->out, "from stdin from a file");
  EXPECT_EQ(ran->err, "oops\n");
  EXPECT_EQ(ran->exit_code, 3);
}

TEST(ChildProcess, SeesNoNetworkNoEnvironmentAndNoHome) {
  auto ran = run_child(shell("env | sort; grep -c : /proc/net/dev"));
  ASSERT_TRUE(ran.ok()) << ran.error();
  // Only the loopback interface: two header lines and "lo".
  EXPECT_NE(ran->out.find("HOME=/tmp\n"), std::string::npos) << ran->out;
  EXPECT_NE(ran->out.find("LANG=C.UTF-8\n"), std::string::npos) << ran->out;
  // The child's PATH does not start with /usr/local, which shows its environment is set for it
  // rather than inherited.
  EXPECT_EQ(ran->out.find("PATH=/usr/local"), std::string::npos) << ran->out;
  EXPECT_TRUE(ran->out.ends_with("\n1\n")) << ran->out;
  // Only inside the sandbox are /root, /home and /work expected to be absent.
  if (sandbox_available()) {
    auto home = run_child(shell("ls /root /home 2>&1; ls /work 2>&1"));
    ASSERT_TRUE(home.ok());
    EXPECT_NE(home->out.find("No such file"), std::string::npos) << home->out;
  }
}

TEST(ChildProcess, LimitsEndRunawayChildren) {
  ChildRun slow = shell("sleep 30");
  slow.limits.wall_time = std::chrono::milliseconds(300);
  const auto started = std::chrono::steady_clock::now();
  auto timed_out = run_child(slow);
  ASSERT_FALSE(timed_out.ok());
  // The expected message gives 1 second for a 300 ms limit.
  EXPECT_EQ(timed_out.error(), "sh 超过 1 秒未完成");
  // The child is ended long before its 30-second sleep would finish.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

  ChildRun loud = shell("yes");
  // yes writes without end; passing the 1 MiB cap makes the run fail.
  loud.limits.output_cap = 1 << 20;
  auto capped = run_child(loud);
  ASSERT_FALSE(capped.ok());
  EXPECT_EQ(capped.error(), "sh 的输出超过上限");

  // exec replaces the shell with python. Under a 256 MiB address-space limit its 1 GiB allocation
  // fails inside the child, which shows up as a nonzero exit with MemoryError, not a run_child
  // error.
  ChildRun hungry = shell("exec /usr/bin/python3 -c \"b = bytearray(1 << 30)\"");
  hungry.limits.address_space = std::size_t{256} << 20;
  auto refused = run_child(hungry);
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_NE(refused->exit_code, 0);
  EXPECT_NE(refused->err.find("MemoryError"), std::string::npos) << refused->err;
}

TEST(ChildProcess, AProgramThatCannotStartIsAnError) {
  ChildRun missing;
  missing.argv = {"/usr/bin/no-such-converter"};
  auto ran = run_child(missing);
  // Inside the sandbox bwrap itself reports the missing program with exit code 1.
  if (sandbox_available()) {
    ASSERT_TRUE(ran.ok());
    EXPECT_NE(ran->exit_code, 0);
  } else {
    // Without the sandbox, a program that cannot be started makes run_child fail, and the message
    // names the program.
    ASSERT_FALSE(ran.ok());
    EXPECT_TRUE(ran.error().starts_with("无法启动转换程序 no-such-converter")) << ran.error();
  }
}

}  // namespace
}  // namespace scrivlane::imports
