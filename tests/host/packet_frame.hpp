#pragma once
// A frame's packet commands built from JSON text for the surface's tests:
// the commands in one block of values with their keys, and the JSON of the
// commands the tests use most.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/packet_commands.hpp"

namespace vorlin::test::packet_frame {

using host::PacketCommandRef;
using host::PacketValue;
using host::PacketValues;

// The commands of one frame in one block of values, with their keys.
struct Frame {
  std::shared_ptr<PacketValues> block = std::make_shared<PacketValues>();
  std::vector<PacketCommandRef> commands;
  std::vector<std::optional<uint64_t>> keys;
  std::shared_ptr<host::PacketJsonArena> arena = std::make_shared<host::PacketJsonArena>();

  Frame() {
    EXPECT_TRUE(block->reserve(size_t{1} << 15, size_t{1} << 15));
    EXPECT_TRUE(arena->reserve(size_t{1} << 15));
  }
  Frame& add(const std::string& json, std::optional<uint64_t> key = std::nullopt) {
    const auto v = host::readPacketCommandJson(json, *arena, *block);
    EXPECT_TRUE(v.has_value()) << json;
    commands.emplace_back(block, v ? *v : PacketValue{});
    keys.push_back(key);
    return *this;
  }
  // An entry that is a value but not a command dictionary.
  Frame& addValue(const std::string& json) {
    const auto v = host::readPacketJson(json, *arena, *block);
    EXPECT_TRUE(v.has_value()) << json;
    commands.emplace_back(block, v ? *v : PacketValue{});
    keys.push_back(std::nullopt);
    return *this;
  }
  // The same command object as `other`'s entry i.
  Frame& keep(const Frame& other, size_t i) {
    commands.push_back(other.commands[i]);
    keys.push_back(other.keys[i]);
    return *this;
  }
};

inline std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}
inline std::string quad(double x, double y, double w, double h) {
  return "[" + num(x) + "," + num(y) + "," + num(w) + "," + num(h) + "]";
}
inline std::string colour(double r, double g, double b, double a = 1) { return quad(r, g, b, a); }

inline std::string fillRect(double x, double y, double w, double h, const std::string& c,
                            const std::string& extra = "") {
  return R"({"kind":"fill_rect_solid","bounds":)" + quad(x, y, w, h) + R"(,"shape":{"kind":"rect","rect":)" +
         quad(x, y, w, h) + R"(},"paint":{"kind":"color","color":)" + c + "}" + extra + "}";
}
inline std::string blur(double x, double y, double w, double h, double radius, const std::string& extra = "") {
  return R"({"kind":"blur","bounds":)" + quad(x, y, w, h) + R"(,"effect":{"kind":"blur","rect":)" + quad(x, y, w, h) +
         R"(,"radius":)" + num(radius) + "}" + extra + "}";
}
// How a frame is drawn: whole, or over the last one inside the scissor and
// its dirty rects, at a scale.
struct Pass {
  bool full = true;
  bool hasScissor = false;
  host::PacketRect scissor{};
  std::vector<host::PacketRect> dirty;
  double scale = 1;
};

// Numbers no real frame carries, as JSON text, for hostile geometry.
inline constexpr const char* kHostileNumbers[] = {
    "1e300", "-1e300", "1e-300", "-0", "4294967296", "18446744073709551616", "-5"};
// The passes hostile geometry is drawn in at scale 2: whole, and partial
// ones with dirty rects and scissors of NaN, infinite and huge edges.
inline std::vector<Pass> hostilePasses() {
  const double nan = std::nan(""), inf = INFINITY;
  const std::vector<host::PacketRect> dirty{
      {nan, 0, 8, 8}, {0, 0, inf, 8}, {-1e300, -1e300, 2e300, 2e300}, {4, 4, -8, -8}};
  return {{},
          {false, true, {0, 0, 32, 32}, dirty, 2},
          {false, true, {nan, nan, inf, inf}, dirty, 2},
          {false, true, {0, 0, 1e300, 1e300}, {{1e300, 0, 1, 1}}, 2}};
}

}  // namespace vorlin::test::packet_frame
