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

Status writeTextLine(const TraceRecord& r, ByteWriter& w) noexcept {
  VORLIN_TRY(w.write(std::string_view("ts=")));
  VORLIN_TRY(w.writeDecimal(r.timestamp));
  VORLIN_TRY(w.write(std::string_view(" level=")));
  VORLIN_TRY(w.write(traceLevelName(r.level)));
  VORLIN_TRY(w.write(std::string_view(" kind=")));
  VORLIN_TRY(w.write(traceKindName(r.kind)));
  VORLIN_TRY(w.write(std::string_view(" name=\"")));
  VORLIN_TRY(w.write(r.name));
  VORLIN_TRY(w.writeByte('"'));
  if (r.message) {
    VORLIN_TRY(w.write(std::string_view(" message=\"")));
    VORLIN_TRY(w.write(*r.message));
    VORLIN_TRY(w.writeByte('"'));
  }
  if (r.span_id) {
    VORLIN_TRY(w.write(std::string_view(" span_id=")));
    VORLIN_TRY(w.writeDecimal(*r.span_id));
  }
  if (r.parent_span_id) {
    VORLIN_TRY(w.write(std::string_view(" parent_span_id=")));
    VORLIN_TRY(w.writeDecimal(*r.parent_span_id));
  }
  if (r.duration_ns) {
    VORLIN_TRY(w.write(std::string_view(" duration_ns=")));
    VORLIN_TRY(w.writeDecimal(*r.duration_ns));
  }
  auto field = [&](const TraceField& f) -> Status {
    VORLIN_TRY(w.writeByte(' '));
    VORLIN_TRY(w.write(f.key));
    VORLIN_TRY(w.writeByte('='));
    return formatFieldValueText(f.value, w);
  };
  if (r.lead) VORLIN_TRY(field(*r.lead));
  for (const TraceField& f : r.fields) VORLIN_TRY(field(f));
  return {};
}

Status writeJsonFull(const TraceRecord& r, ByteWriter& w) noexcept {
  VORLIN_TRY(w.write(std::string_view("{\"timestamp_ns\":")));
  VORLIN_TRY(w.writeDecimal(r.timestamp));
  VORLIN_TRY(w.write(std::string_view(",\"level\":\"")));
  VORLIN_TRY(w.write(traceLevelName(r.level)));
  VORLIN_TRY(w.write(std::string_view("\",\"kind\":\"")));
  VORLIN_TRY(w.write(traceKindName(r.kind)));
  VORLIN_TRY(w.write(std::string_view("\",\"name\":")));
  VORLIN_TRY(writeJsonString(w, r.name));
  if (r.message) {
    VORLIN_TRY(w.write(std::string_view(",\"message\":")));
    VORLIN_TRY(writeJsonString(w, *r.message));
  }
  if (r.span_id) {
    VORLIN_TRY(w.write(std::string_view(",\"span_id\":")));
    VORLIN_TRY(w.writeDecimal(*r.span_id));
  }
  if (r.parent_span_id) {
    VORLIN_TRY(w.write(std::string_view(",\"parent_span_id\":")));
    VORLIN_TRY(w.writeDecimal(*r.parent_span_id));
  }
  if (r.duration_ns) {
    VORLIN_TRY(w.write(std::string_view(",\"duration_ns\":")));
    VORLIN_TRY(w.writeDecimal(*r.duration_ns));
  }
  VORLIN_TRY(w.write(std::string_view(",\"fields\":{")));
  bool first = true;
  auto field = [&](const TraceField& f) -> Status {
    if (!first) VORLIN_TRY(w.writeByte(','));
    first = false;
    VORLIN_TRY(writeJsonString(w, f.key));
    VORLIN_TRY(w.writeByte(':'));
    return formatFieldValueJson(f.value, w);
  };
  if (r.lead) VORLIN_TRY(field(*r.lead));
  for (const TraceField& f : r.fields) VORLIN_TRY(field(f));
  VORLIN_TRY(w.write(std::string_view("}}\n")));
  return {};
}

Status writeJsonShort(const TraceRecord& r, ByteWriter& w) noexcept {
  VORLIN_TRY(w.write(std::string_view("{\"timestamp_ns\":")));
  VORLIN_TRY(w.writeDecimal(r.timestamp));
  VORLIN_TRY(w.write(std::string_view(",\"level\":\"")));
  VORLIN_TRY(w.write(traceLevelName(r.level)));
  VORLIN_TRY(w.write(std::string_view("\",\"kind\":\"")));
  VORLIN_TRY(w.write(traceKindName(r.kind)));
  VORLIN_TRY(w.write(std::string_view("\",\"name\":")));
  VORLIN_TRY(writeJsonString(w, r.name.substr(0, std::min<size_t>(r.name.size(), 128))));
  VORLIN_TRY(w.write(std::string_view(",\"truncated\":true}\n")));
  return {};
}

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
  if (writeTextLine(r, w)) return w.view();
  if (buf.size() < kCut.size()) return {};
  // Cut at the bound less the marker, or where writing stopped if earlier.
  w.truncate(buf.size() - kCut.size());
  (void)w.write(kCut);
  return w.view();
}

std::string_view formatJsonLine(const TraceRecord& r, std::span<char> buf) noexcept {
  ByteWriter w(buf);
  if (writeJsonFull(r, w)) return w.view();
  w.reset();
  if (writeJsonShort(r, w)) return w.view();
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
