#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "base/json_value.h"

namespace scrivlane::testing {

// scrivlane-cmd (its path given) on a pair of pipes, one request at a time as a page would send them.
class CmdTool {
 public:
  explicit CmdTool(const char* program) {
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      ::execl(program, program, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = ::fdopen(in[1], "w");
    from_ = ::fdopen(out[0], "r");
  }
  ~CmdTool() { finish(); }
  CmdTool(const CmdTool&) = delete;
  CmdTool& operator=(const CmdTool&) = delete;

  // Sends one request and waits for its reply; events on the way are skipped.
  json::Value request(const std::string& cmd, json::Value args) {
    const std::string line = json::Value{{"cmd", cmd}, {"args", std::move(args)}}.dump() + "\n";
    std::fputs(line.c_str(), to_);
    std::fflush(to_);
    const std::uint64_t seq = next_seq_++;
    char* buffer = nullptr;
    std::size_t size = 0;
    json::Value reply;
    while (::getline(&buffer, &size, from_) > 0) {
      json::Value parsed = json::parse(buffer).value();
      if (parsed.contains("seq") && parsed["seq"] == seq) {
        reply = std::move(parsed);
        break;
      }
    }
    std::free(buffer);
    return reply;
  }
  json::Value ok(const std::string& cmd, json::Value args = json::Value::object()) {
    json::Value reply = request(cmd, std::move(args));
    EXPECT_TRUE(reply.contains("ok")) << cmd << ": " << reply.dump();
    return reply["ok"];
  }

  // Ends the input, so the tool exits, and answers its wait status.
  int finish() {
    if (pid_ < 0) return status_;
    std::fclose(to_);
    std::fclose(from_);
    ::waitpid(pid_, &status_, 0);
    pid_ = -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  std::FILE* to_ = nullptr;
  std::FILE* from_ = nullptr;
  std::uint64_t next_seq_ = 0;
};

}  // namespace scrivlane::testing
