/*
 * Checks which links may be clipped and which hosts a connection may reach. A table of links is
 * run through validate_url and compared with its error text. resolve_public is checked for
 * refusing names and literals that reach this machine, for answering fixed overrides as given, and
 * for giving up on a silent lookup quickly and remembering that. A last table checks that
 * is_public_address_text judges an address the same whether it is written as the user wrote it or
 * as the URL parser writes it back.
 */
#include "app/clip/validate_url.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>
#include <cstring>

#include "app/clip/public_address.h"

namespace scrivlane::clip {
namespace {

// Reduces a result to one string, "ok" or the error's message text, so that each case can be
// compared with a single expected value.
std::string outcome(std::string_view link) {
  auto checked = validate_url(link);
  return checked ? "ok" : message(checked.error());
}

TEST(ValidateUrl, RefusesLinksThatAreNotPublicWebPages) {
  const std::string kPrivate = "私有/内网地址被拒绝";
  struct Case {
    const char* link;
    std::string expected;
  };
  const Case cases[] = {
      {"https://example.com/a", "ok"},
      {"http://93.184.216.34/", "ok"},
      {"http://[2606:4700::1]/", "ok"},
      {"http://[::2]/", "ok"},
      {"http://172.15.0.1/", "ok"},
      {"http://172.32.0.1/", "ok"},
      {"http://169.253.1.1/", "ok"},
      {"ftp://example.com/", "仅支持 http/https 公开链接"},
      {"example.com", "链接不合法: relative URL without a base"},
      {"http://LOCALHOST:8080/", kPrivate},
      {"http://localhost./", kPrivate},
      {"http://intranet.localhost/", kPrivate},
      {"http://printer.local/", kPrivate},
      {"http://db.internal/", kPrivate},
      {"http://127.0.0.1/", kPrivate},
      {"http://127.1/", kPrivate},
      {"http://2130706433/", kPrivate},
      {"http://0x7f000001/", kPrivate},
      {"http://0177.0.0.1/", kPrivate},
      {"http://127.0.0.1.:80/", kPrivate},
      {"http://0.0.0.0/", kPrivate},
      {"http://10.0.0.1/", kPrivate},
      {"http://172.16.0.1/", kPrivate},
      {"http://172.31.255.255/", kPrivate},
      {"http://192.168.1.1/", kPrivate},
      {"http://169.254.169.254/latest/meta-data", kPrivate},
      {"http://100.64.0.1/", kPrivate},
      {"http://[::1]/", kPrivate},
      {"http://[::]/", kPrivate},
      {"http://[::ffff:127.0.0.1]/", kPrivate},
      {"http://[::ffff:7f00:1]/", kPrivate},
      {"http://[::ffff:169.254.169.254]/", kPrivate},
      {"http://[64:ff9b::10.0.0.1]/", kPrivate},
      {"http://[2002:7f00:1::]/", kPrivate},
      {"http://[::8.8.8.8]/", "ok"},
      {"http://[::127.0.0.1]/", kPrivate},
      {"http://[::10.0.0.1]/", kPrivate},
      {"http://[::169.254.169.254]/", kPrivate},
      {"http://[2001:0:4136:e378:8000:63bf:3fff:fdd2]/", "ok"},      // Teredo, both ends public
      {"http://[2001:0:4136:e378:8000:63bf:80ff:fffe]/", kPrivate},  // client 127.0.0.1
      {"http://[2001:0:a00:1::f7f7:f7f7]/", kPrivate},               // server 10.0.0.1
      {"http://[2001:4860:4860::8888]/", "ok"},                      // not Teredo: only 2001:0::/32 is
      {"http://[fe80::1]/", kPrivate},
      {"http://[fd00::1]/", kPrivate},
  };
  // SCOPED_TRACE puts the link into any failure message, so a failing row can be told from the
  // others.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(outcome(c.link), c.expected);
  }
}

TEST(ResolvePublic, RefusesNamesThatResolveToThisMachine) {
  // "localhost" passes through the system's resolver here, as any name would.
  auto resolved = resolve_public("localhost", 80, {});
  ASSERT_FALSE(resolved.ok());
  EXPECT_EQ(resolved.error(), ResolveError::Refused);
  // Literals are refused without any lookup, whether they are bracketed IPv6 or dotted IPv4.
  EXPECT_EQ(resolve_public("[::1]", 80, {}).error(), ResolveError::Refused);
  EXPECT_EQ(resolve_public("127.0.0.1", 80, {}).error(), ResolveError::Refused);
}

TEST(ResolvePublic, OverridesAnswerTheirFixedAddress) {
  // An override answers its fixed address even when that address is loopback, and it keeps the
  // port that was asked for.
  auto resolved = resolve_public("article.test", 8123, {{"article.test", "127.0.0.1"}});
  ASSERT_TRUE(resolved.ok());
  ASSERT_EQ(resolved->size(), 1u);
  // The override is an IPv4 literal, so the first entry can be read as sockaddr_in. Port and
  // address are stored in network order, so ntohs and ntohl are needed.
  const auto* in = reinterpret_cast<const sockaddr_in*>(&resolved->front());
  EXPECT_EQ(ntohs(in->sin_port), 8123);
  EXPECT_EQ(ntohl(in->sin_addr.s_addr), 0x7f000001u);
  // Only the names listed: the same machine under another name is still refused.
  EXPECT_EQ(resolve_public("localhost", 80, {{"article.test", "127.0.0.1"}}).error(), ResolveError::Refused);
}

TEST(ResolvePublic, ALookupThatNeverAnswersIsGivenUpAndNotAskedAgainForAWhile) {
  // kUnansweredLookup makes the lookup of this name never answer.
  const HostOverrides silent{{"silent.test", std::string(kUnansweredLookup)}};
  auto started = std::chrono::steady_clock::now();
  auto resolved = resolve_public("silent.test", 80, silent);
  ASSERT_FALSE(resolved.ok());
  EXPECT_EQ(resolved.error(), ResolveError::NotFound);
  // A lookup that never answers is reported as NotFound, within ten seconds instead of hanging.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // The name is now known to be silent: its next lookups answer at once, as a page's many requests
  // to one host would ask.
  started = std::chrono::steady_clock::now();
  // The port differs from the first call, yet the answer is still immediate. The silence is
  // remembered for the name, not for the name and port together.
  EXPECT_EQ(resolve_public("silent.test", 443, silent).error(), ResolveError::NotFound);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

// An address literal reads the same whether it comes as the user wrote it or as the URL parser
// wrote it back, in whatever notation the parser accepts.
TEST(PublicAddressText, AgreesWithTheUrlParser) {
  struct Case {
    const char* literal;
    bool is_public;
  };
  const Case cases[] = {
      {"8.8.8.8", true},      {"134744072", true}, {"0x8.0x8.0x8.0x8", true}, {"127.1", false},
      {"0177.0.0.1", false},  {"10.1", false},     {"::ffff:8.8.8.8", true},  {"::ffff:7f00:1", false},
      {"2606:4700::1", true}, {"fe80::1", false},  {"example.com", false},    {"fe80::1%eth0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    EXPECT_EQ(is_public_address_text(c.literal), c.is_public);
    // A colon marks an IPv6 literal, which needs brackets inside a URL.
    const bool v6 = std::string_view(c.literal).find(':') != std::string_view::npos;
    const auto parsed = url::parse(std::string("http://") + (v6 ? "[" : "") + c.literal + (v6 ? "]" : "") + "/");
    // Hosts the parser refuses or reads as a domain, such as example.com, have no canonical
    // literal to compare.
    if (!parsed || parsed->host->kind == url::HostKind::Domain) continue;
    std::string canonical = parsed->host->text;
    // The parser writes IPv6 hosts back with brackets. These are stripped so that the same bare
    // text is judged.
    if (v6) canonical = canonical.substr(1, canonical.size() - 2);
    EXPECT_EQ(is_public_address_text(canonical), c.is_public) << canonical;
  }
}

}  // namespace
}  // namespace scrivlane::clip
