/*
 * Turns a set of design tokens into text, one line at a time, handed to the caller's sink. Two
 * entry points share the same writers for numbers and colours: one gives a short summary, the
 * other lists fields as name=value. The full listing walks the shared field tables through member
 * pointers, then names the remaining members by hand. Each line is built in a fixed buffer on the
 * stack, and nested names come from a prefix that a scope object lengthens and cuts back again.
 */
#include "wrenly/main/token_listing.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vorlin/root/line.hpp"
#include "vorlin/widget/tokens_fields.hpp"
#include "vorlin/widget/widget.hpp"

namespace wrenly::main {

namespace {

using vorlin::Color;
using vorlin::LineBuilder;
using vorlin::tokens::ControlVisualTokens;
using vorlin::tokens::DesignTokens;
using vorlin::tokens::Shadow;

using FieldLine = vorlin::Line<160>;

// The view points into the caller's line buffer, so a sink that keeps the text past the call has
// to copy it. The sink's function pointer is called without a null test and must be set.
void put(LineSink sink, const LineBuilder& line) noexcept { sink.put(sink.context, line.view()); }

// Without a format or precision, to_chars gives the shortest text that reads back as the same
// float, whatever the locale. No float needs as many as 32 characters that way, so the end pointer
// marks the whole number.
void number(LineBuilder& out, float value) noexcept {
  char digits[32];
  const auto r = std::to_chars(digits, digits + sizeof digits, value);
  out.text(std::string_view(digits, static_cast<size_t>(r.ptr - digits)));
}

// The channel as a byte when it is exactly one over 255.
std::optional<uint8_t> wholeByte(float channel) noexcept {
  // Written as a negated range test so that NaN, which fails both comparisons, is turned away too.
  // It also keeps the product below within 0 to 255, so the cast cannot overflow.
  if (!(channel >= 0.0f && channel <= 1.0f)) return std::nullopt;
  const auto byte = static_cast<uint8_t>(std::lround(channel * 255.0f));
  // Dividing back must give the very same float. 0.5 becomes 127.5, rounds to 128, and 128/255 is
  // about 0.502, so it has no byte; a channel made as byte / 255.0f passes.
  if (static_cast<float>(byte) / 255.0f != channel) return std::nullopt;
  return byte;
}

// One channel without an exact byte puts the whole colour in the rgba form, so the hex form never
// hides a rounded value.
void color(LineBuilder& out, const Color& c) noexcept {
  const std::optional<uint8_t> bytes[4] = {wholeByte(c.r), wholeByte(c.g), wholeByte(c.b), wholeByte(c.a)};
  if (bytes[0] && bytes[1] && bytes[2] && bytes[3]) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    out.ch('#');
    // High digit first: byte 183 is 11 and 7, written B7.
    for (const std::optional<uint8_t>& b : bytes) out.ch(kDigits[*b >> 4]).ch(kDigits[*b & 15]);
    return;
  }
  out.text("rgba(");
  number(out, c.r);
  out.ch(' ');
  number(out, c.g);
  out.ch(' ');
  number(out, c.b);
  out.ch(' ');
  number(out, c.a);
  out.ch(')');
}

// Writes "name=value" lines; a nested name is the outer one, a dot and the inner.
class FieldLines {
 public:
  explicit FieldLines(LineSink sink) noexcept : sink_(sink) {}

  // The type of the value picks the value_ overload at compile time. An index below zero means the
  // name takes none.
  template <typename T>
  void field(std::string_view name, const T& value, int index = -1) noexcept {
    FieldLine line;
    key(line, name, index);
    value_(line, value);
    put(sink_, line);
  }

  template <typename T, size_t N>
  void array(std::string_view name, const T (&values)[N]) noexcept {
    for (size_t i = 0; i < N; ++i) field(name, values[i], static_cast<int>(i));
  }

  // The scope lives until the record's last field is written. With name "buttonTokens" and index
  // 2, each member's line starts with "buttonTokens.2.".
  void record(std::string_view name, const ControlVisualTokens& r, int index = -1) noexcept {
    Scope scope(*this, name, index);
    for (const auto& f : vorlin::tokens::kControlColorFields) field(f.name, r.*f.member);
    for (const auto& f : vorlin::tokens::kControlScalarFields) field(f.name, r.*f.member);
  }

  void shadow(std::string_view name, const Shadow& s) noexcept {
    Scope scope(*this, name, -1);
    field("offsetY", s.offsetY);
    field("blur", s.blur);
    field("spread", s.spread);
  }

  // Names written inside carry the prefix "<name>[.<index>]." until it ends.
  class Scope {
   public:
    Scope(FieldLines& lines, std::string_view name, int index) noexcept
        : lines_(lines), savedSize_(lines.prefix_.view().size()) {
      // The longer prefix is put together in a separate buffer, as it starts with the text of the
      // one it replaces.
      FieldLine p;
      p.text(lines.prefix_.view()).text(name);
      if (index >= 0) p.ch('.').dec(index);
      p.ch('.');
      lines.prefix_.set(p.view());
    }
    // Restoring the length is enough: the longer prefix began with the old one, so those bytes are
    // unchanged. Scopes must therefore end in the reverse order of their start, as block scoping
    // ensures.
    ~Scope() { lines_.prefix_.size = savedSize_; }
    // A copy would cut the prefix back a second time, at the wrong moment.
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    FieldLines& lines_;
    size_t savedSize_;
  };

 private:
  struct Prefix {
    char bytes[64]{};
    size_t size = 0;
    void set(std::string_view s) noexcept {
      // A prefix beyond 64 bytes is cut, losing its closing dot first.
      size = s.size() < sizeof bytes ? s.size() : sizeof bytes;
      for (size_t i = 0; i < size; ++i) bytes[i] = s[i];
    }
    [[nodiscard]] std::string_view view() const noexcept { return {bytes, size}; }
  };

  void key(LineBuilder& line, std::string_view name, int index) const noexcept {
    line.text(prefix_.view()).text(name);
    if (index >= 0) line.ch('.').dec(index);
    line.ch('=');
  }

  static void value_(LineBuilder& line, float v) noexcept { number(line, v); }
  static void value_(LineBuilder& line, uint8_t v) noexcept { line.dec(v); }
  static void value_(LineBuilder& line, int16_t v) noexcept { line.dec(v); }
  static void value_(LineBuilder& line, int32_t v) noexcept { line.dec(v); }
  static void value_(LineBuilder& line, uint32_t v) noexcept { line.dec(v); }
  static void value_(LineBuilder& line, uint64_t v) noexcept { line.dec(v); }
  static void value_(LineBuilder& line, const Color& v) noexcept { color(line, v); }
  static void value_(LineBuilder& line, vorlin::tokens::Density v) noexcept { line.dec(static_cast<uint8_t>(v)); }
  // Only presence is written, not the address, which could differ between runs and spoil a
  // comparison of listings.
  static void value_(LineBuilder& line, const vorlin::TextMeasurer* v) noexcept {
    line.text(v == nullptr ? "none" : "set");
  }
  static void value_(LineBuilder& line, const vorlin::Rect& v) noexcept {
    number(line, v.x);
    line.ch(' ');
    number(line, v.y);
    line.ch(' ');
    number(line, v.width);
    line.ch(' ');
    number(line, v.height);
  }
  // Passes a present value on to the overload for its own type. "none" keeps an absent colour
  // apart from a fully transparent black, which is written #00000000.
  template <typename T>
  static void value_(LineBuilder& line, const std::optional<T>& v) noexcept {
    if (v) {
      value_(line, *v);
    } else {
      line.text("none");
    }
  }

  LineSink sink_;
  Prefix prefix_;
};

}  // namespace

void listTokenSummary(const DesignTokens& tokens, LineSink sink) noexcept {
  for (size_t id = 0; id < vorlin::tokens::kColorTokenCount; ++id) {
    FieldLine line;
    line.dec(id).ch(' ');
    color(line, tokens.colors.slots[id]);
    put(sink, line);
  }
  // The app's own tokens give "radii 2 3 4 6" here.
  FieldLine radii;
  radii.text("radii");
  for (const float r : {tokens.focusRingRadius, tokens.tooltipRadius, tokens.surfaceRadius, tokens.overlayRadius}) {
    radii.ch(' ');
    number(radii, r);
  }
  put(sink, radii);
  FieldLine fonts;
  fonts.text("fonts ").dec(tokens.font).ch(' ').dec(tokens.monoFont).ch(' ').dec(tokens.auxFont).ch(' ');
  // Tests presence, not the id, so a control face with id 0 is written as 0.
  if (tokens.controlFont) {
    fonts.dec(*tokens.controlFont);
  } else {
    fonts.text("none");
  }
  put(sink, fonts);
  // The app's own tokens give "sizes 13.5 12 16 13 19 34".
  FieldLine sizes;
  sizes.text("sizes");
  for (const float s : {tokens.textSize, tokens.smallTextSize, tokens.titleTextSize, tokens.controlTextSize,
                        tokens.headingTextSize, tokens.displayTextSize}) {
    sizes.ch(' ');
    number(sizes, s);
  }
  put(sink, sizes);
}

void listTokenFields(const DesignTokens& t, LineSink sink) noexcept {
  FieldLines f(sink);
  // These three loops follow the shared tables, so an entry added to one of them is listed without
  // a change here. A member outside the tables appears only if it is named below.
  for (const auto& e : vorlin::tokens::kFloatFields) f.field(e.name, t.*e.member);
  for (const auto& e : vorlin::tokens::kShadowFields) f.shadow(e.name, t.*e.member);
  for (const auto& e : vorlin::tokens::kControlRecordFields) f.record(e.name, t.*e.member);
  // The fields the shared tables do not hold: font ids, flags, integers,
  // arrays, the colour table and the button variants.
  f.field("font", t.font);
  f.field("monoFont", t.monoFont);
  f.field("auxFont", t.auxFont);
  f.field("controlFont", t.controlFont);
  f.array("textFlags", t.textFlags);
  f.array("textReservedBytes", t.textReservedBytes);
  f.field("textReservedWord", t.textReservedWord);
  f.field("measurer", t.measurer);
  f.array("colors", t.colors.slots);
  f.array("spacing", t.spacing);
  f.array("buttonPaddingX", t.buttonPaddingX);
  f.array("timingValues", t.timingValues);
  f.field("spinnerSegments", t.spinnerSegments);
  f.field("spinnerPeriodMs", t.spinnerPeriodMs);
  f.field("spinnerSegmented", t.spinnerSegmented);
  f.field("tabFill", t.tabFill);
  f.array("reservedMetrics", t.reservedMetrics);
  f.array("blurRadii", t.blurRadii);
  f.field("spinnerNoFade", t.spinnerNoFade);
  f.field("durationFastMs", t.durationFastMs);
  f.field("durationNormalMs", t.durationNormalMs);
  f.field("durationSlowMs", t.durationSlowMs);
  f.field("motionEnabled", t.motionEnabled);
  f.field("motionCurve", t.motionCurve);
  f.field("zIndexDefault", t.zIndexDefault);
  f.field("zIndexTooltip", t.zIndexTooltip);
  f.field("zIndexOverlay", t.zIndexOverlay);
  f.field("zIndexReserved", t.zIndexReserved);
  f.field("backingScaleValid", t.backingScaleValid);
  f.field("snapTextOrigin", t.snapTextOrigin);
  f.field("disabledBorderColor", t.disabledBorderColor);
  for (size_t i = 0; i < std::size(t.buttonTokens); ++i) {
    f.record("buttonTokens", t.buttonTokens[i], static_cast<int>(i));
  }
  f.field("attachedGroups", t.attachedGroups);
  f.field("tabStyle", t.tabStyle);
  f.field("windowControls", t.windowControls);
  f.field("density", t.density);

  const vorlin::tokens::ScrollPhysicsTokens& s = t.scroll;
  // This scope stays open to the end of the function, so every field written after it is named
  // "scroll.<name>". A field that belongs to the outer record has to go above this line.
  FieldLines::Scope scroll(f, "scroll", -1);
  f.field("wheelMultiplier", s.wheelMultiplier);
  f.field("velocityGain", s.velocityGain);
  f.field("friction", s.friction);
  f.field("minVelocity", s.minVelocity);
  f.field("overscrollFraction", s.overscrollFraction);
  f.field("overscrollMax", s.overscrollMax);
  f.field("rubberBandResistance", s.rubberBandResistance);
  f.field("springRate", s.springRate);
  f.field("springDecay", s.springDecay);
  f.field("settleThreshold", s.settleThreshold);
  f.field("elastic", s.elastic);
}

}  // namespace wrenly::main
