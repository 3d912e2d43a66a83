// What the runtime publishes for a test driver: the snapshot text, the
// accessibility listing, the window list and screenshots, in the automation
// server's folder.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "vorlin/automation/snapshot.hpp"
#include "vorlin/journal/recorder.hpp"
#include "vorlin/root/bytes.hpp"
#include "vorlin/root/files.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/root/stderr_lock.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/runtime/automation_commands.hpp"
#include "vorlin/runtime/automation_publish_files.hpp"
#include "vorlin/runtime/automation_widget_dispatch.hpp"
#include "vorlin/runtime/canvas_screenshot.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/flow.hpp"

namespace vorlin::runtime::flow {
namespace {

namespace snap = automation::snapshot;

// The texts stream through one buffer into their files: a few dozen writes
// for the megabytes of a snapshot of thousands of widgets, from a buffer
// that stays in the cache (a larger one measured slower).
inline constexpr size_t kTextBufferBytes = 64 * 1024;

using automation_publish_files::buildPaths;
using automation_publish_files::drainIntoFile;
using automation_publish_files::publishFile;
using automation_publish_files::PublishPaths;

// Streams one text through `buffer` into the open file.
template <class TextFn>
Status publishText(const PublishPaths& paths, std::span<char> buffer, TextFn&& text) noexcept {
  return publishFile(paths, [&](int fd) noexcept -> Status {
    int target = fd;
    snap::TextSink sink(buffer, &target, &drainIntoFile);
    VORLIN_TRY(text(sink));
    return sink.flush();
  });
}

// One line per window: `window @w<id> "<title>" focused=<bool>`, the title
// as it stands (the label for an untitled window).
Status writeWindowList(const snap::AutomationSnapshot& snapshot, snap::TextSink& sink) noexcept {
  char id[24];
  for (const snap::AutomationSnapshotWindow& w : snapshot.windows) {
    const int n = std::snprintf(id, sizeof id, "%llu", static_cast<unsigned long long>(w.id));
    VORLIN_TRY(sink.write("window @w"));
    VORLIN_TRY(sink.write(std::string_view(id, static_cast<size_t>(n))));
    VORLIN_TRY(sink.write(" \""));
    VORLIN_TRY(sink.write(w.title));
    VORLIN_TRY(sink.write("\" focused="));
    VORLIN_TRY(sink.write(w.focused ? "true\n" : "false\n"));
  }
  return {};
}

struct ScreenshotArguments {
  std::string_view label{};
  std::optional<float> scale{};
};

// "label [scale]": the scale finite and above 0, nothing after it.
Result<ScreenshotArguments> parseScreenshotArguments(std::string_view text) noexcept {
  const auto first = automation_commands::takeAutomationToken(text);
  if (!first) return fail(ErrorName::InvalidCommand);
  ScreenshotArguments out{first->token, std::nullopt};
  if (first->rest.empty()) return out;
  const auto second = automation_commands::takeAutomationToken(first->rest);
  if (!second || !second->rest.empty()) return fail(ErrorName::InvalidCommand);
  const auto scale = automation_commands::parseAutomationFloat(second->token);
  if (!scale || !(*scale > 0.0f)) return fail(ErrorName::InvalidCommand);
  out.scale = scale;
  return out;
}

// "screenshot-" and the label with every byte outside [A-Za-z0-9._-] as
// "-", then ".png": labels that differ only there share one file.
std::string_view screenshotFileName(std::string_view label, std::span<char, 128> buffer) noexcept {
  ByteWriter name(buffer.data(), buffer.size());
  (void)name.write("screenshot-");
  for (const char c : label) {
    const bool kept =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    (void)name.write(std::string_view(kept ? &c : "-", 1));
  }
  (void)name.write(".png");
  return name.view();
}

}  // namespace

Status publishAutomation(Runtime& rt) noexcept {
  if (!rt.options.automation.enabled) return {};
  const automation::server::Server& server = rt.options.automation.server;
  const std::string_view folder = server.commandFolder.view();
  PublishPaths snapshotPaths, a11yPaths, windowPaths;
  VORLIN_TRY(buildPaths(folder, "snapshot.txt", snapshotPaths));
  VORLIN_TRY(buildPaths(folder, "accessibility.txt", a11yPaths));
  VORLIN_TRY(buildPaths(folder, "windows.txt", windowPaths));

  const snap::AutomationSnapshot snapshot = automationSnapshot(rt, server.label.view());
  // The driver may have removed the folder meanwhile: it comes back.
  VORLIN_TRY(root::makePath(folder, 0777));
  PageBytes scratch(kTextBufferBytes);
  if (scratch.empty()) return fail(ErrorName::OutOfMemory);
  const std::span<char> buffer(reinterpret_cast<char*>(scratch.span().data()), scratch.span().size());
  VORLIN_TRY(publishText(snapshotPaths, buffer,
                         [&](snap::TextSink& sink) { return snap::writeSnapshotText(snapshot, sink); }));
  VORLIN_TRY(publishText(a11yPaths, buffer, [&](snap::TextSink& sink) { return snap::writeA11yText(snapshot, sink); }));
  return publishText(windowPaths, buffer, [&](snap::TextSink& sink) { return writeWindowList(snapshot, sink); });
}

Status publishAutomationScreenshot(Runtime& rt, std::string_view arguments) noexcept {
  if (!rt.options.automation.enabled) return {};
  const ScreenshotArguments args = VORLIN_TRY(parseScreenshotArguments(arguments));
  const size_t viewIndex = VORLIN_TRY(automation_widget_dispatch::automationGpuSurfaceViewIndexByLabel(rt, args.label));

  const std::string_view folder = rt.options.automation.server.commandFolder.view();
  char nameBuffer[128];
  PublishPaths paths;
  VORLIN_TRY(buildPaths(folder, screenshotFileName(args.label, nameBuffer), paths));

  canvas_frame::PngBuffer png;
  const canvas_frame::CanvasPixelSize size = VORLIN_TRY(
      canvas_frame::encodeCanvasScreenshotPng(rt, rt.views[viewIndex].windowId, args.label, args.scale, png));
  const std::span<const uint8_t> bytes = png.bytes();
  VORLIN_TRY(root::makePath(folder, 0777));
  VORLIN_TRY(publishFile(paths, [&](int fd) noexcept -> Status {
    return drainIntoFile(&fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }));

  if (session_record::SessionRecorder* recorder = rt.options.recorder; recorder != nullptr && recorder->recording()) {
    recorder->recordScreenshotMark(args.label, args.scale.value_or(1.0f), wyhash(bytes, 0), bytes.size());
  }
  const TraceField fields[] = {{"view", TraceValue::ofString(args.label)},
                               {"width", TraceValue::ofU64(size.width)},
                               {"height", TraceValue::ofU64(size.height)},
                               {"bytes", TraceValue::ofU64(bytes.size())}};
  log(rt, "automation.screenshot", "screenshot published", fields);
  return {};
}

}  // namespace vorlin::runtime::flow
