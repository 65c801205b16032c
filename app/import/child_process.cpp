/*
 * Runs an outside program on given input and collects what it writes. It runs inside bubblewrap
 * when a one-time probe shows that works, and otherwise directly, under resource limits, with an
 * attempt at a private network namespace. run_child writes any handed-over files into a temporary
 * folder, rewrites "{files}" in the arguments and calls spawn_and_collect, which forks. The child
 * redirects its descriptors, sets limits and execs, reporting a failed exec through a
 * close-on-exec pipe. The parent feeds standard input and drains both outputs with poll until they
 * close, the deadline passes or a cap is hit, and reaps any child it forked before returning.
 */
#include "app/import/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/file.h"
#include "base/log.h"

namespace scrivlane::imports {
namespace fs = std::filesystem;
namespace {

constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr std::string_view kSandboxFiles = "/files";

// A private folder for the input file, removed with what it holds.
struct InputFolder {
  // Empty until mkdtemp succeeds, so an early failure removes nothing; the destructor runs on
  // every return from run_child, after the child has been reaped.
  fs::path path;
  ~InputFolder() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

// Builds the bubblewrap command up to the program. /usr is mounted read-only, with /lib, /lib64
// and /bin as symlinks into it, plus a fresh /proc, /dev and /tmp. Each read_only path is bound at
// its own location, and the input folder at /files when not empty; the closing "--" keeps the
// program's arguments from being read as bubblewrap options.
std::vector<std::string> bubblewrap_prefix(const std::vector<fs::path>& read_only, const fs::path& input_folder) {
  std::vector<std::string> args = {kBubblewrap,  "--unshare-all", "--die-with-parent", "--new-session",
                                   "--cap-drop", "ALL",           "--clearenv",        "--setenv",
                                   "LANG",       "C.UTF-8",       "--setenv",          "HOME",
                                   "/tmp",       "--ro-bind",         "/usr",
                                   "/usr",       "--symlink",     "usr/lib",           "/lib",
                                   "--symlink",  "usr/lib64",     "/lib64",            "--symlink",
                                   "usr/bin",    "/bin",          "--proc",            "/proc",
                                   "--dev",      "/dev",          "--tmpfs",           "/tmp"};
  for (const fs::path& path : read_only) {
    args.insert(args.end(), {"--ro-bind", path.string(), path.string()});
  }
  if (!input_folder.empty()) args.insert(args.end(), {"--ro-bind", input_folder.string(), std::string(kSandboxFiles)});
  args.push_back("--");
  return args;
}

void set_limit(int resource, rlim_t soft, rlim_t hard) {
  const rlimit limit{soft, hard};
  setrlimit(resource, &limit);
}

struct Pipes {
  std::array<int, 2> in{-1, -1};  // a socket pair, so that writing to a child that quit raises no SIGPIPE
  std::array<int, 2> out{-1, -1};
  std::array<int, 2> err{-1, -1};
  std::array<int, 2> exec_error{-1, -1};
};

// Between fork and exec only async-signal-safe calls: everything was prepared before the fork.
[[noreturn]] void exec_child(const Pipes& pipes, const ChildLimits& limits, bool sandboxed, char* const* argv,
                             char* const* envp) {
  // The new session makes the child the leader of a process group whose id is its pid, which
  // end_child relies on to kill whatever it starts.
  setsid();
  if (!sandboxed) {
    // No network: a namespace of our own, as root or, where allowed, through a user namespace.
    if (unshare(CLONE_NEWNET) != 0) unshare(CLONE_NEWUSER | CLONE_NEWNET);
  }
  dup2(pipes.in[1], 0);
  dup2(pipes.out[1], 1);
  dup2(pipes.err[1], 2);
  // The exec-error pipe moves to descriptor 3 so that close_range below keeps it. dup2 leaves the
  // copy without close-on-exec, so the flag is set again. A successful execve then closes it,
  // which the parent reads as end of file.
  const int report = pipes.exec_error[1];
  if (report != 3) {
    dup2(report, 3);
  }
  fcntl(3, F_SETFD, FD_CLOEXEC);
  close_range(4, ~0U, 0);
  // With the hard CPU limit one second above the soft one, the kernel sends SIGXCPU first and
  // SIGKILL a second later.
  set_limit(RLIMIT_AS, limits.address_space, limits.address_space);
  set_limit(RLIMIT_CPU, limits.cpu_seconds, limits.cpu_seconds + 1);
  set_limit(RLIMIT_CORE, 0, 0);
  set_limit(RLIMIT_NOFILE, 256, 256);
  // A SIGPIPE inherited as ignored would stay ignored across execve, so the default is restored.
  signal(SIGPIPE, SIG_DFL);
  // execve returns only on failure; its errno goes to the parent through descriptor 3 and the
  // child exits with 127.
  execve(argv[0], argv, envp);
  const int error = errno;
  [[maybe_unused]] const auto written = write(3, &error, sizeof error);
  _exit(127);
}

void close_pair_end(std::array<int, 2>& pair, int index) {
  if (pair[index] >= 0) close(pair[index]);
  pair[index] = -1;
}

std::string program_name(const ChildRun& run) {
  return fs::path(run.argv.front()).filename().string();
}

// Rounds the wall time up to whole seconds: 120000 ms gives 120, 1500 ms gives 2.
std::string timed_out(const ChildRun& run) {
  return program_name(run) + " 超过 " + std::to_string((run.limits.wall_time.count() + 999) / 1000) + " 秒未完成";
}

// The child leads its own process group; whatever it started goes with it.
void end_child(pid_t pid) {
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
}

// argv[0] of `args` must be an absolute path, since execve does no PATH search; a start, poll,
// timeout or cap failure becomes a displayable text, otherwise the outputs and exit code are
// returned.
Result<ChildOutput, std::string> spawn_and_collect(const ChildRun& run, const std::vector<std::string>& args,
                                                   bool sandboxed) {
  Pipes pipes;
  // All descriptors are created close-on-exec so none reaches other programs; if one call fails,
  // pairs not yet made stay -1 and close_pair_end skips them.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipes.in.data()) != 0 ||
      pipe2(pipes.out.data(), O_CLOEXEC) != 0 || pipe2(pipes.err.data(), O_CLOEXEC) != 0 ||
      pipe2(pipes.exec_error.data(), O_CLOEXEC) != 0) {
    for (auto* pair : {&pipes.in, &pipes.out, &pipes.err, &pipes.exec_error}) {
      close_pair_end(*pair, 0);
      close_pair_end(*pair, 1);
    }
    return Err{"无法启动转换程序 " + program_name(run) + ": " + last_error().message()};
  }
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::string lang = "LANG=C.UTF-8", home = "HOME=/tmp";
  std::array<char*, 3> envp = {lang.data(), home.data(), nullptr};

  const pid_t pid = fork();
  if (pid == 0) exec_child(pipes, run.limits, sandboxed, argv.data(), envp.data());
  // The parent's ends go into UniqueFd before the fork result is checked, so every later return
  // closes them. Closing the child's ends here is what lets the parent see end of file once the
  // child's copies close.
  UniqueFd in(pipes.in[0]), out(pipes.out[0]), err(pipes.err[0]), exec_error(pipes.exec_error[0]);
  for (auto* pair : {&pipes.in, &pipes.out, &pipes.err, &pipes.exec_error}) close_pair_end(*pair, 1);
  if (pid < 0) return Err{"无法启动转换程序 " + program_name(run) + ": " + last_error().message()};

  // Waits for the exec: a byte here is the errno of a failed one.
  int exec_errno = 0;
  ssize_t got;
  // Blocks until the exec succeeds, closing fd 3 and giving 0 bytes, or fails and the child writes
  // its errno; a read shorter than a whole int counts as a started program.
  do got = read(exec_error.get(), &exec_errno, sizeof exec_errno);
  while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof exec_errno)) {
    waitpid(pid, nullptr, 0);
    return Err{"无法启动转换程序 " + program_name(run) + ": " + std::error_code(exec_errno, std::generic_category()).message()};
  }

  for (int fd : {in.get(), out.get(), err.get()}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  ChildOutput result;
  std::size_t sent = 0;
  // With no input the socket closes at once, so the child reads end of file instead of waiting.
  if (run.stdin_bytes.empty()) in = UniqueFd();
  const auto deadline = std::chrono::steady_clock::now() + run.limits.wall_time;
  std::string failure;
  while (out || err) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      failure = timed_out(run);
      break;
    }
    std::array<pollfd, 3> fds{pollfd{out.get(), POLLIN, 0}, pollfd{err.get(), POLLIN, 0}, pollfd{in.get(), POLLOUT, 0}};
    if (poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left.count(), 1000))) < 0 && errno != EINTR) {
      failure = program_name(run) + ": " + last_error().message();
      break;
    }
    // Any event, hang-up and error included, leads to a send; sent advances past partial writes,
    // and a failure other than EAGAIN or EINTR closes the input end.
    if (fds[2].revents != 0) {
      const ssize_t n = send(in.get(), run.stdin_bytes.data() + sent, run.stdin_bytes.size() - sent, MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<std::size_t>(n);
      // A child that stops reading early (or quits) just loses the rest of its input.
      if (sent == run.stdin_bytes.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) in = UniqueFd();
    }
    for (auto [index, fd, text] : {std::tuple{0, &out, &result.out}, std::tuple{1, &err, &result.err}}) {
      if (fds[index].revents == 0) continue;
      // At most 64 KiB per stream per round; end of file or a real read error closes that stream,
      // and the loop ends once both are closed.
      char buffer[65536];
      const ssize_t n = read(fd->get(), buffer, sizeof buffer);
      if (n > 0) text->append(buffer, static_cast<std::size_t>(n));
      else if (n == 0 || (errno != EAGAIN && errno != EINTR)) *fd = UniqueFd();
    }
    // Checked after each round, so an output may pass its cap by up to one buffer before the child
    // is killed; standard error is held to 1 MiB whatever the limits say.
    if (result.out.size() > run.limits.output_cap || result.err.size() > (1u << 20)) {
      failure = program_name(run) + " 的输出超过上限";
      break;
    }
  }
  if (!failure.empty()) end_child(pid);
  int status = 0;
  // The pipes closed, so the child is ending; a child that closed them early is still held to the deadline.
  while (failure.empty()) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      failure = timed_out(run);
      end_child(pid);
      break;
    }
    usleep(5000);
  }
  if (!failure.empty()) {
    waitpid(pid, &status, 0);
    return Err{std::move(failure)};
  }
  // A signal death maps above 128: a child killed by SIGKILL (9) reports 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Runs /usr/bin/true through bubblewrap with no extra binds or input folder; only an exit code of
// 0 within 20 seconds counts, so a missing bwrap or any failure to start or run falls back to the
// unsandboxed path.
bool probe_sandbox() {
  ChildRun probe;
  probe.argv = {"/usr/bin/true"};
  probe.limits.wall_time = std::chrono::seconds(20);
  std::vector<std::string> args = bubblewrap_prefix({}, {});
  args.push_back(probe.argv.front());
  if (access(kBubblewrap, X_OK) != 0) return false;
  auto ran = spawn_and_collect(probe, args, true);
  return ran && ran->exit_code == 0;
}

}  // namespace

bool sandbox_available() {
  static std::once_flag once;
  static bool available = false;
  std::call_once(once, [] {
    available = probe_sandbox();
    if (!available) log::warn(log::kApp, "bubblewrap 不可用，转换程序只在资源限制与独立网络命名空间下运行");
  });
  return available;
}

Result<ChildOutput, std::string> run_child(const ChildRun& run) {
  InputFolder folder;
  if (!run.files.empty()) {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string name = std::string(tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp") + "/scrivlane-import-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) return Err{"无法准备转换输入: " + last_error().message()};
    folder.path = name;
    for (const auto& [file_name, bytes] : run.files) {
      // O_EXCL makes a second file of the same name fail instead of overwriting the first; on any
      // failure the early return leaves removal of what was written to the folder's destructor.
      const UniqueFd file = open_file(folder.path / file_name, O_WRONLY | O_CREAT | O_EXCL, 0600);
      const std::error_code error = file ? write_all(file.get(), bytes) : last_error();
      if (error) return Err{"无法准备转换输入: " + error.message()};
    }
  }
  const bool sandboxed = sandbox_available();
  std::vector<std::string> args = sandboxed ? bubblewrap_prefix(run.read_only, folder.path) : std::vector<std::string>{};
  const std::string seen_folder = sandboxed ? std::string(kSandboxFiles) : folder.path.string();
  for (std::string arg : run.argv) {
    // Only the first "{files}" of each argument is replaced; sandboxed, "{files}/in.rtf" becomes
    // "/files/in.rtf".
    if (const std::size_t at = arg.find(kFilesFolder); at != std::string::npos) arg.replace(at, kFilesFolder.size(), seen_folder);
    args.push_back(std::move(arg));
  }
  return spawn_and_collect(run, args, sandboxed);
}

}  // namespace scrivlane::imports
