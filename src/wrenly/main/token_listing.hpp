#pragma once
// Design tokens as text lines, for reading and for diffing two appearances.
// Numbers are written with the shortest digits that read back the same
// value (13.5, 2, 0.15); a colour is #RRGGBBAA when each channel is a whole
// byte over 255, else rgba(r g b a) with its four channel values; an absent
// optional member is "none".
#include <string_view>

#include "vorlin/widget/tokens.hpp"

namespace wrenly::main {

// Takes one line at a time, without its line feed.
struct LineSink {
  void* context = nullptr;
  void (*put)(void* context, std::string_view line) noexcept = nullptr;
};

// 28 lines "<id> <colour>" for the colour slots, then "radii r0 r1 r2 r3",
// "fonts f0 f1 f2 f3" (the control face "none" when absent) and
// "sizes s0 s1 s2 s3 s4 s5".
void listTokenSummary(const vorlin::tokens::DesignTokens& tokens, LineSink sink) noexcept;

// Every field as "name=value", one per line in the record's order: array
// elements as "name.<index>", members of a nested record as
// "name.member", the colour slots as "colors.<id>".
void listTokenFields(const vorlin::tokens::DesignTokens& tokens, LineSink sink) noexcept;

}  // namespace wrenly::main
