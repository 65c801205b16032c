#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/command/command_table.h"
#include "app/import/import_job.h"
#include "app/vault/workspace_root.h"
#include "base/json_value.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace scrivlane::imports::testing {

namespace fs = std::filesystem;
using scrivlane::testing::read_file;
using scrivlane::testing::write_file;

// The committed fixtures (tests run in this folder's parent).
inline fs::path fixture(std::string_view name) {
  return fs::absolute(fs::path("tests/fixtures") / name);
}

// sample.md converted by pandoc itself into `format` ("docx", "epub", ...), written into `folder`.
inline fs::path made_by_pandoc(const fs::path& folder, std::string_view format, std::string_view name = "sample") {
  const fs::path out = folder / (std::string(name) + "." + std::string(format));
  const std::string command = "/usr/bin/pandoc --standalone --metadata title=Sample '" + fixture("sample.md").string() +
                              "' -o '" + out.string() + "' 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return out;
}

// Every event emitted, in order.
struct Events {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> seen;

  EventSink sink() {
    return [this](std::string_view name, std::string_view payload) {
      const std::lock_guard lock(mutex);
      seen.emplace_back(name, payload);
    };
  }
  std::vector<std::string> names() {
    const std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& [name, payload] : seen) out.push_back(name);
    return out;
  }
  // The payload of the only event of that name, parsed.
  json::Value payload(std::string_view name) {
    const std::lock_guard lock(mutex);
    std::vector<std::string> found;
    for (const auto& [n, payload] : seen) {
      if (n == name) found.push_back(payload);
    }
    EXPECT_EQ(found.size(), 1u) << name;
    return found.empty() ? json::Value() : json::parse(found.front()).value();
  }
};

inline std::vector<std::string> strings_of(const json::Value& array) {
  std::vector<std::string> out;
  if (array.is_array()) {
    for (const json::Value& v : array) out.push_back(v.get<std::string>());
  }
  return out;
}

// A workspace root in a fresh folder, stored in workspace.json, and a folder for the dropped files.
class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root);
    fs::create_directories(sources);
    ASSERT_TRUE(vault::save_workspace_config(root));
  }
  void TearDown() override { fs::remove(vault::workspace_config_path().value()); }

  // Runs a documents job and answers its import-done payload.
  json::Value import_documents(std::vector<fs::path> paths) {
    Events events;
    run_import_job(events.sink(), {ImportJob::Kind::Documents, std::move(paths)});
    EXPECT_EQ(events.names(), std::vector<std::string>{std::string(kImportDone)});
    return events.payload(kImportDone);
  }
  // The notes in the root, by name.
  std::vector<std::string> notes() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(root)) {
      if (entry.path().extension() == ".md") out.push_back(entry.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  scrivlane::testing::TempDir dir;
  fs::path root = dir.path / "w";
  fs::path sources = dir.path / "dropped";
};

}  // namespace scrivlane::imports::testing
