/*
 * Tests the built configuration against the folder the build packed. The asset table must
 * reproduce every file byte for byte, and each script's hash must reach the page policy. Damaged
 * Brotli streams must fail. The policy, permissions and version parsing must give fixed results.
 * All tests share one context, built on first use by a function-local static.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "config/context.h"
#include "config/tools/asset_folder.h"

namespace fs = std::filesystem;
using namespace scrivlane::config;

namespace {

// The folder the build packed: the front end's output when it was built, else the stand-in page.
fs::path packed_folder() {
  // The check on index.html mirrors which folder was packed; picking the other folder would make
  // the fingerprint differ and skip the comparison.
  const fs::path dist = SCRIVLANE_FRONTEND_DIST;
  return fs::exists(dist / "index.html") ? dist : fs::path(SCRIVLANE_FALLBACK_PAGE);
}

const Context& context() {
  // Built once and moved out of the Result; every test reads this same instance.
  static const Context built = std::move(build_context().value());
  return built;
}

}  // namespace

TEST(AssetTable, ServesEveryPackedFileByteForByteAndNothingElse) {
  const auto files = read_asset_folder(packed_folder());
  // The fingerprint tells a stale build from a real mismatch: a folder edited since packing skips
  // the test instead of failing it.
  if (folder_fingerprint(files) != embedded_fingerprint()) {
    GTEST_SKIP() << packed_folder() << " changed after it was packed; build again to compare";
  }
  std::set<std::string> on_disk;
  for (const FolderFile& file : files) on_disk.insert(file.url_path);
  std::set<std::string> embedded;
  for (const auto& [path, asset] : context().assets.entries) embedded.emplace(path);
  // Set equality catches both files missing from the table and embedded entries with no file
  // behind them.
  EXPECT_EQ(embedded, on_disk);

  for (const FolderFile& file : files) {
    const auto bytes = asset_bytes(context().assets, file.url_path);
    ASSERT_TRUE(bytes && bytes->ok()) << file.url_path;
    EXPECT_EQ(bytes->value(), file.bytes) << file.url_path;
  }
  // Lookups are exact, so a path without the leading slash finds nothing.
  EXPECT_FALSE(asset_bytes(context().assets, "/missing.js"));
  EXPECT_FALSE(asset_bytes(context().assets, "index.html"));
}

TEST(AssetTable, EveryScriptHasItsHashTokenInThePagePolicy) {
  const std::string policy = page_policy(context(), "/index.html");
  for (const auto& [path, asset] : context().assets.entries) {
    if (!path.ends_with(".js")) continue;
    // The token is recomputed from the decompressed bytes, which checks that the packer hashed the
    // same content that is served.
    const std::string token = sha256_token(asset_bytes(context().assets, path)->value());
    EXPECT_NE(policy.find("script-src 'self'") , std::string::npos);
    EXPECT_NE(policy.find(token), std::string::npos) << path;
  }
}

TEST(AssetTable, DamagedOrTruncatedStreamsAreErrors) {
  const EmbeddedAsset& page = context().assets.entries.at("/index.html");
  EXPECT_TRUE(brotli_decompress(page.brotli, page.size).ok());
  // One byte more than the real size fails on length, half the stream fails on status, and
  // arbitrary text is no valid stream.
  EXPECT_FALSE(brotli_decompress(page.brotli, page.size + 1).ok());
  EXPECT_FALSE(brotli_decompress(page.brotli.substr(0, page.brotli.size() / 2), page.size).ok());
  EXPECT_FALSE(brotli_decompress("not brotli at all", 5).ok());
}

TEST(AssetTable, ContentTypesCarryTheCharsetOfTextFiles) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-BTUNqjmR.js", "text/javascript; charset=utf-8"},
      {"/assets/index.css", "text/css; charset=utf-8"},
      {"/logo.png", "image/png"},
      {"/assets/KaTeX_Main-Regular.woff2", "font/woff2"},
      {"/assets/KaTeX_Main-Regular.woff", "font/woff"},
      {"/assets/KaTeX_Main-Regular.ttf", "font/ttf"},
      {"/LICENSE", "application/octet-stream"},
  };
  // The woff pair checks that a .woff2 path is not taken for .woff.
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(SecurityPolicy, AllowsOnlyOwnScriptsAndStylesAndRemoteFontsFromOneOrigin) {
  const std::string text = policy_text(context().policy);
  EXPECT_EQ(text,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; font-src 'self' data: https://cdn.jsdelivr.net; "
            "base-uri 'none'; form-action 'none'; connect-src 'self' https: http://localhost:* http://127.0.0.1:*");
  const std::string_view hashes[] = {"'sha256-a'", "'sha256-b'"};
  // The tokens follow 'self' in the order given, separated by spaces, and the clause still ends
  // with a semicolon.
  EXPECT_NE(policy_text_with_hashes(context().policy, hashes).find("script-src 'self' 'sha256-a' 'sha256-b'; "),
            std::string::npos);
}

TEST(Permissions, OnlyTheMainViewAtTheAppOriginMayCallCommands) {
  const std::string origin = app_origin(context());
  EXPECT_EQ(origin, "scrivlane://app");
  const struct {
    Caller caller;
    bool allowed;
  } cases[] = {
      {{"main", "scrivlane://app"}, true},
      {{"main", "https://example.com"}, false},
      {{"main", "scrivlane://evil"}, false},
      {{"main", ""}, false},
      {{"probe-1", "scrivlane://app"}, false},
  };
  // The cases change one field at a time: a foreign origin, the right scheme with another host, an
  // empty origin, and another window label at the right origin.
  for (const auto& c : cases) {
    EXPECT_EQ(may_call_commands(context().permissions, c.caller, origin), c.allowed)
        << c.caller.window_label << " " << c.caller.origin;
  }
  EXPECT_TRUE(dialog_allowed(context().permissions, "open"));
  EXPECT_TRUE(dialog_allowed(context().permissions, "message"));
  // ask is not among the three allowed requests, so it is refused.
  EXPECT_FALSE(dialog_allowed(context().permissions, "ask"));
}

TEST(Identity, VersionIsParsedAsSemver) {
  EXPECT_EQ(context().identity.semver, (SemVer{0, 3, 9}));
  EXPECT_EQ(context().identity.identifier, "com.scrivlane.desktop");
  EXPECT_EQ(parse_semver("10.0.21").value(), (SemVer{10, 0, 21}));
  // Each input fails a check: no digits, a missing dot, a trailing dot, an extra part, a leading
  // zero, a non-digit, or trailing text.
  for (std::string_view bad : {"", "1", "1.2", "1.2.", "1.2.3.4", "01.2.3", "1.x.3", "1.2.3-"}) {
    EXPECT_FALSE(parse_semver(bad).ok()) << bad;
  }
}
