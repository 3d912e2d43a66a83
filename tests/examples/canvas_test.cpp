// vorlin-canvas as a real process: draw_text layout through the program,
// with python3 as an outside reader that checks every printed line against
// the arguments and recomputes the layout key.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "examples/canvas_tool.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"

using vorlin::test::ChildProcess;
using vorlin::test::ToolRun;
using namespace vorlin::test::canvas;

namespace {

// The fields of one printed line.
std::vector<std::string> fields(const std::string& line) {
  // Splits on any whitespace and collapses runs of it, so an index counts words and not columns.
  // An empty line gives an empty vector, on which at() throws.
  std::vector<std::string> f;
  std::istringstream in(line);
  for (std::string w; in >> w;) f.push_back(w);
  return f;
}

// Word numbers as the tests use them: in a "line" row 1 is the start byte, 2 the byte length, 3 x,
// 4 the box top, 5 the width, 6 the height, 7 the baseline, 8 the ellipsis width and 9 the visible
// code points or "-"; in a "bounds" row 1 to 4 are x, y, width and height. A missing word makes
// at() throw and a word such as "-" makes stof throw, which gtest reports as a failure of the
// test. Compare word 9 as text, because it may be "-".
float numberAt(const std::string& line, size_t field) { return std::stof(fields(line).at(field)); }

// Returns an empty string for n of zero or less, so the one-line text of a caller that passes
// count - 1 would get no extra piece.
std::string repeat(std::string_view piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

}  // namespace

// "hello world" at size 10 in word mode at max width 40: "hello" 22.93 wide
// on the first baseline, "world" 26.61 on the next; the space in neither.
TEST(CanvasTool, HelloWorldWrapsIntoTwoLines) {
  const ToolRun r = run({"text", "--size", "10", "--wrap", "word", "--max-width", "40", "hello world"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto lines = linesOf(r.out);
  // Two laid-out lines, then the key, then the bounds. This has to be an ASSERT, since the checks
  // below index the vector directly.
  ASSERT_EQ(lines.size(), 4u) << r.out;
  // The box top is the baseline minus the size (0 - 10) and the height is the default line height,
  // 1.25 × 10 = 12.5.
  EXPECT_EQ(lines[0], "line 0 5 0 -10 22.93 12.5 0 0 -");
  // The start is 6, not 5, because byte 5 is the space at the break. The baseline moves down by
  // one line height to 12.5, which puts the top at 12.5 - 10 = 2.5.
  EXPECT_EQ(lines[1], "line 6 5 0 2.5 26.61 12.5 12.5 0 -");
  EXPECT_EQ(lines[2].substr(0, 4), "key ");
  // The prefix "key " and sixteen digits: a 64-bit key in hex with its leading zeros kept. The
  // value itself is recomputed in the python3 check further down.
  EXPECT_EQ(lines[2].size(), 4u + 16u);
  // The two boxes together span 0 to 26.61 across and -10 to 15 down. The padding adds 1 on the
  // left and 3.5 on the right (26.61 + 4.5 = 31.11), and 0.1 × 10 = 1 to the height, all of it
  // below the text (25 + 1 = 26).
  EXPECT_EQ(lines[3], "bounds -1 -10 31.11 26");

  // The defaults: font 1, size 13, origin 0,0, no layout options.
  const ToolRun d = run({"text", "hello"});
  ASSERT_EQ(d.status, 0) << d.err;
  const auto dl = linesOf(d.out);
  ASSERT_EQ(dl.size(), 3u);
  // Comparing only the first 18 characters pins the range, x and top exactly but leaves the
  // decimals of the estimated width open.
  EXPECT_EQ(dl[0].substr(0, 18), "line 0 5 0 -13 29.") << dl[0];
  // The default line height again, 1.25 × 13.
  EXPECT_FLOAT_EQ(numberAt(dl[0], 6), 16.25f);
  EXPECT_FLOAT_EQ(numberAt(dl[0], 7), 0);
  EXPECT_EQ(fields(dl[0]).at(9), "-");
}

// Ten mono code points at max width 100: 100.1 wide stays whole (within the
// tolerance of 0.125), 100.2 wide is ellided to eight code points and "…".
TEST(CanvasTool, EllipsisAppearsAt100Point2NotAt100Point1) {
  // A mono code point advances 0.6 of the size, so ten of them take 10 × 0.6 × 16.68333 =
  // 100.09998, which is under 100 + 0.125.
  const ToolRun whole = run({"text", "--font", "2", "--size", "16.68333", "--max-width", "100", "abcdefghij"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const auto w = linesOf(whole.out);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_NEAR(numberAt(w[0], 5), 100.1f, 1e-3) << w[0];
  EXPECT_EQ(fields(w[0]).at(9), "-");
  EXPECT_EQ(numberAt(w[0], 8), 0);

  // Only the size differs from the run above: 10 × 0.6 × 16.7 = 100.2, which is past 100.125.
  const ToolRun cut = run({"text", "--font", "2", "--size", "16.7", "--max-width", "100", "abcdefghij"});
  ASSERT_EQ(cut.status, 0) << cut.err;
  const auto c = linesOf(cut.out);
  ASSERT_EQ(c.size(), 3u);
  // The byte length describes the source range that belongs to the line, so cutting the visible
  // text must not shorten it.
  EXPECT_EQ(fields(c[0]).at(2), "10") << "the line keeps all its bytes";
  // Eight is the most that fits: with the ellipsis taking one advance, nine visible code points
  // would again need ten advances, or 100.2.
  EXPECT_EQ(fields(c[0]).at(9), "8");
  // The ellipsis is one mono advance wide, 0.6 × 16.7.
  EXPECT_NEAR(numberAt(c[0], 8), 10.02f, 1e-4);
  // The reported width covers what is shown, eight code points and the ellipsis, so 9 × 10.02 =
  // 90.18 and not the full 100.2.
  EXPECT_NEAR(numberAt(c[0], 5), 9 * 10.02f, 1e-3);

  // Clip never ellides.
  const ToolRun clip =
      run({"text", "--font", "2", "--size", "16.7", "--max-width", "100", "--overflow", "clip", "abcdefghij"});
  EXPECT_EQ(fields(linesOf(clip.out).at(0)).at(9), "-");
}

// Twenty mono code points at size 10 are 120 wide: centred in 200 they move
// by 40, at the end by 80.
TEST(CanvasTool, AlignmentMovesTheLine) {
  // The width is 20 × 0.6 × 10 = 120, which leaves 80 free in the max width of 200; the expected x
  // values are none, half and all of that.
  const std::string text = repeat("m", 20);
  struct Case {
    const char* align;
    float x;
  };
  for (const Case c : {Case{"start", 0}, Case{"center", 40}, Case{"end", 80}}) {
    const ToolRun r = run({"text", "--font", "2", "--size", "10", "--max-width", "200", "--align", c.align, text});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto l = linesOf(r.out);
    // With no --origin the x of the line is the alignment shift alone.
    EXPECT_FLOAT_EQ(numberAt(l.at(0), 3), c.x) << c.align;
    // The width must stay the same for each alignment: the box moves and does not stretch to the
    // max width.
    EXPECT_FLOAT_EQ(numberAt(l.at(0), 5), 120) << c.align;
  }
  const ToolRun shifted =
      run({"text", "--font", "2", "--size", "10", "--origin", "5,-7", "--max-width", "200", "--align", "center", text});
  // The origin is added to the alignment shift: 5 + 80 / 2 = 45. Its y becomes the first baseline
  // unchanged, as the next check shows.
  EXPECT_FLOAT_EQ(numberAt(linesOf(shifted.out).at(0), 3), 45);
  EXPECT_FLOAT_EQ(numberAt(linesOf(shifted.out).at(0), 7), -7);
}

// The bounds come from the laid-out lines up to 64 of them; with 65 the
// plan fails and the bounds fall back to one measured line.
TEST(CanvasTool, SixtyFiveLinesTakeTheBoundsFallback) {
  // The two counts sit on either side of the limit, so a limit moved by one in either direction
  // fails one of them.
  for (const int count : {64, 65}) {
    // Joining with count - 1 line feeds gives exactly count lines, with no empty line at the end.
    const std::string text = "x" + repeat("\nx", count - 1);
    const ToolRun r = run({"text", "--line-height", "20", text});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto l = linesOf(r.out);
    // Every line is still printed when there are 65; the limit changes only the bounds. The 2
    // stands for the key and bounds rows.
    ASSERT_EQ(l.size(), static_cast<size_t>(count) + 2);
    // The first baseline is 0, so the last of 64 lines lies at 63 × 20 = 1260 and the last of 65
    // at 1280.
    EXPECT_FLOAT_EQ(numberAt(l[static_cast<size_t>(count) - 1], 7), 20.0f * static_cast<float>(count - 1));
    const std::string& bounds = l.back();
    // The padding adds 0.1 × 13 to the height.
    if (count == 64) {
      // All 64 boxes of height 20 count here: 1280 + 1.3 = 1281.3.
      EXPECT_NEAR(numberAt(bounds, 4), 64 * 20 + 1.3f, 1e-3) << bounds;
    } else {
      // The fallback height is one default line, 16.25 + 1.3 = 17.55. It ignores the --line-height
      // of 20, which is what tells this path from the other.
      EXPECT_NEAR(numberAt(bounds, 4), 1.25f * 13 + 1.3f, 1e-3) << bounds;
    }
  }
}

// Each refused command must exit with 2, print nothing on standard output and put the usage on
// standard error, so that a caller reading the output cannot take a half-finished layout for a
// result.
TEST(CanvasTool, BadArgumentsExitTwoWithTheUsage) {
  // Grouped by what is wrong: a missing or unknown subcommand, no text or two texts, a flag with
  // no value after it, numbers that parse only in part or not at all ("1.5e", "1x", "1..5", ""),
  // origins without exactly two parts, words outside a flag's set, an unknown flag, and an empty
  // value in the "=" form.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"draw", "a"},
      {"text"},
      {"text", "a", "b"},
      {"text", "--size"},
      {"text", "a", "--wrap"},
      {"text", "--size", "x1", "a"},
      {"text", "--size", "1.5e", "a"},
      {"text", "--size", "", "a"},
      {"text", "--font", "-1", "a"},
      {"text", "--font", "1x", "a"},
      {"text", "--origin", "1", "a"},
      {"text", "--origin", "1,2,3", "a"},
      {"text", "--max-width", "wide", "a"},
      {"text", "--line-height", "1..5", "a"},
      {"text", "--wrap", "words", "a"},
      {"text", "--align", "middle", "a"},
      {"text", "--overflow", "fade", "a"},
      {"text", "--measurer", "gpu", "a"},
      {"text", "--platform", "mac", "a"},
      {"text", "--colour", "red", "a"},
      {"text", "--size=", "a"},
  };
  // One batch process serves the whole table, and results are matched to commands by position, so
  // the answers must come back in the order of the cases.
  const std::vector<ToolRun> runs = runBatch(cases);
  for (size_t i = 0; i < runs.size(); ++i) {
    const auto& args = cases[i];
    std::string shown;
    // The brackets keep empty arguments visible in a failure message: the case with an empty size
    // shows as [text][--size][][a].
    for (const auto& a : args) shown += "[" + a + "]";
    const ToolRun& r = runs[i];
    // EXPECT and not ASSERT, so one wrongly accepted command does not hide the results of those
    // after it.
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_NE(r.err.find("usage: vorlin-canvas text"), std::string::npos) << shown << ": " << r.err;
  }
  // After "--" a text may look like a flag; "--flag=value" works too.
  const ToolRun dashed = run({"text", "--size=10", "--", "--size"});
  ASSERT_EQ(dashed.status, 0) << dashed.err;
  // The laid-out text is the string "--size" itself, six bytes long. Had it been read as a flag,
  // the run would have lacked both a value and a text.
  EXPECT_EQ(fields(linesOf(dashed.out).at(0)).at(2), "6");
}

// --help prints the usage on standard output, one line per subcommand.
TEST(CanvasTool, HelpNamesEverySubcommand) {
  const ToolRun r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  // Usage that was asked for goes to standard output with status 0, whereas the same usage after a
  // bad argument goes to standard error with status 2.
  EXPECT_EQ(r.err, "");
  // The loop variable is a std::string although the list holds literals, because the concatenation
  // below needs one. A new subcommand has to be added here by hand to be covered.
  for (const std::string command : {"text", "layout", "paint", "diff", "semantics", "hit", "render", "draw", "geometry",
                                    "dirty", "select", "edit", "scroll", "view", "present"}) {
    // The trailing space makes the name match as a whole word, so a longer name that merely starts
    // the same way does not count.
    EXPECT_NE(r.out.find("vorlin-canvas " + command + " "), std::string::npos) << command << "\n" << r.out;
  }
}

// The platform's text services measure alike on the headless platform and
// on the stand-in host, and differently from the estimates where the face
// has no glyph (the estimate of U+4E00 is one em, the host's the missing
// glyph's advance). The line boxes take the command's own measurer, so the
// command carries layout options here (--wrap none).
TEST(CanvasTool, PlatformMeasurerIsTheSameOnBothPlatforms) {
  // The sets mix wrapping, alignment and overflow modes with several fonts, a tab, a CRLF break,
  // accented letters, an arrow, U+4E00 and a box-drawing character, so that the two platforms are
  // compared on more than plain ASCII. The text is the last element of each set, which the failure
  // message relies on.
  const std::vector<std::vector<std::string>> cases = {
      {"--size", "10", "--wrap", "word", "--max-width", "40", "hello world"},
      {"--size", "17", "--max-width", "90", "The quick brown fox jumps over the lazy dog"},
      {"--font", "2", "--wrap", "character", "--max-width", "50", "--align", "end", "mono\ttext\r\nsecond line"},
      {"--font", "4", "--size", "12.5", "--max-width", "60", "--overflow", "clip",
       "h\xC3\xA9llo \xE2\x86\x92 w\xC3\xB6rld"},
      {"--font", "70", "--wrap", "word", "--max-width", "30", "--line-height", "18",
       "\xE4\xB8\x80\xE4\xB8\x80 \xE2\x94\x80"},
      {"--origin", "3.5,40", "plain"},
  };
  for (const auto& args : cases) {
    // The two argument lists differ only in the --platform value, so any difference in the output
    // comes from the platform.
    std::vector<std::string> headless{"text", "--measurer", "platform", "--platform", "headless"};
    std::vector<std::string> host{"text", "--measurer", "platform", "--platform", "host"};
    headless.insert(headless.end(), args.begin(), args.end());
    host.insert(host.end(), args.begin(), args.end());
    const ToolRun a = run(headless);
    const ToolRun b = run(host);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    // The whole output is compared as text, so the lines, the key and the bounds must all agree to
    // the last printed digit.
    EXPECT_EQ(a.out, b.out) << args.back();
    EXPECT_EQ(b.err, "");
  }
  // No --measurer is given here, so the width is the estimate: one em, which is 10 at size 10. The
  // second run differs only in its measurer.
  const ToolRun estimated = run({"text", "--size", "10", "--wrap", "none", "\xE4\xB8\x80"});
  const ToolRun measured = run({"text", "--size", "10", "--wrap", "none", "--measurer", "platform", "\xE4\xB8\x80"});
  EXPECT_FLOAT_EQ(numberAt(linesOf(estimated.out).at(0), 5), 10);
  EXPECT_NE(numberAt(linesOf(measured.out).at(0), 5), 10);
}

// python3 reads the program's output for many texts and options and checks
// every line against the arguments: ranges inside the text, in order, with
// only line feeds, spaces and tabs between them; baselines and boxes; an
// ellipsis only where the options allow one and only on a line that was too
// wide; wrapped lines within the max width; alignment; the bounds; and the
// layout key recomputed from its two FNV-1a stages.
TEST(CanvasTool, EveryLineIsConsistentForAnOutsideReader) {
  static const char* kScript = R"PY(
import math, struct, subprocess, sys

prog = sys.argv[1]

def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]

def bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]

def fnv(data, h):
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h

def u64(v):
    return struct.pack('<Q', v)

WRAP = {'none': 0, 'word': 1, 'character': 2}
ALIGN = {'start': 0, 'center': 1, 'end': 2}
texts = [
    'hello world',
    'The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs.',
    'a\r\nb\n\nlast line  ',
    '  leading and   inner   spaces\tand\ttabs ',
    'h\u00e9llo w\u00f6rld \u2192 \u4e00\u4e8c\u4e09 \U0001F600 end',
    'supercalifragilisticexpialidocious',
    '',
]
option_sets = [
    [],
    ['--max-width', '60', '--wrap', 'word'],
    ['--max-width', '45.5', '--wrap', 'character', '--align', 'center'],
    ['--max-width', '80', '--align', 'end'],
    ['--max-width', '80', '--overflow', 'clip', '--align', 'center'],
    ['--max-width', '3'],
    ['--max-width', '120', '--wrap', 'word', '--line-height', '21', '--align', 'end', '--origin', '7,30'],
    ['--size', '9', '--font', '2', '--max-width', '50', '--wrap', 'word', '--overflow', 'clip'],
    ['--size', '20', '--font', '4', '--max-width', '150'],
    ['--line-height', '-3', '--wrap', 'word'],
    ['--max-width', 'nan', '--wrap', 'word', '--align', 'center'],
]
failures = []
runs = 0
batch = CanvasBatch(prog)
for text in texts:
    for opts in option_sets:
        for measurer in ('none', 'platform'):
            args = ['text'] + opts + ['--measurer', measurer, '--', text]
            p = batch.run(args)
            runs += 1
            where = repr(args)
            if p.returncode != 0:
                failures.append(where + ': exit %d %r' % (p.returncode, p.stderr))
                continue
            o = dict(font=1, size=13.0, ox=0.0, oy=0.0, maxw=0.0, lh=0.0, wrap='none', align='start',
                     overflow='ellipsis')
            has_layout = False
            i = 0
            while i < len(opts):
                k, v = opts[i], opts[i + 1]
                i += 2
                if k == '--font': o['font'] = int(v)
                elif k == '--size': o['size'] = f32(float(v))
                elif k == '--origin':
                    x, y = v.split(',')
                    o['ox'], o['oy'] = f32(float(x)), f32(float(y))
                else:
                    has_layout = True
                    if k == '--max-width': o['maxw'] = f32(float(v))
                    elif k == '--line-height': o['lh'] = f32(float(v))
                    elif k == '--wrap': o['wrap'] = v
                    elif k == '--align': o['align'] = v
                    elif k == '--overflow': o['overflow'] = v
            data = text.encode('utf-8')
            size = o['size']
            maxw = o['maxw'] if (o['maxw'] == o['maxw'] and o['maxw'] > 0) else 0.0
            lh = o['lh'] if o['lh'] > 0 else f32(1.25 * size)
            wraps = o['wrap'] != 'none' and maxw > 0 and math.isfinite(maxw)
            ellipsis_allowed = o['wrap'] == 'none' and o['overflow'] == 'ellipsis' and maxw > 0
            out = p.stdout.decode().splitlines()
            lines = [l.split() for l in out if l.startswith('line ')]
            key = [l for l in out if l.startswith('key ')]
            bounds = [l for l in out if l.startswith('bounds')]
            if len(key) != 1 or len(bounds) != 1 or len(lines) + 2 != len(out) or not lines:
                failures.append(where + ': malformed output %r' % out)
                continue
            prev_end = 0
            for n, l in enumerate(lines):
                start, length = int(l[1]), int(l[2])
                x, y, w, h, base, ell = (float(v) for v in l[3:9])
                vis = l[9]
                end = start + length
                tag = '%s line %d %r' % (where, n, l)
                if start < prev_end or end > len(data):
                    failures.append(tag + ': range outside the text or out of order')
                gap = data[prev_end:start]
                if n > 0 and (any(c not in b' \t\n' for c in gap) or gap.count(b'\n') > 1):
                    failures.append(tag + ': bytes between lines %r' % gap)
                if b'\n' in data[start:end]:
                    failures.append(tag + ': a line feed inside the line')
                prev_end = end
                if abs(base - f32(o['oy'] + n * lh)) > 1e-3 * max(1.0, abs(base)):
                    failures.append(tag + ': baseline')
                if abs(y - f32(base - size)) > 1e-3 * max(1.0, abs(y)) or abs(h - lh) > 1e-4:
                    failures.append(tag + ': box top or height')
                if vis == '-':
                    if ell != 0:
                        failures.append(tag + ': ellipsis width without an ellipsis')
                else:
                    if not ellipsis_allowed:
                        failures.append(tag + ': ellipsis where the options allow none')
                    if int(vis) > length:
                        failures.append(tag + ': more visible than there is')
                    if w > maxw + 1e-3:
                        failures.append(tag + ': ellided line still too wide')
                body = data[start:end]
                if wraps and w > maxw + 1e-3 and len(body.decode('utf-8', 'replace')) > 1 and body.strip(b' \t'):
                    failures.append(tag + ': wrapped line wider than the max width')
                slack = maxw - w if math.isfinite(maxw) else 0
                shift = {'start': 0, 'center': slack / 2, 'end': slack}[o['align']] if slack > 0 else 0
                if abs(x - (o['ox'] + shift)) > 1e-3 * max(1.0, abs(x)):
                    failures.append(tag + ': alignment, want x %r' % (o['ox'] + shift))
            if prev_end != len(data) and data[prev_end:].strip(b' \t') != b'':
                failures.append(where + ': text left over after the last line')
            # The layout key: stage 1 over the command, stage 2 over the options.
            s1 = fnv(u64(o['font']) + struct.pack('<fff', size, o['ox'], o['oy']) + data + u64(0),
                     0xf344cfdbba168ac7)
            wrap, align = WRAP[o['wrap']], ALIGN[o['align']]
            clip = b'text_overflow' + u64(1) if o['overflow'] == 'clip' else b''
            def positive(v):
                return bits(v) if v == v and v > 0 else 0
            if has_layout:
                s1 = fnv(b'\x01' + struct.pack('<II', positive(o['maxw']), positive(o['lh'])) + u64(wrap) + u64(align)
                         + clip, s1)
            else:
                s1 = fnv(b'\x00', s1)
            def zeroed(v):
                return 0.0 if (v != v or v < 0) else v
            s2 = fnv(u64(s1) + struct.pack('<ff', zeroed(o['maxw']), zeroed(o['lh'])) + u64(wrap) + u64(align) + clip,
                     0x157cf5681e319699)
            if key[0] != 'key %016x' % s2:
                failures.append(where + ': %s, want key %016x' % (key[0], s2))
            # The bounds hold every line box when they come from the lines;
            # empty boxes (a line that shows nothing) drop out of the union.
            b = bounds[0].split()
            if data == b'':
                if b != ['bounds', '-']:
                    failures.append(where + ': bounds of empty text')
                continue
            bx, by, bw, bh = (float(v) for v in b[1:5])
            if has_layout or b'\n' not in data:
                for l in lines:
                    x, y, w, h = (float(v) for v in l[3:7])
                    if w <= 0 or h <= 0:
                        continue
                    if x < bx - 1e-3 or y < by - 1e-3 or x + w > bx + bw + 1e-3 or y + h > by + bh + 1e-3:
                        failures.append(where + ': line %r outside bounds %r' % (l, b))
batch.close()
for f in failures[:40]:
    print(f)
print('runs', runs, 'failures', len(failures))
sys.exit(1 if failures else 0)
)PY";
  vorlin::test::TempDir dir;
  // The preamble must come first, since the script uses CanvasBatch without importing it. The
  // tool's path arrives as sys.argv[1].
  const auto r = vorlin::test::runPython(dir, pythonCanvasBatch() + kScript, canvasTool());
  // The script exits with 1 on any failure. It prints at most the first 40 of them, but the count
  // in its last row covers them all.
  EXPECT_EQ(r.status, 0) << r.out;
  // 7 texts × 11 option sets × 2 measurers = 154. Naming the number catches a loop that silently
  // covers less, so it must change with the lists: a new text adds 22 runs and a new option set
  // adds 14.
  EXPECT_NE(r.out.find("runs 154 failures 0"), std::string::npos) << r.out;
}

// `batch` runs each line as a process of its own would: the same exit code,
// standard output and standard error, byte for byte, for commands that
// succeed, fail or are refused, and for an unfinished last line; the
// commands that read standard input are refused; the batch process itself
// exits 0 with nothing on its own standard error.
TEST(CanvasTool, BatchAnswersAsSeparateProcessesDo) {
  // The script speaks the batch protocol itself: one command per line with tabs between arguments,
  // answered by a head row with the exit code and two byte counts, then exactly that many bytes of
  // output and of errors. The counts are needed because the output holds line feeds of its own.
  // Ten lines go in: seven cases, the two refused commands, and hit without a final line feed. The
  // first seven answers and the last are compared with separate runs. The batch's picture is
  // renamed before those runs, since they write to the same path and would otherwise replace it.
  static const char* kScript = R"PY(
import os, subprocess, sys

prog, tree = sys.argv[1].split('|')
work = os.path.dirname(os.path.abspath(__file__))
cases = [
    ['paint', tree, '300', '200'],
    ['layout', tree, '300'],
    ['render', '--list', tree, '200', '120', os.path.join(work, 'out.png')],
    ['text', '--max-width', '60', '--wrap', 'word', 'hello batch world'],
    ['paint', os.path.join(work, 'missing.json'), '10', '10'],
    ['nonsense'],
    ['--help'],
]
failures = []
lines = ''.join('\t'.join(c) + '\n' for c in cases) + 'view\t10\t10\nbatch\nhit\t' + tree
b = subprocess.run([prog, 'batch'], input=lines.encode(), capture_output=True)
if b.returncode != 0 or b.stderr:
    failures.append('batch exit %d %r' % (b.returncode, b.stderr))
png = os.path.join(work, 'out.png')
os.rename(png, png + '.batch')
out, answers = b.stdout, []
while out:
    head, _, out = out.partition(b'\n')
    word, code, n_out, n_err = head.split()
    n_out, n_err = int(n_out), int(n_err)
    answers.append((int(code), out[:n_out], out[n_out:n_out + n_err]))
    out = out[n_out + n_err:]
if len(answers) != len(cases) + 3:
    failures.append('%d answers for %d lines' % (len(answers), len(cases) + 3))
for args, got in zip(cases + [['hit', tree]], answers[:len(cases)] + answers[-1:]):
    p = subprocess.run([prog] + args, capture_output=True)
    if (p.returncode, p.stdout, p.stderr) != got:
        failures.append('%r: alone %r, in the batch %r' % (args, (p.returncode, p.stdout[:200], p.stderr[:200]),
                                                            (got[0], got[1][:200], got[2][:200])))
if open(png, 'rb').read() != open(png + '.batch', 'rb').read():
    failures.append('the batch rendered another picture')
for got, name in zip(answers[len(cases):len(cases) + 2], ('view', 'batch')):
    if got[0] != 2 or b'reads standard input' not in got[2]:
        failures.append('%s in a batch: %r' % (name, got))
for f in failures:
    print(f)
print('failures', len(failures))
sys.exit(1 if failures else 0)
)PY";
  vorlin::test::TempDir dir;
  // The two paths travel as one argument that the script splits at "|", so neither may contain
  // that character. No CanvasBatch preamble is added, as the script starts the batch process
  // directly.
  const auto r = vorlin::test::runPython(dir, kScript, canvasTool() + "|" + fixture("content_all.json"));
  EXPECT_EQ(r.status, 0) << r.out;
  // The row is printed last, so finding it also shows that the script ran to its end. A count such
  // as 10 does not match, because its first digit is not 0.
  EXPECT_NE(r.out.find("failures 0"), std::string::npos) << r.out;
}
