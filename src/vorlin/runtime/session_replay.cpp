/*
 * Runs an application again from a recorded journal and collects where its state differs from the
 * recording. replaySession walks the records in order: a platform event goes through the event
 * flow, an effect result through the feeder, and a checkpoint or screenshot mark is recomputed
 * from the runtime as it stands at that point. The runtime and the feeder carry state from record
 * to record, so each comparison depends on all that was replayed before it. A differing value is
 * only noted in the result, while a journal, dispatch or feeding error ends the replay at once.
 */
#include "vorlin/runtime/session_replay.hpp"

#include <cstring>

#include "vorlin/journal/format.hpp"
#include "vorlin/raster/png.hpp"
#include "vorlin/root/bytes.hpp"
#include "vorlin/root/files.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/root/stderr_lock.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/runtime/automation_widget_dispatch.hpp"
#include "vorlin/runtime/canvas_screenshot.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/runtime/session_state.hpp"

namespace vorlin::runtime::session_replay {
namespace {

namespace sj = session_journal;
using platform::types::PlatformEventKind;

void refuseProtocol(uint64_t journal) noexcept {
  Line<256> line;
  line.text(
      "replay refused: the journal was recorded by a build whose automation protocol differs from this build's "
      "(journal 0x");
  line.hex16(journal).text(", this build 0x").hex16(sj::kAutomationProtocol).text(") - re-record with this build");
  line.toStderr();
}

void refusePlatform(std::string_view platform) noexcept {
  Line<512> line;
  line.text("replay refused: the journal was recorded on \"").text(platform.substr(0, 256));
  line.text(
      "\" but this host is \"macos\" - v1 replay is same-platform only (font metrics and scale behavior differ "
      "across platforms)");
  line.toStderr();
}

struct WakeContext {
  Runtime* runtime;
  const App* app;
};

// Gives the feeder a way to send a wake event through the same flow as the recorded events. Such a
// wake is not counted in result.events, which only the platform_event case raises.
Status dispatchWake(void* context) noexcept {
  auto* c = static_cast<WakeContext*>(context);
  PlatformEvent e;
  e.kind = PlatformEventKind::wake;
  return flow::dispatchPlatformEvent(*c->runtime, *c->app, e);
}

// Every mismatch is counted but just the first 16 are stored: after 20 differences mismatchCount
// is 20 and storedMismatches 16, so readers of the array must stop at storedMismatches.
void addMismatch(ReplayResult& r, const ReplayMismatch& m) noexcept {
  ++r.mismatchCount;
  if (r.storedMismatches < kStoredMismatches) r.mismatches[r.storedMismatches++] = m;
}

// The replayed hash of a screenshot mark: the mark's canvas view drawn
// again at the mark's scale, encoded as PNG and hashed. Anything that
// keeps the PNG from being made (no such view, a size no PNG takes, memory,
// the render, the encoder) gives 0, which no recorded screenshot hashes to
// in practice, so the mark then counts as a mismatch.
uint64_t replayedScreenshotHash(Runtime& rt, const sj::JournalScreenshotMark& m,
                                std::optional<std::string_view> dumpFolder) noexcept {
  const auto index = automation_widget_dispatch::automationGpuSurfaceViewIndexByLabel(rt, m.label);
  if (!index) return 0;
  canvas_frame::PngBuffer encoded;
  if (!canvas_frame::encodeCanvasScreenshotPng(rt, rt.views[*index].windowId, m.label, m.scale, encoded)) return 0;
  // A dump that cannot be written leaves the verdict alone.
  if (dumpFolder) (void)writeReplayDump(*dumpFolder, m.label, encoded.bytes());
  return wyhash(encoded.bytes(), 0);
}

}  // namespace

Status writeReplayDump(std::string_view folder, std::string_view label, std::span<const uint8_t> png) noexcept {
  // The label becomes part of a file name, so an empty one and one holding a NUL byte are refused
  // as well. The test for two dots looks anywhere in the label, so "a..b" fails too.
  if (label.empty() || label.find('/') != std::string_view::npos || label.find("..") != std::string_view::npos ||
      label.find('\0') != std::string_view::npos) {
    return fail(ErrorName::InvalidPath);
  }
  char path[1024];
  // The writer gets 1023 of the 1024 bytes. A part that does not fit ends in NameTooLong instead
  // of a shortened path, which would name a different file.
  ByteWriter w(path, sizeof path - 1);
  if (!w.write(folder) || !w.write(std::string_view("/replay-screenshot-")) || !w.write(label) ||
      !w.write(std::string_view(".png"))) {
    return fail(ErrorName::NameTooLong);
  }
  if (auto r = root::writeFile(w.view(), vorlin::asText(png), {.mode = 0644}); !r) {
    char line[1200];
    ByteWriter lw(line, sizeof line);
    (void)lw.write(std::string_view("session replay: cannot write "));
    (void)lw.write(w.view());
    (void)lw.write(std::string_view(": "));
    (void)lw.write(errorNameText(r.error()));
    writeStderrLine(lw.view());
    return r;
  }
  return {};
}

Result<ReplayResult> replaySession(Runtime& rt, const App& app, std::span<const uint8_t> journal,
                                   const ReplayOptions& options) noexcept {
  auto reader = VORLIN_TRY(sj::JournalReader::open(journal));
  ReplayResult result;
  WakeContext wakeContext{&rt, &app};
  EffectFeeder feeder;
  feeder.entry = {app.context, &rt, app.replay_fn};
  feeder.blobs = options.blobs;
  feeder.wake = {&wakeContext, &dispatchWake};

  // One heap record is reused for every turn of the loop, so references into it, such as those the
  // checkpoint and screenshot cases take, hold only until the next read.
  auto* record = new (std::nothrow) sj::JournalRecord();
  if (record == nullptr) return fail(ErrorName::OutOfMemory);
  // Frees the record on every way out, including the early returns inside VORLIN_TRY.
  struct Owner {
    sj::JournalRecord* r;
    ~Owner() { delete r; }
  } owner{record};

  while (!reader.complete()) {
    VORLIN_TRY(reader.next(*record));
    switch (record->kind) {
      case sj::JournalRecordKind::header:
        result.protocol = record->header.protocol;
        if (record->header.protocol != sj::kAutomationProtocol) {
          refuseProtocol(record->header.protocol);
          return fail(ErrorName::ReplayProtocolMismatch);
        }
        if (options.samePlatformCheck && record->header.platformName != "macos") {
          refusePlatform(record->header.platformName);
          return fail(ErrorName::ReplayPlatformMismatch);
        }
        break;
      case sj::JournalRecordKind::platform_event:
        feeder.begin();
        VORLIN_TRY(flow::dispatchPlatformEvent(rt, app, record->event));
        // Raised only after a dispatch that succeeded, so an effect result that follows the third
        // event is fed with the count 3.
        ++result.events;
        break;
      case sj::JournalRecordKind::effect_result:
        VORLIN_TRY(feeder.feed(record->effect, result.events));
        break;
      case sj::JournalRecordKind::checkpoint: {
        // With verify off, checkpoints and screenshot marks are passed over uncounted, so zero
        // mismatches then means that nothing was compared.
        if (!options.verify) break;
        ++result.checkpoints;
        const uint64_t replayed = session_state::sessionStateFingerprint(rt);
        const auto& c = record->checkpoint;
        if (replayed != c.fingerprint)
          addMismatch(result, {c.eventsCommitted, c.frame, c.fingerprint, replayed, false});
        break;
      }
      case sj::JournalRecordKind::screenshot_mark: {
        if (!options.verify) break;
        ++result.screenshotMarks;
        const auto& m = record->screenshot;
        const uint64_t replayed = replayedScreenshotHash(rt, m, options.dumpFolder);
        if (replayed != m.pngHash) addMismatch(result, {m.eventsCommitted, 0, m.pngHash, replayed, true});
        break;
      }
      case sj::JournalRecordKind::end:
        VORLIN_TRY(feeder.finish());
        break;
    }
  }
  // The feeder's totals are copied only here; a replay that stops early returns an error and no
  // partial result.
  result.fed = feeder.fed;
  result.regenerated = feeder.regenerated;
  return result;
}

}  // namespace vorlin::runtime::session_replay
