// The interim logo and logotype: a ring around a microphone, and the same
// mark beside the name in block letters. Constant data written through the
// framework's compile-time icon builder.
#include "wrenly/main/app_icons.hpp"

#include <initializer_list>

#include "vorlin/paint/parts/icon_builder.hpp"

namespace wrenly::main {

namespace {

using vorlin::commands::Point;
using vorlin::icons::IconEntry;
using vorlin::icons::VectorIcon;
using vorlin::icons::build::Builder;
using vorlin::icons::build::pack;

// The mark on a 192-unit square: run 1 a ring (the inner circle turns the
// other way, so it is a hole under either fill rule), run 2 a microphone
// capsule on a stem and base.
constexpr void mark(Builder& b) {
  b.filled();
  b.run().circle(96, 96, 88).circleReversed(96, 96, 72);
  b.run().roundRect(76, 36, 40, 84, 20);
  b.m(90, 128).l({{102, 128}, {102, 146}, {124, 146}, {124, 158}, {68, 158}, {68, 146}, {90, 146}}).z();
}

// One closed polygon moved by (dx, dy).
constexpr void polygon(Builder& b, double dx, double dy, std::initializer_list<Point> points) {
  bool first = true;
  for (const Point p : points) {
    if (first) {
      b.m(p.x + dx, p.y + dy);
      first = false;
    } else {
      b.l(p.x + dx, p.y + dy);
    }
  }
  b.z();
}

// Capitals stand 96 units on the baseline at 150, small letters 64.
constexpr double kCapTop = 54;
constexpr double kSmallTop = 86;

constexpr auto kLogo = pack([] {
  Builder b;
  mark(b);
  return b;
});

constexpr auto kLogotype = pack([] {
  Builder b;
  mark(b);
  b.run();
  polygon(b, 220, kCapTop,
          {{0, 0},
           {14, 0},
           {22, 62},
           {30, 20},
           {42, 20},
           {50, 62},
           {58, 0},
           {72, 0},
           {58, 96},
           {44, 96},
           {36, 50},
           {28, 96},
           {14, 96}});
  b.run();
  polygon(b, 320, kSmallTop,
          {{0, 0}, {16, 0}, {16, 10}, {26, 0}, {56, 0}, {56, 16}, {30, 16}, {16, 30}, {16, 64}, {0, 64}});
  // The e's counter turns the other way round than its outline.
  b.run();
  polygon(b, 404, kSmallTop, {{0, 0}, {64, 0}, {64, 40}, {16, 40}, {16, 48}, {64, 48}, {64, 64}, {0, 64}});
  polygon(b, 404, kSmallTop, {{16, 14}, {16, 26}, {48, 26}, {48, 14}});
  b.run();
  polygon(b, 496, kSmallTop, {{0, 0}, {56, 0}, {64, 8}, {64, 64}, {48, 64}, {48, 16}, {16, 16}, {16, 64}, {0, 64}});
  b.run();
  polygon(b, 588, kCapTop, {{0, 0}, {16, 0}, {16, 80}, {28, 80}, {28, 96}, {0, 96}});
  b.run();
  polygon(b, 644, kSmallTop,
          {{0, 0},
           {16, 0},
           {16, 40},
           {48, 40},
           {48, 0},
           {64, 0},
           {64, 88},
           {56, 96},
           {8, 96},
           {8, 80},
           {48, 80},
           {48, 56},
           {0, 56}});
  return b;
});

constexpr VectorIcon kLogoIcon = kLogo.icon({0, 0, 192, 192});
constexpr VectorIcon kLogotypeIcon = kLogotype.icon({0, 0, 735, 192});

constexpr IconEntry kAppIcons[] = {
    {"logo", &kLogoIcon},
    {"logotype", &kLogotypeIcon},
};

}  // namespace

std::span<const IconEntry> appIcons() noexcept { return kAppIcons; }

}  // namespace wrenly::main
