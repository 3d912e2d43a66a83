/*
 * Checks that Line appends chained pieces to a fixed-size buffer, cuts what overflows and prints
 * the result as one line, and that warning lines have a plain and a coloured form.
 */
#include "vorlin/root/line.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace vorlin;

TEST(Line, PiecesInOrder) {
  Line<128> line;
  // uint8_t must print as a number, not a character. The __int128 value is -2^65, beyond 64 bits;
  // hex16 pads to 16 digits, hex does not.
  line.text("a ").dec(-7).ch(' ').dec(std::numeric_limits<uint64_t>::max()).ch(' ').dec(uint8_t{200});
  line.text(" ").dec(static_cast<__int128>(std::numeric_limits<int64_t>::min()) * 4).text(" 0x").hex16(0xabc);
  line.ch(' ').hex(0).ch(' ').hex(0xabc).ch(' ').hex(~uint64_t{0});
  EXPECT_EQ(line.view(),
            "a -7 18446744073709551615 200 -36893488147419103232 0x0000000000000abc 0 abc ffffffffffffffff");
}

TEST(Line, WhatDoesNotFitIsCut) {
  Line<8> line;
  // Five digits leave room for three, so 6789 is cut to 678 and later pieces vanish.
  line.text("12345").dec(6789).text("more").ch('x');
  EXPECT_EQ(line.view(), "12345678");
}

TEST(Line, StandardErrorGetsOneWholeLine) {
  testing::internal::CaptureStderr();
  Line<64> line;
  line.text("notice: ").dec(3).text(" left");
  line.toStderr();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "notice: 3 left\n");
}

TEST(Line, WarningLinesNameTheirScope) {
  char out[128];
  const size_t plain = formatWarningLine("omber_scroll_drivers", "lost", false, out);
  EXPECT_EQ(std::string_view(out, plain), "warning(omber_scroll_drivers): lost");
  // Styling is reset before the message, so that stays uncoloured.
  const size_t coloured = formatWarningLine("s", "m", true, out);
  EXPECT_EQ(std::string_view(out, coloured), "\x1b[33m\x1b[1mwarning\x1b[0m\x1b[2m\x1b[1m(s): \x1b[0mm");
  testing::internal::CaptureStderr();
  writeWarningLine("s", "m");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "warning(s): m\n");
}
