// The binary GPU packet decoded into the packet dictionary.
#include "host/packet_decoder.hpp"

#include <initializer_list>
#include <utility>

namespace vorlin::host {

namespace {

using namespace gpu;

// The surface's lenient readings of the one-byte fields the reader keeps
// as bytes: an unknown fit is stretch, any sampling but nearest linear, an
// unknown wrap word, an unknown align start.
std::string_view fitName(uint8_t b) noexcept {
  return b == kFitContain ? "contain" : b == kFitCover ? "cover" : "stretch";
}
std::string_view samplingName(uint8_t b) noexcept { return b == kSamplingNearest ? "nearest" : "linear"; }
std::string_view wrapName(uint8_t b) noexcept {
  return b == kWrapNone ? "none" : b == kWrapCharacter ? "character" : "word";
}
std::string_view alignName(uint8_t b) noexcept {
  return b == kAlignCenter ? "center" : b == kAlignEnd ? "end" : "start";
}

// A list's u32 count, refused above `max` or above the bytes left divided
// by `minBytes` (the rule of the field lists' own lists), before any
// element is read or any room is taken for it.
Status listCount(PacketReader& io, uint32_t& n, uint32_t max, size_t minBytes) noexcept {
  VORLIN_TRY(io.u32(n));
  // The bytes left are divided, not the count multiplied, so a huge count cannot overflow its way
  // past the test. With 20 bytes left and `minBytes` 8 the limit is 2, and a count of 3 is
  // refused. `minBytes` must not be 0.
  if (n > max || n > io.remaining() / minBytes) return io.refuse();
  return {};
}

// One packet's decoding: reads through the reader state, builds into the
// values. Every step answers false at the first failure, the reader's
// (its flag set) or the values' (room).
class Decoder {
 public:
  Decoder(BinaryReaderState& r, PacketValues& v) noexcept : r_(r), v_(v) {}

  // --- Building.
  bool key(std::string_view k) noexcept { return v_.key(k); }
  bool number(float f) noexcept { return v_.number(static_cast<double>(f)); }
  bool u64(uint64_t u) noexcept { return v_.unsignedNumber(u); }
  bool string(std::string_view s) noexcept { return v_.string(s); }
  // The span views the initializer list's own array, which lives until the caller's full
  // expression ends, so these lists must be built inside the call, as the helpers below do.
  bool numbers(std::initializer_list<float> fs) noexcept { return v_.numbers(std::span(fs.begin(), fs.size())); }
  bool point(const GpuPoint& p) noexcept { return numbers({p.x, p.y}); }
  bool rect(const GpuRect& r) noexcept { return numbers({r.x, r.y, r.width, r.height}); }
  bool color(const GpuColor& c) noexcept { return numbers({c.r, c.g, c.b, c.a}); }
  // The corners go clockwise from the top left. VorlinPacketRoundedRectPath picks them by index 0
  // to 3, so another order here would round the wrong corners.
  bool radii(const GpuRadii& r) noexcept { return numbers({r.topLeft, r.topRight, r.bottomRight, r.bottomLeft}); }
  bool member(std::string_view k, float f) noexcept { return key(k) && number(f); }
  bool member(std::string_view k, std::string_view s) noexcept { return key(k) && string(s); }
  // It has its own name because a uint64_t handed to `member` would quietly take the float
  // overload and lose exactness: 16777217 would come out as 16777216.
  bool memberU64(std::string_view k, uint64_t u) noexcept { return key(k) && u64(u); }

  // --- Reading.
  template <class Read>
  bool read(Read&& f) noexcept {
    // Once the flag is set, `f` is not called and its targets keep their earlier values, so
    // callers must test the answer before they use what was read.
    return r_.run(std::forward<Read>(f));
  }
  // Leaves its result in `count`, which the next call overwrites. The loops therefore copy it into
  // their own counter first. After a refusal `count` is not to be used.
  bool readCount(uint32_t max, size_t minBytes) noexcept {
    return read([&](PacketReader& io) { return listCount(io, count, max, minBytes); });
  }

  // The elements of a nested list, checked whole by its field list, read
  // again from its checked bytes into an array, each by `add`.
  template <class T, class Add>
  bool list(const GpuList<T>& l, Add&& add) noexcept {
    // On failure the array stays open, as do the dictionaries around it. None of the helpers
    // closes what it began; decodePacketBinary abandons the whole value instead.
    if (!v_.beginArray()) return false;
    bool ok = true;
    // The visitor returns nothing and so cannot stop the walk. `ok` latches the first failure, and
    // later elements are visited without being added.
    forEachItem(l, [&](const T& e) { ok = ok && add(e); });
    return ok && v_.end();
  }

  // A run or a line: {x, baseline, text}.
  bool run(const GpuWireRun& run) noexcept {
    return v_.beginDictionary() && member("x", run.x) && member("baseline", run.baseline) && member("text", run.text) &&
           v_.end();
  }

  bool shape(const GpuShape& s) noexcept {
    // "kind" is keyed before the switch, so each case must supply its name as the very next value,
    // then the members VorlinPacketShapePath looks up for that name.
    if (!key("shape") || !v_.beginDictionary() || !key("kind")) return false;
    switch (s.kind) {
      case GpuCommandShapeKind::none:  // not read: the tag starts at 1
        return false;
      case GpuCommandShapeKind::rect:
        if (!string("rect") || !key("rect") || !rect(s.rect)) return false;
        break;
      case GpuCommandShapeKind::rounded_rect:
        if (!string("rounded_rect") || !key("rect") || !rect(s.rect) || !key("radius") || !radii(s.radius))
          return false;
        break;
      case GpuCommandShapeKind::stroke_rect:
        if (!string("stroke_rect") || !key("rect") || !rect(s.rect) || !key("radius") || !radii(s.radius) ||
            !member("width", s.width))
          return false;
        break;
      case GpuCommandShapeKind::line:
        if (!string("line") || !key("from") || !point(s.from) || !key("to") || !point(s.to) ||
            !member("width", s.width))
          return false;
        break;
      case GpuCommandShapeKind::path:
        if (!string("path") || !key("path")) return false;
        if (!list(s.path, [&](const GpuPathElement& e) {
              // "points" is written even for a verb with no points: VorlinPacketShapePath refuses
              // an element whose "points" is not an array, close included.
              if (!v_.beginDictionary() || !member("verb", pathVerbName(e.verb)) || !key("points") || !v_.beginArray())
                return false;
              for (int k = 0; k < pathVerbPoints(e.verb); ++k) {
                if (!point(e.p[k])) return false;
              }
              // The first end closes the points array, the second the element's dictionary.
              return v_.end() && v_.end();
            }))
          return false;
        break;
    }
    return v_.end();
  }

  bool paint(const GpuPaint& p) noexcept {
    if (!key("paint") || !v_.beginDictionary()) return false;
    // An unknown tag was already refused when the block was read, so what is not a colour here is
    // a linear gradient.
    if (p.kind == GpuCommandPaintKind::color) {
      if (!member("kind", "color") || !key("color") || !color(p.color)) return false;
    } else {
      if (!member("kind", "linear_gradient") || !key("start") || !point(p.start) || !key("end") || !point(p.end) ||
          !key("stops"))
        return false;
      if (!list(p.stops, [&](const GpuGradientStop& s) {
            return v_.beginDictionary() && member("offset", s.offset) && key("color") && color(s.color) && v_.end();
          }))
        return false;
    }
    return v_.end();
  }

  bool image(const GpuImage& i) noexcept {
    if (!key("image") || !v_.beginDictionary() || !memberU64("image", i.image)) return false;
    // Without a source rectangle the key is left out, and VorlinPacketDrawImage then takes the
    // whole image as its source.
    if (i.hasSource != 0 && (!key("src") || !rect(i.src))) return false;
    return key("dst") && rect(i.dst) && member("opacity", i.opacity) && member("fit", fitName(i.fit)) &&
           member("sampling", samplingName(i.sampling)) && key("radius") && radii(i.radius) && v_.end();
  }

  bool text(const GpuWireText& t) noexcept {
    if (!key("text") || !v_.beginDictionary() || !memberU64("font", t.font) || !member("size", t.size) ||
        !key("origin") || !point(t.origin) || !key("color") || !color(t.color) || !member("text", t.text))
      return false;
    // Presence bytes are read leniently here: a value other than 0 counts as present. Both arrays
    // hang on this one byte and are written even when their lists are empty.
    if (t.hasGlyphs != 0) {
      // Each glyph gets a font of its own in the dictionary: the one it carries when its has-font
      // byte is 1, else the font of the whole text.
      if (!key("positionedGlyphs") || !list(t.glyphs, [&](const GpuWireGlyph& g) {
            return v_.beginDictionary() && memberU64("id", g.id) &&
                   memberU64("font", g.hasFont == 1 ? g.font : t.font) && member("x", g.x) &&
                   member("baseline", g.baseline) && member("advance", g.advance) && v_.end();
          }))
        return false;
      if (!key("positionedFragments") || !list(t.runs, [&](const GpuWireRun& f) { return run(f); })) return false;
    }
    // The layout's presence picks the drawing route. Without it VorlinPacketDrawText draws one
    // line at the origin; with it, the given lines at their baselines, or, when there are none,
    // lines it breaks itself.
    if (t.hasLayout != 0) {
      if (!key("layout") || !v_.beginDictionary() || !member("maxWidth", t.maxWidth) ||
          !member("lineHeight", t.lineHeight) || !member("wrap", wrapName(t.wrap)) ||
          !member("align", alignName(t.align)) || !v_.end())
        return false;
      // The layout dictionary is already closed here, so "lines" stands beside "layout" in the
      // text dictionary, where the painter looks for it, though it is written only when there is a
      // layout.
      if (t.hasLines != 0 && (!key("lines") || !list(t.lines, [&](const GpuWireRun& l) { return run(l); })))
        return false;
    }
    return v_.end();
  }

  bool effect(const GpuEffect& e) noexcept {
    if (!key("effect") || !v_.beginDictionary()) return false;
    if (e.kind == GpuCommandEffectKind::shadow) {
      if (!member("kind", "shadow") || !key("rect") || !rect(e.rect) || !key("radius") || !radii(e.radius) ||
          !key("offset") || !point(e.offset) || !member("blur", e.blur) || !member("spread", e.spread) ||
          !key("color") || !color(e.color))
        return false;
    } else {
      // "radius" is a single number for a blur but an array of four corners for a shadow, so a
      // reader must look at "kind" first.
      if (!member("kind", "blur") || !key("rect") || !rect(e.rect) || !member("radius", e.blurRadius)) return false;
    }
    return v_.end();
  }

  // A keyed command record: the head (key, kind, flags, bounds, opacity,
  // stroke width, cap) read whole, `onKey(key)` told the key before the
  // command's dictionary is begun, then each flagged block read and added
  // in flag order.
  template <class OnKey>
  bool command(OnKey&& onKey) noexcept {
    GpuWireCommand c;
    if (!read([&](PacketReader& io) { return commandHeadFields(io, c); })) return false;
    // The call has to come before the dictionary is begun: for a patch, `onKey` adds the "key"
    // member and the "command" key to the enclosing dictionary, and the dictionary begun next
    // becomes that key's value.
    if (!onKey(c.key)) return false;
    if (!v_.beginDictionary() || !member("kind", commandKindName(c.kind)) || !key("bounds") || !rect(c.bounds) ||
        !member("opacity", c.opacity) || !member("strokeWidth", c.strokeWidth) ||
        !member("cap", c.cap == kCapRound ? std::string_view("round") : std::string_view("butt")))
      return false;
    // From here on each test both consumes bytes and adds members, so the order of these blocks is
    // the order of the packet. Swapping two of them would read one block's bytes as the other's.
    if ((c.flags & kFlagId) != 0) {
      if (!read([&](PacketReader& io) { return io.u64(c.id); }) || !memberU64("id", c.id)) return false;
    }
    if ((c.flags & kFlagClip) != 0) {
      if (!read([&](PacketReader& io) { return rectFields(io, c.clip); }) || !key("clip") || !rect(c.clip))
        return false;
    }
    if ((c.flags & kFlagTransform) != 0) {
      // `t` must be a reference. It is bound before the read below fills `c.transform`, and a copy
      // taken here would hold the values from before it.
      const GpuTransform& t = c.transform;
      if (!read([&](PacketReader& io) { return transformFields(io, c.transform); }) || !key("transform") ||
          !numbers({t.a, t.b, t.c, t.d, t.tx, t.ty}))
        return false;
    }
    if ((c.flags & kFlagShape) != 0) {
      if (!read([&](PacketReader& io) { return shapeFields(io, c.shape); }) || !shape(c.shape)) return false;
    }
    if ((c.flags & kFlagPaint) != 0) {
      if (!read([&](PacketReader& io) { return paintFields(io, c.paint); }) || !paint(c.paint)) return false;
    }
    if ((c.flags & kFlagImage) != 0) {
      if (!read([&](PacketReader& io) { return imageFields(io, c.image); }) || !image(c.image)) return false;
    }
    if ((c.flags & kFlagText) != 0) {
      if (!read([&](PacketReader& io) { return textFields(io, c.text); }) || !text(c.text)) return false;
    }
    if ((c.flags & kFlagEffect) != 0) {
      if (!read([&](PacketReader& io) { return effectFields(io, c.effect); }) || !effect(c.effect)) return false;
    }
    return v_.end();
  }

  // An array of `count` u64 keys read one by one.
  bool keys(std::string_view name) noexcept {
    // With UINT32_MAX as the limit, the bytes left are the real bound: at 8 bytes a key, 20 bytes
    // left allow at most 2 keys.
    if (!readCount(UINT32_MAX, 8) || !key(name) || !v_.beginArray()) return false;
    for (uint32_t i = count; i > 0; --i) {
      uint64_t k = 0;
      if (!read([&](PacketReader& io) { return io.u64(k); }) || !u64(k)) return false;
    }
    return v_.end();
  }

  // Everything after the header.
  bool sections(const GpuPacketHeader& h) noexcept {
    if ((h.flags & kHeaderScissorBit) != 0) {
      GpuRect s{};
      if (!read([&](PacketReader& io) { return rectFields(io, s); }) || !key("scissorBounds") || !rect(s)) return false;
      // Nested under the scissor because the rectangles follow it in the packet; the header's
      // check has already refused the dirty bit without the scissor bit.
      if ((h.flags & kHeaderDirtyBit) != 0) {
        if (!readCount(kMaxDirtyRects, 16)) return false;
        if (count == 0) {
          // A count of 0 passes readCount, so the flag is set by hand. Without it
          // decodePacketBinary would take the failure for a lack of room and not for a malformed
          // packet.
          r_.failed = true;
          return false;
        }
        if (!key("dirtyRects") || !v_.beginArray()) return false;
        for (uint32_t i = count; i > 0; --i) {
          if (!read([&](PacketReader& io) { return rectFields(io, s); }) || !rect(s)) return false;
        }
        if (!v_.end()) return false;
      }
    }
    // Here and in the lists below, the bytes left divided by a record's least size bound the
    // count, so a short packet cannot ask for a long loop.
    if (!readCount(UINT32_MAX, kPacketImageBytes) || !key("images") || !v_.beginArray()) return false;
    for (uint32_t i = count; i > 0; --i) {
      GpuPacketImage e;
      if (!read([&](PacketReader& io) { return itemFields(io, e); })) return false;
      if (!v_.beginDictionary() || !memberU64("imageId", e.id) || !memberU64("fingerprint", e.fingerprint) ||
          !memberU64("width", e.width) || !memberU64("height", e.height) || !v_.end())
        return false;
    }
    if (!v_.end()) return false;
    if (!readCount(UINT32_MAX, kPacketImageActionBytes) || !key("imageActions") || !v_.beginArray()) return false;
    for (uint32_t i = count; i > 0; --i) {
      GpuPacketImageAction a;
      if (!read([&](PacketReader& io) { return itemFields(io, a); })) return false;
      if (!v_.beginDictionary() || !member("kind", imageActionName(a.kind)) || !key("key") || !v_.beginDictionary() ||
          !memberU64("imageId", a.id) || !memberU64("fingerprint", a.fingerprint) || !v_.end())
        return false;
      // An index of -1 means there is none, and the key is left out.
      if (a.imageIndex != -1) {
        if (!key("imageIndex")) return false;
        // Other negatives go in as doubles to keep their sign: cast to uint64_t, -2 would become
        // 18446744073709551614.
        const bool index =
            a.imageIndex >= 0 ? u64(static_cast<uint64_t>(a.imageIndex)) : v_.number(static_cast<double>(a.imageIndex));
        if (!index) return false;
      }
      if (!v_.end()) return false;
    }
    if (!v_.end()) return false;

    if (h.loadAction != CanvasPacketLoadAction::patch) {
      // The keys array comes first, made whole with zeros and filled as
      // each command's key is read.
      if (!readCount(UINT32_MAX, kCommandHeadBytes) || !key("commandKeys")) return false;
      // Both loops below must run the same number of times, one placeholder for each command.
      const uint32_t n = count;
      // Taken before the array is begun, this is the index of the array's own node, and its
      // elements follow directly. With `keysAt` 40 the array is node 40, and the key of command 2
      // is node 40 + 1 + 2 = 43.
      const size_t keysAt = v_.nodeCount();
      if (!v_.beginArray()) return false;
      for (uint32_t i = n; i > 0; --i) {
        if (!u64(0)) return false;
      }
      if (!v_.end() || !key("commands") || !v_.beginArray()) return false;
      for (uint32_t i = 0; i < n; ++i) {
        // Overwrites the placeholder in the finished commandKeys array while the commands array is
        // still being built, and adds no node to it.
        if (!command([&](uint64_t k) { return v_.setUnsignedAt(keysAt + 1 + i, k); })) return false;
      }
      return v_.end();
    }
    // A patch is read strictly as evicts, upserts, order, the sequence in which the three lists
    // lie in the packet.
    if (!keys("patchEvicts")) return false;
    if (!readCount(UINT32_MAX, kCommandHeadBytes) || !key("patchUpserts") || !v_.beginArray()) return false;
    for (uint32_t i = count; i > 0; --i) {
      if (!v_.beginDictionary()) return false;
      // The callback ends on the key "command" with no value yet; `command` supplies it by
      // beginning its dictionary next.
      if (!command([&](uint64_t k) { return memberU64("key", k) && key("command"); })) return false;
      if (!v_.end()) return false;
    }
    if (!v_.end()) return false;
    return keys("patchOrder");
  }

 private:
  BinaryReaderState& r_;
  PacketValues& v_;
  uint32_t count = 0;  // the last count read
};

}  // namespace

// A zero in the packet also gives 0, so only `r.failed` tells a real zero from a failed read.
double VorlinBinaryReadF32Number(BinaryReaderState& r) noexcept {
  float f = 0;
  if (!r.run([&](PacketReader& io) { return io.f32(f); })) return 0;
  return static_cast<double>(f);
}

std::optional<std::string_view> VorlinBinaryReadString(BinaryReaderState& r) noexcept {
  std::string_view s;
  if (!r.run([&](PacketReader& io) { return utf8Field(io, s); })) return std::nullopt;
  return s;
}

// `key` is set as soon as the head is read, so it may have changed even when the answer is false.
// Nothing is abandoned here either: after a failure `into` may hold a half-built command, which
// the caller has to drop.
bool VorlinBinaryReadCommand(BinaryReaderState& r, PacketValues& into, uint64_t& key) noexcept {
  Decoder d(r, into);
  return d.command([&](uint64_t k) {
    key = k;
    return true;
  });
}

std::string_view packetDecodeFaultName(PacketDecodeFault f) noexcept {
  switch (f) {
    case PacketDecodeFault::tooShort:
      return "short";
    case PacketDecodeFault::malformed:
      return "malformed";
    case PacketDecodeFault::trailing:
      return "trailing";
    case PacketDecodeFault::room:
      return "room";
  }
  // Reached only by a value that is none of the enumerators, such as one cast from a number.
  return "malformed";
}

PacketDecodeRoom packetDecodeRoom(size_t packetBytes) noexcept {
  constexpr size_t kSlack = 64;
  // The test uses the larger factor, 15, so it covers the product by 3 as well. A packet of 100
  // bytes gets 364 nodes and 1564 string bytes; one whose sum would wrap gets the largest size for
  // both.
  if (packetBytes > (SIZE_MAX - kSlack) / 15) return {SIZE_MAX, SIZE_MAX};
  return {3 * packetBytes + kSlack, 15 * packetBytes + kSlack};
}

std::expected<PacketValue, PacketDecodeError> decodePacketBinary(std::span<const uint8_t> bytes,
                                                                 PacketValues& into) noexcept {
  using Fail = std::unexpected<PacketDecodeError>;
  // Must come first: with a container still open, the packet's dictionary would be added inside it
  // and not at the top level.
  if (into.depth() != 0 || into.failed()) into.abandon();
  if (bytes.size() <= 15) return Fail(PacketDecodeError{PacketDecodeFault::tooShort, 0});
  BinaryReaderState r(bytes);
  GpuPacketHeader h;
  // The header's field list refuses a wrong magic or version, load action
  // 0 (skip) or above 3, and dirty rectangles without a scissor.
  if (!r.run([&](PacketReader& io) { return headerFields(io, h); }))
    return Fail(PacketDecodeError{PacketDecodeFault::malformed, r.io.position()});
  // The dictionary's first node fails only for room; abandoning then would
  // drop the value before it, so the room is looked at first.
  if (into.nodeCount() >= into.nodeRoom()) return Fail(PacketDecodeError{PacketDecodeFault::room, r.io.position()});
  Decoder d(r, into);
  // The chain runs left to right and stops at the first failure, which fixes the order of the keys
  // and keeps later steps off a value already broken.
  const bool built = into.beginDictionary() && d.member("loadAction", loadActionName(h.loadAction)) &&
                     d.memberU64("generation", h.generation) && d.sections(h) && into.end();
  if (!built) {
    into.abandon();
    // The two causes are told apart by the reader's flag alone: set, a field was refused; clear,
    // the values ran out of room.
    return Fail(PacketDecodeError{r.failed ? PacketDecodeFault::malformed : PacketDecodeFault::room, r.io.position()});
  }
  if (r.io.remaining() != 0) {
    // The dictionary is already closed at this point, so this drops a finished value, not a
    // half-built one, and the values that were there before it stay.
    into.abandon();
    return Fail(PacketDecodeError{PacketDecodeFault::trailing, r.io.position()});
  }
  return into.last();
}

}  // namespace vorlin::host
