// byok.json: strict reading, the compact written form and owner-only permissions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/vault/tests/vault_fixture.h"
#include "base/folders.h"

namespace scrivlane::vault {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// The record a save of the defaults produces: six fields in this order, no white space. A record
// that loads is answered in this same compact form.
const std::string kDefaults =
    R"({"provider":"anthropic","apiKey":"","model":"","localBaseUrl":"http://localhost:11434","enabled":false,"sendPreview":true})";

// Each test starts with no byok.json, after the base fixture has stored its workspace root, so the
// first load sees the state where no record exists.
class ProviderSettings : public testing::VaultTest {
 protected:
  void SetUp() override {
    testing::VaultTest::SetUp();
    file = app_data_dir().value() / "byok.json";
    fs::remove(file);
  }
  fs::path file;
};

// A record loads only as one JSON object holding all six fields, each once and with its own type.
// White space around it is accepted, and unknown fields such as "x" are dropped from the reply. A
// missing field, a string where a boolean belongs, a null, a repeated key, a key in other letter
// case, two objects in a row, a leading byte-order mark, an array or empty text each answer null.
TEST_F(ProviderSettings, LoadsOnlyAWholeValidRecord) {
  EXPECT_EQ(*call("byok_config_load"), "null");
  const std::string secret = R"({"provider":"openai","apiKey":"sk-\"秘密\"","model":"","localBaseUrl":"","enabled":true,"sendPreview":false})";
  const struct {
    std::string text;
    std::string loaded;  // "null" when refused
  } cases[] = {
      {kDefaults, kDefaults},
      {secret, secret},
      {kDefaults + "\n", kDefaults},
      {" \t\r\n" + kDefaults + " ", kDefaults},
      {R"({"x":1,"provider":"anthropic","apiKey":"","model":"","localBaseUrl":"http://localhost:11434","enabled":false,"sendPreview":true,"customEndpoint":"u"})", kDefaults},
      {R"({"provider":"anthropic","apiKey":"","model":"","localBaseUrl":"","enabled":false})", "null"},
      {R"({"provider":"a","apiKey":"","model":"","localBaseUrl":"","enabled":"true","sendPreview":true})", "null"},
      {R"({"provider":null,"apiKey":"","model":"","localBaseUrl":"","enabled":true,"sendPreview":true})", "null"},
      {R"({"provider":"a","provider":"b","apiKey":"","model":"","localBaseUrl":"","enabled":true,"sendPreview":true})", "null"},
      {R"({"Provider":"a","apiKey":"","model":"","localBaseUrl":"","enabled":true,"sendPreview":true})", "null"},
      {kDefaults + kDefaults, "null"},
      {"\xEF\xBB\xBF" + kDefaults, "null"},
      {"[]", "null"},
      {"", "null"},
  };
  for (const auto& c : cases) {
    write_file(file, c.text);
    EXPECT_EQ(*call("byok_config_load"), c.loaded) << c.text;
  }
}

// The folder is removed first, so the save must create it.
TEST_F(ProviderSettings, SavesCompactOwnerOnlyAndNeverLogsTheKey) {
  const fs::path& log = testing::log_file();
  fs::remove_all(file.parent_path());
  // Under masks 0, 022 and 0277 the file always ends up with mode 0600, so its permission never
  // depends on the process umask. The unknown field customEndpoint is not written back.
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    const mode_t old = ::umask(mask);
    json::Value cfg = json::parse(kDefaults).value();
    cfg["apiKey"] = "sk-very-secret";
    cfg["customEndpoint"] = "https://example.invalid/v1";
    const CommandReply reply = call("byok_config_save", {{"cfg", cfg}});
    ::umask(old);
    EXPECT_EQ(*reply, "null");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "umask " << mask;
    EXPECT_EQ(read_file(file),
              R"({"provider":"anthropic","apiKey":"sk-very-secret","model":"","localBaseUrl":"http://localhost:11434","enabled":false,"sendPreview":true})");
  }
  // The logger is shared by the whole process, so this covers every line logged so far, and the
  // test key must appear in none of them.
  EXPECT_EQ(read_file(log).find("sk-very-secret"), std::string::npos);

  json::Value partial = json::parse(kDefaults).value();
  partial.erase("sendPreview");
  // A record missing a field is refused with an error naming that field, and the file from the
  // last good save stays as it was.
  EXPECT_EQ(error("byok_config_save", {{"cfg", partial}}),
            "invalid args `cfg` for command `byok_config_save`: missing field `sendPreview`");
  EXPECT_NE(read_file(file).find("sk-very-secret"), std::string::npos) << "a refused save leaves the file";

  fs::remove(file);
  // A directory at the file's path makes the save fail, and the system's error text is the whole
  // reply.
  fs::create_directories(file);  // a folder where the file should be
  EXPECT_EQ(error("byok_config_save", {{"cfg", json::parse(kDefaults).value()}}), "Is a directory");
  fs::remove(file);
}

}  // namespace
}  // namespace scrivlane::vault
