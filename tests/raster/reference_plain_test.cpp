// The renderer's fast paths against its plain per-pixel rule: random display
// lists of every drawing kind, and every widget fixture screen, each drawn
// twice on the same starting bytes, once with `plain` set and once without.
// The two must be byte-identical; where a blur is drawn its summation order
// may move a rounding, so there they may differ by one per channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "support/test_rng.hpp"
#include "support/test_support.hpp"
#include "support/widget_json.hpp"
#include "vorlin/draw/commands.hpp"
#include "vorlin/draw/frame.hpp"
#include "vorlin/draw/frame_plan.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/platform/text_services.hpp"
#include "vorlin/raster/reference.hpp"
#include "vorlin/text/metrics.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_render_state.hpp"
#include "vorlin/widget/widget_runtime.hpp"

namespace vorlin::test::reference_plain_test {

using namespace vorlin::reference;
using commands::CanvasCommand;
using commands::CanvasCommandKind;
using commands::GradientStop;
using commands::PathElement;
using V = commands::CanvasPathVerb;

// --- Comparing two drawings.

struct Difference {
  uint64_t bytes = 0;
  int largest = 0;
  // The first differing byte's pixel, for the failure message.
  uint64_t firstPixel = 0;
};

Difference differenceOf(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  Difference d;
  for (size_t i = 0; i < a.size(); ++i) {
    const int delta = std::abs(int(a[i]) - int(b[i]));
    if (delta == 0) continue;
    if (d.bytes == 0) d.firstPixel = i / 4;
    ++d.bytes;
    d.largest = std::max(d.largest, delta);
  }
  return d;
}

// What a status says, for comparing the two drawings' outcomes.
std::string outcome(const Status& s) { return s ? "ok" : std::string(errorNameText(s.error())); }

// --- Random display lists.

constexpr uint64_t kSeed = 0x5eed'0f'9a1a'57ull;
constexpr int kListsWithoutBlur = 500;
constexpr int kBlurLists = 60;

// The images a draw_image may name: odd sizes, straight alpha from clear to
// opaque. Id 99 is named but never registered.
struct Images {
  std::vector<std::vector<uint8_t>> pixels;
  std::vector<ReferenceImageResource> resources;

  explicit Images(Rng& rng) {
    const uint64_t sizes[][2] = {{1, 1}, {7, 5}, {33, 17}, {64, 64}};
    for (size_t i = 0; i < std::size(sizes); ++i) {
      const uint64_t w = sizes[i][0], h = sizes[i][1];
      std::vector<uint8_t> p(w * h * 4);
      for (size_t k = 0; k < p.size(); ++k) p[k] = uint8_t(rng.next());
      // The third image is opaque, as most pictures are.
      if (i == 2) {
        for (size_t k = 3; k < p.size(); k += 4) p[k] = 255;
      }
      pixels.push_back(std::move(p));
    }
    for (size_t i = 0; i < pixels.size(); ++i) {
      ReferenceImageResource r;
      r.imageId = i + 1;
      r.width = sizes[i][0];
      r.height = sizes[i][1];
      r.pixels = pixels[i].data();
      r.pixelLength = pixels[i].size();
      resources.push_back(r);
    }
  }
};

constexpr const char* kTexts[] = {
    "Hello, world",
    "The quick brown fox jumps over the lazy dog 0123456789",
    "r\xC3\xA9sum\xC3\xA9 na\xC3\xAFve \xC3\x85ngstr\xC3\xB6m \xC3\x9F",
    "\xE4\xB8\xAD\xE6\x96\x87 and Latin",
    "tab\tand\nnewline, then a long tail of words to wrap",
    "wide WWWWWWWW narrow iiiiiiii",
    "a",
    "\xE2\x80\xA6",
};

// A display list and every array its commands point into; the drawing
// commands each come with their own transform, opacity and clip scopes.
struct RandomList {
  std::vector<CanvasCommand> commands;
  std::deque<std::vector<PathElement>> paths;
  std::deque<std::vector<GradientStop>> stops;
  bool blur = false;
  std::string kinds;  // the drawing kinds in order, for a failure message
};

class ListMaker {
 public:
  // A list for a surface of w × h pass units; a hostile list has some of
  // its numbers replaced by NaN, infinities, huge or tiny values.
  ListMaker(Rng& rng, float w, float h, bool hostile = false) : rng_(rng), w_(w), h_(h), hostile_(hostile) {}

  void make(RandomList& list, int drawCount, bool withBlur) {
    static constexpr CanvasCommandKind kKinds[] = {
        CanvasCommandKind::fill_rect,   CanvasCommandKind::fill_rounded_rect,
        CanvasCommandKind::stroke_rect, CanvasCommandKind::draw_line,
        CanvasCommandKind::fill_path,   CanvasCommandKind::stroke_path,
        CanvasCommandKind::shadow,      CanvasCommandKind::draw_text,
        CanvasCommandKind::draw_image,  CanvasCommandKind::fill_rounded_rect,
    };
    for (int i = 0; i < drawCount; ++i) add(list, kKinds[rng_.below(std::size(kKinds))]);
    // The blur comes last: what is drawn over a blurred pixel could carry
    // its allowed difference further.
    if (withBlur) add(list, CanvasCommandKind::blur);
  }

 private:
  Rng& rng_;
  float w_, h_;
  bool hostile_;
  uint64_t nextId_ = 1;

  float hostileOr(float v) {
    static constexpr float kHostile[] = {std::numeric_limits<float>::quiet_NaN(),
                                         std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity(),
                                         1e30f,
                                         -1e30f,
                                         3e38f,
                                         1e-30f,
                                         -0.0f,
                                         1e6f,
                                         -1e6f};
    if (!hostile_ || !rng_.chance(6)) return v;
    return kHostile[rng_.below(std::size(kHostile))];
  }
  float unit() { return hostileOr(rng_.unit()); }
  float range(float lo, float hi) { return hostileOr(rng_.range(lo, hi)); }

  Color color() {
    Color c{unit(), unit(), unit(), 1};
    if (rng_.chance(45)) c.a = rng_.chance(10) ? 0.0f : unit();
    // Components out of range are clamped alike by both.
    if (rng_.chance(3)) c.r = range(-0.5f, 1.5f);
    return c;
  }

  Paint paint(RandomList& list) {
    if (rng_.chance(70)) return Paint::ofColor(color());
    std::vector<GradientStop>& stops = list.stops.emplace_back();
    const uint64_t n = 1 + rng_.below(4);
    float offset = rng_.chance(30) ? 0.0f : range(0, 0.4f);
    for (uint64_t i = 0; i < n; ++i) {
      stops.push_back(GradientStop{offset, color()});
      offset = rng_.chance(15) ? offset : std::min(1.0f, offset + range(0, 0.6f));
    }
    commands::LinearGradient g{};
    g.stops = stops.data();
    g.stopCount = stops.size();
    g.start = point();
    g.end = rng_.chance(5) ? g.start : point();
    return Paint::ofGradient(g);
  }

  Point point() { return Point{range(-0.1f * w_, 1.1f * w_), range(-0.1f * h_, 1.1f * h_)}; }

  // Mostly small shapes, some up to 300 px, a few under a pixel.
  float side() {
    if (rng_.chance(5)) return range(0.1f, 1);
    if (rng_.chance(8)) return std::floor(range(1, 300));
    return rng_.chance(70) ? range(1, 60) : range(1, 300);
  }

  // Where a shape of `size` starts on an axis of `extent`: over either edge,
  // on a whole pixel, at the very edge, or anywhere.
  float start(float extent, float size) {
    switch (rng_.below(6)) {
      case 0:
        return -size * unit();
      case 1:
        return extent - size * unit();
      case 2:
        return std::floor(range(0, extent));
      case 3:
        return rng_.chance(50) ? 0.0f : extent - size;
      default:
        return range(-0.25f * size, extent);
    }
  }

  Rect rect() {
    const float w = side(), h = side();
    return Rect{start(w_, w), start(h_, h), w, h};
  }

  // The same radius at every corner or four of their own, from none to
  // past half the shorter side.
  CornerRadii radii(Rect r) {
    const float half = std::min(r.width, r.height) * 0.5f;
    auto one = [&] {
      switch (rng_.below(5)) {
        case 0:
          return 0.0f;
        case 1:
          return range(half, 3 * half + 1);
        default:
          return range(0, half);
      }
    };
    if (rng_.chance(60)) return commands::uniformRadii(one());
    return CornerRadii{one(), one(), one(), one()};
  }

  // Identity, a translation, a scale (about the surface's middle, maybe
  // uneven) or a rotation with a scale.
  Affine transform(bool rotate) {
    const float cx = w_ / 2, cy = h_ / 2;
    float a = 1, b = 0, c = 0, d = 1;
    switch (rng_.below(rotate ? 5 : 4)) {
      case 0:
      case 1:
        return commands::kIdentity;
      case 2:
        break;
      case 3:
        a = range(0.4f, 2.5f);
        d = rng_.chance(50) ? a : range(0.4f, 2.5f);
        break;
      default: {
        const float angle = range(0, 6.2832f), s = rng_.chance(50) ? 1.0f : range(0.5f, 2);
        a = std::cos(angle) * s, b = std::sin(angle) * s, c = -b, d = a;
        break;
      }
    }
    const float tx = rng_.chance(50) ? std::round(range(-20, 20)) : range(-20, 20);
    const float ty = rng_.chance(50) ? std::round(range(-20, 20)) : range(-20, 20);
    return Affine{a, b, c, d, cx - (a * cx + c * cy) + tx, cy - (b * cx + d * cy) + ty};
  }

  commands::Stroke stroke(RandomList& list) {
    const float width = rng_.chance(5) ? 0.0f : rng_.chance(20) ? std::round(range(1, 6)) : range(0.25f, 12);
    return commands::Stroke{paint(list), width};
  }

  // A path of one to three subpaths of lines, quadratics and cubics in a
  // box of side() pixels, some closed.
  const std::vector<PathElement>& path(RandomList& list) {
    std::vector<PathElement>& p = list.paths.emplace_back();
    const float size = side();
    const float x0 = start(w_, size), y0 = start(h_, size);
    auto inBox = [&] { return Point{x0 + range(0, size), y0 + range(0, size)}; };
    const uint64_t subpaths = 1 + rng_.below(3);
    for (uint64_t s = 0; s < subpaths; ++s) {
      p.push_back(PathElement{inBox(), {}, {}, V::move_to});
      const uint64_t segments = 1 + rng_.below(6);
      for (uint64_t i = 0; i < segments; ++i) {
        switch (rng_.below(4)) {
          case 0:
          case 1:
            p.push_back(PathElement{inBox(), {}, {}, V::line_to});
            break;
          case 2:
            p.push_back(PathElement{inBox(), inBox(), {}, V::quad_to});
            break;
          default:
            p.push_back(PathElement{inBox(), inBox(), inBox(), V::cubic_to});
            break;
        }
      }
      if (rng_.chance(60)) p.push_back(PathElement{{}, {}, {}, V::close});
    }
    return p;
  }

  CanvasCommand drawing(RandomList& list, CanvasCommandKind kind) {
    const uint64_t id = nextId_++;
    switch (kind) {
      case CanvasCommandKind::fill_rect:
        return CanvasCommand::of(commands::FillRect{id, paint(list), rect()});
      case CanvasCommandKind::fill_rounded_rect: {
        const Rect r = rect();
        return CanvasCommand::of(commands::FillRoundedRect{id, paint(list), r, radii(r)});
      }
      case CanvasCommandKind::stroke_rect: {
        const Rect r = rect();
        const CornerRadii square = commands::uniformRadii(0);
        return CanvasCommand::of(commands::StrokeRect{id, stroke(list), r, rng_.chance(50) ? square : radii(r)});
      }
      case CanvasCommandKind::draw_line: {
        const Point from = point();
        Point to = point();
        if (rng_.chance(20)) to.y = from.y;  // level
        if (rng_.chance(20)) to.x = from.x;  // upright
        if (rng_.chance(5)) to = from;
        return CanvasCommand::of(commands::DrawLine{id, stroke(list), from, to});
      }
      case CanvasCommandKind::fill_path: {
        const std::vector<PathElement>& p = path(list);
        return CanvasCommand::of(commands::FillPath{id, p.data(), p.size(), paint(list)});
      }
      case CanvasCommandKind::stroke_path: {
        const std::vector<PathElement>& p = path(list);
        return CanvasCommand::of(commands::StrokePath{id, p.data(), p.size(), stroke(list), rng_.chance(50)});
      }
      case CanvasCommandKind::shadow: {
        const Rect r = rect();
        const float blur = rng_.chance(30) ? 0.0f : range(0.5f, 30);
        const float spread = rng_.chance(30) ? 0.0f : range(-10, 10);
        return CanvasCommand::of(
            commands::Shadow{id, r, radii(r), Point{range(-10, 10), range(-10, 10)}, blur, spread, color()});
      }
      case CanvasCommandKind::blur: {
        // From none to 64 pixels, whole and fractional.
        const float radius = rng_.chance(10) ? 0.0f : rng_.chance(30) ? std::round(range(1, 64)) : range(0.1f, 64);
        Rect r = rect();
        if (rng_.chance(30)) r = Rect{0, 0, w_, h_};
        return CanvasCommand::of(commands::Blur{id, r, radius});
      }
      case CanvasCommandKind::draw_text: {
        commands::DrawText t{};
        t.objectId = id;
        const uint64_t fonts[] = {1, 2, 2, 0, 7};
        t.fontId = fonts[rng_.below(std::size(fonts))];
        const char* text = kTexts[rng_.below(std::size(kTexts))];
        t.text = text;
        t.textLen = std::strlen(text);
        t.size = rng_.chance(30) ? std::round(range(8, 40)) : range(8, 40);
        t.origin = Point{range(-10, w_), range(0, h_ + 10)};
        if (rng_.chance(30)) t.origin = Point{std::round(t.origin.x), std::round(t.origin.y)};
        t.color = color();
        if (rng_.chance(50)) {
          t.hasLayout = true;
          t.layout.maxWidth = rng_.chance(10) ? 0.0f : range(10, 240);
          t.layout.lineHeight = rng_.chance(50) ? 0.0f : range(8, 50);
          t.layout.wrap = static_cast<commands::TextWrap>(rng_.below(3));
          t.layout.align = static_cast<commands::TextAlign>(rng_.below(3));
          t.layout.overflow = static_cast<commands::TextOverflow>(rng_.below(2));
        }
        return CanvasCommand::of(t);
      }
      case CanvasCommandKind::draw_image: {
        commands::DrawImage im{};
        im.objectId = id;
        const uint64_t ids[] = {1, 2, 3, 4, 4, 99};
        im.imageId = ids[rng_.below(std::size(ids))];
        im.dest = rect();
        if (rng_.chance(40)) {
          im.source = OptionalRect{Rect{range(0, 20), range(0, 20), range(0.5f, 40), range(0.5f, 40)}, true};
        }
        im.opacity = rng_.chance(50) ? 1.0f : unit();
        im.radii = rng_.chance(50) ? commands::uniformRadii(0) : radii(im.dest);
        im.fit = static_cast<commands::ImageFit>(rng_.below(3));
        im.sampling = static_cast<commands::ImageSampling>(rng_.below(2));
        return CanvasCommand::of(im);
      }
      default:
        return CanvasCommand::of(commands::FillRect{id, paint(list), rect()});
    }
  }

  // One drawing command in its own group: a transform, maybe an opacity
  // and a clip, the command and the pops (see planGroups).
  void add(RandomList& list, CanvasCommandKind kind) {
    list.commands.push_back(CanvasCommand::of(commands::Transform{transform(true)}));
    const bool opacity = rng_.chance(35), clip = rng_.chance(20);
    if (opacity) {
      const float o = rng_.chance(10) ? 1.0f : rng_.chance(5) ? 0.0f : unit();
      list.commands.push_back(CanvasCommand::of(commands::PushOpacity{o}));
    }
    if (clip) {
      const Rect r = rect();
      list.commands.push_back(CanvasCommand::of(commands::PushClip{nextId_++, r, commands::uniformRadii(0)}));
    }
    list.commands.push_back(drawing(list, kind));
    if (clip) list.commands.push_back(CanvasCommand::popClip());
    if (opacity) list.commands.push_back(CanvasCommand::popOpacity());
    list.kinds += std::string(commands::canvasCommandKindName(kind)) + " ";
    list.blur = list.blur || kind == CanvasCommandKind::blur;
  }
};

// A surface's bytes and the scratch the blur reads from.
struct Drawing {
  uint64_t width = 0, height = 0;
  std::vector<uint8_t> pixels, scratch;
};

// How one list is drawn: by the pass (its scale, scissor and clear), or
// command by command on the bytes as they are, under an optional scissor.
struct Setup {
  bool byPass = true;
  float scale = 1;
  OptionalRect scissor{};  // absent: the planner's union (pass) or none
  bool fullClear = false;
  Color clear{};
};

// Plans every drawing command of `list` with its own scopes: a transform
// command stays in force to the end of a list, so each command's group
// (transform, scopes, command, pops) is planned alone and the results are
// joined into one pass.
Result<frame::CanvasRenderPass> planGroups(const RandomList& list, std::vector<frame::CanvasRenderCommand>& storage) {
  storage.assign(list.commands.size(), frame::CanvasRenderCommand{});
  size_t used = 0;
  OptionalRect scissor{};
  size_t begin = 0;
  for (size_t i = 0; i <= list.commands.size(); ++i) {
    const bool groupEnds =
        i == list.commands.size() || (i > begin && list.commands[i].is(CanvasCommandKind::transform));
    if (!groupEnds) continue;
    const std::span<const CanvasCommand> group(list.commands.data() + begin, i - begin);
    const frame::CanvasRenderPass planned = VORLIN_TRY(frame::planListPass(group, std::span(storage).subspan(used)));
    used += planned.commandCount;
    if (planned.scissor.present) scissor = commands::unionOptionalBounds(scissor, planned.scissor);
    begin = i;
  }
  frame::CanvasRenderPass pass;
  pass.commands = storage.data();
  pass.commandCount = used;
  pass.scissor = scissor;
  return pass;
}

Status drawOnce(const frame::CanvasRenderPass& pass, const Setup& setup, const Images& images, bool plain, Drawing& d) {
  ReferenceRenderSurface s;
  s.width = d.width;
  s.height = d.height;
  s.pixels = d.pixels;
  s.scratch = d.scratch;
  s.images = images.resources;
  s.plain = plain;
  if (setup.byPass) return s.renderPass(pass, setup.clear);
  for (const frame::CanvasRenderCommand& c : pass.commandSpan()) VORLIN_TRY(s.renderCommand(c, setup.scissor));
  return {};
}

struct Tally {
  uint64_t lists = 0, blurLists = 0, differingBytes = 0, blurDifferingBytes = 0;
  // Bytes the fast drawing changed from the starting ones: the run draws.
  uint64_t drawnBytes = 0;
  int blurLargest = 0;
  int failures = 0;
  uint64_t refused = 0;  // hostile lists the planner refused
};

void runList(Rng& rng, const Images& images, bool withBlur, uint64_t index, Tally& tally, bool hostile = false) {
  Drawing start;
  // Blur surfaces stay small: the plain blur sums every tap in two
  // dimensions.
  if (withBlur) {
    start.width = 1 + rng.below(32);
    start.height = 1 + rng.below(32);
  } else if (rng.chance(8)) {
    start.width = 1 + rng.below(8);
    start.height = 1 + rng.below(8);
  } else {
    start.width = 16 + rng.below(rng.chance(70) ? 184 : 304);
    start.height = 16 + rng.below(rng.chance(70) ? 184 : 304);
  }
  Setup setup;
  setup.byPass = rng.chance(50);
  setup.scale = setup.byPass && rng.chance(40) ? 2.0f : 1.0f;
  const float w = float(start.width) / setup.scale, h = float(start.height) / setup.scale;
  if (rng.chance(40)) {
    const float x = rng.range(-0.2f * w, 0.8f * w), y = rng.range(-0.2f * h, 0.8f * h);
    setup.scissor = OptionalRect{Rect{x, y, rng.range(0.5f, w), rng.range(0.5f, h)}, true};
  }
  setup.fullClear = setup.byPass && rng.chance(15);
  setup.clear = Color{rng.unit(), rng.unit(), rng.unit(), rng.chance(50) ? 1.0f : rng.unit()};

  RandomList list;
  ListMaker(rng, w, h, hostile).make(list, 1 + int(rng.below(withBlur ? 6 : 12)), withBlur);
  std::vector<frame::CanvasRenderCommand> storage;
  auto pass = planGroups(list, storage);
  // A hostile list the planner refuses has nothing to draw.
  if (hostile && !pass) {
    ++tally.refused;
    return;
  }
  ASSERT_TRUE(pass) << "list " << index << ": " << errorNameText(pass.error());
  pass->scale = setup.scale;
  pass->fullClear = setup.fullClear;
  if (setup.byPass && setup.scissor.present) pass->scissor = setup.scissor;

  // Random starting bytes: partly transparent and odd destinations.
  start.pixels.resize(start.width * start.height * 4);
  for (uint8_t& b : start.pixels) b = uint8_t(rng.next());
  start.scratch.resize(start.pixels.size());
  Drawing fast = start, plain = start;
  const Status fastDone = drawOnce(*pass, setup, images, false, fast);
  const Status plainDone = drawOnce(*pass, setup, images, true, plain);

  const Difference d = differenceOf(plain.pixels, fast.pixels);
  ++tally.lists;
  tally.drawnBytes += differenceOf(start.pixels, fast.pixels).bytes;
  if (list.blur) {
    ++tally.blurLists;
    tally.blurDifferingBytes += d.bytes;
    tally.blurLargest = std::max(tally.blurLargest, d.largest);
  } else {
    tally.differingBytes += d.bytes;
  }
  const bool failed = outcome(fastDone) != outcome(plainDone) || d.largest > (list.blur ? 1 : 0);
  if (failed && ++tally.failures <= 5) {
    const uint64_t px = d.firstPixel;
    ADD_FAILURE() << "list " << index << " (" << list.kinds << ") on " << start.width << " x " << start.height
                  << (setup.byPass ? " by pass at scale " + std::to_string(setup.scale) : std::string(" by command"))
                  << (setup.scissor.present ? ", scissored" : "") << ": fast " << outcome(fastDone) << ", plain "
                  << outcome(plainDone) << "; " << d.bytes << " bytes differ, at most by " << d.largest
                  << ", the first at pixel (" << px % start.width << ", " << px / start.width << "): fast "
                  << int(fast.pixels[px * 4]) << "," << int(fast.pixels[px * 4 + 1]) << ","
                  << int(fast.pixels[px * 4 + 2]) << "," << int(fast.pixels[px * 4 + 3]) << " plain "
                  << int(plain.pixels[px * 4]) << "," << int(plain.pixels[px * 4 + 1]) << ","
                  << int(plain.pixels[px * 4 + 2]) << "," << int(plain.pixels[px * 4 + 3]);
  }
}

TEST(ReferencePlain, RandomListsDrawTheSameBytesBothWays) {
  Rng rng{kSeed};
  const Images images(rng);
  Tally tally;
  for (int i = 0; i < kListsWithoutBlur + kBlurLists; ++i)
    runList(rng, images, i >= kListsWithoutBlur, uint64_t(i), tally);
  std::printf(
      "plain vs fast: %llu lists, %llu bytes differ; %llu lists with a blur, %llu bytes differ (at most %d); "
      "%llu bytes drawn\n",
      static_cast<unsigned long long>(tally.lists - tally.blurLists),
      static_cast<unsigned long long>(tally.differingBytes), static_cast<unsigned long long>(tally.blurLists),
      static_cast<unsigned long long>(tally.blurDifferingBytes), tally.blurLargest,
      static_cast<unsigned long long>(tally.drawnBytes));
  ::testing::Test::RecordProperty("lists", std::to_string(tally.lists));
  ::testing::Test::RecordProperty("differing_bytes", std::to_string(tally.differingBytes));
  ::testing::Test::RecordProperty("blur_lists", std::to_string(tally.blurLists));
  ::testing::Test::RecordProperty("blur_differing_bytes", std::to_string(tally.blurDifferingBytes));
  EXPECT_EQ(tally.failures, 0);
  // Most of the surfaces' bytes are drawn over somewhere in the run.
  EXPECT_GT(tally.drawnBytes, uint64_t{10'000'000});
}

// NaN, infinite, huge and tiny numbers anywhere in a list (geometry, radii,
// widths, blur radii, spreads, opacities, colours, transforms): both ways
// end, and give the same bytes.
TEST(ReferencePlain, HostileNumbersDrawTheSameBytesBothWays) {
  Rng rng{kSeed ^ 0x4057117eull};
  const Images images(rng);
  Tally tally;
  for (int i = 0; i < 300; ++i) runList(rng, images, i % 5 == 4, uint64_t(i), tally, true);
  std::printf("hostile: %llu lists drawn (%llu refused by the planner), %llu + %llu bytes differ\n",
              static_cast<unsigned long long>(tally.lists), static_cast<unsigned long long>(tally.refused),
              static_cast<unsigned long long>(tally.differingBytes),
              static_cast<unsigned long long>(tally.blurDifferingBytes));
  EXPECT_EQ(tally.failures, 0);
  EXPECT_GT(tally.lists, 200u);
}

// --- The widget fixture screens, laid out with the platform's text
// services and painted as a frame paints them.

const TextMeasurer kPlatformMeasurer{nullptr, &platform::text_services::measureText,
                                     &platform::text_services::measureTextAdvances};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every fixture but the refused inputs, by name. Read when the tests are
// registered, before ctest's environment can be checked: without it there
// are none (the other tests still run alone).
std::vector<std::string> fixtureScreens() {
  const char* dir = std::getenv("VORLIN_TEST_DIR");
  if (dir == nullptr || *dir == '\0') return {};
  std::vector<std::string> out;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(dir) + "/fixtures/widgets", error)) {
    const std::string name = entry.path().stem().string();
    if (entry.path().extension() == ".json" && !name.starts_with("refused_")) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// What one screen needs, large enough to keep off the stack.
struct ScreenState {
  WidgetLayoutNode nodes[widget_runtime::kMaxLayoutNodes];
  CanvasCommand commands[commands::kMaxDisplayListCommands];
  WidgetCommandWriter writer{commands};
  frame::CanvasRenderCommand planned[commands::kMaxDisplayListCommands];
};

// One screen in an 800 x 600 view at one backing scale.
class FixtureScreen : public ::testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(FixtureScreen, DrawsTheSameBytesBothWays) {
  constexpr float kWidth = 800, kHeight = 600;
  const std::string& name = std::get<0>(GetParam());
  const float scale = float(std::get<1>(GetParam()));
  const auto st = std::make_unique<ScreenState>();
  DesignTokens tokens = tokens::standardTheme();
  tokens.measurer = &kPlatformMeasurer;
  tokens.backingScale = scale;
  tokens.backingScaleValid = 1;
  WidgetRenderState state;
  state.viewFocused = 1;

  auto tree = widget_json::parseWidgetTree(readFile(testDir() + "/fixtures/widgets/" + name + ".json"));
  ASSERT_TRUE(tree) << widget_json::describe(tree.error());
  widget_layout::NodeSink sink{st->nodes, 0};
  ASSERT_TRUE(widget_layout::layoutWidgetDepth(tree->root(), {0, 0, kWidth, kHeight}, std::nullopt, 0, sink, tokens));
  ASSERT_TRUE(widget_render::emitWidgetLayoutWithState(st->writer, std::span(st->nodes, sink.count), tokens, state));
  auto pass = frame::planFullListPass(st->writer.written(), st->planned, scale);
  ASSERT_TRUE(pass);
  bool blur = false;
  for (const CanvasCommand& c : st->writer.written()) blur = blur || c.is(CanvasCommandKind::blur);

  const uint64_t width = uint64_t(std::ceil(kWidth * scale)), height = uint64_t(std::ceil(kHeight * scale));
  std::vector<uint8_t> fast(width * height * 4), plain(fast.size()), scratch(fast.size());
  for (const bool isPlain : {false, true}) {
    ReferenceRenderSurface s;
    s.width = width;
    s.height = height;
    s.pixels = isPlain ? plain : fast;
    s.scratch = scratch;
    s.plain = isPlain;
    ASSERT_TRUE(s.renderPass(*pass, Color{1, 1, 1, 1})) << (isPlain ? "plain" : "fast");
  }
  const Difference d = differenceOf(plain, fast);
  EXPECT_LE(d.largest, blur ? 1 : 0) << d.bytes << " bytes differ, the first at pixel (" << d.firstPixel % width << ", "
                                     << d.firstPixel / width << ")";
  std::printf("plain vs fast: %s at scale %g, %llu commands, %llu bytes differ\n", name.c_str(), double(scale),
              static_cast<unsigned long long>(pass->commandCount), static_cast<unsigned long long>(d.bytes));
  RecordProperty("commands", std::to_string(pass->commandCount));
  RecordProperty("differing_bytes", std::to_string(d.bytes));
}

INSTANTIATE_TEST_SUITE_P(Widgets, FixtureScreen,
                         ::testing::Combine(::testing::ValuesIn(fixtureScreens()), ::testing::Values(1, 2)),
                         [](const ::testing::TestParamInfo<FixtureScreen::ParamType>& screen) {
                           return std::get<0>(screen.param) + "_scale" + std::to_string(std::get<1>(screen.param));
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FixtureScreen);

}  // namespace vorlin::test::reference_plain_test
