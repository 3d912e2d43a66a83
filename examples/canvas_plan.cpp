/*
 * Prints a planned canvas frame as short text lines and can also write its full content to a JSON
 * file. The text goes from frame totals through dirty rectangles, the frame record, cache actions
 * and commands to images, with fingerprints standing in for the content of commands and images.
 * The JSON comes from the same pass and image table through a small builder that appends to one
 * string, and holds exact float bits where the text lines round.
 */
#include "canvas_plan.hpp"

#include <bit>
#include <cstdio>
#include <string>

#include "vorlin/draw/frame_record.hpp"
#include "vorlin/draw/render_fingerprints.hpp"
#include "vorlin/root/line.hpp"

namespace vorlin::canvas_plan {

using namespace vorlin::commands;

namespace {

// The dump's JSON. A float is written as the eight hex digits of its bit
// pattern in a string ("3f800000"), so that -0.0, infinities and every NaN
// pattern come through exactly; byte strings (texts, pixels) as hex too.
struct Json {
  // The text so far. Its last character also serves as the comma state, so nothing else tracks
  // nesting.
  std::string out;

  // Appends without escaping, so it is only fit for JSON syntax and plain names.
  Json& raw(std::string_view s) {
    out += s;
    return *this;
  }
  // A comma is due unless the object or array has just been opened. The text then ends in a colon,
  // and the value must follow directly, without sep.
  Json& key(std::string_view k) {
    if (!out.empty() && out.back() != '{' && out.back() != '[') out += ',';
    out += '"';
    out += k;
    out += "\":";
    return *this;
  }
  // The comma rule of key for array elements: call it before each element, the first included.
  Json& sep() {
    if (!out.empty() && out.back() != '{' && out.back() != '[') out += ',';
    return *this;
  }
  Json& u64(uint64_t v) {
    out += std::to_string(v);
    return *this;
  }
  // 1.0 becomes "3f800000" and -0.0 becomes "80000000". Eight digits, two quotes and the closing
  // zero take 11 of the 16 bytes.
  Json& f32(float v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\"%08x\"", std::bit_cast<uint32_t>(v));
    out += buf;
    return *this;
  }
  // Two digits a byte, high half first: 0x2f gives 2f. Null data gives an empty string whatever n
  // says.
  Json& hexBytes(const uint8_t* data, uint64_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += '"';
    for (uint64_t i = 0; data != nullptr && i < n; ++i) {
      out += kDigits[data[i] >> 4];
      out += kDigits[data[i] & 15];
    }
    out += '"';
    return *this;
  }
  // {1, 0} comes out as ["3f800000","00000000"].
  Json& floats(std::initializer_list<float> vs) {
    out += '[';
    for (const float v : vs) sep().f32(v);
    out += ']';
    return *this;
  }
  Json& rect(const Rect& r) { return floats({r.x, r.y, r.width, r.height}); }
  // Corners go clockwise from the top left, and a reader has only this order to tell them apart.
  Json& radii(const CornerRadii& r) { return floats({r.topLeft, r.topRight, r.bottomRight, r.bottomLeft}); }
  Json& point(Point p) { return floats({p.x, p.y}); }
  Json& color(const Color& c) { return floats({c.r, c.g, c.b, c.a}); }
  Json& affine(const Affine& m) { return floats({m.a, m.b, m.c, m.d, m.tx, m.ty}); }
  Json& optionalRect(const OptionalRect& r) { return r.present ? rect(r.rect) : raw("null"); }
  // The kind number comes first and tells a reader which keys follow: color for a solid paint, or
  // start, end and stops for a gradient.
  Json& paint(const Paint& p) {
    raw("{").key("kind").u64(static_cast<uint8_t>(p.kind));
    if (!p.isGradient()) return key("color").color(p.solid).raw("}");
    const LinearGradient& g = p.linearGradient;
    key("start").point(g.start).key("end").point(g.end).key("stops").raw("[");
    // A gradient without a stop array gives an empty list, even if its count is not zero.
    for (uint64_t i = 0; g.stops != nullptr && i < g.stopCount; ++i) {
      const GradientStop& s = g.stops[i];
      // One flat array of five floats per stop: the offset, then the colour.
      sep().floats({s.offset, s.color.r, s.color.g, s.color.b, s.color.a});
    }
    return raw("]}");
  }
  // An element is an array of seven entries, the verb number and then three points. The points are
  // written whatever the verb is, so a reader must use the verb to know which of them matter.
  Json& path(std::span<const PathElement> elements) {
    raw("[");
    for (const PathElement& e : elements) {
      sep().raw("[").u64(static_cast<uint8_t>(e.verb));
      for (const float v : {e.p0.x, e.p0.y, e.p1.x, e.p1.y, e.p2.x, e.p2.y}) sep().f32(v);
      raw("]");
    }
    return raw("]");
  }

  // The payload's fields under the display-list JSON's keys.
  Json& payload(const CanvasCommand& c) {
    raw("{");
    const auto kind = c.kind();
    // A command whose kind cannot be told gets an empty object, the same as the two pop commands,
    // which carry no fields. The kind name beside the payload tells them apart.
    if (!kind) return raw("}");
    switch (*kind) {
      case CanvasCommandKind::push_clip:
        key("id").u64(c.pushClip.objectId).key("rect").rect(c.pushClip.rect).key("radii").radii(c.pushClip.radii);
        break;
      case CanvasCommandKind::push_opacity:
        key("opacity").f32(c.pushOpacity.opacity);
        break;
      case CanvasCommandKind::transform:
        key("matrix").affine(c.transform.matrix);
        break;
      case CanvasCommandKind::pop_clip:
      case CanvasCommandKind::pop_opacity:
        break;
      case CanvasCommandKind::fill_rect:
        key("id").u64(c.fillRect.objectId).key("paint").paint(c.fillRect.paint).key("rect").rect(c.fillRect.rect);
        break;
      case CanvasCommandKind::stroke_rect: {
        const StrokeRect& s = c.strokeRect;
        key("id").u64(s.objectId).key("paint").paint(s.stroke.paint).key("width").f32(s.stroke.width);
        key("rect").rect(s.rect).key("radii").radii(s.radii);
        break;
      }
      case CanvasCommandKind::fill_rounded_rect: {
        const FillRoundedRect& f = c.fillRoundedRect;
        key("id").u64(f.objectId).key("paint").paint(f.paint).key("rect").rect(f.rect).key("radii").radii(f.radii);
        break;
      }
      case CanvasCommandKind::draw_line: {
        const DrawLine& l = c.drawLine;
        key("id").u64(l.objectId).key("paint").paint(l.stroke.paint).key("width").f32(l.stroke.width);
        key("from").point(l.from).key("to").point(l.to);
        break;
      }
      case CanvasCommandKind::fill_path:
        key("id").u64(c.fillPath.objectId).key("path").path(c.fillPath.path()).key("paint").paint(c.fillPath.paint);
        break;
      case CanvasCommandKind::stroke_path: {
        const StrokePath& s = c.strokePath;
        key("id").u64(s.objectId).key("path").path(s.path()).key("paint").paint(s.stroke.paint);
        key("width").f32(s.stroke.width).key("round_cap").raw(s.roundCap ? "true" : "false");
        break;
      }
      case CanvasCommandKind::draw_image: {
        const DrawImage& d = c.drawImage;
        key("id").u64(d.objectId).key("image").u64(d.imageId).key("source").optionalRect(d.source);
        key("dest").rect(d.dest).key("opacity").f32(d.opacity).key("radii").radii(d.radii);
        key("fit").u64(static_cast<uint8_t>(d.fit)).key("sampling").u64(static_cast<uint8_t>(d.sampling));
        break;
      }
      case CanvasCommandKind::draw_text: {
        const DrawText& t = c.drawText;
        key("id").u64(t.objectId).key("font").u64(t.fontId);
        // Hex needs no escaping and keeps bytes that are not valid UTF-8.
        key("text").hexBytes(reinterpret_cast<const uint8_t*>(t.text), t.text == nullptr ? 0 : t.textLen);
        key("size").f32(t.size).key("origin").point(t.origin).key("color").color(t.color);
        key("layout");
        // The key is already written, so both branches must add a value; null marks a text without
        // layout options, as opposed to options that are zero.
        if (t.hasLayout) {
          const TextLayoutOptions& o = t.layout;
          raw("{").key("max_width").f32(o.maxWidth).key("line_height").f32(o.lineHeight);
          key("wrap").u64(static_cast<uint8_t>(o.wrap)).key("align").u64(static_cast<uint8_t>(o.align));
          key("overflow").u64(static_cast<uint8_t>(o.overflow)).raw("}");
        } else {
          raw("null");
        }
        key("glyphs").raw("[");
        for (const PositionedGlyph& g : t.glyphSpan()) {
          sep().raw("{").key("font").u64(g.fontId).key("text_start").u64(g.textStart);
          key("text_len").u64(g.textLen).key("glyph").u64(g.glyphId).key("x").f32(g.x);
          key("baseline").f32(g.baseline).key("advance").f32(g.advance).raw("}");
        }
        raw("]");
        break;
      }
      case CanvasCommandKind::shadow: {
        const Shadow& s = c.shadow;
        key("id").u64(s.objectId).key("rect").rect(s.rect).key("radii").radii(s.radii).key("offset").point(s.offset);
        key("blur").f32(s.blur).key("spread").f32(s.spread).key("color").color(s.color);
        break;
      }
      case CanvasCommandKind::blur:
        key("id").u64(c.blur.objectId).key("rect").rect(c.blur.rect).key("radius").f32(c.blur.radius);
        break;
    }
    return raw("}");
  }
};

// Commands keep the order of the pass. Each one holds the planner's resolved state (opacity, clip,
// transform, bounds) next to the payload of the command itself.
std::string dump(const frame::CanvasRenderPass& pass, std::span<const frame::CanvasImageTableEntry> images) {
  Json j;
  j.raw("{").key("commands").raw("[");
  for (const frame::CanvasRenderCommand& c : pass.commandSpan()) {
    const auto kind = c.command.kind();
    j.sep().raw("{").key("kind").raw("\"").raw(kind ? canvasCommandKindName(*kind) : "?").raw("\"");
    j.key("object_id");
    // A missing id is null here, which keeps it distinct from an id of 0.
    if (c.objectId) {
      j.u64(*c.objectId);
    } else {
      j.raw("null");
    }
    j.key("opacity").f32(c.opacity).key("clip").optionalRect(c.clip).key("transform").affine(c.transform);
    j.key("local").rect(c.localBounds).key("bounds").rect(c.bounds).key("payload").payload(c.command).raw("}");
  }
  j.raw("]").key("images").raw("[");
  for (const frame::CanvasImageTableEntry& e : images) {
    j.sep().raw("{").key("id").u64(e.imageId).key("width").u64(e.width).key("height").u64(e.height);
    j.key("content_fingerprint").u64(e.contentFingerprint).key("pixels").hexBytes(e.pixels, e.pixelLength).raw("}");
  }
  j.raw("]}\n");
  // A member of a local is not moved on return by itself, so without std::move the whole dump
  // would be copied.
  return std::move(j.out);
}

}  // namespace

// The text lines go out before the dump is tried, so a result of 1 means only that the dump file
// failed, with the summary already printed.
int printPlan(const frame::CanvasFrame& planned, std::span<const frame::CanvasImageTableEntry> images,
              std::string_view dumpPath) {
  const frame::CanvasRenderPass pass = planned.pass();
  Line<128> head;
  head.text("frame render=").dec(planned.renderCommands.size()).text(" batches=").dec(planned.batches.size());
  head.text(" layers=").dec(planned.resources.layers.list.size()).text(" full=").dec(planned.fullRepaint ? 1 : 0);
  head.text(" dirty=");
  if (planned.dirtyBounds.present) {
    const Rect& d = planned.dirtyBounds.rect;
    char text[96];
    // %g keeps six significant digits, so 1234.5678 prints as 1234.57. The exact values of the
    // commands' own bounds are in the dump.
    std::snprintf(text, sizeof text, "%g,%g,%g,%g", double(d.x), double(d.y), double(d.width), double(d.height));
    head.text(text);
  } else {
    head.ch('-');
  }
  head.toStdout();
  // The separate rectangles, one line each, beside the single bounds in the head line; a count of
  // 0 prints none.
  for (uint64_t i = 0; i < planned.dirtyRectCount; ++i) {
    const Rect& d = planned.dirtyRects[i];
    char text[112];
    std::snprintf(text, sizeof text, "dirty %g,%g,%g,%g", double(d.x), double(d.y), double(d.width), double(d.height));
    Line<128>().text(text).toStdout();
  }
  const frame::CanvasFrameRecord record = frame::recordOfFrame(planned);
  Line<256> summary;
  char ratio[32];
  // Formatted apart and added as text, in the same six-digit form as the rectangles.
  std::snprintf(ratio, sizeof ratio, "%g", double(record.dirtyRatio));
  summary.text("record risk=").text(frame::canvasFrameRiskName(record.risk)).text(" work=").dec(record.workUnits);
  summary.text(" ratio=").text(ratio).text(" exceeded=");
  // Lists the indices of the exceeded budgets: flags set at 1 and 4 give 1,4, and none gives a
  // dash. The flag any tells whether a comma is due.
  bool any = false;
  for (uint64_t i = 0; i < frame::kFrameBudgetCount; ++i) {
    if (!record.budgetExceeded[i]) continue;
    if (any) summary.ch(',');
    summary.dec(i);
    any = true;
  }
  if (!any) summary.ch('-');
  summary.toStdout();
  for (int k = 0; k < frame::kCanvasResourceKindCount; ++k) {
    // The cast needs the resource kinds to be numbered from 0 without gaps up to the count. A kind
    // with no actions still gets its line, with zeros.
    const auto kind = static_cast<frame::CanvasResourceKind>(k);
    const frame::CanvasCacheActionCounts n = frame::countCacheActions(planned.resources.cache(kind));
    Line<128> line;
    line.text("cache ").text(frame::canvasResourceKindName(kind)).text(" upload=").dec(n.upload);
    line.text(" retain=").dec(n.retain).text(" evict=").dec(n.evict).toStdout();
  }
  const auto rendered = pass.commandSpan();
  for (size_t i = 0; i < rendered.size(); ++i) {
    const frame::CanvasRenderCommand& c = rendered[i];
    const auto kind = c.command.kind();
    Line<128> line;
    line.text("cmd ").dec(i).ch(' ').text(kind ? canvasCommandKindName(*kind) : std::string_view("?"));
    // The id is read from the inner command, whereas the dump's object_id is the optional one of
    // the render command. The fingerprint lets two plans be compared line by line without a dump.
    line.ch(' ').dec(c.command.objectId()).ch(' ').hex16(render_fingerprints::renderCommandFingerprint(c));
    line.toStdout();
  }
  for (const frame::CanvasImageTableEntry& e : images) {
    Line<128> line;
    line.text("image ").dec(e.imageId).ch(' ');
    line.hex16(render_fingerprints::renderImageFingerprintForResource(e.imageId, &e)).toStdout();
  }
  if (dumpPath.empty()) return 0;
  const std::string text = dump(pass, images);
  // fopen needs a string that ends in a zero byte, which a string_view does not promise.
  const std::string path(dumpPath);
  FILE* f = std::fopen(path.c_str(), "wb");
  // A short write counts as a failure, and fwrite is skipped when the file did not open. Mode wb
  // replaces an existing file.
  bool written = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Buffered bytes may reach the disk only on closing, so a full disk can first show up here. The
  // file is closed after a failed write too.
  if (f != nullptr && std::fclose(f) != 0) written = false;
  if (!written) {
    Line<512> line;
    line.text("vorlin-canvas: cannot write ").text(dumpPath).toStderr();
    return 1;
  }
  return 0;
}

}  // namespace vorlin::canvas_plan
