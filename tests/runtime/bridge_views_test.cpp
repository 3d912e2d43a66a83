// The page bridge's view namespace on the headless platform: each
// command's members read in their order and checked, the registry's
// refusals passed through, the focus moves and the close's answer, and the
// view object, compared byte for byte with a reviewed golden file. Every
// response is read back by python3's json: the envelope's and every view
// object's keys in the writer's order, and the members a row names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/test_support.hpp"
#include "vorlin/runtime/bridge_responses.hpp"
#include "vorlin/runtime/builtin_bridge.hpp"
#include "windows_harness.hpp"

namespace vorlin::test::bridge_views_test {

using namespace vorlin::test::windows_harness;
using E = ErrorName;

// The keys of a view object, in order.
constexpr std::string_view kViewKeysPython = R"(KEYS = '''id label windowId kind parent role accessibilityLabel text
command url x y width height layer visible enabled transparent bridge gpuWidth gpuHeight gpuScale gpuFrame
gpuTimestampNs gpuFrameIntervalNs gpuInputTimestampNs gpuInputLatencyNs gpuInputLatencyBudgetNs
gpuInputLatencyBudgetExceededCount gpuInputLatencyBudgetOk gpuFirstFrameLatencyNs gpuFirstFrameLatencyBudgetNs
gpuFirstFrameLatencyBudgetExceededCount gpuFirstFrameLatencyBudgetOk gpuNonblank gpuSampleColor gpuBackend
gpuPixelFormat gpuPresentMode gpuAlphaMode gpuColorSpace gpuVsync gpuStatus canvasRevision canvasCommandCount
canvasFrameRequiresRender canvasFrameFullRepaint canvasFrameBatchCount canvasFrameEncoderCommandCount
canvasFrameEncoderCacheActionCount canvasFrameEncoderBindPipelineCount canvasFrameEncoderDrawBatchCount
canvasFramePipelineCount canvasFramePipelineUploadCount canvasFramePipelineRetainCount canvasFramePipelineEvictCount
canvasFramePathGeometryCount canvasFramePathGeometryVertexCount canvasFramePathGeometryIndexCount
canvasFramePathGeometryUploadCount canvasFramePathGeometryRetainCount canvasFramePathGeometryEvictCount
canvasFrameImageCount canvasFrameImageUploadCount canvasFrameImageRetainCount canvasFrameImageEvictCount
canvasFrameLayerCount canvasFrameLayerOpacityCount canvasFrameLayerClipCount canvasFrameLayerTransformCount
canvasFrameLayerUploadCount canvasFrameLayerRetainCount canvasFrameLayerEvictCount canvasFrameResourceCount
canvasFrameResourceUploadCount canvasFrameResourceRetainCount canvasFrameResourceEvictCount
canvasFrameVisualEffectCount canvasFrameVisualEffectShadowCount canvasFrameVisualEffectBlurCount
canvasFrameVisualEffectUploadCount canvasFrameVisualEffectRetainCount canvasFrameVisualEffectEvictCount
canvasFrameGlyphAtlasEntryCount canvasFrameGlyphAtlasUploadCount canvasFrameGlyphAtlasRetainCount
canvasFrameGlyphAtlasEvictCount canvasFrameTextLayoutCount canvasFrameTextLayoutLineCount
canvasFrameTextLayoutUploadCount canvasFrameTextLayoutRetainCount canvasFrameTextLayoutEvictCount
canvasFrameGpuPacketCommandCount canvasFrameGpuPacketCacheActionCount canvasFrameGpuPacketCachedResourceCommandCount
canvasFrameGpuPacketUnsupportedCommandCount canvasFrameGpuPacketRepresentable canvasFrameChangeCount
canvasFrameBudgetExceededCount canvasFrameBudgetOk canvasFrameDirtyBounds canvasFrameProfileWorkUnits
canvasFrameProfileRisk canvasFrameProfileSurfaceArea canvasFrameProfileDirtyArea canvasFrameProfileDirtyRatio
widgetRevision widgetNodeCount widgetSemanticsCount cursor focused open'''.split()
)";

// Meant to run after kViewKeysPython, which defines the KEYS it compares with. The file holds
// pairs of blocks, a response and the fields wanted of it; block cuts by byte count before
// decoding, so line feeds in either do no harm. strict runs on every object at any depth and fails
// on a repeated key, which a plain dict would swallow. contains takes objects as subsets but lists
// at their exact length, and compares numbers by value, so 100 and 1e2 agree. An empty want on a
// success checks the keys alone; beside an error it must be empty.
constexpr std::string_view kCheckPython = R"(import json, sys
def strict(pairs):
    keys = [k for k, _ in pairs]
    assert len(set(keys)) == len(keys), keys
    return dict(pairs)
def view(v, text):
    assert list(v) == KEYS, ([k for k in v if k not in KEYS], [k for k in KEYS if k not in v], text[:300])
    d = v['canvasFrameDirtyBounds']
    assert d is None or list(d) == ['x', 'y', 'width', 'height'], text
def contains(got, want, text):
    if isinstance(want, list):
        assert isinstance(got, list) and len(got) == len(want), (got, want, text)
        for g, w in zip(got, want):
            contains(g, w, text)
        return
    for k, w in want.items():
        assert got[k] == w, (k, got[k], w, text)
def block(data, at):
    nl = data.index(b'\n', at)
    n = int(data[at:nl])
    return data[nl + 1:nl + 1 + n].decode('utf-8'), nl + 1 + n
data = open(sys.argv[1], 'rb').read()
at = 0
while at < len(data):
    text, at = block(data, at)
    want, at = block(data, at)
    r = json.loads(text, object_pairs_hook=strict)
    if r['ok']:
        assert list(r) == ['id', 'ok', 'result'], text
        result = r['result']
        for v in result if isinstance(result, list) else [result]:
            view(v, text)
        if want:
            contains(result, json.loads(want), text)
    else:
        assert list(r) == ['id', 'ok', 'error'] and list(r['error']) == ['code', 'message'], text
        assert not want, text
print('ok')
)";

// The envelope's id is "1" because ask sends that id with every request. okOf("[]") gives
// {"id":"1","ok":true,"result":[]}, a full response to compare byte for byte.
std::string okOf(std::string_view result) { return R"({"id":"1","ok":true,"result":)" + std::string(result) + "}"; }

// The error response of a failed operation, as the bridge words it.
std::string errorOf(E error) {
  // Scratch for the writer alone; the text is copied into the returned string before the area
  // goes.
  std::vector<char> area(1024);
  return std::string(runtime::bridge_responses::writeBuiltinError(area, "1", error));
}

// A request and what it must answer: an error, or success with a result
// that holds `fields` (a JSON object, or an array of objects for a list).
struct Row {
  // command and fields are views, so what they point at must outlive the row: string literals in
  // most tests, a vector of strings kept beside the rows in EveryKindByBothSpellings. payload owns
  // its text because some rows put it together from pieces.
  std::string_view command;
  std::string payload;
  // When this is not Success, run compares the whole response with errorOf(error), and fields must
  // stay empty, since the python check refuses wanted fields beside an error.
  E error = E::Success;
  std::string_view fields{};
};

// One application and the answers it gave. ask sends a request and records the response with its
// wanted fields, run does so for a table of rows, and the destructor has python read everything
// recorded. The state carries over from row to row, so a row may depend on the views that earlier
// ones made, changed or closed.
struct Views {
  Headless h;
  // The dispatcher's two areas, 1048576 bytes each: one for the result, one for the whole
  // response. Both are used again by the next request, which works because ask copies the response
  // out first.
  std::vector<char> result = std::vector<char>(1 << 20);
  std::vector<char> response = std::vector<char>(1 << 20);
  std::vector<std::pair<std::string, std::string>> answers;  // response, fields it must hold

  // webLayer decides whether web views can be made. Without it a well-formed webview create
  // answers WebViewLayerNotBuilt, which the create test expects; the list test passes true to get
  // a window with a main web view. The tests then use window 1 without creating it.
  explicit Views(bool webLayer = false) : h({}, webLayer) { h.reserveMain(); }
  // A copy would carry the same answers and run the python check on them again in its own
  // destructor.
  Views(const Views&) = delete;
  Views& operator=(const Views&) = delete;

  // Every answer read back at the end of the test, in one python3 run.
  ~Views() {
    // A test that asked nothing starts no python process.
    if (answers.empty()) return;
    TempDir dir;
    std::string joined;
    for (const auto& [text, fields] : answers) {
      // Two blocks per answer, each a byte count, a line feed and the bytes. Wanted fields of
      // {"kind":"button"} become "17", a line feed and those 17 bytes; a row without fields still
      // writes "0" and a line feed, so the reader's pairs stay in step.
      joined += std::to_string(text.size()) + "\n" + text + std::to_string(fields.size()) + "\n" + fields;
    }
    writeFile(dir.file("answers.bin"), joined);
    // The key list has to come first in the script, as the check reads KEYS. The answers' path
    // arrives as sys.argv[1].
    const CommandResult r =
        runPython(dir, std::string(kViewKeysPython) + std::string(kCheckPython), dir.file("answers.bin"));
    // A failed assert in the script ends python with a nonzero status, and r.out carries its
    // message with the response at fault. The failure still counts for the right test, because
    // Views is a local of the test body and is destroyed before the test ends, also when an ASSERT
    // returns early.
    EXPECT_EQ(r.status, 0) << r.out;
  }

  // caller is the id of the window the request comes from. A windowId in the payload may name that
  // window and no other, or the answer is CrossWindowViewDenied. Error responses are recorded as
  // well, so python checks their envelope too.
  std::string ask(std::string_view command, std::string_view payload, uint64_t caller = 1,
                  std::string_view fields = {}) {
    const bridge::root::BridgeRequest request{"1", command, payload};
    // The string takes its own copy, since the returned text lies in an area that the next request
    // overwrites.
    std::string got(runtime::builtin_bridge::dispatchViewBridgeCommand(*h.rt, request, caller, result, response));
    answers.emplace_back(got, fields);
    return got;
  }

  // Sends the rows in order for one caller. An error is compared in full here and now, while a
  // success is only recognised by its opening; its keys and fields are judged later, in the
  // destructor. A wrong field therefore shows up at the end of the test, not at its row.
  void run(const std::vector<Row>& rows, uint64_t caller = 1) {
    for (const Row& row : rows) {
      const std::string got = ask(row.command, row.payload, caller, row.fields);
      if (row.error != E::Success) {
        EXPECT_EQ(got, errorOf(row.error)) << row.command << " " << row.payload;
      } else {
        // The prefix ends after "ok":true and its comma, so it holds for an object and for a list
        // alike.
        EXPECT_TRUE(got.starts_with(R"({"id":"1","ok":true,)")) << row.command << " " << row.payload << "\n" << got;
      }
    }
  }

  // The labels of the window's list, in order.
  std::vector<std::string> listed(uint64_t window = 1) const {
    // listViews fills the space it is given and returns how many entries it wrote. The vector must
    // therefore start at full size and is cut to that count afterwards; an empty vector would
    // offer no room.
    std::vector<runtime::view::ViewInfo> infos(runtime::view::kMaxViewListEntries);
    infos.resize(window_view_runtime::listViews(*h.rt, window, infos));
    std::vector<std::string> labels;
    for (const auto& i : infos) labels.emplace_back(i.label);
    return labels;
  }
};

constexpr std::string_view kCreate = "vorlin.view.create";
// One byte over the 64 a label may have. Creating with it answers ViewLabelTooLarge, while closing
// by it answers ViewNotFound.
const std::string kLabel65(65, 'x');

// Where two members of a payload are bad, the expected error tells which is read first: a kind of
// "Button" with a windowId of -1 answers for the kind. Changing the reading order changes the
// error a page sees, and such rows fail.
TEST(BridgeViews, CreateReadsItsMembersInOrder) {
  Views v;
  // Refused rows share labels with later ones on purpose. "l" is refused three times for its layer
  // and then created with layer 1e2; had a refusal left a view behind, that create would answer
  // DuplicateViewLabel. "tf1" likewise has to exist before it can serve as a parent and as a
  // duplicate.
  v.run({
      {kCreate, R"({"label":"a","kind":"TextField"})", E::UnsupportedViewKind},
      {kCreate, R"({"label":"tf1","kind":"text_field"})", E::Success,
       R"({"label":"tf1","windowId":1,"kind":"text_field","parent":null,"role":"","url":"","x":0,"y":0,"width":0,
           "height":0,"layer":0,"visible":true,"enabled":true,"transparent":false,"bridge":false,"focused":false,
           "open":true,"gpuBackend":"none","gpuVsync":false})"},
      {kCreate, R"({"label":"tf2","kind":"textField"})", E::Success, R"({"kind":"text_field"})"},
      {kCreate, R"({"kind":"button"})", E::InvalidViewOptions},
      {kCreate, R"({"label":7,"kind":"button"})", E::InvalidViewOptions},
      {kCreate, R"({"label":"b"})", E::InvalidViewOptions},
      {kCreate, R"({"label":"","kind":"button"})", E::InvalidViewOptions},
      {kCreate, R"({"label":"b","kind":""})", E::UnsupportedViewKind},
      // A string "true" is no boolean: the default stands.
      {kCreate, R"({"label":"v","kind":"button","visible":"true","enabled":"false"})", E::Success,
       R"({"visible":true,"enabled":true})"},
      {kCreate, R"({"label":"h","kind":"button","visible":false,"enabled":false,"transparent":true,"bridge":true})",
       E::Success, R"({"visible":false,"enabled":false,"transparent":true,"bridge":true})"},
      // The window only as the caller's, and the kind checked before it.
      {kCreate, R"({"label":"w","kind":"button","windowId":1.0})", E::InvalidViewWindowId},
      {kCreate, R"({"label":"w","kind":"button","windowId":"1"})", E::InvalidViewWindowId},
      {kCreate, R"({"label":"w","kind":"button","windowId":-1})", E::InvalidViewWindowId},
      {kCreate, R"({"label":"w","kind":"Button","windowId":-1})", E::UnsupportedViewKind},
      {kCreate, R"({"label":"w","kind":"button","windowId":2})", E::CrossWindowViewDenied},
      {kCreate, R"({"label":"w","kind":"button","windowId":1})", E::Success, R"({"windowId":1})"},
      // Layers: whole numbers of the i32 range in any JSON number form.
      {kCreate, R"({"label":"l","kind":"button","layer":2.5})", E::InvalidViewOptions},
      {kCreate, R"({"label":"l","kind":"button","layer":2147483648})", E::InvalidViewOptions},
      {kCreate, R"({"label":"l","kind":"button","layer":"1"})", E::InvalidViewOptions},
      {kCreate, R"({"label":"l","kind":"button","layer":1e2})", E::Success, R"({"layer":100})"},
      {kCreate, R"({"label":"l2","kind":"button","layer":-2147483648})", E::Success, R"({"layer":-2147483648})"},
      // Frames: plain numbers only, none below zero.
      {kCreate, R"({"label":"f","kind":"button","frame":{"width":1e3,"height":10}})", E::InvalidViewOptions},
      {kCreate, R"({"label":"f","kind":"button","frame":{"x":-1,"width":5,"height":5}})", E::InvalidViewOptions},
      {kCreate, R"({"label":"f","kind":"button","frame":{"x":1,"width":"5","height":5}})", E::InvalidViewOptions},
      {kCreate, R"({"label":"f","kind":"button","frame":{"width":5}})", E::InvalidViewOptions},
      {kCreate, R"({"label":"f","kind":"button","frame":null})", E::InvalidViewOptions},
      {kCreate, R"({"label":"f","kind":"button","frame":{"x":"a","y":2.25,"width":5,"height":5.5}})", E::Success,
       R"({"x":0,"y":2.25,"width":5,"height":5.5})"},
      // A web view needs a frame before the registry is asked, which then
      // answers for the web layer this application lacks.
      {kCreate, R"({"label":"web","kind":"webview","url":"https://x.test/"})", E::InvalidViewOptions},
      {kCreate, R"({"label":"web","kind":"webview","frame":{"width":5,"height":5}})", E::WebViewLayerNotBuilt},
      // Texts, escapes decoded, accessibility_label read when
      // accessibilityLabel is no string.
      {kCreate,
       R"({"label":"t","kind":"label","role":"heading","accessibilityLabel":7,"accessibility_label":"Title \"x\"",)"
       R"("text":"a\nb\u0009c","command":"app.open","parent":"tf1"})",
       E::Success,
       R"({"role":"heading","accessibilityLabel":"Title \"x\"","text":"a\nb\tc","command":"app.open","parent":"tf1"})"},
      // The registry's refusals, unchanged.
      {kCreate, R"({"label":"u","kind":"button","url":"https://x.test/"})", E::InvalidViewOptions},
      {kCreate, R"({"label":"c","kind":"button","command":"a/b"})", E::InvalidCommand},
      {kCreate, R"({"label":"p","kind":"button","parent":"nobody"})", E::ViewNotFound},
      {kCreate, R"({"label":"tf1","kind":"button"})", E::DuplicateViewLabel},
      {kCreate, R"({"label":"main","kind":"button"})", E::DuplicateViewLabel},
      {kCreate, R"({"label":")" + kLabel65 + R"(","kind":"button"})", E::ViewLabelTooLarge},
      {kCreate, R"({"label":"r","kind":"button","role":")" + std::string(65, 'r') + "\"}", E::ViewRoleTooLarge},
      // GPU options: names of their tables only; the camelCase member
      // first, the snake_case one when it is no string.
      {kCreate, R"({"label":"g","kind":"gpu_surface","gpuBackend":"vulkan"})", E::UnsupportedViewKind},
      {kCreate, R"({"label":"g","kind":"button","gpuPixelFormat":"BGRA8_UNORM"})", E::UnsupportedViewKind},
      {kCreate, R"({"label":"g","kind":"gpu_surface","gpuVsync":"true","gpu_vsync":false})", E::UnsupportedViewKind},
      {kCreate, R"({"label":"g","kind":"gpu_surface","gpu_color_space":"display_p3"})", E::UnsupportedViewKind},
      {kCreate,
       R"({"label":"g","kind":"gpu_surface","gpuBackend":3,"gpu_backend":"software","gpuAlphaMode":"premultiplied"})",
       E::Success,
       R"({"kind":"gpu_surface","gpuBackend":"software","gpuPixelFormat":"bgra8_unorm","gpuPresentMode":"timer",
           "gpuAlphaMode":"premultiplied","gpuColorSpace":"srgb","gpuVsync":true})"},
      // Other kinds have no surface: the names are checked, not kept.
      {kCreate, R"({"label":"b","kind":"button","gpuColorSpace":"display_p3","gpuBackend":"none","gpu_vsync":false})",
       E::Success, R"({"gpuColorSpace":"none","gpuBackend":"none","gpuVsync":false})"},
  });
  // The 11 labels of the rows that succeeded, in the order of their creation. Labels seen only in
  // refused rows, such as "a", "web" or "u", must be missing.
  EXPECT_EQ(v.listed(), (std::vector<std::string>{"tf1", "tf2", "v", "h", "w", "l", "l2", "f", "t", "g", "b"}));
  // A second count, taken without listViews: a refused create must not leave a view here either.
  EXPECT_EQ(v.h.np->views.size(), 11u);
}

// The table holds 18 kinds in 26 spellings, eight of them camelCase. Both spellings of a kind are
// answered with the snake_case name. webview is not among them, as it cannot be created from a
// label and a kind alone.
TEST(BridgeViews, EveryKindByBothSpellings) {
  Views v;
  // First the spelling sent, then the name the answer must carry.
  const std::pair<std::string_view, std::string_view> names[] = {
      {"toolbar", "toolbar"},
      {"titlebar_accessory", "titlebar_accessory"},
      {"titlebarAccessory", "titlebar_accessory"},
      {"sidebar", "sidebar"},
      {"statusbar", "statusbar"},
      {"split", "split"},
      {"stack", "stack"},
      {"button", "button"},
      {"icon_button", "icon_button"},
      {"iconButton", "icon_button"},
      {"list_item", "list_item"},
      {"listItem", "list_item"},
      {"checkbox", "checkbox"},
      {"toggle", "toggle"},
      {"segmented_control", "segmented_control"},
      {"segmentedControl", "segmented_control"},
      {"text_field", "text_field"},
      {"textField", "text_field"},
      {"search_field", "search_field"},
      {"searchField", "search_field"},
      {"label", "label"},
      {"spacer", "spacer"},
      {"gpu_surface", "gpu_surface"},
      {"gpuSurface", "gpu_surface"},
      {"progress_indicator", "progress_indicator"},
      {"progressIndicator", "progress_indicator"},
  };
  // Row::fields only views these strings, so they are kept here until run is done. The vector is
  // filled completely before any row points into it, because a growing vector may move its strings
  // and leave earlier views dangling.
  std::vector<std::string> fields;
  for (const auto& [name, kind] : names) fields.push_back(R"({"kind":")" + std::string(kind) + "\"}");
  std::vector<Row> rows;
  for (size_t i = 0; i < std::size(names); ++i) {
    // The index makes each label new, as a repeated one would be refused as a duplicate. Index 9
    // sends {"label":"k9","kind":"iconButton"} and wants {"kind":"icon_button"} back.
    rows.push_back({kCreate,
                    R"({"label":"k)" + std::to_string(i) + R"(","kind":")" + std::string(names[i].first) + "\"}",
                    E::Success, fields[i]});
  }
  // Kind names match exactly: a capital, a hyphen for the underscore or a trailing blank is enough
  // to be refused. The rows can share the label "bad" because none of them creates a view.
  for (const std::string_view wrong : {"Toolbar", "gpu-surface", "webView", "progress_indicator "}) {
    rows.push_back({kCreate, R"({"label":"bad","kind":")" + std::string(wrong) + "\"}", E::UnsupportedViewKind});
  }
  v.run(rows);
}

// Four ways to change a view and one to end it, on two views that start with a frame of 10 by 10
// at 0,0. Members a command does not own are ignored, not refused: setFrame leaves layer at 0 and
// visible at true although its payload names both.
TEST(BridgeViews, UpdateSetFrameSetVisibleFocusAndClose) {
  Views v;
  ASSERT_TRUE(v.h.view(1, "a"));
  ASSERT_TRUE(v.h.view(1, "b"));
  v.run({
      // An update with the label alone answers the view as it is.
      {"vorlin.view.update", R"({"label":"a"})", E::Success,
       R"({"label":"a","x":0,"y":0,"width":10,"height":10,"layer":0,"visible":true,"enabled":true,"role":""})"},
      {"vorlin.view.update", R"({})", E::InvalidViewOptions},
      {"vorlin.view.update", R"({"label":"a","windowId":2})", E::CrossWindowViewDenied},
      {"vorlin.view.update", R"({"label":"a","frame":{"width":-3,"height":4}})", E::InvalidViewOptions},
      {"vorlin.view.update", R"({"label":"a","layer":1.5})", E::InvalidViewOptions},
      {"vorlin.view.update", R"({"label":"a","url":"https://x.test/"})", E::InvalidViewOptions},
      {"vorlin.view.update", R"({"label":"a","command":".."})", E::InvalidCommand},
      {"vorlin.view.update", R"({"label":"zz"})", E::ViewNotFound},
      {"vorlin.view.update",
       R"({"label":"a","frame":{"x":1,"width":3,"height":4},"layer":1e1,"visible":false,"enabled":"no","role":"r",)"
       R"("accessibility_label":"acc","text":"t\"q","command":"c.d"})",
       E::Success,
       R"({"x":1,"y":0,"width":3,"height":4,"layer":10,"visible":false,"enabled":true,"role":"r",
           "accessibilityLabel":"acc","text":"t\"q","command":"c.d"})"},
      // setFrame carries the frame alone.
      {"vorlin.view.setFrame", R"({"label":"b"})", E::InvalidViewOptions},
      {"vorlin.view.setFrame", R"({"frame":{"width":1,"height":1}})", E::InvalidViewOptions},
      {"vorlin.view.setFrame", R"({"label":"b","windowId":9,"frame":{"width":1,"height":1}})",
       E::CrossWindowViewDenied},
      {"vorlin.view.setFrame",
       R"({"label":"b","frame":{"x":2,"y":3,"width":30,"height":40},"layer":5,"visible":false})", E::Success,
       R"({"x":2,"y":3,"width":30,"height":40,"layer":0,"visible":true})"},
      // setVisible wants a boolean, before it looks at the window.
      {"vorlin.view.setVisible", R"({"label":"b","visible":"true"})", E::InvalidViewOptions},
      {"vorlin.view.setVisible", R"({"label":"b","windowId":"x"})", E::InvalidViewOptions},
      {"vorlin.view.setVisible", R"({"label":"b","visible":true,"windowId":"x"})", E::InvalidViewWindowId},
      {"vorlin.view.setVisible", R"({"label":"b","visible":false,"enabled":false})", E::Success,
       R"({"visible":false,"enabled":true})"},
      {"vorlin.view.setVisible", R"({"label":"b","visible":true})", E::Success, R"({"visible":true})"},
      // focus answers the focused entry of the list; a window without a
      // main web view lets "main" be focused but lists none.
      {"vorlin.view.focus", R"({})", E::InvalidViewOptions},
      {"vorlin.view.focus", R"({"label":"nobody"})", E::ViewNotFound},
      {"vorlin.view.focus", R"({"label":"b","windowId":1})", E::Success, R"({"label":"b","focused":true})"},
      {"vorlin.view.focus", R"({"label":"main"})", E::ViewNotFound},
      // close answers the view as it was, closed.
      {"vorlin.view.setVisible", R"({"label":"a","visible":true})", E::Success, R"({"visible":true})"},
      {"vorlin.view.focus", R"({"label":"a"})", E::Success, R"({"label":"a","focused":true})"},
      {"vorlin.view.close", R"({})", E::InvalidViewOptions},
      {"vorlin.view.close", R"({"label":"a","windowId":2})", E::CrossWindowViewDenied},
      {"vorlin.view.close", R"({"label":"a"})", E::Success,
       R"({"label":"a","x":1,"width":3,"layer":10,"focused":false,"open":false})"},
      {"vorlin.view.close", R"({"label":"a"})", E::ViewNotFound},
      {"vorlin.view.close", R"({"label":"main"})", E::ViewNotFound},
      // Over 64 bytes: in place it names no view; decoded it does not fit
      // the label's scratch and counts as absent.
      {"vorlin.view.close", R"({"label":")" + kLabel65 + "\"}", E::ViewNotFound},
      {"vorlin.view.close", R"({"label":"\u0078)" + std::string(64, 'x') + "\"}", E::InvalidViewOptions},
      {"vorlin.view.focus", R"({"label":"\u0062"})", E::Success, R"({"label":"b","focused":true})"},
  });
  // "a" is gone and "b" is left; the refused closes and the attempts on "main" changed nothing in
  // the list.
  EXPECT_EQ(v.listed(), std::vector<std::string>{"b"});
  // The platform must have dropped its view of "a" as well, or the two sides would disagree about
  // what is open.
  EXPECT_EQ(v.h.platformViewLabels(), std::vector<std::string>{"b"});
}

// Stands in for the platform's closeView service and refuses whatever view it is asked to close.
Status refuseClose(void*, uint64_t, platform::types::Text) noexcept { return fail(E::AccessDenied); }

TEST(BridgeViews, AFailedCloseAnswersItsErrorAndKeepsTheView) {
  Views v;
  ASSERT_TRUE(v.h.view(1, "a"));
  // Put in after the view is made, so the close alone meets the refusal.
  v.h.services().closeView = &refuseClose;
  v.run({{"vorlin.view.close", R"({"label":"a"})", E::AccessDenied}});
  // A view must not leave the list when the platform did not close it; otherwise the page could no
  // longer reach a view that is still there.
  EXPECT_EQ(v.listed(), std::vector<std::string>{"a"});
  // The record's own flag as well: the answer for a successful close says open is false, and that
  // must not stick after a failure.
  EXPECT_TRUE(v.h.findView(1, "a")->open);
}

// The focusable views are a, b and c. "hidden" and "off" come after them in the list and must be
// stepped over, so the move on from c passes both and lands on a.
TEST(BridgeViews, FocusMovesWrapAroundTheFocusableViews) {
  Views v;
  for (const char* label : {"a", "b", "c"}) ASSERT_TRUE(v.h.view(1, label));
  // With nothing focused yet, focusPrevious starts from the end and gives c. From there focusNext
  // wraps to a, then goes to b, c and a again, and focusPrevious wraps back to c. An empty payload
  // is accepted, and a windowId may be given if it is the caller's.
  v.run({
      {kCreate, R"({"label":"hidden","kind":"button","visible":false})", E::Success},
      {kCreate, R"({"label":"off","kind":"button","enabled":false})", E::Success},
      {"vorlin.view.focusPrevious", "", E::Success, R"({"label":"c","focused":true})"},
      {"vorlin.view.focusNext", "", E::Success, R"({"label":"a","focused":true})"},
      {"vorlin.view.focusNext", R"({"windowId":1})", E::Success, R"({"label":"b","focused":true})"},
      {"vorlin.view.focusNext", "", E::Success, R"({"label":"c","focused":true})"},
      {"vorlin.view.focusNext", "", E::Success, R"({"label":"a","focused":true})"},
      {"vorlin.view.focusPrevious", "", E::Success, R"({"label":"c","focused":true})"},
      {"vorlin.view.focusNext", R"({"windowId":2})", E::CrossWindowViewDenied},
  });
  // Windows whose views cannot take the focus, or that have none.
  ASSERT_TRUE(v.h.create("other", 2));
  ASSERT_TRUE(v.h.create("empty", 3));
  // Made visible at first; the opening row below hides it, which leaves window 2 with a view but
  // none that can take the focus.
  ASSERT_TRUE(v.h.view(2, "hidden2"));
  // Sent as window 2. The focused view in window 1 must not be found from here.
  v.run({{"vorlin.view.setVisible", R"({"label":"hidden2","visible":false})", E::Success},
         {"vorlin.view.focusNext", "", E::UnsupportedViewFocus},
         {"vorlin.view.focusPrevious", "", E::UnsupportedViewFocus}},
        2);
  // Window 3 has no views at all and gets the same answer as one whose views are all hidden.
  v.run({{"vorlin.view.focusNext", "", E::UnsupportedViewFocus}}, 3);
}

TEST(BridgeViews, ListTheCallersWindow) {
  // The web layer is needed here, since a window with page content gets a main web view.
  Views v(true);
  // Window 1 has no page content, so its list is an empty array and not an entry for "main". The
  // text is compared whole because python has no view to check in it.
  EXPECT_EQ(v.ask("vorlin.view.list", ""), okOf("[]"));
  // No window has the id 9: an unknown caller gets an error, not an empty list.
  EXPECT_EQ(v.ask("vorlin.view.list", "", 9), errorOf(E::WindowNotFound));

  // A window with page content lists its main web view first.
  ASSERT_TRUE(v.h.rt->defaultWindowSource.assign({.text = "<p>app</p>"}));
  // Text and flag are both set before the window is created; the options below carry just a label.
  v.h.rt->hasDefaultWindowSource = true;
  WindowOptions o;
  o.label = "web";
  const auto web = window_storage::createWindowWithSourceMode(*v.h.rt, o, true, WindowSourceMode::required);
  ASSERT_TRUE(web);
  // This is 2, the number the rows below write out as windowId.
  const uint64_t id = web->windowId;
  ASSERT_TRUE(v.h.view(id, "side", ViewKind::sidebar));
  // A view of another window. The python check wants exactly two entries in the list of window 2,
  // so this one would be noticed if it slipped in.
  ASSERT_TRUE(v.h.view(1, "elsewhere"));
  // With a main web view present, "main" behaves differently from the window without one: closing
  // it answers InvalidViewOptions instead of ViewNotFound, and focusing it succeeds because the
  // list now has an entry to answer with.
  v.run({{"vorlin.view.list", "", E::Success,
          R"([{"label":"main","kind":"webview","windowId":2,"parent":null,"visible":true,"enabled":true},
              {"label":"side","kind":"sidebar","windowId":2}])"},
         {"vorlin.view.close", R"({"label":"main"})", E::InvalidViewOptions},
         {"vorlin.view.focus", R"({"label":"main"})", E::Success, R"({"label":"main","focused":true})"}},
        id);

  // A result that does not fit the result area.
  const bridge::root::BridgeRequest request{"1", "vorlin.view.list", ""};
  // Called directly because ask passes both areas in full. The result gets 64 bytes, far too few
  // for two view objects, while the response keeps its whole area, so there is room to write the
  // error. Nothing of the half-written list may appear in it.
  EXPECT_EQ(runtime::builtin_bridge::dispatchViewBridgeCommand(*v.h.rt, request, id,
                                                               std::span<char>(v.result).first(64), v.response),
            R"({"id":"1","ok":false,"error":{"code":"internal_error","message":"Native command failed"}})");

  // The record stays in the windows and only its flag is cleared. A closed window must be answered
  // like one that never existed, even though its id can still be looked up.
  v.h.rt->windows[*window_storage::findWindowIndexById(*v.h.rt, id)].open = false;
  EXPECT_EQ(v.ask("vorlin.view.list", "", id), errorOf(E::WindowNotFound));
}

// The names come near real commands: an empty rest, another case, an extra letter, a trailing
// blank. The payload is not JSON, yet the answer is about the command, so the name has to be
// settled before the payload is read.
TEST(BridgeViews, UnknownCommandsAreRefusedWhateverThePayload) {
  Views v;
  for (const std::string_view command :
       {"vorlin.view.", "vorlin.view.List", "vorlin.view.lists", "vorlin.view.create ", "vorlin.view.focusnext"}) {
    // The text is written out here because its message belongs to the view namespace and errorOf
    // has no ErrorName for it in these tests.
    EXPECT_EQ(v.ask(command, "not json"),
              R"({"id":"1","ok":false,"error":{"code":"unknown_command","message":"Unknown view command"}})")
        << command;
  }
}

// A GPU surface view with every figure of its record set to a value of its
// own, ascending in the object's order where the figure is free, listed
// and compared with the reviewed file (VORLIN_REWRITE_CASES rewrites it).
TEST(BridgeViews, TheObjectOfAGpuSurfaceView) {
  Views v;
  // What a page can set goes through the bridge; the figures it cannot set are written straight
  // into the runtime's record further down.
  v.run({{kCreate,
          R"({"label":"chart","kind":"gpu_surface","parent":"main","role":"Chart","accessibilityLabel":"Sales \"Q1\"",)"
          R"("text":"line 1\nline 2","command":"app.refresh","frame":{"x":1.5,"y":2.25,"width":300,"height":200.5},)"
          R"("layer":-7,"transparent":true,"bridge":true,"gpu_backend":"software",)"
          R"("gpuAlphaMode":"premultiplied"})",
          E::Success},
         {"vorlin.view.focus", R"({"label":"chart"})", E::Success}});
  // The reference is used to the end of the test, so no view may be created or closed from here
  // on.
  runtime::view::RuntimeView& view = v.h.rt->views[*window_view_runtime::findViewIndex(*v.h.rt, 1, "chart")];
  // Counts up before each use, so the first figure is 101. Since no two of these figures are
  // equal, a member written from its neighbour's field shows up in the golden file. Adding a
  // figure in the middle shifts all later ones and with them the golden file.
  uint64_t n = 100;
  // Disabled only now, after the focus command, as disabled views are passed over when the focus
  // moves.
  view.enabled = false;
  // Alpha mode 3 and colour space 3 read as their neighbours below.
  view.gpuSurface.alphaMode = 3;
  view.gpuSurface.colorSpace = 3;
  view.surfaceState = 2;
  // The view's frame times the scale of 2 set below: 300 gives 600 and 200.5 gives 401.
  view.surfaceWidth = 600;
  view.surfaceHeight = 401;
  auto& t = view.timing;
  t.scale = 2;
  // Assigns 101 to 107 in the order listed, which is that of the object's members. Keep the list
  // in that order when adding to it.
  for (uint64_t* f : {&t.frame, &t.timestampNs, &t.frameIntervalNs, &t.inputTimestampNs, &t.inputLatencyNs,
                      &t.inputLatencyBudgetNs, &t.inputLatencyCount}) {
    *f = ++n;
  }
  // The opposite of the first frame's flag below, so that the two budget answers cannot be swapped
  // unnoticed.
  t.inputLatencyBudgetOk = false;
  // Takes 108 to 110.
  for (uint64_t* f : {&t.firstFrameLatencyNs, &t.firstFrameLatencyBudgetNs, &t.firstFrameLatencyCount}) *f = ++n;
  t.firstFrameLatencyBudgetOk = true;
  view.surface.nonblank = true;
  view.surface.sampleColor = 0xFF336699u;
  view.displayList.revision = ++n;
  // Kept so that it can be put back at the end: the 112 written next is a figure for the writer to
  // print, not the number of commands the list holds.
  const uint64_t commandCount = view.displayList.commandCount;
  view.displayList.commandCount = ++n;
  auto& r = view.frameRecord;
  // Starts from defaults, so nothing an earlier frame recorded can reach the golden file.
  r = {};
  r.requiresRender = true;
  r.fullRepaint = false;
  // The 49 counters take 113 to 161, from batchCount to the packet's unsupportedCommandCount.
  for (uint64_t* f : {&r.batchCount,
                      &r.encoderCommandCount,
                      &r.encoderCacheActionCount,
                      &r.encoderBindPipelineCount,
                      &r.encoderDrawBatchCount,
                      &r.pipelineCount,
                      &r.pipelineUploadCount,
                      &r.pipelineRetainCount,
                      &r.pipelineEvictCount,
                      &r.pathGeometryCount,
                      &r.pathGeometryVertexCount,
                      &r.pathGeometryIndexCount,
                      &r.pathGeometryUploadCount,
                      &r.pathGeometryRetainCount,
                      &r.pathGeometryEvictCount,
                      &r.imageCount,
                      &r.imageUploadCount,
                      &r.imageRetainCount,
                      &r.imageEvictCount,
                      &r.layerCount,
                      &r.layerOpacityCount,
                      &r.layerClipCount,
                      &r.layerTransformCount,
                      &r.layerUploadCount,
                      &r.layerRetainCount,
                      &r.layerEvictCount,
                      &r.resourceCount,
                      &r.resourceUploadCount,
                      &r.resourceRetainCount,
                      &r.resourceEvictCount,
                      &r.visualEffectCount,
                      &r.visualEffectShadowCount,
                      &r.visualEffectBlurCount,
                      &r.visualEffectUploadCount,
                      &r.visualEffectRetainCount,
                      &r.visualEffectEvictCount,
                      &r.glyphAtlasEntryCount,
                      &r.glyphAtlasUploadCount,
                      &r.glyphAtlasRetainCount,
                      &r.glyphAtlasEvictCount,
                      &r.textLayoutCount,
                      &r.textLayoutLineCount,
                      &r.textLayoutUploadCount,
                      &r.textLayoutRetainCount,
                      &r.textLayoutEvictCount,
                      &r.gpuPacket.commandCount,
                      &r.gpuPacket.cacheActionCount,
                      &r.gpuPacket.cachedResourceCommandCount,
                      &r.gpuPacket.unsupportedCommandCount}) {
    *f = ++n;
  }
  r.gpuPacketRepresentable = true;
  // This is 162; the work units below take 163 and the widget tree's revision 164.
  r.changeCount = ++n;
  r.budgetExceeded[0] = r.budgetExceeded[5] = true;  // 2 exceeded, so not ok
  r.dirtyBounds = {{4.5f, 5, 60, 70.25f}, true};
  r.workUnits = ++n;
  r.risk = frame::CanvasFrameRisk::moderate;
  // The areas fit the sizes above: 600 by 401 is 240600, the dirty bounds of 60 by 70.25 cover
  // 4215, and 4215 / 240600 is about 0.0175. The writer is handed all three and the test sets them
  // by hand, so they must be changed together.
  r.surfaceArea = 240600;
  r.dirtyArea = 4215;
  r.dirtyRatio = 0.0175f;
  view.widgets.treeRevision = ++n;
  // Node and semantics counts have no field to set here, so real entries are pushed: three of one
  // and two of the other, different so that a mix-up shows.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(view.widgets.layoutNodes.push({}));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(view.widgets.semantics.push({}));
  view.widgets.cursor = 3;

  // Goes through ask, so python also checks this object's keys and their order.
  const std::string listed = v.ask("vorlin.view.list", "");
  // The same view read straight from the runtime, for calling the object writer without the
  // bridge. Nothing changes between the two readings, so both must give the same text.
  std::vector<runtime::view::ViewInfo> infos(runtime::view::kMaxViewListEntries);
  ASSERT_EQ(window_view_runtime::listViews(*v.h.rt, 1, infos), 1u);
  // What stands around the single object in the response. Cutting both off leaves the bare object;
  // the count of 1 asserted above makes sure there is no second one in between.
  const std::string_view head = R"({"id":"1","ok":true,"result":[)", tail = "]}";
  ASSERT_TRUE(listed.starts_with(head) && listed.ends_with(tail)) << listed;
  const std::string object = listed.substr(head.size(), listed.size() - head.size() - tail.size());
  // Close to the writer's end the members fall back to its checked writes:
  // every shorter area fails with a prefix of the object, the exact one
  // holds all of it.
  for (size_t capacity = 0; capacity <= object.size(); ++capacity) {
    // Allocated at exactly the tested size, so that a write past the end leaves the allocation,
    // where a memory checker can see it.
    std::vector<char> area(capacity);
    ByteWriter w(area.data(), area.size());
    const Status written = runtime::bridge_responses::writeViewJsonToWriter(w, infos[0]);
    // Success at a smaller size would mean a cut object reported as whole; failure at the exact
    // size would mean the writer asks for more room than it uses.
    ASSERT_EQ(written.has_value(), capacity == object.size()) << capacity;
    ASSERT_TRUE(object.starts_with(w.view())) << capacity;
  }
  // The real count returns before the fixture is torn down.
  view.displayList.commandCount = commandCount;
  const std::string path = testDir() + "/fixtures/bridge/gpu_surface_view.json";
  // The variable counts as set even when its value is empty. The run then compares the object with
  // what it has just written, so a rewritten file has to be read through by a person before it is
  // kept.
  if (std::getenv("VORLIN_REWRITE_CASES") != nullptr) writeFile(path, object + "\n");
  const std::string golden = readFile(path);
  // The first line feed must also be the last byte. The object brings none of its own, as the one
  // in the view's text is written as an escape. An empty file stops here, before the size minus
  // one below would wrap around.
  ASSERT_TRUE(golden.ends_with("\n") && golden.find('\n') == golden.size() - 1) << "one line and a newline";
  EXPECT_EQ(object, golden.substr(0, golden.size() - 1));
}

}  // namespace vorlin::test::bridge_views_test
