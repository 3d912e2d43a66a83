// vorlin-canvas paint, diff, semantics and hit as a real process, on small
// widget trees from the fixtures: the painted commands of a column with a
// background and a translated half-transparent row, the diff of two trees
// that differ by a colour (and by a child, and by structure), the
// accessibility entries of a small form, and press hits on overlapping
// buttons. python3 reads the painted lists and the JSON trees as an outside
// reader. Refusals, failures and bad arguments end with their exit codes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "examples/canvas_tool.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"

using vorlin::test::ToolRun;
using namespace vorlin::test::canvas;

namespace {

// The column (background, radius 6) holds a row at half opacity moved by
// (4, 8), whose background and two children's backgrounds are painted
// inside the opacity and the transform; the child without an id paints
// with object id 0, and the last spacer has nothing to paint.
TEST(CanvasPaint, ColumnWithATranslatedHalfTransparentRow) {
  const ToolRun r = run({"paint", fixture("paint_layers.json"), "240", "120"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> want = {
      "0 fill_rounded_rect 17 0 0 240 120",
      "1 push_opacity 0 -",
      "2 transform 0 -",
      "3 fill_rounded_rect 33 10 10 220 40",
      "4 fill_rounded_rect 49 10 10 30 40",
      "5 fill_rounded_rect 0 40 10 20 40",
      "6 transform 0 -",
      "7 pop_opacity 0 -",
  };
  EXPECT_EQ(linesOf(r.out), want) << r.out;

  // The layout options reach the paint: at backing scale 2 the frames
  // snap to half points.
  const ToolRun scaled = run({"paint", "--scale", "2", fixture("paint_layers.json"), "241.3", "120"});
  ASSERT_EQ(scaled.status, 0) << scaled.err;
  EXPECT_EQ(linesOf(scaled.out).at(0), "0 fill_rounded_rect 17 0 0 241.5 120") << scaled.out;
}

// The interaction flags are taken and reach the render state: hovering,
// pressing and focusing widgets of a tree of plain containers changes
// nothing, and a tree of controls paints the same with the flags pointing
// nowhere.
TEST(CanvasPaint, RenderStateFlags) {
  const std::string layers = fixture("paint_layers.json");
  const ToolRun plain = run({"paint", layers, "240", "120"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const ToolRun flagged =
      run({"paint", "--hover", "2", "--press=3", "--focus", "4", "--focus-visible", layers, "240", "120"});
  ASSERT_EQ(flagged.status, 0) << flagged.err;
  EXPECT_EQ(flagged.out, plain.out);

  const std::string controls = fixture("controls.json");
  const ToolRun base = run({"paint", controls, "600", "400"});
  ASSERT_EQ(base.status, 0) << base.err;
  const ToolRun nowhere = run({"paint", "--hover", "999", "--press", "999", controls, "600", "400"});
  ASSERT_EQ(nowhere.status, 0) << nowhere.err;
  EXPECT_EQ(nowhere.out, base.out);
}

// Every painted fixture read by python3: numbered lines, known kinds, four
// finite numbers or "-" for bounds, clips and opacities balanced, transforms
// in pairs that undo each other, object ids unique among the commands that
// carry one.
TEST(CanvasPaint, PaintedListsAreWellFormedForAnOutsideReader) {
  static const char* kScript = R"PY(
import math, sys

prog, folder = sys.argv[1].split('|')
batch = CanvasBatch(prog)
cases = [('paint_layers.json', '240', '120'), ('controls.json', '600', '400'),
         ('anchored_menu.json', '400', '300'), ('scroll_offset.json', '200', '100'),
         ('diff_before.json', '240', '120'), ('hit_overlap.json', '240', '120'),
         ('semantics_form.json', '240', '200'), ('row_weights.json', '500', '100')]
kinds = {'push_clip', 'pop_clip', 'push_opacity', 'pop_opacity', 'transform', 'fill_rect', 'stroke_rect',
         'fill_rounded_rect', 'draw_line', 'fill_path', 'stroke_path', 'draw_image', 'draw_text', 'shadow', 'blur'}
failures = []
for name, w, h in cases:
    p = batch.run(['paint', folder + '/' + name, w, h], text=True)
    if p.returncode != 0:
        failures.append('%s: exit %d %s' % (name, p.returncode, p.stderr))
        continue
    clips = opacities = transforms = 0
    ids = set()
    for i, line in enumerate(p.stdout.splitlines()):
        # A draw_text line ends in its quoted text, which may hold spaces.
        r = (line.split(' "', 1)[0] if ' draw_text ' in line else line).split()
        if int(r[0]) != i or r[1] not in kinds:
            failures.append('%s: line %r' % (name, line))
            continue
        if r[3:] != ['-'] and (len(r) != 7 or not all(math.isfinite(float(v)) for v in r[3:])):
            failures.append('%s: bounds %r' % (name, line))
        oid = int(r[2])
        if oid != 0:
            if oid in ids:
                failures.append('%s: id %d twice' % (name, oid))
            ids.add(oid)
        clips += {'push_clip': 1, 'pop_clip': -1}.get(r[1], 0)
        opacities += {'push_opacity': 1, 'pop_opacity': -1}.get(r[1], 0)
        transforms += r[1] == 'transform'
        if clips < 0 or opacities < 0:
            failures.append('%s: pop without push at %d' % (name, i))
    if clips or opacities or transforms % 2:
        failures.append('%s: unbalanced %d %d %d' % (name, clips, opacities, transforms))
for f in failures:
    print(f)
batch.close()
print('failures', len(failures))
sys.exit(1 if failures else 0)
)PY";
  expectPythonCheckPasses(kScript);
}

// The two trees differ in one spacer's colour: one changed entry, at the
// same index in both lists, over the spacer's frame. A tree against itself
// gives nothing.
TEST(CanvasDiff, TreesThatDifferByAColour) {
  const ToolRun r = run({"diff", fixture("diff_before.json"), fixture("diff_after.json"), "240", "120"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "changed 65 3 3 48 8 40 30\n");
  const ToolRun same = run({"diff", fixture("diff_before.json"), fixture("diff_before.json"), "240", "120"});
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.out, "");
}

// python3 finds the widgets whose colours differ between the two JSON
// trees and expects exactly their backgrounds (slot 1) among the changed
// entries, each over the frame the layout printed.
TEST(CanvasDiff, ChangedEntriesMatchTheJsonForAnOutsideReader) {
  static const char* kScript = R"PY(
import json, subprocess, sys

prog, folder = sys.argv[1].split('|')
before = json.load(open(folder + '/diff_before.json'))
after = json.load(open(folder + '/diff_after.json'))
def walk(a, b, out):
    if a.get('background') != b.get('background'):
        out.add(a['id'])
    for x, y in zip(a.get('children', []), b.get('children', [])):
        walk(x, y, out)
differ = set()
walk(before, after, differ)
layout = subprocess.run([prog, 'layout', folder + '/diff_before.json', '240', '120'], capture_output=True, text=True)
frames = {int(r[4]): ' '.join(r[5:]) for r in (l.split() for l in layout.stdout.splitlines())}
p = subprocess.run([prog, 'diff', folder + '/diff_before.json', folder + '/diff_after.json', '240', '120'],
                   capture_output=True, text=True)
got = {}
for line in p.stdout.splitlines():
    r = line.split()
    got[int(r[1])] = (r[0], ' '.join(r[4:]))
want = {wid * 16 + 1: ('changed', frames[wid]) for wid in differ}
print('got', got, 'want', want)
sys.exit(0 if p.returncode == 0 and got == want and differ else 1)
)PY";
  vorlin::test::TempDir dir;
  const auto r =
      vorlin::test::runPython(dir, kScript, canvasTool() + "|" + vorlin::test::testDir() + "/fixtures/widgets");
  EXPECT_EQ(r.status, 0) << r.out;
}

// A removed child, an added one, and a structural change (an opacity that
// only one tree has) that collapses the diff into one full entry over both
// lists.
TEST(CanvasDiff, RemovedAddedAndFull) {
  vorlin::test::TempDir dir;
  const std::string two = dir.file("two.json");
  vorlin::test::writeFile(two, R"({"kind": "column", "id": 1, "children": [
      {"kind": "spacer", "id": 2, "frame": [0, 0, 0, 20], "background": [1, 0, 0, 1]},
      {"kind": "spacer", "id": 3, "frame": [0, 0, 0, 30], "background": [0, 1, 0, 1]}]})");
  const std::string one = dir.file("one.json");
  vorlin::test::writeFile(one, R"({"kind": "column", "id": 1, "children": [
      {"kind": "spacer", "id": 2, "frame": [0, 0, 0, 20], "background": [1, 0, 0, 1]}]})");
  const std::string faded = dir.file("faded.json");
  vorlin::test::writeFile(faded, R"({"kind": "column", "id": 1, "children": [
      {"kind": "spacer", "id": 2, "frame": [0, 0, 0, 20], "background": [1, 0, 0, 1], "opacity": 0.5}]})");

  const ToolRun removed = run({"diff", two, one, "100", "60"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out, "removed 49 1 - 0 20 100 30\n");
  const ToolRun added = run({"diff", one, two, "100", "60"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "added 49 - 1 0 20 100 30\n");
  const ToolRun full = run({"diff", one, faded, "100", "60"});
  ASSERT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(full.out, "full - - - 0 0 100 20\n");
}

// The form's entries: the column, its text, the field under its label, the
// checkbox and the button of a row without id (parented to the column),
// and the disabled button; no entry for the separator, the hidden button
// or what it holds. The button's label keeps its line feed and backslash
// escaped.
TEST(CanvasSemantics, FormEntries) {
  const ToolRun r = run({"semantics", fixture("semantics_form.json"), "240", "200"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> want = {
      "1 group - ",      "2 text 1 Sign in", "3 textbox 1 Email", "5 checkbox 1 Remember me", "6 button 1 Go\\nnow\\\\",
      "10 button 1 Off",
  };
  EXPECT_EQ(linesOf(r.out), want) << r.out;

  // Entries below nested described widgets name their parent by its id.
  vorlin::test::TempDir dir;
  const std::string nested = dir.file("nested.json");
  vorlin::test::writeFile(nested, R"({"kind": "card", "id": 1, "children": [
      {"kind": "column", "id": 2, "children": [{"kind": "button", "id": 3, "text": "A"}]},
      {"kind": "text", "id": 4, "text": "B"}]})");
  const ToolRun n = run({"semantics", nested, "200", "100"});
  ASSERT_EQ(n.status, 0) << n.err;
  EXPECT_EQ(linesOf(n.out), (std::vector<std::string>{"1 group - ", "2 group 1 ", "3 button 2 A", "4 text 1 B"}));
}

// Press hits on the overlapping buttons: the later sibling wins where they
// overlap, a larger z-index wins over document order, the left and top
// edges hit and the right and bottom ones miss, and a disabled button in a
// column with an id is not hit (the column cannot be pressed).
TEST(CanvasHit, OverlappingButtons) {
  struct Case {
    const char* x;
    const char* y;
    const char* want;
  };
  const Case cases[] = {
      {"50", "30", "3"},    // both buttons: the later one
      {"20", "15", "2"},    // the first one alone
      {"69.5", "15", "2"},  // just inside its right edge
      {"70", "15", "-"},    // on its right edge
      {"40", "20", "3"},    // on the later one's left and top edges
      {"100", "30", "-"},   // on the later one's right edge
      {"60", "50", "-"},    // on its bottom edge
      {"160", "30", "4"},   // the raised one, though earlier
      {"200", "30", "5"},   // the lowered one where it is alone
      {"30", "75", "-"},    // the disabled button in its column
      {"230", "110", "-"},  // nothing there
      {"-5", "-5", "-"},    // outside the view
  };
  std::vector<std::vector<std::string>> commands;
  for (const Case& c : cases) commands.push_back({"hit", fixture("hit_overlap.json"), "240", "120", c.x, c.y});
  const std::vector<ToolRun> runs = runBatch(commands);
  for (size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    const ToolRun& r = runs[i];
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(c.want) + "\n") << c.x << "," << c.y;
  }
}

// Refused trees exit 2 in every command (for diff either tree); layout,
// paint and diff failures exit 1 naming the error.
TEST(CanvasPaint, RefusalsAndFailures) {
  const std::string good = fixture("paint_layers.json");
  const std::string refused = fixture("refused_unknown_key.json");
  const std::vector<std::vector<std::string>> refusals = {
      {"paint", refused, "100", "100"},         {"diff", refused, good, "100", "100"},
      {"diff", good, refused, "100", "100"},    {"semantics", refused, "100", "100"},
      {"hit", refused, "100", "100", "1", "1"},
  };
  const std::vector<ToolRun> refused_runs = runBatch(refusals);
  for (size_t i = 0; i < refused_runs.size(); ++i) {
    const auto& args = refusals[i];
    const ToolRun& r = refused_runs[i];
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_EQ(r.err.rfind("vorlin-canvas: " + refused + ": unknown key at byte ", 0), 0u) << r.err;
  }

  vorlin::test::TempDir dir;
  const std::string singular = dir.file("singular.json");
  vorlin::test::writeFile(singular, R"({"kind": "column", "id": 1, "children": [
      {"kind": "spacer", "id": 2, "transform": [0, 0, 0, 0, 0, 0]}]})");
  const std::string twins = dir.file("twins.json");
  vorlin::test::writeFile(twins, R"({"kind": "column", "children": [
      {"kind": "spacer", "id": 5, "frame": [0, 0, 0, 10], "background": [1, 0, 0, 1]},
      {"kind": "spacer", "id": 5, "frame": [0, 0, 0, 10], "background": [0, 1, 0, 1]}]})");
  // 1023 spacers, each with a background inside an opacity and a
  // transform: five commands each, more than a list holds.
  std::string crowded = R"({"kind": "column", "children": [)";
  for (int i = 1; i < 1024; ++i) {
    crowded += std::string(i > 1 ? "," : "") + R"({"kind": "spacer", "id": )" + std::to_string(i) +
               R"(, "opacity": 0.5, "transform": [1, 0, 0, 1, 1, 1], "background": [0, 0, 0, 1]})";
  }
  vorlin::test::writeFile(dir.file("crowded.json"), crowded + "]}");
  std::string deep;
  for (int i = 0; i < 32; ++i) deep += R"({"kind": "column", "children": [)";
  deep += R"({"kind": "spacer"})";
  for (int i = 0; i < 32; ++i) deep += "]}";
  vorlin::test::writeFile(dir.file("deep.json"), deep);

  struct Failure {
    std::vector<std::string> args;
    const char* err;
  };
  const Failure failures[] = {
      {{"paint", singular, "100", "100"}, "vorlin-canvas: paint failed: InvalidTransform\n"},
      {{"diff", good, singular, "100", "100"}, "vorlin-canvas: paint failed: InvalidTransform\n"},
      {{"paint", dir.file("crowded.json"), "100", "100"}, "vorlin-canvas: paint failed: DisplayListFull\n"},
      {{"diff", twins, good, "100", "100"}, "vorlin-canvas: diff failed: DuplicateObjectId\n"},
      {{"diff", good, twins, "100", "100"}, "vorlin-canvas: diff failed: DuplicateObjectId\n"},
      {{"paint", dir.file("deep.json"), "100", "100"}, "vorlin-canvas: layout failed: WidgetDepthExceeded\n"},
      {{"semantics", dir.file("deep.json"), "100", "100"}, "vorlin-canvas: layout failed: WidgetDepthExceeded\n"},
      {{"hit", dir.file("deep.json"), "100", "100", "1", "1"}, "vorlin-canvas: layout failed: WidgetDepthExceeded\n"},
  };
  std::vector<std::vector<std::string>> commands;
  for (const Failure& f : failures) commands.push_back(f.args);
  const std::vector<ToolRun> runs = runBatch(commands);
  for (size_t i = 0; i < runs.size(); ++i) {
    const Failure& f = failures[i];
    const ToolRun& r = runs[i];
    EXPECT_EQ(r.status, 1) << f.args[0] << " " << f.args[1];
    EXPECT_EQ(r.out, "") << f.args[0] << " " << f.args[1];
    EXPECT_EQ(r.err, f.err) << f.args[0] << " " << f.args[1];
  }
}

TEST(CanvasPaint, BadArgumentsExitTwoWithTheUsage) {
  const std::string tree = fixture("paint_layers.json");
  const std::vector<std::vector<std::string>> cases = {
      {"paint"},
      {"paint", tree, "100"},
      {"paint", tree, "100", "100", "5"},
      {"paint", "--hover", tree, "100", "100"},
      {"paint", "--hover", "two", tree, "100", "100"},
      {"paint", "--press", "-1", tree, "100", "100"},
      {"paint", "--focus-visible", tree, "100", "100"},
      {"paint", "--focus=", tree, "100", "100"},
      {"paint", "--hovered", "2", tree, "100", "100"},
      {"diff", tree, "100", "100"},
      {"diff", tree, tree, "100"},
      {"diff", "--hover", "2", tree, tree, "100", "100"},
      {"semantics", tree},
      {"semantics", tree, "100", "100", "1"},
      {"semantics", "--focus", "1", tree, "100", "100"},
      {"hit", tree, "100", "100"},
      {"hit", tree, "100", "100", "1"},
      {"hit", tree, "100", "100", "1", "y"},
      {"hit", tree, "100", "100", "1", "1", "1"},
      {"layout", "--focus-visible", tree, "100", "100"},
      {"layout", "--hover", "1", tree, "100", "100"},
  };
  const std::vector<ToolRun> runs = runBatch(cases);
  for (size_t i = 0; i < runs.size(); ++i) {
    const auto& args = cases[i];
    std::string shown;
    for (const auto& a : args) shown += "[" + a + "]";
    const ToolRun& r = runs[i];
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(r.out, "") << shown;
    for (const char* usage : {"vorlin-canvas paint [layout options]", "vorlin-canvas diff [layout options]",
                              "vorlin-canvas semantics [layout options]", "vorlin-canvas hit [layout options]"}) {
      EXPECT_NE(r.err.find(usage), std::string::npos) << shown << ": " << r.err;
    }
  }
  // The layout options and the render flags may come after the operands.
  const ToolRun after = run({"paint", tree, "240", "120", "--density", "compact", "--focus", "2", "--focus-visible"});
  EXPECT_EQ(after.status, 0) << after.err;
  const ToolRun hit = run({"hit", tree, "240", "120", "15", "15", "--tab-style"});
  EXPECT_EQ(hit.status, 0) << hit.err;
  EXPECT_EQ(hit.out, "-\n");
}

}  // namespace
