#include "vorlin/root/trace.hpp"

#include <charconv>
#include <cmath>

#include "vorlin/root/json.hpp"
#include "vorlin/root/stderr_lock.hpp"

namespace vorlin {

std::string_view traceLevelName(TraceLevel l) noexcept {
  switch (l) {
    case TraceLevel::trace: return "trace";
    case TraceLevel::debug: return "debug";
    case TraceLevel::info: return "info";
    case TraceLevel::warn: return "warn";
    case TraceLevel::err: return "err";
    case TraceLevel::fatal: return "fatal";
  }
  return "trace";
}

std::string_view traceKindName(TraceKind k) noexcept {
  switch (k) {
    case TraceKind::event: return "event";
    case TraceKind::span_begin: return "span_begin";
    case TraceKind::span_end: return "span_end";
    case TraceKind::counter: return "counter";
    case TraceKind::gauge: return "gauge";
    case TraceKind::frame: return "frame";
  }
  return "event";
}

namespace root {
namespace {

// The shortest digits that read back as the same value, in fixed or
// scientific form, whichever is shorter (fixed alone needs 309 digits for
// 1e308 and 72 characters for 1e-70). Both forms are JSON numbers; the
// longest output ("-2.2250738585072014e-308") is 24 characters.
Status writeFloat(double f, ByteWriter& w) noexcept {
  char buf[32];
  if (!std::isfinite(f)) return w.write(std::string_view("(float)"));
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  if (r.ec != std::errc()) return w.write(std::string_view("(float)"));
  return w.write(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

// The record's fields in their one order, for both line formats: each
// writer's verbs put in the keys, separators and quoting of its format.
template <class Out>
Status recordFields(const TraceRecord& r, Out& out) noexcept {
  VORLIN_TRY(out.timestamp(r.timestamp));
  VORLIN_TRY(out.word("level", traceLevelName(r.level)));
  VORLIN_TRY(out.word("kind", traceKindName(r.kind)));
  VORLIN_TRY(out.text("name", r.name));
  if (r.message) VORLIN_TRY(out.text("message", *r.message));
  if (r.span_id) VORLIN_TRY(out.decimal("span_id", *r.span_id));
  if (r.parent_span_id) VORLIN_TRY(out.decimal("parent_span_id", *r.parent_span_id));
  if (r.duration_ns) VORLIN_TRY(out.decimal("duration_ns", *r.duration_ns));
  VORLIN_TRY(out.beginFields());
  if (r.lead) VORLIN_TRY(out.field(*r.lead));
  for (const TraceField& f : r.fields) VORLIN_TRY(out.field(f));
  return out.end();
}

// `ts=… level=… kind=… name="…"`, then ` key=value` per field; texts are
// written as they are, between quotes.
struct TextLine {
  ByteWriter& w;

  Status timestamp(__int128 ts) noexcept {
    VORLIN_TRY(w.write(std::string_view("ts=")));
    return w.writeDecimal(ts);
  }
  Status key(std::string_view k) noexcept {
    VORLIN_TRY(w.writeByte(' '));
    VORLIN_TRY(w.write(k));
    return w.writeByte('=');
  }
  Status word(std::string_view k, std::string_view v) noexcept {
    VORLIN_TRY(key(k));
    return w.write(v);
  }
  Status text(std::string_view k, std::string_view v) noexcept {
    VORLIN_TRY(key(k));
    VORLIN_TRY(w.writeByte('"'));
    VORLIN_TRY(w.write(v));
    return w.writeByte('"');
  }
  Status decimal(std::string_view k, uint64_t v) noexcept {
    VORLIN_TRY(key(k));
    return w.writeDecimal(v);
  }
  Status beginFields() noexcept { return {}; }
  Status field(const TraceField& f) noexcept {
    VORLIN_TRY(key(f.key));
    return formatFieldValueText(f.value, w);
  }
  Status end() noexcept { return {}; }
};

// One JSON object with its line feed. `brief`, for a record whose whole line
// does not fit: the level, kind and the name's first 128 bytes, then
// "truncated":true in place of the rest.
struct JsonLine {
  ByteWriter& w;
  bool brief = false;
  bool firstField = true;

  Status timestamp(__int128 ts) noexcept {
    VORLIN_TRY(w.write(std::string_view("{\"timestamp_ns\":")));
    return w.writeDecimal(ts);
  }
  Status key(std::string_view k) noexcept {
    VORLIN_TRY(w.write(std::string_view(",\"")));
    VORLIN_TRY(w.write(k));
    return w.write(std::string_view("\":"));
  }
  Status word(std::string_view k, std::string_view v) noexcept {
    VORLIN_TRY(key(k));
    VORLIN_TRY(w.writeByte('"'));
    VORLIN_TRY(w.write(v));
    return w.writeByte('"');
  }
  Status text(std::string_view k, std::string_view v) noexcept {
    if (brief && k != "name") return {};
    VORLIN_TRY(key(k));
    return writeJsonString(w, brief ? v.substr(0, std::min<size_t>(v.size(), 128)) : v);
  }
  Status decimal(std::string_view k, uint64_t v) noexcept {
    if (brief) return {};
    VORLIN_TRY(key(k));
    return w.writeDecimal(v);
  }
  Status beginFields() noexcept {
    if (brief) return {};
    return w.write(std::string_view(",\"fields\":{"));
  }
  Status field(const TraceField& f) noexcept {
    if (brief) return {};
    if (!firstField) VORLIN_TRY(w.writeByte(','));
    firstField = false;
    VORLIN_TRY(writeJsonString(w, f.key));
    VORLIN_TRY(w.writeByte(':'));
    return formatFieldValueJson(f.value, w);
  }
  Status end() noexcept { return w.write(brief ? std::string_view(",\"truncated\":true}\n") : std::string_view("}}\n")); }
};

}  // namespace

Status formatFieldValueText(const TraceValue& v, ByteWriter& w) noexcept {
  switch (v.tag) {
    case TraceValue::Tag::string:
      VORLIN_TRY(w.writeByte('"'));
      VORLIN_TRY(w.write(v.str));
      return w.writeByte('"');
    case TraceValue::Tag::boolean: return w.write(v.b ? std::string_view("true") : std::string_view("false"));
    case TraceValue::Tag::i64: return w.writeDecimal(v.i);
    case TraceValue::Tag::u64: return w.writeDecimal(v.u);
    case TraceValue::Tag::f64: return writeFloat(v.f, w);
  }
  return {};
}

Status formatFieldValueJson(const TraceValue& v, ByteWriter& w) noexcept {
  if (v.tag == TraceValue::Tag::string) return writeJsonString(w, v.str);
  return formatFieldValueText(v, w);
}

std::string_view formatTextBounded(const TraceRecord& r, std::span<char> buf) noexcept {
  static constexpr std::string_view kCut = "...[truncated]";
  ByteWriter w(buf);
  TextLine line{w};
  if (recordFields(r, line)) return w.view();
  if (buf.size() < kCut.size()) return {};
  // Cut at the bound less the marker, or where writing stopped if earlier.
  w.truncate(buf.size() - kCut.size());
  (void)w.write(kCut);
  return w.view();
}

std::string_view formatJsonLine(const TraceRecord& r, std::span<char> buf) noexcept {
  ByteWriter w(buf);
  JsonLine full{w};
  if (recordFields(r, full)) return w.view();
  w.reset();
  JsonLine brief{w, true};
  if (recordFields(r, brief)) return w.view();
  return {};
}

Status StdoutTraceSink::write(void*, const TraceRecord* record) noexcept {
  char buf[kTraceLineBound];
  const std::string_view line = formatTextBounded(*record, buf);
  writeStderrLine(line);
  return {};
}

Status FilteredTraceSink::write(void*, const TraceRecord*) noexcept { return {}; }

}  // namespace root
}  // namespace vorlin
