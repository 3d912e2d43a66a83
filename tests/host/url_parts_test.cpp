// URLs as the asset scheme and the navigation policy take them apart, and
// hostile text: nothing but "no URL", never a read past the text.
#include "host/url_parts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "host/asset_scheme.hpp"
#include "host/navigation_policy.hpp"

namespace vorlin::test::url_parts_test {

// A port of -1 expects hasPort to be false and the stored port to be 0; other values expect both
// the flag and the number.
struct PartsRow {
  const char* text;
  const char* scheme;
  const char* host;
  int port;  // -1: none
  const char* path;
  const char* origin;
};

TEST(UrlParts, TakesTheUrlApart) {
  const PartsRow rows[] = {
      {"omber://app", "omber", "app", -1, "", "omber://app"},
      {"omber://app/", "omber", "app", -1, "/", "omber://app"},
      {"omber://App//a//b/?q#f", "omber", "App", -1, "//a//b/", "omber://App"},
      {"HTTPS://Example.com:0443/x%2Fy", "HTTPS", "Example.com", 443, "/x%2Fy", "https://Example.com:443"},
      {"http://a:/", "http", "a", -1, "/", "http://a"},
      {"http://[::1]:8/a", "http", "::1", 8, "/a", "http://::1:8"},
      {"file:///tmp/a.html", "file", "", -1, "/tmp/a.html", "file://local"},
      {"file:/a", "file", "", -1, "/a", "file://local"},
      {"mailto:a@b.c", "mailto", "", -1, "a@b.c", "mailto://local"},
      {"About:blank", "About", "", -1, "blank", "omber://inline"},
      {"/rel/page", "", "", -1, "/rel/page", "omber://inline"},
      {"", "", "", -1, "", "omber://inline"},
  };
  for (const PartsRow& r : rows) {
    SCOPED_TRACE(r.text);
    const auto p = host::parseUrl(r.text);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->scheme, r.scheme);
    EXPECT_EQ(p->host, r.host);
    EXPECT_EQ(p->hasPort, r.port >= 0);
    EXPECT_EQ(p->port, r.port >= 0 ? static_cast<uint32_t>(r.port) : 0u);
    EXPECT_EQ(p->path, r.path);
    EXPECT_EQ(p->absolute, r.text);
    EXPECT_EQ(host::policyOriginText(*p), r.origin);
  }
  // In order: a raw space, a non-hex escape, a cut escape, a port too large for 32 bits, raw
  // non-ASCII bytes and a space in the scheme.
  for (const char* bad : {"omber://app/a b", "omber://app/%zz", "omber://app/%", "http://a:99999999999/",
                          "omber://app/caf\xc3\xa9", "ht tp://a"}) {
    EXPECT_FALSE(host::parseUrl(bad).has_value()) << bad;
  }
  EXPECT_FALSE(host::parseUrl(std::string(host::kMaxUrlBytes + 1, 'a')).has_value());
}

TEST(UrlParts, DecodesPaths) {
  // Hex digits work in either case. An escaped slash becomes a real one, and decoded dots stay in
  // the text.
  EXPECT_EQ(host::percentDecodedPath("/a%2Fb%20c%2e%2E"), "/a/b c..");
  EXPECT_EQ(host::percentDecodedPath("/caf%C3%A9"), "/caf\xc3\xa9");
  // The explicit length 3 is needed because the string would otherwise end at the zero byte.
  EXPECT_EQ(host::percentDecodedPath("/%00x"), std::string("/\0x", 3));
  EXPECT_FALSE(host::percentDecodedPath("/caf%E9").has_value());  // not UTF-8
  EXPECT_FALSE(host::percentDecodedPath("/a%2").has_value());
  EXPECT_FALSE(host::percentDecodedPath("/a%").has_value());
  EXPECT_FALSE(host::percentDecodedPath("/a%g0").has_value());
}

// Random bytes, and random mixes of URL punctuation, through every entry:
// an answer, never a crash (the sanitizer builds watch the reads).
TEST(UrlParts, HostileTextGetsAnAnswer) {
  // The fixed seed makes each run produce the same texts, so a failure can be repeated.
  std::mt19937 random(62);
  const std::string alphabet = "omber:/app%2e5cfF0.\\?#@[]:*-_~ \x01\xff";
  host::AssetSchemeHandler handler;
  handler.configure("/nonexistent-vorlin-assets", "", false);
  const host::PolicyList list = host::PolicyList::borrowed("*x\nomber://app/*\nhttp://[::1]*\n%*");
  for (int i = 0; i < 20000; ++i) {
    std::string text(random() % 40, '\0');
    for (char& c : text) {
      // The two low bits of i pick the mix: odd rounds use any byte and even ones the alphabet,
      // while bit 1 adds a valid prefix so that more texts get past the parser.
      c = (i & 1) != 0 ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
    }
    if ((i & 2) != 0) text.insert(0, "omber://app/");
    const auto p = host::parseUrl(text);
    (void)host::percentDecodedPath(text);
    // Decoding has already run on the raw text; the policy match and the handler need a parsed
    // URL.
    if (!p) continue;
    (void)host::VorlinPolicyListMatches(list, *p);
    const host::AssetResponse r = handler.serve(&*p);
    EXPECT_TRUE(r.error == host::kUrlErrorBadUrl || r.error == host::kUrlErrorFileDoesNotExist) << text;
  }
}

TEST(NavigationDecision, SubFramesPassAndRefusalsAreOffered) {
  using host::NavigationTarget;
  // A sub-frame's result must not depend on the policy answer. For the other targets, allowed
  // sends the event and offers nothing external, and refused does the reverse.
  for (const bool allowed : {false, true}) {
    const auto sub = host::decideNavigation(NavigationTarget::subFrame, allowed);
    EXPECT_TRUE(sub.allow && !sub.sendsNavigationEvent && !sub.offersExternal);
    for (const NavigationTarget t : {NavigationTarget::mainFrame, NavigationTarget::noFrame}) {
      const auto d = host::decideNavigation(t, allowed);
      EXPECT_EQ(d.allow, allowed);
      EXPECT_EQ(d.sendsNavigationEvent, allowed);
      EXPECT_EQ(d.offersExternal, !allowed);
    }
  }
}

}  // namespace vorlin::test::url_parts_test
