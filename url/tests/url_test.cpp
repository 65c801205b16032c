/*
 * Checks the parser against the standard's shared JSON conformance data, and against hand-picked
 * error texts, host kinds and encodings. The conformance test parses each case's base first,
 * resolves the input against it, and compares every listed getter through mismatch. It then
 * requires each successful href to reparse, without a base, to an equal Url. The table-driven
 * tests pass each row's input through parse and check the message text, or the host's kind and
 * serialised text.
 */
#include "url/url.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

namespace scrivlane::url {
namespace {

using nlohmann::json;

// SCRIVLANE_SHARED_DATA_DIR must be defined at build time; if the file is absent, the test is
// skipped rather than failed.
const std::filesystem::path kConformanceData = std::filesystem::path(SCRIVLANE_SHARED_DATA_DIR) / "urltestdata.json";

// What differs between a parse result and a conformance case; empty when they agree.
std::string mismatch(const json& expected, const Result<Url, UrlError>& actual) {
  // A case marked "failure" only checks that parsing fails; the error kind is not compared.
  if (expected.value("failure", false)) {
    return actual ? "parsed as " + actual->href + " but should fail" : "";
  }
  if (!actual) return "failed with \"" + std::string(message(actual.error())) + "\"";
  const Url& url = *actual;
  // Keys absent from a case are skipped below, so each case is checked only on the getters it
  // lists.
  const std::pair<const char*, std::string> components[] = {
      {"href", url.href},         {"protocol", protocol(url)}, {"username", url.username},
      {"password", url.password}, {"host", host(url)},         {"hostname", hostname(url)},
      {"port", port(url)},        {"pathname", url.path},      {"search", search(url)},
      {"hash", hash(url)},        {"origin", origin(url)},
  };
  std::string differences;
  for (const auto& [key, value] : components) {
    if (expected.contains(key) && expected[key].get<std::string>() != value) {
      // dump() keeps the JSON quotes, giving for example: host is "a:1", expected "a"; so any
      // non-empty result fails the check against "".
      differences += std::string(key) + " is \"" + value + "\", expected " + expected[key].dump() + "; ";
    }
  }
  return differences;
}

TEST(UrlConformance, EveryCaseOfTheStandardsDataParsesAsExpected) {
  std::ifstream file(kConformanceData);
  if (!file) GTEST_SKIP() << "conformance data missing: " << kConformanceData;
  const json cases = json::parse(file);

  int total = 0, passed = 0;
  for (const json& test : cases) {
    if (!test.is_object()) continue;  // comments between the cases
    ++total;
    std::optional<Url> base;
    // A base that fails to parse aborts the whole test through ASSERT_TRUE, not just this case.
    if (!test["base"].is_null()) {
      auto parsed_base = parse(test["base"].get<std::string>());
      ASSERT_TRUE(parsed_base) << "base of " << test.dump();
      base = *parsed_base;
    }
    const auto result = parse(test["input"].get<std::string>(), base ? &*base : nullptr);
    const std::string difference = mismatch(test, result);
    EXPECT_EQ(difference, "") << test.dump();
    if (difference.empty()) ++passed;

    // A serialised URL reads back as itself.
    if (result) {
      // Reparsing must give a Url equal field by field, href included, so serialising an already
      // serialised URL changes nothing.
      const auto reparsed = parse(result->href);
      ASSERT_TRUE(reparsed) << result->href;
      EXPECT_EQ(*reparsed, *result) << result->href;
    }
  }
  std::cout << "URL conformance: " << passed << " of " << total << " cases pass\n";
}

struct ErrorCase {
  const char* input;
  const char* base;
  const char* text;
};

TEST(UrlErrors, FailuresCarryTheTextShownToUsers) {
  const ErrorCase cases[] = {
      {"example.com", nullptr, "relative URL without a base"},
      {"#frag", nullptr, "relative URL without a base"},
      {"x", "mailto:someone@example.com", "relative URL with a cannot-be-a-base base"},
      {"http://exa mple.com/", nullptr, "invalid domain character"},
      {"http://a%25b/", nullptr, "invalid domain character"},
      {"sc://a<b/", nullptr, "invalid domain character"},
      {"http://example.com:99999/", nullptr, "invalid port number"},
      {"http://example.com:8o/", nullptr, "invalid port number"},
      {"http://1.2.3.256/", nullptr, "invalid IPv4 address"},
      {"http://0x100000000/", nullptr, "invalid IPv4 address"},
      {"http://[::1/", nullptr, "invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, "invalid IPv6 address"},
      {"http://", nullptr, "empty host"},
      {"http://user@/path", nullptr, "empty host"},
      {"sc://:80/", nullptr, "empty host"},
      {"http://xn--a/", nullptr, "invalid international domain name"},
      {"http://a\xe2\x80\x8d" "b/", nullptr, "invalid international domain name"},
  };
  for (const auto& [input, base_text, text] : cases) {
    std::optional<Url> base;
    // The result is dereferenced unchecked, so every base in the table must itself parse.
    if (base_text != nullptr) base = *parse(base_text);
    const auto result = parse(input, base ? &*base : nullptr);
    // The streamed href is evaluated only when the assertion fails, that is, only when result
    // holds a Url.
    ASSERT_FALSE(result) << input << " parsed as " << result->href;
    EXPECT_EQ(message(result.error()), text) << input;
  }
}

struct HostCase {
  const char* input;
  HostKind kind;
  const char* text;
};

// Callers judge a host by its kind and serialised text, whatever notation the input used.
TEST(UrlHosts, HostsAreNormalisedAndClassified) {
  const HostCase cases[] = {
      {"http://LOCALHOST:8080/", HostKind::Domain, "localhost"},
      {"https://Example.COM./a", HostKind::Domain, "example.com."},
      {"http://b\xc3\xbc" "cher.de/", HostKind::Domain, "xn--bcher-kva.de"},
      {"http://127.1/", HostKind::Ipv4, "127.0.0.1"},
      {"http://2130706433/", HostKind::Ipv4, "127.0.0.1"},
      {"http://0x7f000001/", HostKind::Ipv4, "127.0.0.1"},
      {"http://0177.0.0.1/", HostKind::Ipv4, "127.0.0.1"},
      {"http://169.254.169.254/", HostKind::Ipv4, "169.254.169.254"},
      {"http://[::1]/", HostKind::Ipv6, "[::1]"},
      {"http://[0:0:0:0:0:0:0:0]/", HostKind::Ipv6, "[::]"},
      {"http://[::ffff:127.0.0.1]/", HostKind::Ipv6, "[::ffff:7f00:1]"},
      {"sc://Some%20Host/", HostKind::Opaque, "Some%20Host"},
      {"file:///etc/hosts", HostKind::Empty, ""},
      {"file://localhost/etc/hosts", HostKind::Empty, ""},
  };
  for (const auto& [input, kind, text] : cases) {
    const auto result = parse(input);
    ASSERT_TRUE(result) << input << ": " << message(result.error());
    // Every row needs a host, including file URLs, whose host has the Empty kind rather than being
    // absent.
    ASSERT_TRUE(result->host) << input;
    EXPECT_EQ(result->host->kind, kind) << input;
    EXPECT_EQ(result->host->text, text) << input;
  }
}

TEST(UrlParse, SchemeIsLowerCasedAndOpaquePathsHaveNoHost) {
  const auto web = parse("HTTPS://example.com/a b");
  ASSERT_TRUE(web);
  EXPECT_EQ(web->scheme, "https");
  EXPECT_EQ(web->href, "https://example.com/a%20b");

  // "mailto" is not special and has no "//" after its colon, so the rest becomes an opaque path
  // with no host.
  const auto mail = parse("mailto:someone@example.com");
  ASSERT_TRUE(mail);
  EXPECT_TRUE(mail->opaque_path);
  EXPECT_FALSE(mail->host);
  EXPECT_EQ(mail->path, "someone@example.com");
}

TEST(UrlParse, InvalidUtf8ReadsAsReplacementCharacters) {
  // "\xff" is an invalid byte and "\xe2\x82" a truncated sequence; each reads as U+FFFD, encoded
  // as %EF%BF%BD in both path and query.
  const auto result = parse("http://example.com/a\xff" "b?\xe2\x82");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->href, "http://example.com/a%EF%BF%BDb?%EF%BF%BD");
}

}  // namespace
}  // namespace scrivlane::url
