// vorlin-canvas scroll
//
// reads one step per line on standard input and prints one line per line
// read: `OFFSET VELOCITY` after the step (the shortest text that reads back
// as the same f32), or `error: ...` for a line that cannot be read:
//
//   wheel|step OFFSET VELOCITY VIEWPORT CONTENT AMOUNT
//       WHEEL_MULTIPLIER VELOCITY_GAIN FRICTION MIN_VELOCITY
//       OVERSCROLL_FRACTION OVERSCROLL_MAX RUBBER_BAND_RESISTANCE
//       SPRING_RATE SPRING_DECAY SETTLE_THRESHOLD ELASTIC
//
// AMOUNT is the wheel delta or the elapsed milliseconds; numbers may be
// "nan", "inf" and "-inf"; ELASTIC is 0 or 1. Blank lines are skipped.
#include "canvas_scroll.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <iostream>
#include <string>
#include <string_view>

#include "vorlin/root/line.hpp"
#include "vorlin/widget/tokens.hpp"

namespace vorlin::canvas_scroll {

namespace {

using tokens::ScrollAxisState;
using tokens::ScrollPhysicsTokens;

constexpr size_t kWords = 17;

bool parseFloatWord(std::string_view word, float& out) {
  // from_chars takes no leading '+'; a lone sign is refused by it.
  const char* end = word.data() + word.size();
  const auto r = std::from_chars(word.data(), end, out, std::chars_format::general);
  return r.ec == std::errc() && r.ptr == end;
}

void printNumber(LineBuilder& line, float v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  line.text(r.ec == std::errc() ? std::string_view(buf, static_cast<size_t>(r.ptr - buf)) : "?");
}

void printError(std::string_view reason, std::string_view what = {}) {
  Line<256> line;
  line.text("error: ").text(reason);
  if (!what.empty()) line.text(": ").text(what.substr(0, 64));
  line.toStdout();
}

void runLine(std::string_view text) {
  std::array<std::string_view, kWords> words;
  size_t count = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t start = text.find_first_not_of(" \t\r", at);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(text.find_first_of(" \t\r", start), text.size());
    if (count == kWords) return printError("too many words");
    words[count++] = text.substr(start, end - start);
    at = end;
  }
  if (count == 0) return;
  const bool wheel = words[0] == "wheel";
  if (!wheel && words[0] != "step") return printError("unknown step, want wheel or step", words[0]);
  if (count != kWords) return printError("want 17 words");
  std::array<float, kWords - 2> v{};
  for (size_t i = 0; i < v.size(); ++i) {
    if (!parseFloatWord(words[i + 1], v[i])) return printError("malformed number", words[i + 1]);
  }
  if (words[kWords - 1] != "0" && words[kWords - 1] != "1") return printError("elastic is 0 or 1", words[kWords - 1]);
  const ScrollAxisState state{v[0], v[1], v[2], v[3]};
  const float amount = v[4];
  const ScrollPhysicsTokens p{v[5],
                              v[6],
                              v[7],
                              v[8],
                              v[9],
                              v[10],
                              v[11],
                              v[12],
                              v[13],
                              v[14],
                              static_cast<uint8_t>(words[kWords - 1] == "1" ? 1 : 0)};
  const ScrollAxisState next =
      wheel ? ScrollAxisState::applyWheel(state, p, amount) : ScrollAxisState::stepKinetic(state, p, amount);
  Line<128> line;
  printNumber(line, next.offset);
  line.ch(' ');
  printNumber(line, next.velocity);
  line.toStdout();
}

}  // namespace

int runScroll(std::span<char*> args) {
  if (!args.empty()) {
    Line<256> line;
    line.text("vorlin-canvas scroll: takes no arguments, reads steps on standard input").toStderr();
    return 2;
  }
  for (std::string text; std::getline(std::cin, text);) runLine(text);
  return 0;
}

}  // namespace vorlin::canvas_scroll
