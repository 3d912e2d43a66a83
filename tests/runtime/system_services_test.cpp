// The clipboard over the platform's slots: the MIME type rules, the
// plain-text fallback of writes and the order of reads.
#include "vorlin/runtime/canvas_clipboard.hpp"

#include <gtest/gtest.h>

#include <string>

#include "windows_harness.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
using vorlin::platform::types::ClipboardData;
namespace ss = vorlin::runtime::system_services;

namespace {

// The span borrows the caller's bytes and owns nothing, so the text must live until the call that
// takes the span has returned.
std::span<const uint8_t> bytesOf(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Slots that record which one was asked.
struct Calls {
  // The slots are plain functions that ignore their context, so what they record has to be static.
  // It outlives a case and must be cleared before the next read.
  static inline std::string log;
  // Checks the room first, then copies, and returns a view into the caller's own buffer. The test
  // compares that pointer later.
  static Result<std::string_view> read(void*, std::span<char> buffer) noexcept {
    log += "read;";
    const std::string_view text = "plain";
    if (buffer.size() < text.size()) return fail(ErrorName::NoSpaceLeft);
    std::copy(text.begin(), text.end(), buffer.begin());
    return std::string_view(buffer.data(), text.size());
  }
  // Logs the requested type as well, so a case can check that a plain read asks the typed service
  // for "text/plain".
  static Result<std::span<const uint8_t>> readData(void*, std::string_view type, std::span<uint8_t> buffer) noexcept {
    log += "readData:" + std::string(type) + ";";
    const std::string_view text = "typed";
    std::copy(text.begin(), text.end(), buffer.begin());
    return std::span<const uint8_t>(buffer.data(), text.size());
  }
  // Fails whatever the buffer's size. Its own log name shows that the typed slot was reached, and
  // a following "read;" would show a fallback.
  static Result<std::span<const uint8_t>> readDataFails(void*, std::string_view, std::span<uint8_t>) noexcept {
    log += "readDataFails;";
    return fail(ErrorName::NoSpaceLeft);
  }
};

// The type may hold 1 to 128 bytes. Space, tab, backslash, NUL, 0x1F and 0x7F are refused, while
// the bytes C3 A9 pass. The NUL case gives its length, 11, because a plain literal would end at
// the NUL.
TEST(SystemServices, MimeTypeRules) {
  Headless h;
  struct Case {
    std::string type;
    ErrorName error;
  } cases[] = {
      {"", ErrorName::InvalidClipboardOptions},
      {std::string(128, 'a'), ErrorName::Success},
      {std::string(129, 'a'), ErrorName::ClipboardFieldTooLarge},
      // Too long wins over a bad byte: the length is checked first.
      {std::string(129, ' '), ErrorName::ClipboardFieldTooLarge},
      {"text/ plain", ErrorName::InvalidClipboardOptions},
      {"text/\tplain", ErrorName::InvalidClipboardOptions},
      {"text\\plain", ErrorName::InvalidClipboardOptions},
      {std::string("text/\0plain", 11), ErrorName::InvalidClipboardOptions},
      {"text/\x7Fplain", ErrorName::InvalidClipboardOptions},
      {"text/\x1F", ErrorName::InvalidClipboardOptions},
      {"application/x-\xC3\xA9", ErrorName::Success},
      {"text/html", ErrorName::Success},
  };
  for (const auto& c : cases) {
    // The data is the same four bytes in each case, so the type alone decides the outcome.
    const auto r = ss::writeClipboardData(*h.rt, c.type, bytesOf("data"));
    EXPECT_EQ(r ? ErrorName::Success : r.error(), c.error) << c.type;
    if (r) {
      EXPECT_EQ(h.np->clipboardType.view(), c.type);
    }
  }
}

// The limit is inclusive: 65,536 bytes are stored whole, and one byte more is refused.
TEST(SystemServices, DataUpTo65536BytesIsWritten) {
  Headless h;
  const std::string fits(65'536, 'd');
  EXPECT_TRUE(ss::writeClipboardData(*h.rt, "text/plain", bytesOf(fits)));
  EXPECT_EQ(h.np->clipboardData.view().size(), fits.size());
  const std::string over(65'537, 'd');
  EXPECT_EQ(errorOf(ss::writeClipboardData(*h.rt, "text/plain", bytesOf(over))), ErrorName::ClipboardFieldTooLarge);
}

TEST(SystemServices, OnlyPlainTextFallsBackToThePlainTextService) {
  Headless h;
  // Without the typed slot a write has to go through the plain-text one, or fail.
  h.services().writeClipboardData = nullptr;
  struct Case {
    const char* type;
    ErrorName error;
  } cases[] = {{"text/html", ErrorName::UnsupportedService},
               {"text", ErrorName::Success},
               {"text/plain", ErrorName::Success},
               {"text/plain;charset=utf-8", ErrorName::UnsupportedService}};
  for (const auto& c : cases) {
    // Cleared so that a match below comes from this case's write and not from an earlier one.
    h.np->clipboardType.clear();
    // The type doubles as the data, so the stored bytes identify the case: "text" is stored as the
    // data "text" under the type "text/plain".
    const auto r = ss::writeClipboardData(*h.rt, c.type, bytesOf(c.type));
    EXPECT_EQ(r ? ErrorName::Success : r.error(), c.error) << c.type;
    if (r) {
      // The plain-text service stores plain text.
      EXPECT_EQ(h.np->clipboardType.view(), "text/plain") << c.type;
      EXPECT_EQ(h.np->clipboardData.view(), c.type) << c.type;
    }
  }
  // With both slots gone, even "text/plain" has nowhere left to go.
  h.services().writeClipboard = nullptr;
  EXPECT_EQ(errorOf(ss::writeClipboardData(*h.rt, "text/plain", bytesOf("x"))), ErrorName::UnsupportedService);
}

TEST(SystemServices, ReadAsksTheTypedServiceFirstAndTakesItsAnswer) {
  Headless h;
  char buffer[64];
  struct Case {
    const char* name;
    bool typed, typedFails, plain;
    const char* calls;
    const char* text;  // nullptr: the error below
    ErrorName error;
  } cases[] = {
      {"typed service", true, false, true, "readData:text/plain;", "typed", ErrorName::Success},
      {"typed failure stands", true, true, true, "readDataFails;", nullptr, ErrorName::NoSpaceLeft},
      {"plain service", false, false, true, "read;", "plain", ErrorName::Success},
      {"neither", false, false, false, "", nullptr, ErrorName::UnsupportedService},
  };
  for (const auto& c : cases) {
    Calls::log.clear();
    // A null slot stands for a service the platform lacks. That differs from a slot that fails:
    // the first lets the read go on to the plain service, the second ends it.
    h.services().readClipboardData = c.typed ? (c.typedFails ? &Calls::readDataFails : &Calls::readData) : nullptr;
    h.services().readClipboard = c.plain ? &Calls::read : nullptr;
    const auto r = ss::readClipboard(*h.rt, buffer);
    EXPECT_EQ(Calls::log, c.calls) << c.name;
    if (c.text != nullptr) {
      ASSERT_TRUE(r) << c.name;
      EXPECT_EQ(*r, c.text) << c.name;
      // The answer must lie in the caller's buffer, not in storage of the runtime.
      EXPECT_EQ(r->data(), buffer) << c.name;
    } else {
      EXPECT_EQ(errorOf(r), c.error) << c.name;
    }
  }
}

TEST(SystemServices, ReadThroughTheHeadlessPlatform) {
  Headless h;
  char buffer[16];
  ASSERT_TRUE(ss::writeClipboardData(*h.rt, "text/plain", bytesOf("hello")));
  auto r = ss::readClipboard(*h.rt, buffer);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "hello");
  // Longer than the buffer: the platform's NoSpaceLeft.
  ASSERT_TRUE(ss::writeClipboardData(*h.rt, "text/plain", bytesOf("a text longer than sixteen")));
  // The text has 26 bytes and the buffer 16. The read fails and does not hand back a cut text.
  EXPECT_EQ(errorOf(ss::readClipboard(*h.rt, buffer)), ErrorName::NoSpaceLeft);
}

}  // namespace
