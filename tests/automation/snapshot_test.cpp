// The automation snapshot of a running application, its two texts, and the
// session fingerprint that hashes the accessibility listing. Expected texts
// are written out by hand from the line formats.
#include "vorlin/automation/snapshot.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/runner/runner.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/runtime/session_state.hpp"
#include "vorlin/widget/tokens.hpp"

namespace vorlin::test::snapshot_test {

using namespace vorlin;
using namespace vorlin::test::windows_harness;
using namespace vorlin::automation::snapshot;
using platform::types::PlatformEvent;
using platform::types::PlatformEventKind;
namespace flow = vorlin::runtime::flow;
namespace session_state = vorlin::runtime::session_state;

// ---- Writing helpers

std::string snapshotText(const AutomationSnapshot& s) {
  // The sink gets 1 MiB and no drain, so the whole text has to fit and can be read back from
  // buffered(). A failed write gives a marker string, which makes the comparison in the calling
  // test fail with something readable.
  std::vector<char> buf(1 << 20);
  TextSink sink(buf);
  if (!writeText(s, sink)) return "<write failed>";
  return std::string(sink.buffered());
}

std::string a11yText(const AutomationSnapshot& s) {
  std::vector<char> buf(1 << 20);
  TextSink sink(buf);
  // The listing goes through the same kind of sink as snapshotText, so tests can compare the two
  // texts of one snapshot without caring about buffers.
  if (!writeA11yText(s, sink)) return "<write failed>";
  return std::string(sink.buffered());
}

// A drain that appends to a string, failing once `failAfter` drains happened.
struct Collect {
  std::string text;
  size_t drains = 0;
  // The default is out of reach, so a Collect that is left alone accepts all drains.
  size_t failAfter = SIZE_MAX;
  static Status drain(void* c, std::string_view bytes) noexcept {
    // The sink hands back the context pointer it was built with, which is why drain is static and
    // casts it to its own type. The pointer given to the sink must be a Collect.
    auto* self = static_cast<Collect*>(c);
    // The count is checked before it goes up, so failAfter = 1 lets one drain through and refuses
    // the second. A refused drain adds neither to the text nor to the count, and text holds just
    // the bytes that were accepted.
    if (self->drains >= self->failAfter) return fail(ErrorName::WriteFailed);
    ++self->drains;
    self->text.append(bytes);
    return {};
  }
};

// The listing hashed through a sink of `bufferBytes`.
uint64_t streamedFingerprint(const AutomationSnapshot& s, size_t bufferBytes) {
  // The buffer size decides where the text is cut into pieces for the hash, and the result must
  // not depend on it. The hash is passed twice: to the sink as the drain's context, and to
  // listingFingerprint, which reads the final value from it after flushing the sink.
  std::vector<char> buf(bufferBytes);
  Wyhash hash(0);
  TextSink sink(buf, &hash, &drainIntoWyhash);
  return session_state::listingFingerprint(s, sink, hash);
}

// ---- The dictation app on the headless platform

struct DictationApp {
  std::vector<ShellView> views{consoleCanvas()};
  std::vector<ShellWindow> windows{mainShellWindow()};

  static Status sceneFn(AppScene* out, void* c) noexcept {
    auto* self = static_cast<DictationApp*>(c);
    // The window takes its views from the app each time the scene is asked for, so a change to the
    // views member shows in the next scene.
    self->windows[0].views = self->views;
    *out = {self->windows, {}, std::nullopt};
    return {};
  }
  App binding() {
    App a;
    // The binding keeps a pointer to this object, and sceneFn casts it back. The app must
    // therefore stay alive and in place for as long as the runtime may ask for its scene.
    a.context = this;
    a.name = "wrenly";
    a.scene_fn = &sceneFn;
    return a;
  }
};

struct SnapshotFixture : testing::Test {
  // The fixture owns the headless runtime and the app it runs. SetUp only fills in the options;
  // nothing is started until a test calls start(), which then dispatches app_start with these
  // options in place.
  Headless h{dictationPlatformConfig()};
  DictationApp app;

  void SetUp() override {
    root::RunOptions o;
    o.appId = "wrenly-voice";
    o.displayName = "Wrenly Zudor";
    // This frame is where the 620x520 in the expected texts comes from, both for the window and
    // for the canvas view that fills it.
    o.mainWindowFrame = {0, 0, 620, 520};
    h.rt->options.app = root::describeApp(o);
  }
  void start() {
    // The scene is loaded the way a platform would cause it, by dispatching app_start, which
    // leaves one window and one view in the runtime. The function returns void because the ASSERT
    // macros need that.
    PlatformEvent e;
    e.kind = PlatformEventKind::app_start;
    ASSERT_TRUE(flow::dispatchPlatformEvent(*h.rt, app.binding(), e));
    // The start time is what makes the uptime vary; without one it is 0.
    h.rt->automationStartNs = 0;
  }
  // The texts carry the id of the process that runs the test, so the expected strings are put
  // together at run time instead of being constants.
  std::string pid() const { return std::to_string(::getpid()); }
};

// The gpu_surface fields of a view that never planned or presented a frame,
// for a 620 x 520 surface with metal, bgra8_unorm, timer, opaque, sRGB, vsync.
const std::string kFreshConsoleSurface =
    " gpu_size=620x520 gpu_scale=1 gpu_backend=metal gpu_pixel_format=bgra8_unorm gpu_present_mode=timer"
    " gpu_alpha_mode=opaque gpu_color_space=srgb gpu_vsync=true gpu_status=ready gpu_present_path=none"
    " gpu_frame=0 gpu_timestamp_ns=0 gpu_frame_interval_ns=16666667 gpu_input_timestamp_ns=0"
    " gpu_input_latency_ns=0 gpu_input_latency_budget_ns=16666667 gpu_input_latency_budget_exceeded=0"
    " gpu_input_latency_budget_ok=true gpu_first_frame_latency_ns=0 gpu_first_frame_latency_budget_ns=150000000"
    " gpu_first_frame_latency_budget_exceeded=0 gpu_first_frame_latency_budget_ok=true gpu_nonblank=false"
    " gpu_sample=0x00000000"
    " present_fallback=none present_fallback_needed=0 present_fallback_limit=0 present_fallback_command=\"\""
    " present_fallback_frames=0 present_mode=none present_patch_bytes=0 present_patch_upserts=0"
    " present_patch_evicts=0 present_retained_commands=0"
    " canvas_revision=0 canvas_commands=0 canvas_frame_requires_render=false canvas_frame_full_repaint=false"
    " canvas_frame_batches=0"
    " canvas_frame_encoder_commands=0 canvas_frame_encoder_cache_actions=0 canvas_frame_encoder_pipeline_binds=0"
    " canvas_frame_encoder_draws=0"
    " canvas_frame_pipelines=0 canvas_frame_pipeline_uploads=0 canvas_frame_pipeline_retains=0"
    " canvas_frame_pipeline_evicts=0"
    " canvas_frame_path_geometries=0 canvas_frame_path_vertices=0 canvas_frame_path_indices=0"
    " canvas_frame_path_uploads=0 canvas_frame_path_retains=0 canvas_frame_path_evicts=0"
    " canvas_frame_images=0 canvas_frame_image_uploads=0 canvas_frame_image_retains=0 canvas_frame_image_evicts=0"
    " canvas_frame_layers=0 canvas_frame_opacity_layers=0 canvas_frame_clip_layers=0"
    " canvas_frame_transform_layers=0 canvas_frame_layer_uploads=0 canvas_frame_layer_retains=0"
    " canvas_frame_layer_evicts=0"
    " canvas_frame_resources=0 canvas_frame_uploads=0 canvas_frame_retains=0 canvas_frame_evicts=0"
    " canvas_frame_effects=0 canvas_frame_shadows=0 canvas_frame_blurs=0 canvas_frame_effect_uploads=0"
    " canvas_frame_effect_retains=0 canvas_frame_effect_evicts=0"
    " canvas_frame_glyphs=0 canvas_frame_glyph_uploads=0 canvas_frame_glyph_retains=0 canvas_frame_glyph_evicts=0"
    " canvas_frame_text_layouts=0 canvas_frame_text_lines=0 canvas_frame_text_uploads=0"
    " canvas_frame_text_retains=0 canvas_frame_text_evicts=0"
    " canvas_frame_gpu_packet_commands=0 canvas_frame_gpu_packet_cache_actions=0"
    " canvas_frame_gpu_packet_cached_resources=0 canvas_frame_gpu_packet_unsupported=0"
    " canvas_frame_gpu_packet_representable=false"
    " canvas_frame_changes=0 canvas_frame_budget_exceeded=0 canvas_frame_budget_ok=true"
    " widget_nodes=0/1024 widget_semantics=0/1024 context_menu_items=0/512 text_layout_plans=0/2048"
    " text_layout_lines=0/8192 canvas_frame_dirty=null"
    " canvas_frame_profile_work_units=0 canvas_frame_profile_risk=idle canvas_frame_profile_surface_area=0"
    " canvas_frame_profile_dirty_area=0 canvas_frame_profile_dirty_ratio=0"
    " widget_revision=0 widget_nodes=0 widget_semantics=0 widget_cursor=arrow";

// The part of the line that views of any kind share. It stops before the gpu fields, so an
// expected line is this head, then kFreshConsoleSurface, then a newline. The bounds are those of
// the frame set in SetUp.
const std::string kConsoleViewHead =
    "  view @w1/console-canvas kind=gpu_surface role=\"Wrenly Zudor console\""
    " accessibility_label=\"Wrenly Zudor console\" text=\"Wrenly Zudor console\" bounds=(0,0 620x520) layer=0"
    " visible=true enabled=true focused=false open=true";

// One window and one view make nodes=2. Tests compare this text and also hash it with seed 0 as
// the expected fingerprint, so each byte counts, the last newline included.
const std::string kDictationA11y =
    "a11y root=@w1 nodes=2\n"
    "@w1 role=window name=\"Wrenly Zudor\" bounds=(0,0 620x520)\n"
    "@w1/console-canvas role=Wrenly Zudor console name=\"Wrenly Zudor console\" bounds=(0,0 620x520)\n";

TEST_F(SnapshotFixture, TheDictationSceneGivesItsSnapshotText) {
  start();
  // The state the text shows: the window defers showing until its first
  // present, so it is not focused yet; nothing was published or failed.
  ASSERT_EQ(h.rt->windows.size(), 1u);
  // These checks come before the text comparison so that a changed starting state fails here, on
  // the field that changed, and not as a difference somewhere in a line of several thousand
  // characters.
  ASSERT_FALSE(h.rt->windows[0].focused);
  ASSERT_EQ(h.rt->views.size(), 1u);
  ASSERT_FALSE(h.rt->views[0].focused);
  ASSERT_EQ(h.rt->lastPublishedFrame.frameNumber, 0u);
  ASSERT_EQ(h.rt->dispatchErrors, 0u);
  // Without a default source the text has no source line at its end.
  ASSERT_FALSE(h.rt->hasDefaultWindowSource);

  const AutomationSnapshot s = flow::automationSnapshot(*h.rt, "session");
  EXPECT_EQ(s.label, "session");
  EXPECT_EQ(s.windows.size(), 1u);
  EXPECT_EQ(s.views.size(), 1u);
  EXPECT_TRUE(s.widgets.empty());
  // Parts that are absent leave no trace in the text: no frame_profile, tray, audio, video, error
  // or source line, as the expected text below shows. An empty part is not printed as zeros.
  EXPECT_FALSE(s.frameProfile.has_value());
  EXPECT_FALSE(s.tray.has_value());
  EXPECT_FALSE(s.audio.has_value());
  EXPECT_FALSE(s.video.has_value());
  EXPECT_TRUE(s.errors.empty());
  // start() set automationStartNs to 0, and a start time of 0 gives an uptime of 0. That keeps the
  // head line the same from run to run.
  EXPECT_EQ(s.runtimeUptimeNs, 0u);

  // The frame and command counts of the head line appear again at the end of the window line; both
  // come from the last published frame, which is still number 0 here.
  const std::string expected = "ready=true protocol=0x096c8aa4730c11ec frame=0 commands=0 runtime_uptime_ns=0"
                               " dispatch_errors=0 dropped_trace_records=0 publisher_pid=" +
                               pid() +
                               " markup_watch=off\n"
                               "window @w1 \"Wrenly Zudor\" bounds=(0,0 620x520) focused=false frame=0 commands=0\n" +
                               kConsoleViewHead + kFreshConsoleSurface + "\n";
  EXPECT_EQ(snapshotText(s), expected);
}

TEST_F(SnapshotFixture, TheDictationSceneGivesItsListing) {
  start();
  const AutomationSnapshot s = flow::automationSnapshot(*h.rt, "session");
  EXPECT_EQ(a11yText(s), kDictationA11y);
}

TEST_F(SnapshotFixture, TheSessionFingerprintHashesTheListing) {
  start();
  // The fingerprint is defined through the text: wyhash with seed 0 over the listing. Hashing the
  // hand-written constant ties the two together, so a change to the listing format also changes
  // stored fingerprints.
  const uint64_t expected = wyhash(kDictationA11y, 0);
  EXPECT_EQ(session_state::sessionStateFingerprint(*h.rt), expected);
  // The same state gives the same value every time.
  EXPECT_EQ(session_state::sessionStateFingerprint(*h.rt), expected);

  // A changed title changes the fingerprint.
  ASSERT_TRUE(h.rt->windows[0].title.assign("Wrenly"));
  EXPECT_NE(session_state::sessionStateFingerprint(*h.rt), expected);
  // Being different is not enough, so the new value is checked against a listing written out with
  // the new title. It shows that the title on the window line is the one thing that changed; the
  // view keeps its own role and name.
  EXPECT_EQ(session_state::sessionStateFingerprint(*h.rt),
            wyhash(std::string_view("a11y root=@w1 nodes=2\n"
                                    "@w1 role=window name=\"Wrenly\" bounds=(0,0 620x520)\n"
                                    "@w1/console-canvas role=Wrenly Zudor console name=\"Wrenly Zudor console\""
                                    " bounds=(0,0 620x520)\n"),
                   0));
}

TEST_F(SnapshotFixture, TheListedPartsGiveTheFullSnapshotsListing) {
  start();
  // Enough views, with fractional bounds, for a listing
  // longer than the fingerprint's buffer.
  for (int i = 0; i < 12; ++i) {
    // Each button differs in label and frame. For i = 3 the frame is x 31.5, y 2.25, width 30.75,
    // height 20. The fractions are multiples of a quarter, which a float holds exactly, so the
    // printed digits are short and certain.
    const std::string label = "button-" + std::to_string(i);
    const float f = static_cast<float>(i);
    ASSERT_TRUE(h.view(1, label, ViewKind::button, std::nullopt, {f * 10.5f, f * 0.75f, 30 + f * 0.25f, 20}));
  }
  // A frame number, a dropped record count and an error are set here because the full snapshot
  // carries them and the listing does not. accessibilitySnapshot leaves the process id at 0 and
  // the errors empty, and its listing must still match the full one.
  h.rt->lastPublishedFrame.frameNumber = 9;
  h.rt->droppedTraceRecords = 3;
  flow::recordDispatchErrorDetail(*h.rt, "timer", ErrorName::WriteFailed, "");
  const std::string whole = a11yText(flow::automationSnapshot(*h.rt, "session"));
  // Guards the purpose of the test: were the listing to fit in kHashBufferBytes, the fingerprint
  // would be hashed in one piece and the draining path would go unused. Twelve extra views make it
  // long enough.
  ASSERT_GT(whole.size(), kHashBufferBytes);
  const AutomationSnapshot listed = flow::accessibilitySnapshot(*h.rt, "session");
  EXPECT_EQ(a11yText(listed), whole);
  EXPECT_EQ(listed.publisherPid, 0u);
  EXPECT_TRUE(listed.errors.empty());
  EXPECT_EQ(session_state::sessionStateFingerprint(*h.rt), wyhash(whole, 0));

  // And a listing that fits the buffer, hashed in one go.
  Headless small;
  const std::string one = a11yText(flow::automationSnapshot(*small.rt, "session"));
  ASSERT_LT(one.size(), kHashBufferBytes);
  EXPECT_EQ(session_state::sessionStateFingerprint(*small.rt), wyhash(one, 0));
}

TEST_F(SnapshotFixture, AnEmptyTitleTakesTheLabel) {
  start();
  // The title is cleared in the running runtime, after the scene set it. The snapshot call's label
  // then takes its place in the window line, while the view keeps the names it has of its own.
  h.rt->windows[0].title.clear();
  const AutomationSnapshot s = flow::automationSnapshot(*h.rt, "session");
  EXPECT_EQ(a11yText(s),
            "a11y root=@w1 nodes=2\n"
            "@w1 role=window name=\"session\" bounds=(0,0 620x520)\n"
            "@w1/console-canvas role=Wrenly Zudor console name=\"Wrenly Zudor console\" bounds=(0,0 620x520)\n");
  const AutomationSnapshot other = flow::automationSnapshot(*h.rt, "probe");
  EXPECT_EQ(other.windows[0].title, "probe");
}

TEST_F(SnapshotFixture, ViewsWithoutRoleOrNamesUseKindAndLabel) {
  start();
  // This view has neither role, accessibility label nor text. In the listing its kind stands in
  // for the role and its label for the name, since each node there needs both to be found by a
  // reader of the listing.
  ASSERT_TRUE(h.view(1, "ok", ViewKind::button, std::nullopt, {10, 20, 30, 40}));
  const AutomationSnapshot s = flow::automationSnapshot(*h.rt, "session");
  EXPECT_EQ(a11yText(s),
            "a11y root=@w1 nodes=3\n"
            "@w1 role=window name=\"Wrenly Zudor\" bounds=(0,0 620x520)\n"
            "@w1/console-canvas role=Wrenly Zudor console name=\"Wrenly Zudor console\" bounds=(0,0 620x520)\n"
            "@w1/ok role=button name=\"ok\" bounds=(10,20 30x40)\n");
  const std::string text = snapshotText(s);
  // The snapshot text does not fill in the gaps: the same view shows its empty role, accessibility
  // label and text as they are. Searching for the line with both newlines pins it from start to
  // end.
  EXPECT_NE(text.find("\n  view @w1/ok kind=button role=\"\" accessibility_label=\"\" text=\"\" bounds=(10,20 30x40)"
                      " layer=0 visible=true enabled=true focused=false open=true\n"),
            std::string::npos)
      << text;
}

TEST_F(SnapshotFixture, CountersErrorsStatusItemAndSourceFromTheRuntime) {
  start();
  // Taken before anything is changed, to be compared at the end with the fingerprint after all the
  // counters, errors and other parts have been set.
  const uint64_t before = session_state::sessionStateFingerprint(*h.rt);

  // The first error has no detail and its line leaves the field out altogether. The second has one
  // with quotes inside, which are printed as they stand, without escapes.
  flow::recordDispatchErrorDetail(*h.rt, "timer", ErrorName::WriteFailed, "");
  flow::recordDispatchErrorDetail(*h.rt, "app_start", ErrorName::InvalidLayout, "bad \"scene\"");
  h.rt->droppedTraceRecords = 4;
  h.rt->lastPublishedFrame.frameNumber = 5;
  h.rt->lastPublishedFrame.commands = 2;
  // Profiling is on but no frame has been measured, so the frame_profile line is present and lists
  // each stage with zeros. Switched off, as in the first test, the line is absent.
  h.rt->frameProfile.setEnabled(true);
  h.rt->statusItemPresent = true;
  auto& item = *h.rt->statusItems.appendSlot();
  ASSERT_TRUE(item.label.assign("Start"));
  ASSERT_TRUE(item.command.assign("record.start"));
  // The number after # in the tray-item line is this id, not the position in the menu: the only
  // item is printed as #3. Enabled is not set here and comes out as true.
  item.itemId = 3;
  platform::types::WindowSource source;
  source.text = "<p>hi</p>";
  source.kind = platform::types::WindowSourceKind::html;
  ASSERT_TRUE(h.rt->defaultWindowSource.assign(source));
  // The flag decides whether there is a source to report; the test sets it along with the source
  // itself. The text gives the kind and the length only: the markup assigned above has nine
  // characters and shows as bytes=9.
  h.rt->hasDefaultWindowSource = true;

  // The times are taken when the errors are recorded, so the expected text has to read them back
  // from the ring. Slot 0 holds the older error because the ring has not wrapped yet.
  const std::string t0 = std::to_string(h.rt->dispatchErrorRing[0].timestampNs);
  const std::string t1 = std::to_string(h.rt->dispatchErrorRing[1].timestampNs);
  const AutomationSnapshot s = flow::automationSnapshot(*h.rt, "session");
  // This also fixes the order of the parts: head line, frame profile, windows with their views,
  // tray, errors from oldest to newest, and the source last.
  const std::string expected =
      "ready=true protocol=0x096c8aa4730c11ec frame=5 commands=2 runtime_uptime_ns=0"
      " dispatch_errors=2 dropped_trace_records=4 publisher_pid=" +
      pid() +
      " markup_watch=off\n"
      "frame_profile"
      " rebuild_p50_us=0 rebuild_p90_us=0 rebuild_max_us=0 rebuild_n=0"
      " layout_p50_us=0 layout_p90_us=0 layout_max_us=0 layout_n=0"
      " reconcile_p50_us=0 reconcile_p90_us=0 reconcile_max_us=0 reconcile_n=0"
      " emit_p50_us=0 emit_p90_us=0 emit_max_us=0 emit_n=0"
      " a11y_p50_us=0 a11y_p90_us=0 a11y_max_us=0 a11y_n=0"
      " plan_p50_us=0 plan_p90_us=0 plan_max_us=0 plan_n=0"
      " patch_p50_us=0 patch_p90_us=0 patch_max_us=0 patch_n=0"
      " encode_p50_us=0 encode_p90_us=0 encode_max_us=0 encode_n=0"
      " present_p50_us=0 present_p90_us=0 present_max_us=0 present_n=0"
      " host_decode_p50_us=0 host_decode_p90_us=0 host_decode_max_us=0 host_decode_n=0"
      " host_draw_p50_us=0 host_draw_p90_us=0 host_draw_max_us=0 host_draw_n=0"
      " interval_p50_us=0 interval_p90_us=0 interval_max_us=0 interval_n=0\n"
      "window @w1 \"Wrenly Zudor\" bounds=(0,0 620x520) focused=false frame=5 commands=2\n" +
      kConsoleViewHead + kFreshConsoleSurface +
      "\n"
      "tray title=\"\" items=1\n"
      "  tray-item #3 label=\"Start\" command=\"record.start\" enabled=true\n"
      "  error event=timer name=WriteFailed timestamp_ns=" +
      t0 +
      "\n"
      "  error event=app_start name=InvalidLayout detail=\"bad \"scene\"\" timestamp_ns=" +
      t1 +
      "\n"
      "  source kind=html bytes=9\n";
  EXPECT_EQ(snapshotText(s), expected);

  // None of that is part of the listing, so the fingerprint stays.
  EXPECT_EQ(a11yText(s), kDictationA11y);
  // Neither counters, errors, profile, tray nor source enter the listing, so recording a new error
  // or publishing a frame does not make the session state look changed.
  EXPECT_EQ(session_state::sessionStateFingerprint(*h.rt), before);
}

// The status item as the platform took it: its title, separators, disabled
// entries, and all 32 entries of a full menu.
TEST(Snapshot, TheStatusItemKeepsItsTitleSeparatorsAndDisabledEntries) {
  Headless h;
  h.rt->statusItemPresent = true;
  ASSERT_TRUE(h.rt->statusItemTitle.assign("Wrenly"));
  // Ids run from 0 here, so this also shows that an item with id 0 is listed like the others.
  for (uint32_t i = 0; i < runtime::kMaxStatusItems; ++i) {
    auto& item = *h.rt->statusItems.appendSlot();
    ASSERT_TRUE(item.label.assign("Item " + std::to_string(i)));
    ASSERT_TRUE(item.command.assign("cmd." + std::to_string(i)));
    item.itemId = i;
    // Item 1 has a label, a command and an id, yet its line reads only "tray-item separator". It
    // still counts in items=32.
    item.separator = i == 1;
    item.enabled = i != 2;
  }
  const AutomationSnapshot s = flow::automationSnapshot(*h.rt, "session");
  ASSERT_TRUE(s.tray.has_value());
  // The snapshot's own limit must hold a full menu of the runtime, or the last entries would be
  // missing. The line for item 31, checked below, is the other end of the same rule.
  EXPECT_EQ(s.tray->items.size(), kMaxTrayItems);
  const std::string text = snapshotText(s);
  EXPECT_NE(text.find("\ntray title=\"Wrenly\" items=32\n"
                      "  tray-item #0 label=\"Item 0\" command=\"cmd.0\" enabled=true\n"
                      "  tray-item separator\n"
                      "  tray-item #2 label=\"Item 2\" command=\"cmd.2\" enabled=false\n"
                      "  tray-item #3 label=\"Item 3\" command=\"cmd.3\" enabled=true\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  tray-item #31 label=\"Item 31\" command=\"cmd.31\" enabled=true\n"), std::string::npos);
}

// Source kinds are html, url and, for any other number, assets.
TEST(Snapshot, SourceKindsPastUrlAreAssets) {
  AutomationSnapshotWindow win{1, "w", 0, 0, 0, 0, false};
  AutomationSnapshot s;
  s.windows = std::span<const AutomationSnapshotWindow>(&win, 1);
  platform::types::WindowSource source;
  source.text = "app";
  // One snapshot is used for all three numbers, with only the source replaced between rounds.
  for (const uint8_t kind : {2, 3, 255}) {
    source.kind = static_cast<platform::types::WindowSourceKind>(kind);
    s.defaultSource = source;
    const std::string t = snapshotText(s);
    // The search for a newline starts at the last character but one, which skips the newline that
    // ends the text. What it finds is the end of the line before, so the substring is the last
    // line whole. The source line is the last of the text.
    EXPECT_EQ(t.substr(t.rfind('\n', t.size() - 2) + 1), "  source kind=assets bytes=3\n") << int{kind};
  }
}

TEST(Snapshot, ListsTheLatestErrorsOldestFirstOnceTheRingWrapped) {
  Headless h;
  // The ring keeps 16 errors. The counts lie just below that, exactly on it, one past it, and far
  // enough past it for the ring to have wrapped more than once.
  for (size_t count : {15u, 16u, 17u, 40u}) {
    h.rt->dispatchErrorRing.clear();
    for (size_t i = 0; i < count; ++i) {
      flow::recordDispatchErrorDetail(*h.rt, "e" + std::to_string(i), ErrorName::Failed, "");
    }
    const AutomationSnapshot s = flow::automationSnapshot(*h.rt, "session");
    const size_t kept = std::min<size_t>(count, 16);
    ASSERT_EQ(s.errors.size(), kept) << count;
    for (size_t i = 0; i < kept; ++i) {
      // The kept errors are the latest ones, listed oldest first. With 17 recorded they are e1 to
      // e16, with 40 they are e24 to e39; with 15 nothing is dropped and the list starts at e0.
      EXPECT_EQ(s.errors[i].event, "e" + std::to_string(count - kept + i)) << count;
    }
  }
}

TEST(Snapshot, WithoutWindowsTheSurfaceStandsIn) {
  Headless h;
  PlatformEvent e;
  e.kind = PlatformEventKind::surface_resized;
  // With no app scene there is no window in the runtime, and the size of the resized surface is
  // all that is known. It becomes the bounds of the window listed in its place.
  e.surface.width = 720;
  e.surface.height = 480;
  ASSERT_TRUE(flow::dispatchPlatformEvent(*h.rt, App{}, e));
  ASSERT_EQ(h.rt->windows.size(), 0u);
  h.rt->automationStartNs = 0;

  const AutomationSnapshot s = flow::automationSnapshot(*h.rt, "session");
  const std::string listing = "a11y root=@w1 nodes=1\n@w1 role=window name=\"session\" bounds=(0,0 720x480)\n";
  EXPECT_EQ(a11yText(s), listing);
  EXPECT_EQ(snapshotText(s), "ready=true protocol=0x096c8aa4730c11ec frame=0 commands=0 runtime_uptime_ns=0"
                             " dispatch_errors=0 dropped_trace_records=0 publisher_pid=" +
                                 std::to_string(::getpid()) +
                                 " markup_watch=off\n"
                                 "window @w1 \"session\" bounds=(0,0 720x480) focused=true frame=0 commands=0\n");
  // The fingerprint call takes no label, so this match also shows that it lists an untitled window
  // under the name session. A caller comparing it with a listing has to take its snapshot with
  // that label.
  EXPECT_EQ(session_state::sessionStateFingerprint(*h.rt), wyhash(listing, 0));
}

TEST(Snapshot, TheUptimeCountsFromTheRuntimeStart) {
  Headless h;
  // The runtime has its start time without any app_start event, as nothing has been dispatched
  // here.
  ASSERT_NE(h.rt->automationStartNs, 0u);
  const AutomationSnapshot s = flow::automationSnapshot(*h.rt, "session");
  // One minute in nanoseconds, a loose upper bound: the real value depends on the machine, and the
  // test only has to rule out a reading that was not taken from the start time.
  EXPECT_LT(s.runtimeUptimeNs, 60'000'000'000ull);
  EXPECT_EQ(s.publisherPid, static_cast<uint32_t>(::getpid()));
  h.rt->automationStartNs = 0;
  EXPECT_EQ(flow::automationSnapshot(*h.rt, "session").runtimeUptimeNs, 0u);
  // A start time in the future is not earlier than now.
  h.rt->automationStartNs = UINT64_MAX;
  // Uptime is an unsigned count, so subtracting a later start from now would wrap round to an
  // enormous number. The result is held at 0 instead.
  EXPECT_EQ(flow::automationSnapshot(*h.rt, "session").runtimeUptimeNs, 0u);
}

// ---- A snapshot built by hand: every line kind and widget group

struct HandBuilt {
  AutomationSnapshotWindow windows[1] = {{2, "Tools", 10, 20.5f, 300, 200, false}};
  ViewInfo views[3];
  // One entry for each form a menu item can take: enabled, separator and disabled. They print as
  // "Copy", separator and "Paste"(disabled).
  AutomationSnapshotMenuItem menu[3] = {{"Copy", true, false}, {"", true, true}, {"Paste", false, false}};
  AutomationSnapshotMenuItem lone[1] = {{"Only", false, false}};
  AutomationSnapshotWidget widgets[3];
  AutomationFrameProfileStage profile[kFrameProfileStages];
  AutomationSnapshotTrayItem trayItems[3] = {
      {"Start", "record.start", 3, false, true}, {"", "", 0, true, true}, {"Quit", "app.quit", 4, false, false}};
  AutomationSnapshotError errors[2] = {{1000, "InvalidLayout", "app_start", ""},
                                       {2000, "WriteFailed", "timer", "a \"b\""}};
  // The lists in s are spans over the arrays above, which has two results. A test can change
  // b.widgets and see it in b.s at once, and a HandBuilt must be used where it was made, since the
  // snapshot of a copy would still refer to the arrays of the first.
  AutomationSnapshot s;

  HandBuilt() {
    // The web view is the one with a url, which is printed as an extra field at the end of its
    // line. A negative layer and the focus are set to show values other than those of the views
    // beside it.
    auto& web = views[0];
    web.windowId = 2;
    web.label = "main";
    web.kind = ViewKind::webview;
    web.role = "WebView";
    web.url = "omber://inline";
    web.frame = {0, 0, 300, 200};
    web.layer = -1;
    web.focused = true;

    // With a text but no role or accessibility label, this view is listed as role=button
    // name="OK": the text comes before the label ok when a name is chosen. Its frame has fractions
    // in x and height.
    auto& button = views[1];
    button.windowId = 2;
    button.label = "ok";
    button.kind = ViewKind::button;
    button.text = "OK";
    button.frame = {0.5f, 100, 100, 0.25f};
    button.visible = false;
    button.enabled = false;

    // No timestamps are set, so the latency fields keep the values they have on a fresh surface,
    // while the frame number 9 shows as gpu_frame, apart from the snapshot's own frame 5.
    auto& canvas = views[2];
    canvas.windowId = 2;
    canvas.label = "canvas";
    canvas.kind = ViewKind::gpu_surface;
    canvas.accessibilityLabel = "Canvas";
    canvas.frame = {0, 0, 300, 200};
    canvas.gpuWidth = 300;
    canvas.gpuHeight = 200;
    canvas.timing.scale = 2;
    canvas.timing.frame = 9;
    // Plain numbers that the text turns into names. Backend 3 prints as software, pixel format 1
    // as bgra8_unorm, present mode 1 as timer, alpha mode 3 as premultiplied and color space 2 as
    // display_p3. The expected text is what ties each number to its name.
    canvas.gpuSurface = {.backend = 3, .pixelFormat = 1, .presentMode = 1, .alphaMode = 3, .colorSpace = 2,
                         .vsync = true};
    // State 3 prints as gpu_status=lost; a fresh surface prints ready.
    canvas.surfaceState = 3;
    auto& c = canvas.canvas;
    // More numbers with names: present path 1 is packet, fallback reason 5 is patch_refused,
    // packet mode 2 is patch, profile risk 2 is moderate and cursor 3 is resize_horizontal. Fields
    // left alone print as 0 or false.
    c.presentPath = 1;
    c.nonblank = true;
    // The sample is printed as eight hex digits with leading zeros, so 255 becomes 0x000000ff.
    c.sampleColor = 255;
    c.fallbackReason = 5;
    c.fallbackCommand = "blur";
    c.fallbackFrames = 1;
    c.packetMode = 2;
    c.requiresRender = true;
    // The text counts are printed twice, once as frame fields and once against their limits: 4
    // gives canvas_frame_text_layouts=4 and text_layout_plans=4/2048. The widget counts below
    // behave alike, with 12 as both 12/1024 and 12.
    c.textLayouts = 4;
    c.textLines = 6;
    c.packetRepresentable = true;
    c.budgetsExceeded = 2;
    c.budgetOk = false;
    // The dirty rectangle is optional. Set, it prints as (1,2 3x4); a view that has none prints
    // null, as in kFreshConsoleSurface.
    c.dirtyBounds = platform::types::Rect{1, 2, 3, 4};
    c.profileRisk = 2;
    c.profileDirtyRatio = 0.25f;
    c.widgetRevision = 7;
    c.widgetNodes = 12;
    c.widgetSemantics = 3;
    c.contextMenuItems = 2;
    c.cursor = 3;

    // The barest widget: no role, name or group is set, only the bounds and a value. Its line
    // shows role=none, an empty name and nothing after the value, so no group is printed when it
    // is empty.
    auto& w1 = widgets[0];
    w1.windowId = 2;
    w1.viewLabel = "canvas";
    w1.widgetId = 7;
    w1.x = 1;
    w1.y = 2;
    w1.width = 3;
    w1.height = 4;
    w1.value = 1.0f;

    auto& w2 = widgets[1];
    w2.windowId = 2;
    w2.viewLabel = "canvas";
    w2.widgetId = 8;
    w2.role = widgetRoleName(17);
    w2.name = "Wrap";
    w2.parent = 7;
    w2.value = 0.5f;
    w2.text = "yes";
    w2.placeholder = "type";
    // One grid field alone gives grid=[column_index=2]. Missing members of the group are left out
    // of the brackets and not printed as 0.
    w2.grid.columnIndex = 2;
    w2.listPosition = WidgetListPosition{1, 3};
    w2.scroll = WidgetScroll{0.5f, 100, -3};
    w2.virtualRange = WidgetVirtualRange{0, 10, 1, 9, 10};
    // Enabled is the one flag reported by its absence: false gives disabled in the state list,
    // true gives nothing. An expandable widget that is not expanded reports collapsed, so these
    // two lines give state=[disabled,collapsed].
    w2.state.enabled = false;
    w2.state.expandable = true;
    w2.actions.press = true;
    w2.actions.toggle = true;
    w2.actions.dismiss = true;
    w2.selection = WidgetTextRange{1, 2};
    w2.composition = WidgetTextRange{3, 4};
    w2.x = 0;
    w2.y = 0;
    w2.width = 10;
    w2.height = 10;
    w2.contextMenu = menu;

    auto& w3 = widgets[2];
    w3.windowId = 2;
    w3.viewLabel = "canvas";
    w3.widgetId = 9;
    w3.role = widgetRoleName(5);
    // The newline in the name goes into the text as it is, so one widget can take up two lines of
    // output.
    w3.name = "Line\nbreak";
    w3.grid = {1, 2, 3, 4};
    // With expanded and expandable both set the list says expanded, and expandable has no word of
    // its own. All other flags are on as well, which fixes the order in which they are printed.
    w3.state = {.focused = true, .enabled = true, .hovered = true, .pressed = true, .selected = true,
                .expanded = true, .expandable = true, .required = true, .readOnly = true, .invalid = true};
    // All eleven actions are on, so the expected line holds each action's name in its place.
    w3.actions = {true, true, true, true, true, true, true, true, true, true, true};
    w3.contextMenu = lone;

    // Each stage needs its name, since the text builds its field names from it, as in
    // layout_p50_us. The zeros stand for stages without samples. Stage 0 is then replaced under
    // the same name, giving 5 and 9 for the two percentiles and 10 for both the maximum and the
    // count.
    for (size_t i = 0; i < kFrameProfileStages; ++i) profile[i] = {kFrameProfileStageNames[i], 0, 0, 0, 0};
    profile[0] = {"rebuild", 5, 9, 10, 10};

    AutomationSnapshotAudio audio;
    audio.key = 11;
    audio.playing = true;
    audio.source = audioSourceName(1);
    audio.positionMs = 1500;
    audio.durationMs = 60000;
    audio.spectrumEvents = 2;
    // The bands run 0, 8, 16 up to 248 and print as two hex digits each, 00 08 10 up to f8, in one
    // run of 64 digits. Different values in each place would show a band that was skipped or
    // swapped.
    for (uint8_t i = 0; i < 32; ++i) audio.spectrumBands[i] = static_cast<uint8_t>(i * 8);

    AutomationSnapshotVideo video;
    video.key = 12;
    video.surface = 5;
    // Buffering and playing are both set, and the text says state=buffering: waiting for data wins
    // over the wish to play.
    video.buffering = true;
    video.playing = true;
    video.loop = true;
    video.source = videoSourceName(1);
    video.width = 1920;
    video.height = 1080;

    platform::types::WindowSource source;
    source.text = "https://example.org/";
    source.kind = platform::types::WindowSourceKind::url;

    s.label = "x";
    s.windows = windows;
    s.views = views;
    s.widgets = widgets;
    s.frame = 5;
    s.commands = 2;
    s.runtimeUptimeNs = 123;
    s.dispatchErrors = 3;
    s.droppedTraceRecords = 4;
    s.publisherPid = 99;
    s.frameProfile = std::span<const AutomationFrameProfileStage>(profile);
    s.tray = AutomationSnapshotTray{"Wrenly", trayItems};
    s.audio = audio;
    s.video = video;
    s.errors = errors;
    s.defaultSource = source;
  }
};

// Frame 5 and commands 2 are the snapshot's and appear in the head and window lines. The three
// view lines follow their window, and the widgets follow the canvas view they belong to, indented
// two steps deeper than the window.
const std::string kHandBuiltText =
    "ready=true protocol=0x096c8aa4730c11ec frame=5 commands=2 runtime_uptime_ns=123 dispatch_errors=3"
    " dropped_trace_records=4 publisher_pid=99 markup_watch=off\n"
    "frame_profile"
    " rebuild_p50_us=5 rebuild_p90_us=9 rebuild_max_us=10 rebuild_n=10"
    " layout_p50_us=0 layout_p90_us=0 layout_max_us=0 layout_n=0"
    " reconcile_p50_us=0 reconcile_p90_us=0 reconcile_max_us=0 reconcile_n=0"
    " emit_p50_us=0 emit_p90_us=0 emit_max_us=0 emit_n=0"
    " a11y_p50_us=0 a11y_p90_us=0 a11y_max_us=0 a11y_n=0"
    " plan_p50_us=0 plan_p90_us=0 plan_max_us=0 plan_n=0"
    " patch_p50_us=0 patch_p90_us=0 patch_max_us=0 patch_n=0"
    " encode_p50_us=0 encode_p90_us=0 encode_max_us=0 encode_n=0"
    " present_p50_us=0 present_p90_us=0 present_max_us=0 present_n=0"
    " host_decode_p50_us=0 host_decode_p90_us=0 host_decode_max_us=0 host_decode_n=0"
    " host_draw_p50_us=0 host_draw_p90_us=0 host_draw_max_us=0 host_draw_n=0"
    " interval_p50_us=0 interval_p90_us=0 interval_max_us=0 interval_n=0\n"
    "window @w2 \"Tools\" bounds=(10,20.5 300x200) focused=false frame=5 commands=2\n"
    "  view @w2/main kind=webview role=\"WebView\" accessibility_label=\"\" text=\"\" bounds=(0,0 300x200)"
    " layer=-1 visible=true enabled=true focused=true open=true url=\"omber://inline\"\n"
    "  view @w2/ok kind=button role=\"\" accessibility_label=\"\" text=\"OK\" bounds=(0.5,100 100x0.25)"
    " layer=0 visible=false enabled=false focused=false open=true\n"
    "  view @w2/canvas kind=gpu_surface role=\"\" accessibility_label=\"Canvas\" text=\"\" bounds=(0,0 300x200)"
    " layer=0 visible=true enabled=true focused=false open=true"
    " gpu_size=300x200 gpu_scale=2 gpu_backend=software gpu_pixel_format=bgra8_unorm gpu_present_mode=timer"
    " gpu_alpha_mode=premultiplied gpu_color_space=display_p3 gpu_vsync=true gpu_status=lost"
    " gpu_present_path=packet"
    " gpu_frame=9 gpu_timestamp_ns=0 gpu_frame_interval_ns=16666667 gpu_input_timestamp_ns=0"
    " gpu_input_latency_ns=0 gpu_input_latency_budget_ns=16666667 gpu_input_latency_budget_exceeded=0"
    " gpu_input_latency_budget_ok=true gpu_first_frame_latency_ns=0 gpu_first_frame_latency_budget_ns=150000000"
    " gpu_first_frame_latency_budget_exceeded=0 gpu_first_frame_latency_budget_ok=true gpu_nonblank=true"
    " gpu_sample=0x000000ff"
    " present_fallback=patch_refused present_fallback_needed=0 present_fallback_limit=0"
    " present_fallback_command=\"blur\" present_fallback_frames=1 present_mode=patch present_patch_bytes=0"
    " present_patch_upserts=0 present_patch_evicts=0 present_retained_commands=0"
    " canvas_revision=0 canvas_commands=0 canvas_frame_requires_render=true canvas_frame_full_repaint=false"
    " canvas_frame_batches=0"
    " canvas_frame_encoder_commands=0 canvas_frame_encoder_cache_actions=0 canvas_frame_encoder_pipeline_binds=0"
    " canvas_frame_encoder_draws=0"
    " canvas_frame_pipelines=0 canvas_frame_pipeline_uploads=0 canvas_frame_pipeline_retains=0"
    " canvas_frame_pipeline_evicts=0"
    " canvas_frame_path_geometries=0 canvas_frame_path_vertices=0 canvas_frame_path_indices=0"
    " canvas_frame_path_uploads=0 canvas_frame_path_retains=0 canvas_frame_path_evicts=0"
    " canvas_frame_images=0 canvas_frame_image_uploads=0 canvas_frame_image_retains=0 canvas_frame_image_evicts=0"
    " canvas_frame_layers=0 canvas_frame_opacity_layers=0 canvas_frame_clip_layers=0"
    " canvas_frame_transform_layers=0 canvas_frame_layer_uploads=0 canvas_frame_layer_retains=0"
    " canvas_frame_layer_evicts=0"
    " canvas_frame_resources=0 canvas_frame_uploads=0 canvas_frame_retains=0 canvas_frame_evicts=0"
    " canvas_frame_effects=0 canvas_frame_shadows=0 canvas_frame_blurs=0 canvas_frame_effect_uploads=0"
    " canvas_frame_effect_retains=0 canvas_frame_effect_evicts=0"
    " canvas_frame_glyphs=0 canvas_frame_glyph_uploads=0 canvas_frame_glyph_retains=0 canvas_frame_glyph_evicts=0"
    " canvas_frame_text_layouts=4 canvas_frame_text_lines=6 canvas_frame_text_uploads=0"
    " canvas_frame_text_retains=0 canvas_frame_text_evicts=0"
    " canvas_frame_gpu_packet_commands=0 canvas_frame_gpu_packet_cache_actions=0"
    " canvas_frame_gpu_packet_cached_resources=0 canvas_frame_gpu_packet_unsupported=0"
    " canvas_frame_gpu_packet_representable=true"
    " canvas_frame_changes=0 canvas_frame_budget_exceeded=2 canvas_frame_budget_ok=false"
    " widget_nodes=12/1024 widget_semantics=3/1024 context_menu_items=2/512 text_layout_plans=4/2048"
    " text_layout_lines=6/8192 canvas_frame_dirty=(1,2 3x4)"
    " canvas_frame_profile_work_units=0 canvas_frame_profile_risk=moderate canvas_frame_profile_surface_area=0"
    " canvas_frame_profile_dirty_area=0 canvas_frame_profile_dirty_ratio=0.25"
    " widget_revision=7 widget_nodes=12 widget_semantics=3 widget_cursor=resize_horizontal\n"
    "    widget @w2/canvas#7 role=none name=\"\" bounds=(1,2 3x4) focused=false enabled=true value=1\n"
    "    widget @w2/canvas#8 role=checkbox name=\"Wrap\" bounds=(0,0 10x10) focused=false enabled=false"
    " parent=#7 value=0.5 text=\"yes\" placeholder=\"type\" grid=[column_index=2] list=[index=1,count=3]"
    " scroll=[offset=0.5,viewport=100,content=-3] virtual=[start=0,end=10,first=1,last=9,rendered=10]"
    " state=[disabled,collapsed] actions=[press,toggle,dismiss] selection=1..2 composition=3..4"
    " context_menu=[\"Copy\",separator,\"Paste\"(disabled)]\n"
    "    widget @w2/canvas#9 role=button name=\"Line\nbreak\" bounds=(0,0 0x0) focused=true enabled=true"
    " grid=[row_index=1,column_index=2,row_count=3,column_count=4]"
    " state=[focused,hovered,pressed,selected,expanded,required,read_only,invalid]"
    " actions=[focus,press,toggle,increment,decrement,set_text,set_selection,select,drag,drop_files,dismiss]"
    " context_menu=[\"Only\"(disabled)]\n"
    "tray title=\"Wrenly\" items=3\n"
    "  tray-item #3 label=\"Start\" command=\"record.start\" enabled=true\n"
    "  tray-item separator\n"
    "  tray-item #4 label=\"Quit\" command=\"app.quit\" enabled=false\n"
    "audio key=11 state=playing source=cache position_ms=1500 duration_ms=60000 spectrum_events=2"
    " spectrum_bands=0008101820283038404850586068707880889098a0a8b0b8c0c8d0d8e0e8f0f8\n"
    "video key=12 surface=5 state=buffering source=stream position_ms=0 duration_ms=0 dimensions=1920x1080"
    " loop=true muted=false\n"
    "  error event=app_start name=InvalidLayout timestamp_ns=1000\n"
    "  error event=timer name=WriteFailed detail=\"a \"b\"\" timestamp_ns=2000\n"
    "  source kind=url bytes=20\n";

// Seven nodes are one window, three views and three widgets. The root reads @w1 although the only
// window here is @w2. Widgets keep their groups but drop the focused and enabled fields, which the
// state list already covers, and nothing of the gpu fields, tray, audio, video or errors appears.
const std::string kHandBuiltA11y =
    "a11y root=@w1 nodes=7\n"
    "@w2 role=window name=\"Tools\" bounds=(10,20.5 300x200)\n"
    "@w2/main role=WebView name=\"main\" bounds=(0,0 300x200)\n"
    "@w2/ok role=button name=\"OK\" bounds=(0.5,100 100x0.25)\n"
    "@w2/canvas role=gpu_surface name=\"Canvas\" bounds=(0,0 300x200)\n"
    "@w2/canvas#7 role=none name=\"\" bounds=(1,2 3x4) value=1\n"
    "@w2/canvas#8 role=checkbox name=\"Wrap\" bounds=(0,0 10x10) parent=#7 value=0.5 text=\"yes\""
    " grid=[column_index=2] list=[index=1,count=3] scroll=[offset=0.5,viewport=100,content=-3]"
    " virtual=[start=0,end=10,first=1,last=9,rendered=10] state=[disabled,collapsed]"
    " actions=[press,toggle,dismiss] selection=1..2 composition=3..4"
    " context_menu=[\"Copy\",separator,\"Paste\"(disabled)]\n"
    "@w2/canvas#9 role=button name=\"Line\nbreak\" bounds=(0,0 0x0)"
    " grid=[row_index=1,column_index=2,row_count=3,column_count=4]"
    " state=[focused,hovered,pressed,selected,expanded,required,read_only,invalid]"
    " actions=[focus,press,toggle,increment,decrement,set_text,set_selection,select,drag,drop_files,dismiss]"
    " context_menu=[\"Only\"(disabled)]\n";

TEST(Snapshot, EveryLineKindAndWidgetGroupOfTheSnapshotText) {
  HandBuilt b;
  EXPECT_EQ(snapshotText(b.s), kHandBuiltText);
}

TEST(Snapshot, EveryWidgetGroupOfTheListing) {
  HandBuilt b;
  EXPECT_EQ(a11yText(b.s), kHandBuiltA11y);
}

TEST(Snapshot, ValueForms) {
  // Prints one float through a widget's value. The widget has nothing else set, so the value ends
  // the text: skipping the seven characters of " value=" and dropping the final newline leaves
  // just the number.
  auto f = [](float v) {
    char buf[512];
    TextSink sink(buf);
    AutomationSnapshotWidget w;
    w.value = v;
    AutomationSnapshot s;
    AutomationSnapshotWindow win{1, "w", 0, 0, 0, 0, false};
    s.windows = std::span<const AutomationSnapshotWindow>(&win, 1);
    s.widgets = std::span<const AutomationSnapshotWidget>(&w, 1);
    if (!writeA11yText(s, sink)) return std::string("<failed>");
    const std::string t(sink.buffered());
    const auto at = t.find(" value=");
    return t.substr(at + 7, t.size() - at - 8);
  };
  EXPECT_EQ(f(100.0f), "100");
  EXPECT_EQ(f(0.5f), "0.5");
  EXPECT_EQ(f(-3.0f), "-3");
  EXPECT_EQ(f(0.1f), "0.1");
  // Values are printed in positional form, never with an exponent, however large they are.
  EXPECT_EQ(f(1e20f), "100000000000000000000");
  // These four lie around 2^24 = 16777216. Below it whole numbers are printed from their integer
  // digits, and from it on they take the general road. 16777218 is the next float after 16777216,
  // as the odd number between has no float of its own.
  EXPECT_EQ(f(16777216.0f), "16777216");
  EXPECT_EQ(f(16777215.0f), "16777215");
  EXPECT_EQ(f(-16777215.0f), "-16777215");
  EXPECT_EQ(f(16777218.0f), "16777218");
  EXPECT_EQ(f(1000000.0f), "1000000");
  EXPECT_EQ(f(-1.0f), "-1");
  EXPECT_EQ(f(8388607.5f), "8388607.5");
  EXPECT_EQ(f(123.456f), "123.456");
  EXPECT_EQ(f(-0.00125f), "-0.00125");
  EXPECT_EQ(f(0.0f), "0");
  // Negative zero is whole and small, but an integer has no negative zero, so it cannot simply be
  // printed from its integer digits without losing the sign.
  EXPECT_EQ(f(-0.0f), "-0");
  EXPECT_EQ(f(3.0e-10f), "0.0000000003");
  EXPECT_EQ(f(std::numeric_limits<float>::quiet_NaN()), "nan");
  // A NaN is printed without its sign, while an infinity keeps it. That way any NaN gives the same
  // listing.
  EXPECT_EQ(f(-std::numeric_limits<float>::quiet_NaN()), "nan");
  EXPECT_EQ(f(std::numeric_limits<float>::infinity()), "inf");
  EXPECT_EQ(f(-std::numeric_limits<float>::infinity()), "-inf");
  // The longest positional forms fit the formatting buffer.
  EXPECT_EQ(f(std::numeric_limits<float>::max()).size(), 39u);
  EXPECT_EQ(f(std::numeric_limits<float>::denorm_min()).substr(0, 4), "0.00");

  EXPECT_EQ(widgetRoleName(0), "none");
  EXPECT_EQ(widgetRoleName(25), "separator");
  // 25 is the last role with a name, and a number past it falls back to none. The source names
  // below handle it differently: a number past the known ones is called stream.
  EXPECT_EQ(widgetRoleName(26), "none");
  EXPECT_EQ(audioSourceName(0), "local");
  EXPECT_EQ(audioSourceName(7), "stream");
  EXPECT_EQ(videoSourceName(0), "local");
  EXPECT_EQ(videoSourceName(1), "stream");
}

// Whole numbers below 2^24 print as their integer digits, which is what the
// fixed form of to_chars gives for them; a sweep across the range, with
// each neighbour that is not whole.
TEST(Snapshot, WholeNumbersPrintTheirDigits) {
  // The value is passed as the window's x this time, so the bounds go through the same number
  // formatting as the widget values. The text between the eight characters of "bounds=(" and the
  // first comma is the number.
  auto listed = [](float v) {
    char buf[512];
    TextSink sink(buf);
    AutomationSnapshot s;
    AutomationSnapshotWindow win{1, "w", v, 0, 0, 0, false};
    s.windows = std::span<const AutomationSnapshotWindow>(&win, 1);
    if (!writeA11yText(s, sink)) return std::string("<failed>");
    const std::string t(sink.buffered());
    const auto at = t.find("bounds=(");
    return t.substr(at + 8, t.find(',', at) - at - 8);
  };
  auto fixed = [](float v) {
    char buf[64];
    // Without a precision, to_chars gives the shortest digits that read back as the same float. It
    // serves as the reference for both kinds of number.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
  };
  // The odd step of 65537 visits 512 values spread over both signs, each below 2^24 in size and
  // therefore exact as a float. An even step from this odd start would never meet an even number.
  for (int64_t i = -16777215; i <= 16777215; i += 65537) {
    const auto v = static_cast<float>(i);
    ASSERT_EQ(listed(v), std::to_string(i));
    ASSERT_EQ(listed(v), fixed(v));
    // The next float above v. Near zero it has a fraction and leaves the whole-number form; from
    // 2^23 on floats are a full 1 apart, so there the neighbour is whole again. Both must agree
    // with the reference.
    const float up = std::nextafter(v, 1e30f);
    ASSERT_EQ(listed(up), fixed(up)) << i;
  }
}

TEST(Snapshot, AudioWithoutSpectrumEventsHasNoBands) {
  AutomationSnapshotWindow win{1, "w", 0, 0, 0, 0, false};
  AutomationSnapshotAudio audio;
  audio.key = 1;
  // A band is set while spectrumEvents stays 0. The field must then be missing, since it is the
  // event count that decides and not the content of the bands; the newline in the expected text
  // proves that nothing follows.
  audio.spectrumBands[0] = 0xff;
  AutomationSnapshot s;
  s.windows = std::span<const AutomationSnapshotWindow>(&win, 1);
  s.audio = audio;
  const std::string t = snapshotText(s);
  EXPECT_NE(t.find("\naudio key=1 state=paused source=local position_ms=0 duration_ms=0 spectrum_events=0\n"),
            std::string::npos)
      << t;
}

TEST(Snapshot, StreamingGivesTheWholeTextsHash) {
  HandBuilt b;
  // A name longer than the journal's buffer takes the direct road.
  const std::string longName(1500, 'n');
  // The name must outlive the snapshot's use, as the widget does not own its characters; longName
  // lives to the end of the test. With it the listing is longer than two hash buffers, which the
  // next check makes sure of.
  b.widgets[0].name = longName;
  const std::string whole = a11yText(b.s);
  ASSERT_GT(whole.size(), 2 * kHashBufferBytes);
  const uint64_t expected = wyhash(whole, 0);
  // wyhash works through its input in blocks of 48 bytes, so the sizes include 47, 48 and 49 to
  // cut the text just before, on and after a block. One byte is the finest cut, and 64 KiB holds
  // the entire listing, so nothing is drained before the flush.
  for (const size_t bytes : {size_t{1}, size_t{2}, size_t{7}, size_t{47}, size_t{48}, size_t{49}, size_t{64},
                             size_t{100}, kHashBufferBytes, size_t{4096}, size_t{1 << 16}}) {
    EXPECT_EQ(streamedFingerprint(b.s, bytes), expected) << bytes;
  }
  // The drained bytes are the text itself, in order.
  char buf[kHashBufferBytes];
  Collect c;
  TextSink sink(buf, &c, &Collect::drain);
  ASSERT_TRUE(writeA11yText(b.s, sink));
  // The last piece stays in the buffer until flush is called. Comparing before it would miss the
  // end of the text.
  ASSERT_TRUE(sink.flush());
  EXPECT_EQ(c.text, whole);
  EXPECT_GT(c.drains, 3u);
}

TEST(Snapshot, TheSnapshotTextStreamsToo) {
  HandBuilt b;
  // Much smaller than a single view line, so fields and lines are cut at arbitrary places. The
  // drained pieces must still join up to the same text as from one large buffer.
  char buf[64];
  Collect c;
  TextSink sink(buf, &c, &Collect::drain);
  ASSERT_TRUE(writeText(b.s, sink));
  ASSERT_TRUE(sink.flush());
  EXPECT_EQ(c.text, kHandBuiltText);
}

TEST(Snapshot, AFullFixedBufferFailsAndKeepsWhatWasWritten) {
  HandBuilt b;
  // The sizes run from no room at all to one byte too few, the narrowest failure.
  for (const size_t bytes : {size_t{0}, size_t{10}, size_t{25}, size_t{200}, kHandBuiltA11y.size() - 1}) {
    std::vector<char> buf(bytes);
    TextSink sink(buf);
    EXPECT_EQ(errorOf(writeA11yText(b.s, sink)), ErrorName::WriteFailed) << bytes;
    EXPECT_LE(sink.buffered().size(), bytes);
    // Whatever was accepted before the failure is a true beginning of the listing, with no gap or
    // piece from further on. How much of it is there is left open, since the write that does not
    // fit may be dropped as a whole.
    EXPECT_EQ(kHandBuiltA11y.substr(0, sink.buffered().size()), sink.buffered()) << bytes;
  }
  // A buffer filled to its last byte is no error. Only text beyond it is.
  std::vector<char> exact(kHandBuiltA11y.size());
  TextSink sink(exact);
  ASSERT_TRUE(writeA11yText(b.s, sink));
  EXPECT_EQ(sink.buffered(), kHandBuiltA11y);

  std::vector<char> small(100);
  TextSink textSink(small);
  EXPECT_EQ(errorOf(writeText(b.s, textSink)), ErrorName::WriteFailed);
  EXPECT_EQ(kHandBuiltText.substr(0, textSink.buffered().size()), textSink.buffered());
}

TEST(Snapshot, AFailingWriteGivesFingerprintZero) {
  HandBuilt b;
  // The first drain error ends writing and is returned.
  {
    char buf[64];
    Collect c;
    // The first drain is accepted and the second refused. The count then stays at 1 and the
    // collected text is a beginning of the listing, so nothing is written after the error.
    c.failAfter = 1;
    TextSink sink(buf, &c, &Collect::drain);
    EXPECT_EQ(errorOf(writeA11yText(b.s, sink)), ErrorName::WriteFailed);
    EXPECT_EQ(c.drains, 1u);
    EXPECT_EQ(kHandBuiltA11y.substr(0, c.text.size()), c.text);
  }
  // Failing while writing.
  {
    char buf[64];
    Wyhash hash(0);
    Collect c;
    c.failAfter = 2;
    TextSink sink(buf, &c, &Collect::drain);
    // A fingerprint of 0 stands for a failed write. The error itself is not passed on, so a caller
    // has to treat 0 as no fingerprint and not as a state to compare with.
    EXPECT_EQ(session_state::listingFingerprint(b.s, sink, hash), 0u);
  }
  // Failing only at the final flush: the text fits the buffer.
  {
    char buf[1 << 14];
    Wyhash hash(0);
    Collect c;
    // All drains are refused, but 16 KiB holds the whole listing, so writing succeeds and the
    // refusal comes only from the flush. Its result has to be checked too, or the hash of no bytes
    // would pass for a fingerprint.
    c.failAfter = 0;
    TextSink sink(buf, &c, &Collect::drain);
    EXPECT_EQ(session_state::listingFingerprint(b.s, sink, hash), 0u);
  }
  // A fixed buffer that is too small.
  {
    char buf[16];
    Wyhash hash(0);
    // This sink has no drain, so the error comes from running out of room after 16 bytes.
    TextSink sink(buf);
    EXPECT_EQ(session_state::listingFingerprint(b.s, sink, hash), 0u);
  }
}

TEST(Snapshot, ListingChangesShowInTheFingerprint) {
  HandBuilt b;
  const uint64_t base = streamedFingerprint(b.s, kHashBufferBytes);
  EXPECT_EQ(streamedFingerprint(b.s, kHashBufferBytes), base);
  // The rename changes the array inside b, which b.s refers to, so no new snapshot is needed. The
  // hover flag added next is compared with the renamed value, not the base, to show that it counts
  // by itself.
  b.widgets[1].name = "Wrap lines";
  const uint64_t renamed = streamedFingerprint(b.s, kHashBufferBytes);
  EXPECT_NE(renamed, base);
  b.widgets[1].state.hovered = true;
  EXPECT_NE(streamedFingerprint(b.s, kHashBufferBytes), renamed);
  // The counters of the head line are not part of the listing.
  b.widgets[1].name = "Wrap";
  b.widgets[1].state.hovered = false;
  // The name and the flag are back as they were, so the base value must return even though frame,
  // uptime and process id now differ.
  b.s.frame = 77;
  b.s.runtimeUptimeNs = 1;
  b.s.publisherPid = 1;
  EXPECT_EQ(streamedFingerprint(b.s, kHashBufferBytes), base);
}

// ---- Canvas widgets, from the accessibility entries of canvas views

using runtime::view::RuntimeView;
using widget_semantics::WidgetSemanticsNode;

// After the label come the enabled and the separator marks. Copy can be chosen, the second entry
// is a separator and Paste is disabled.
const WidgetMenuEntry kMenu[3] = {{"Copy", 1, 0}, {"", 1, 1}, {"Paste", 0, 0}};

// The ids start at 1 because 0 means no widget, for focus, hover, press and menus alike.
enum : uint64_t { kRoot = 1, kSave = 2, kWrap = 3, kList = 4 };

// A column holding a button with a context menu, a checkbox and a virtual
// list of 100 items of 20 points, scrolled to 45, with 10 points of
// padding above and below (a viewport of 100).
std::vector<WidgetLayoutNode> canvasTree() {
  // The nodes name their parent by its index in the returned vector, so the column has to stay
  // first. The snapshot turns that index into the parent's id. kMenu is a constant of the file, so
  // the entries stay valid however long the tree is used.
  Widget save = widgetOf(WidgetKind::button, kSave);
  save.text = "Save";
  save.contextMenuEntries = kMenu;
  Widget wrap = widgetOf(WidgetKind::checkbox, kWrap);
  wrap.text = "Wrap";
  wrap.value = 1;
  Widget list = widgetOf(WidgetKind::scroll, kList);
  list.virtualized = 1;
  list.itemCount = 100;
  list.itemExtent = 20;
  list.overscan = 2;
  list.padding[0] = 10;
  list.padding[2] = 10;
  // For the scrolling list the value is the scroll offset. Its frame is 120 high, and 10 of
  // padding above and below leaves the viewport of 100.
  list.value = 45;
  return {nodeOf(widgetOf(WidgetKind::column, kRoot), 0, std::nullopt, {0, 0, 300, 200}),
          nodeOf(save, 1, 0, {10, 10, 80, 30}), nodeOf(wrap, 1, 0, {100, 10, 80, 30}),
          nodeOf(list, 1, 0, {0, 50, 200, 120})};
}

struct CanvasWidgets : testing::Test {
  Headless h;
  void SetUp() override {
    // The window has to be there before a view can be added to it, and the view before its layout
    // is set. Setting the layout fills the view's accessibility entries, which the snapshot reads
    // its widgets from.
    h.reserveMain();
    // Not at the window's origin, so that the bounds move.
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {40, 30, 300, 200}));
    ASSERT_TRUE(runtime::canvas_widget_state::setCanvasWidgetLayout(*h.rt, 1, "canvas", canvasTree()));
  }
  // The canvas is the first view added in SetUp, so it keeps index 0 when a test adds more views
  // after it.
  RuntimeView& canvas() { return h.rt->views[0]; }
  const AutomationSnapshotWidget* find(const AutomationSnapshot& s, uint64_t id) {
    for (const auto& w : s.widgets) {
      if (w.widgetId == id) return &w;
    }
    return nullptr;
  }
};

TEST_F(CanvasWidgets, EachAccessibilityEntryIsAWidgetInWindowCoordinates) {
  const auto entries = canvas().widgets.semantics.span();
  ASSERT_EQ(entries.size(), 4u);
  const AutomationSnapshot s = flow::automationSnapshot(*h.rt, "session");
  ASSERT_EQ(s.widgets.size(), entries.size());
  struct Expected {
    uint64_t id;
    std::string_view role, name;
    std::optional<uint64_t> parent;
    float x, y, width, height;
  };
  // Frames in the tree are relative to the canvas, which sits at (40,30) in the window. Save at
  // (10,10) is therefore listed at (50,40) and the list at (0,50) at (40,80). Sizes do not change.
  const Expected expected[] = {{kRoot, "group", "", std::nullopt, 40, 30, 300, 200},
                               {kSave, "button", "Save", kRoot, 50, 40, 80, 30},
                               {kWrap, "checkbox", "Wrap", kRoot, 140, 40, 80, 30},
                               {kList, "group", "", kRoot, 40, 80, 200, 120}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Expected& e = expected[i];
    const AutomationSnapshotWidget& w = s.widgets[i];
    SCOPED_TRACE(e.id);
    EXPECT_EQ(w.windowId, 1u);
    EXPECT_EQ(w.viewLabel, "canvas");
    EXPECT_EQ(w.widgetId, e.id);
    EXPECT_EQ(w.role, e.role);
    EXPECT_EQ(w.name, e.name);
    EXPECT_EQ(w.parent, e.parent);
    EXPECT_EQ(w.x, e.x);
    EXPECT_EQ(w.y, e.y);
    EXPECT_EQ(w.width, e.width);
    EXPECT_EQ(w.height, e.height);
  }
  // A checkbox with value 1 is selected without its flag.
  EXPECT_TRUE(s.widgets[2].state.selected);
  EXPECT_FALSE(s.widgets[1].state.selected);

  // The button's menu, copied into the snapshot; nothing for the others.
  const auto& menu = s.widgets[1].contextMenu;
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].label, "Copy");
  EXPECT_TRUE(menu[0].enabled);
  EXPECT_TRUE(menu[1].separator);
  EXPECT_EQ(menu[2].label, "Paste");
  EXPECT_FALSE(menu[2].enabled);
  EXPECT_TRUE(s.widgets[0].contextMenu.empty());
  EXPECT_TRUE(s.widgets[2].contextMenu.empty());

  // Items 2 to 7 show at offset 45 in a viewport of 100; two more on
  // each side are rendered.
  const auto range = s.widgets[3].virtualRange;
  // Rows are 20 high. Offset 45 falls in row 2, which covers 40 to 60, and the lower edge at 145
  // in row 7, which covers 140 to 160. Overscan of 2 widens this to rows 0 to 9. First and last
  // are both included, while end is one past the last row, so rendered is end minus start.
  ASSERT_TRUE(range.has_value());
  EXPECT_EQ(range->start, 0u);
  EXPECT_EQ(range->end, 10u);
  EXPECT_EQ(range->first, 2u);
  EXPECT_EQ(range->last, 7u);
  EXPECT_EQ(range->rendered, 10u);
  for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(s.widgets[i].virtualRange.has_value()) << i;

  // Both texts list them, and the journal's fingerprint hashes the listing
  // with them.
  const std::string listing = a11yText(s);
  // Six nodes are the window, the canvas view and its four widgets.
  EXPECT_EQ(listing.substr(0, listing.find('\n')), "a11y root=@w1 nodes=6");
  EXPECT_NE(listing.find("\n@w1/canvas#2 role=button name=\"Save\" bounds=(50,40 80x30) parent=#1"), std::string::npos)
      << listing;
  EXPECT_NE(listing.find(" context_menu=[\"Copy\",separator,\"Paste\"(disabled)]\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find(" virtual=[start=0,end=10,first=2,last=7,rendered=10]"), std::string::npos) << listing;
  EXPECT_NE(snapshotText(s).find("\n    widget @w1/canvas#3 role=checkbox name=\"Wrap\" bounds=(140,40 80x30)"),
            std::string::npos);
  EXPECT_EQ(a11yText(flow::accessibilitySnapshot(*h.rt, "session")), listing);
  EXPECT_EQ(session_state::sessionStateFingerprint(*h.rt), wyhash(listing, 0));
}

TEST_F(CanvasWidgets, OnlyCanvasViewsWithEntriesGiveWidgets) {
  // A button view holding entries and a canvas view without any.
  ASSERT_TRUE(h.view(1, "ok", ViewKind::button, std::nullopt, {0, 0, 30, 20}));
  ASSERT_TRUE(h.view(1, "empty", ViewKind::gpu_surface, std::nullopt, {0, 0, 30, 20}));
  // The button view gets the same entries as the canvas, so only its kind can be the reason that
  // they are left out.
  ASSERT_TRUE(h.rt->views[1].widgets.semantics.assign(canvas().widgets.semantics.span()));
  const AutomationSnapshot s = flow::automationSnapshot(*h.rt, "session");
  ASSERT_EQ(s.widgets.size(), 4u);
  for (const auto& w : s.widgets) EXPECT_EQ(w.viewLabel, "canvas");
}

TEST_F(CanvasWidgets, TheVirtualRangeNeedsItemsAnExtentAndAContentBox) {
  struct Case {
    const char* what;
    void (*change)(WidgetLayoutNode&);
  };
  // Each case takes away one thing that the range is worked out from. Bottom padding of 110 and
  // the 10 above make up the full height of 120, which leaves a viewport of 0. Side padding of 250
  // is more than the width of 200, so the width matters too, although the rows run downwards.
  const Case cases[] = {
      {"not virtualized", [](WidgetLayoutNode& n) { n.widget.virtualized = 0; }},
      {"no items", [](WidgetLayoutNode& n) { n.widget.itemCount = 0; }},
      {"no item extent", [](WidgetLayoutNode& n) { n.widget.itemExtent = 0; }},
      {"padding as tall as the frame", [](WidgetLayoutNode& n) { n.widget.padding[2] = 110; }},
      {"padding wider than the frame", [](WidgetLayoutNode& n) { n.widget.padding[1] = 250; }},
      {"a NaN frame", [](WidgetLayoutNode& n) { n.frame.height = std::numeric_limits<float>::quiet_NaN(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh tree for each round, so that the changes do not add up. Node 3 is the virtual list;
    // the widget itself is still listed, and only its range goes missing.
    std::vector<WidgetLayoutNode> nodes = canvasTree();
    c.change(nodes[3]);
    plantLayout(canvas(), nodes);
    const AutomationSnapshot s = flow::automationSnapshot(*h.rt, "session");
    ASSERT_EQ(s.widgets.size(), 4u);
    EXPECT_FALSE(s.widgets[3].virtualRange.has_value());
  }
}

// The interaction ids of the view join the entry's own flags.
TEST_F(CanvasWidgets, StateFlagsFromTheEntryAndTheViewsIds) {
  struct Case {
    const char* what;
    WidgetRole role;
    uint64_t id;
    std::optional<float> value;
    bool windowFocused, viewFocused;
    uint64_t focusedId, hoveredId, pressedId;
    bool focused, hovered, pressed, selected;
  };
  // Focus by id needs three things at once: a focused window, a focused view and a matching id
  // that is not 0. Hover and press need only the id. A value of at least one half selects a
  // checkbox, radio, switch, tab, list item or grid cell, but not a button or slider, whose value
  // means something else.
  const Case cases[] = {
      {"nothing", WidgetRole::button, 7, std::nullopt, true, true, 0, 0, 0, false, false, false, false},
      {"focus by id", WidgetRole::button, 7, std::nullopt, true, true, 7, 0, 0, true, false, false, false},
      {"window not focused", WidgetRole::button, 7, std::nullopt, false, true, 7, 0, 0, false, false, false, false},
      {"view not focused", WidgetRole::button, 7, std::nullopt, true, false, 7, 0, 0, false, false, false, false},
      {"another widget focused", WidgetRole::button, 7, std::nullopt, true, true, 8, 8, 8, false, false, false, false},
      {"hover and press by id", WidgetRole::button, 7, std::nullopt, false, false, 0, 7, 7, false, true, true, false},
      {"id 0 is never hovered or pressed", WidgetRole::button, 0, std::nullopt, false, false, 0, 0, 0, false, false,
       false, false},
      // No widget holds the focus (id 0) in a focused view of a focused window.
      {"id 0 is never focused by id", WidgetRole::button, 0, std::nullopt, true, true, 0, 0, 0, false, false, false,
       false},
      {"checkbox with value 1", WidgetRole::checkbox, 7, 1.0f, false, false, 0, 0, 0, false, false, false, true},
      {"checkbox with value 0.49", WidgetRole::checkbox, 7, 0.49f, false, false, 0, 0, 0, false, false, false, false},
      {"button with value 1", WidgetRole::button, 7, 1.0f, false, false, 0, 0, 0, false, false, false, false},
      {"tab at one half", WidgetRole::tab, 7, 0.5f, false, false, 0, 0, 0, false, false, false, true},
      {"radio", WidgetRole::radio, 7, 1.0f, false, false, 0, 0, 0, false, false, false, true},
      {"switch", WidgetRole::switch_, 7, 1.0f, false, false, 0, 0, 0, false, false, false, true},
      {"list item", WidgetRole::listitem, 7, 1.0f, false, false, 0, 0, 0, false, false, false, true},
      {"grid cell", WidgetRole::gridcell, 7, 1.0f, false, false, 0, 0, 0, false, false, false, true},
      {"slider", WidgetRole::slider, 7, 1.0f, false, false, 0, 0, 0, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WidgetSemanticsNode e;
    e.id = c.id;
    e.role = c.role;
    e.value = c.value;
    // The entries are replaced directly, so the layout set in SetUp plays no part in the flags.
    // The ids and focus marks are then written into the runtime by hand, which allows states that
    // no event has to produce first.
    ASSERT_TRUE(canvas().widgets.semantics.assign(std::span<const WidgetSemanticsNode>(&e, 1)));
    h.rt->windows[0].focused = c.windowFocused;
    canvas().focused = c.viewFocused;
    canvas().widgets.focusedWidgetId = c.focusedId;
    canvas().widgets.hoveredWidgetId = c.hoveredId;
    canvas().widgets.pressedWidgetId = c.pressedId;
    const AutomationSnapshot s = flow::automationSnapshot(*h.rt, "session");
    ASSERT_EQ(s.widgets.size(), 1u);
    const WidgetStateFlags& st = s.widgets[0].state;
    EXPECT_EQ(st.focused, c.focused);
    EXPECT_EQ(st.hovered, c.hovered);
    EXPECT_EQ(st.pressed, c.pressed);
    EXPECT_EQ(st.selected, c.selected);
    // An entry that is neither disabled nor has an expanded state comes out enabled and not
    // expandable.
    EXPECT_TRUE(st.enabled);
    EXPECT_FALSE(st.expandable);
  }
}

// What the entry holds passes on unchanged; a parent index outside the
// entries gives no parent.
TEST_F(CanvasWidgets, EntryFieldsPassOn) {
  WidgetSemanticsNode e[2];
  e[0].id = 5;
  e[1].id = 6;
  // Parents are indexes into the entries, and there are only two of them, so 9 points outside.
  e[1].parent = 9;
  e[1].label = "Rows";
  e[1].text = "abc";
  e[1].placeholder = "type";
  e[1].rowIndex = 1;
  e[1].columnIndex = 2;
  e[1].rowCount = 3;
  e[1].columnCount = 4;
  e[1].selection = widget_semantics::ByteRange{1, 2};
  e[1].composition = widget_semantics::ByteRange{3, 4};
  e[1].list = widget_semantics::ListPosition{5, 6};
  // The scroll numbers are offset 7, viewport 8 and content 9. Entry 0 leaves its scroll at the
  // defaults and gets none in the snapshot.
  e[1].scroll = {7, 8, 9, true};
  e[1].bounds = {1, 2, 3, 4};
  e[1].disabled = true;
  e[1].hovered = true;
  e[1].pressed = true;
  e[1].focused = true;
  e[1].selected = true;
  // Setting expanded to false is not the same as leaving it out: it makes the widget expandable
  // and collapsed. Entry 0 of the previous test, with nothing set, is not expandable at all.
  e[1].expanded = false;
  e[1].required = true;
  e[1].readOnly = true;
  e[1].invalid = true;
  e[1].actions.press = true;
  e[1].actions.dismiss = true;
  ASSERT_TRUE(canvas().widgets.semantics.assign(e));
  const AutomationSnapshot s = flow::automationSnapshot(*h.rt, "session");
  ASSERT_EQ(s.widgets.size(), 2u);
  const AutomationSnapshotWidget& bare = s.widgets[0];
  EXPECT_EQ(bare.role, "none");
  EXPECT_FALSE(bare.parent.has_value());
  EXPECT_FALSE(bare.grid.rowCount.has_value());
  EXPECT_FALSE(bare.grid.columnCount.has_value());
  EXPECT_FALSE(bare.selection.has_value());
  EXPECT_FALSE(bare.scroll.has_value());
  EXPECT_FALSE(bare.listPosition.has_value());
  EXPECT_FALSE(bare.value.has_value());

  const AutomationSnapshotWidget& w = s.widgets[1];
  EXPECT_FALSE(w.parent.has_value());
  EXPECT_EQ(w.name, "Rows");
  EXPECT_EQ(w.text, "abc");
  EXPECT_EQ(w.placeholder, "type");
  EXPECT_EQ(w.grid.rowIndex, 1u);
  EXPECT_EQ(w.grid.columnIndex, 2u);
  EXPECT_EQ(w.grid.rowCount, 3u);
  EXPECT_EQ(w.grid.columnCount, 4u);
  // The optional groups are checked together first, because the lines after this read through
  // them.
  ASSERT_TRUE(w.selection && w.composition && w.listPosition && w.scroll);
  EXPECT_EQ(w.selection->end, 2u);
  EXPECT_EQ(w.composition->start, 3u);
  EXPECT_EQ(w.listPosition->count, 6u);
  EXPECT_EQ(w.scroll->content, 9);
  // The entry's bounds (1,2) moved by the view's origin (40,30).
  EXPECT_EQ(w.x, 41);
  EXPECT_EQ(w.y, 32);
  const WidgetStateFlags flags{.focused = true,
                               .enabled = false,
                               .hovered = true,
                               .pressed = true,
                               .selected = true,
                               .expanded = false,
                               .expandable = true,
                               .required = true,
                               .readOnly = true,
                               .invalid = true};
  // All flags are compared at once, byte by byte, so a flag added to the struct later is covered
  // as well. This relies on the struct having no padding, whose bytes would have no certain value.
  EXPECT_EQ(std::memcmp(&w.state, &flags, sizeof flags), 0);
  EXPECT_TRUE(w.actions.press);
  EXPECT_TRUE(w.actions.dismiss);
  EXPECT_FALSE(w.actions.focus);
}

// Every canvas view full: the snapshot holds all 32768 entries, and the
// context menus share one pool of 16384 items, the widget that finds it
// nearly full getting what still fits.
TEST(Snapshot, CanvasWidgetsFillTheirListsAndTheMenuPool) {
  Headless h;
  h.reserveMain();
  const std::vector<WidgetMenuEntry> menu(1000, WidgetMenuEntry{"Item", 1, 0});
  std::vector<WidgetLayoutNode> nodes = {layoutNode(7, 0, {0, 0, 10, 10}), layoutNode(0, 0, {0, 0, 10, 10})};
  nodes[0].widget.contextMenuEntries = menu;
  nodes[1].widget.contextMenuEntries = menu;
  // The first 18 entries of the first view name the node with the menu;
  // the rest have id 0, which takes no menu even from a node with id 0.
  std::vector<WidgetSemanticsNode> entries(1024);
  // Eighteen menus of 1000 items ask for more than the pool of 16384 holds, so the limit is
  // reached within the first view.
  for (size_t i = 0; i < 18; ++i) entries[i].id = 7;
  for (size_t v = 0; v < platform::types::kMaxViews; ++v) {
    ASSERT_TRUE(h.view(1, "c" + std::to_string(v), ViewKind::gpu_surface, std::nullopt, {0, 0, 10, 10}));
    auto& view = h.rt->views[v];
    plantLayout(view, nodes);
    ASSERT_TRUE(view.widgets.semantics.assign(entries));
    // From the second view on no entry has id 7. Their layouts still hold both nodes with menus,
    // but nothing asks for them, so the whole use of the pool comes from the first view.
    for (auto& e : entries) e.id = 0;
  }
  const AutomationSnapshot s = flow::automationSnapshot(*h.rt, "session");
  ASSERT_EQ(s.widgets.size(), kMaxWidgets);
  EXPECT_EQ(s.widgets.front().viewLabel, "c0");
  EXPECT_EQ(s.widgets.back().viewLabel, "c31");
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(s.widgets[i].contextMenu.size(), 1000u) << i;
  // Sixteen full menus use 16000 items and leave 384, which the seventeenth widget gets as the
  // beginning of its menu. The eighteenth finds the pool empty; it is still listed with its id and
  // merely has no menu.
  EXPECT_EQ(s.widgets[16].contextMenu.size(), kMaxContextMenuItems - 16000);
  EXPECT_EQ(s.widgets[17].widgetId, 7u);
  EXPECT_TRUE(s.widgets[17].contextMenu.empty());
  size_t items = 0;
  for (const auto& w : s.widgets) items += w.contextMenu.size();
  EXPECT_EQ(items, kMaxContextMenuItems);
}

}  // namespace vorlin::test::snapshot_test
