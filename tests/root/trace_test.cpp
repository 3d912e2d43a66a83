/*
 * Checks how trace records are rendered as text lines and as JSON lines, and that the sink emits
 * the text form. Records are built in place, rendered through two small helpers and compared with
 * exact strings, so order and spelling are fixed here. Text that outgrows kTraceLineBound is cut
 * and marked, while JSON falls back to a shorter record that still parses. JSON and floating-point
 * output is also written to a temporary file and read back by Python, which gives a check
 * independent of the formatter.
 */
#include "vorlin/root/trace.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "support/test_support.hpp"

using namespace vorlin;

namespace {

// The formatter gets a buffer of exactly the bound, and its result is copied into a string before
// the buffer goes away. The text has no line feed at its end.
std::string textLine(const TraceRecord& r, size_t bound = kTraceLineBound) {
  std::vector<char> buf(bound);
  return std::string(root::formatTextBounded(r, buf));
}
// The result keeps its closing line feed, so several results can be joined directly into a file of
// one record per line.
std::string jsonLine(const TraceRecord& r) {
  char buf[kTraceLineBound];
  return std::string(root::formatJsonLine(r, buf));
}

// Loads every line of the file with python3's json module and prints, per
// line, the name, level, kind, whether it was truncated and the fields.
constexpr const char* kJsonCheck = R"(
import json, sys
for line in open(sys.argv[1], 'rb').read().split(b'\n'):
    if not line:
        continue
    o = json.loads(line)
    print(o['name'][:20], o['level'], o['kind'], o.get('truncated', False), json.dumps(o.get('fields', {}), sort_keys=True))
)";

}  // namespace

TEST(TraceText, FieldsInOrderWithoutEscaping) {
  // One field for each value kind. The u value is the largest 64-bit unsigned number, which would
  // print as -1 if it were handled as signed.
  const TraceField fields[] = {{"s", TraceValue::ofString("a \"q\"")}, {"b", TraceValue::ofBool(false)},
                               {"i", TraceValue::ofI64(-5)},          {"u", TraceValue::ofU64(18446744073709551615ull)},
                               {"f", TraceValue::ofF64(0.1)},        {"g", TraceValue::ofF64(1e21)}};
  TraceRecord r;
  r.timestamp = -12;
  r.name = "runtime.init";
  r.message = "say \"hi\"";
  r.fields = fields;
  r.span_id = 1;
  r.duration_ns = 3;
  // The lead field is set apart from the span, yet it is printed after the ids and duration and
  // before the other fields.
  r.lead = TraceField{"lead", TraceValue::ofU64(9)};
  r.level = TraceLevel::warn;
  r.kind = TraceKind::span_end;
  // Quotes inside the message and the string field stay bare. The parent span id was never set and
  // does not appear.
  EXPECT_EQ(textLine(r),
            "ts=-12 level=warn kind=span_end name=\"runtime.init\" message=\"say \"hi\"\" span_id=1 duration_ns=3 "
            "lead=9 s=\"a \"q\"\" b=false i=-5 u=18446744073709551615 f=0.1 g=1e+21");
  // With just a name and one field, the defaults show: timestamp 0, level info, kind event, and no
  // message or span entries.
  TraceRecord nan;
  nan.name = "n";
  const TraceField nf[] = {{"x", TraceValue::ofF64(__builtin_nan(""))}};
  nan.fields = nf;
  EXPECT_EQ(textLine(nan), "ts=0 level=info kind=event name=\"n\" x=(float)");
}

TEST(TraceText, CutLinesEndInTheMarkerAtTheBound) {
  const std::string longName(5000, 'n');
  TraceRecord r;
  r.name = longName;
  const std::string line = textLine(r);
  // The marker counts towards the bound: it takes the place of the last bytes instead of being
  // added after them.
  EXPECT_EQ(line.size(), kTraceLineBound);
  EXPECT_TRUE(line.ends_with("...[truncated]"));
  EXPECT_TRUE(line.starts_with("ts=0 level=info kind=event name=\"nnn"));

  // A line of exactly the bound fits whole; one byte more is cut.
  TraceRecord fit;
  // Both quotes around the empty name are included, so these 34 bytes are all that the line holds
  // besides the name itself.
  const std::string prefix = "ts=0 level=info kind=event name=\"\"";
  std::string name(kTraceLineBound - prefix.size(), 'x');
  fit.name = name;
  EXPECT_EQ(textLine(fit).size(), kTraceLineBound);
  EXPECT_FALSE(textLine(fit).ends_with("...[truncated]"));
  name.push_back('x');
  // The name is assigned again because the record has to pick up the grown string.
  fit.name = name;
  EXPECT_TRUE(textLine(fit).ends_with("...[truncated]"));
}

TEST(TraceJson, LinesAndShortRecordLoadInPython) {
  test::TempDir dir;
  const std::string path = dir.file("lines.jsonl");
  // The length is given by hand: five special bytes, "caf" and the two bytes of the accented
  // letter make 10. The key holds a quote to show that keys are escaped too.
  const TraceField fields[] = {{"k\"ey", TraceValue::ofString(std::string_view("\x01\x7f\t\"\\caf\xc3\xa9", 10))},
                               {"b", TraceValue::ofBool(true)},
                               {"i", TraceValue::ofI64(-7)},
                               {"f", TraceValue::ofF64(2.5)}};
  TraceRecord r;
  r.timestamp = 1700000000123456789;
  r.name = "flow.event";
  r.message = "quote \" and \x01";
  r.fields = fields;
  r.parent_span_id = 4;
  r.lead = TraceField{"lead", TraceValue::ofString("first")};
  const std::string full = jsonLine(r);
  EXPECT_TRUE(full.starts_with(
      "{\"timestamp_ns\":1700000000123456789,\"level\":\"info\",\"kind\":\"event\",\"name\":\"flow.event\","
      "\"message\":"));
  EXPECT_NE(full.find("\"message\":\"quote \\\" and \\u0001\""), std::string::npos);
  // DEL and the UTF-8 bytes go through unchanged, while the control byte, tab, quote and backslash
  // are escaped.
  EXPECT_NE(full.find("\\u0001\x7f\\t\\\"\\\\caf\xc3\xa9"), std::string::npos);
  EXPECT_TRUE(full.ends_with("}}\n"));

  const std::string longName(5000, 'N');
  TraceRecord big;
  big.name = longName;
  big.level = TraceLevel::err;
  const std::string shortRec = jsonLine(big);
  // The short record keeps the timestamp, level, kind and the first 128 bytes of the name, and has
  // neither message nor fields.
  EXPECT_EQ(shortRec, "{\"timestamp_ns\":0,\"level\":\"err\",\"kind\":\"event\",\"name\":\"" + std::string(128, 'N') +
                          "\",\"truncated\":true}\n");

  // A message that only overflows once escaped also takes the short record.
  const std::string controls(1500, '\x02');
  TraceRecord escaped;
  escaped.name = "esc";
  escaped.message = controls;
  const std::string escLine = jsonLine(escaped);
  EXPECT_NE(escLine.find("\"truncated\":true"), std::string::npos);

  test::writeFile(path, full + shortRec + escLine + jsonLine(TraceRecord{.name = "empty"}));
  auto py = test::runPython(dir, kJsonCheck, path);
  ASSERT_EQ(py.status, 0) << py.out;
  EXPECT_EQ(py.out,
            "flow.event info event False {\"b\": true, \"f\": 2.5, \"i\": -7, \"k\\\"ey\": \"\\u0001\\u007f\\t\\\"\\\\caf\\u00e9\", \"lead\": \"first\"}\n"
            "NNNNNNNNNNNNNNNNNNNN err event True {}\n"
            "esc info event True {}\n"
            "empty info event False {}\n");
}

// Reads every "<text value> <JSON line>" pair of the file: the text value
// with float(), the JSON line with json.loads (every number as a double, as
// a reader of a double field takes it), and prints both values' bits.
constexpr const char* kFloatCheck = R"(
import json, struct, sys
for line in open(sys.argv[1], 'rb').read().decode().split('\n'):
    if not line:
        continue
    text, js = line.split(' ', 1)
    o = json.loads(js, parse_int=float)
    bits = lambda v: struct.pack('>d', v).hex()
    print(bits(float(text)), bits(o['fields']['v']))
)";

TEST(TraceFloats, FiniteValuesRoundTripInBothFormats) {
  using L = std::numeric_limits<double>;
  const struct {
    double value;
    std::string text;  // empty: any spelling that reads back
  } rows[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {0.1, "0.1"},
      {123456.789, "123456.789"},
      {1e70, "1e+70"},
      {-1e70, "-1e+70"},
      {1e-70, "1e-70"},
      {-1e-70, "-1e-70"},
      {1e21, "1e+21"},
      {1e22, "1e+22"},
      {L::denorm_min(), "5e-324"},
      {-L::denorm_min(), "-5e-324"},
      {2.2250738585072009e-308, "2.225073858507201e-308"},  // the largest denormal
      {L::min(), "2.2250738585072014e-308"},
      {-L::min(), "-2.2250738585072014e-308"},
      {L::max(), "1.7976931348623157e+308"},
      {L::lowest(), "-1.7976931348623157e+308"},
      {static_cast<double>(std::numeric_limits<float>::max()), ""},
      {static_cast<double>(std::numeric_limits<float>::denorm_min()), ""},
      {static_cast<double>(0.1f), ""},
      {1.0 / 3.0, ""},
  };
  test::TempDir dir;
  std::string lines;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const TraceField fields[] = {{"v", TraceValue::ofF64(row.value)}};
    TraceRecord r;
    r.name = "f";
    r.fields = fields;
    const std::string text = textLine(r);
    const std::string prefix = "ts=0 level=info kind=event name=\"f\" v=";
    ASSERT_TRUE(text.starts_with(prefix)) << text;
    const std::string value = text.substr(prefix.size());
    if (!row.text.empty()) {
      EXPECT_EQ(value, row.text);
    }
    // The longest spelling is that of a negative number with 17 digits, such as
    // -2.2250738585072014e-308, which is 24 characters.
    EXPECT_LE(value.size(), 24u);
    const std::string json = jsonLine(r);
    EXPECT_NE(json.find("\"fields\":{\"v\":" + value + "}}\n"), std::string::npos) << json;
    // The script splits at the first space, and the JSON part already ends the line.
    lines += value + " " + json;
  }
  test::writeFile(dir.file("floats.txt"), lines);
  auto py = test::runPython(dir, kFloatCheck, dir.file("floats.txt"));
  ASSERT_EQ(py.status, 0) << py.out;
  std::string want;
  for (const auto& row : rows) {
    char hex[17];
    // Bits are compared because 0.0 and -0.0 are equal as numbers. Sixteen padded hex digits plus
    // the terminator fill the 17 bytes, and Python packs big-endian to give the same digit order.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(std::bit_cast<uint64_t>(row.value)));
    want += std::string(hex) + " " + hex + "\n";
  }
  EXPECT_EQ(py.out, want);

  // Non-finite values keep their spelling.
  for (const double v : {L::infinity(), -L::infinity(), L::quiet_NaN()}) {
    const TraceField fields[] = {{"v", TraceValue::ofF64(v)}};
    TraceRecord r;
    r.name = "f";
    r.fields = fields;
    EXPECT_EQ(textLine(r), "ts=0 level=info kind=event name=\"f\" v=(float)");
  }
}

TEST(TraceFloats, LinesOfTheLongestValuesKeepTheirBounds) {
  // 200 fields of the longest spelling pass the bound: the text line is cut
  // at it, the JSON line becomes the short record.
  const std::vector<TraceField> fields(200, TraceField{"v", TraceValue::ofF64(-std::numeric_limits<double>::min())});
  TraceRecord r;
  r.name = "wide";
  r.fields = fields;
  const std::string text = textLine(r);
  EXPECT_EQ(text.size(), kTraceLineBound);
  EXPECT_TRUE(text.ends_with("...[truncated]"));
  EXPECT_EQ(jsonLine(r),
            "{\"timestamp_ns\":0,\"level\":\"info\",\"kind\":\"event\",\"name\":\"wide\",\"truncated\":true}\n");
  // 100 fit whole: each " v=" plus 24 characters.
  r.fields = std::span<const TraceField>(fields.data(), 100);
  const std::string fit = textLine(r);
  // The fields take 100 * 27 = 2700 bytes after a 38-byte start, while 200 of them would need
  // 5400.
  EXPECT_EQ(fit.size(), std::string("ts=0 level=info kind=event name=\"wide\"").size() + 100 * 27);
  EXPECT_FALSE(fit.ends_with("...[truncated]"));
}

TEST(TraceSinks, StderrSinkWritesOneTextLine) {
  testing::internal::CaptureStderr();
  root::StdoutTraceSink s;
  TraceRecord r{.name = "hello"};
  EXPECT_TRUE(s.sink().emit(r));
  // The sink writes to standard error and adds the line feed that the text formatter leaves out.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ts=0 level=info kind=event name=\"hello\"\n");
}
