// Building the automation snapshot from the runtime record. It reads state
// and changes nothing but the calling thread's snapshot buffers.
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "vorlin/root/clock.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"

namespace vorlin::runtime::flow {
namespace {

namespace snap = automation::snapshot;

// The lists of the latest snapshot built on this thread; every snapshot
// reuses them, so building one allocates nothing after the first.
using SnapshotScratch = LazyTls<snap::SnapshotBuffers>;

uint64_t uptimeNs(const Runtime& rt) noexcept {
  const __int128 now = clock::nowNanoseconds();
  const __int128 start = rt.automationStartNs;
  if (start == 0 || now <= start) return 0;
  const __int128 up = now - start;
  return up > static_cast<__int128>(UINT64_MAX) ? UINT64_MAX : static_cast<uint64_t>(up);
}

uint32_t publisherPid() noexcept {
  const pid_t pid = ::getpid();
  return pid > 0 ? static_cast<uint32_t>(pid) : 0;
}

// One stage's summary: nearest-rank p50 and p90 and the maximum of the
// samples its ring holds (sorted on a copy), and the number of samples it
// ever received.
snap::AutomationFrameProfileStage stageSummary(std::string_view name, const FrameProfileRing& ring) noexcept {
  snap::AutomationFrameProfileStage out{name, 0, 0, 0, ring.total};
  const size_t n = std::min<size_t>(ring.fill, kFrameProfileSamples);
  if (n == 0) return out;
  uint32_t sorted[kFrameProfileSamples];
  std::copy(ring.samples, ring.samples + n, sorted);
  std::sort(sorted, sorted + n);
  out.p50 = sorted[(n * 50 + 99) / 100 - 1];
  out.p90 = sorted[(n * 90 + 99) / 100 - 1];
  out.max = sorted[n - 1];
  return out;
}

// The per-stage summary while profiling is on.
std::optional<std::span<const snap::AutomationFrameProfileStage>> automationFrameProfile(
    const Runtime& rt, snap::SnapshotBuffers& buffers) noexcept {
  if (!rt.profiling) return std::nullopt;
  auto& stages = buffers.frameProfile;
  static_assert(snap::kFrameProfileStages == kFrameProfileStageCount);
  for (size_t i = 0; i < snap::kFrameProfileStages; ++i) {
    stages[i] = stageSummary(snap::kFrameProfileStageNames[i], rt.frameProfile[i]);
  }
  return std::span<const snap::AutomationFrameProfileStage>(stages, snap::kFrameProfileStages);
}

// The status item as the runtime keeps it: its menu table. The runtime
// keeps no title and no separator or disabled entries, so the title is
// empty and every entry is an enabled item.
std::optional<snap::AutomationSnapshotTray> tray(const Runtime& rt, snap::SnapshotBuffers& buffers) noexcept {
  if (!rt.statusItemPresent) return std::nullopt;
  const size_t n = std::min(rt.statusItems.size(), snap::kMaxTrayItems);
  auto& items = buffers.trayItems;
  for (size_t i = 0; i < n; ++i) {
    const auto& e = rt.statusItems[i];
    items[i] = {e.label.view(), e.command.view(), e.itemId, false, true};
  }
  return snap::AutomationSnapshotTray{{}, std::span<const snap::AutomationSnapshotTrayItem>(items, n)};
}

// The players as the app's effects last published them to the mirror.
std::optional<snap::AutomationSnapshotAudio> audioPlayer(const RuntimeMediaMirror& m) noexcept {
  if (!m.audioPresent) return std::nullopt;
  snap::AutomationSnapshotAudio a;
  a.key = m.audioKey;
  a.playing = m.audioPlaying;
  a.buffering = m.audioBuffering;
  a.source = snap::audioSourceName(m.audioSourceKind);
  a.positionMs = m.audioPositionMs;
  a.durationMs = m.audioDurationMs;
  a.spectrumEvents = m.audioSpectrumCount;
  std::copy(std::begin(m.audioSpectrumBands), std::end(m.audioSpectrumBands), a.spectrumBands);
  return a;
}

std::optional<snap::AutomationSnapshotVideo> videoPlayer(const RuntimeMediaMirror& m) noexcept {
  if (m.videoState == 0) return std::nullopt;
  snap::AutomationSnapshotVideo v;
  v.key = m.videoKey;
  v.surface = m.videoSurface > 0 ? static_cast<uint64_t>(m.videoSurface) : 0;
  v.playing = m.videoPlaying;
  v.buffering = m.videoBuffering;
  v.loop = m.videoLoop;
  v.muted = m.videoMuted;
  v.source = snap::videoSourceName(m.videoSourceKind);
  v.positionMs = m.videoPositionMs;
  v.durationMs = m.videoDurationMs;
  v.width = m.videoWidth;
  v.height = m.videoHeight;
  return v;
}

// Fills what the accessibility listing reads (writeA11yText reads the
// windows, views and widgets and nothing else), so that the listing of
// accessibilitySnapshot and of automationSnapshot are the same bytes.
void fillListed(Runtime& rt, std::string_view label, snap::SnapshotBuffers& buffers,
                snap::AutomationSnapshot& s) noexcept {
  size_t windows = 0;
  size_t views = 0;
  if (rt.windows.size() == 0) {
    // Without windows the surface stands in, so a listing always has a root.
    buffers.windows[0] = {1, label, 0, 0, rt.lastSurface.width, rt.lastSurface.height, true};
    windows = 1;
  } else {
    const size_t count = std::min(rt.windows.size(), snap::kMaxWindows);
    for (size_t i = 0; i < count; ++i) {
      const auto& w = rt.windows[i];
      const std::string_view title = w.title.empty() ? label : w.title.view();
      buffers.windows[windows++] = {w.id, title, w.frame.x, w.frame.y, w.frame.width, w.frame.height, w.focused};
      if (views < snap::kMaxViews) {
        views += window_view_runtime::listViews(
            rt, w.id, std::span<view::ViewInfo>(buffers.views + views, snap::kMaxViews - views));
      }
      // Canvas widgets of this window's gpu_surface views join here once
      // views carry widget trees.
    }
  }
  s.windows = std::span<const snap::AutomationSnapshotWindow>(buffers.windows, windows);
  s.views = std::span<const view::ViewInfo>(buffers.views, views);
}

}  // namespace

snap::AutomationSnapshot accessibilitySnapshot(Runtime& rt, std::string_view label) noexcept {
  snap::AutomationSnapshot s;
  s.label = label;
  fillListed(rt, label, *SnapshotScratch::get(), s);
  return s;
}

snap::AutomationSnapshot automationSnapshot(Runtime& rt, std::string_view label) noexcept {
  snap::AutomationSnapshot s;
  s.label = label;
  auto& buffers = *SnapshotScratch::get();
  fillListed(rt, label, buffers, s);

  s.frame = rt.lastPublishedFrame.frameNumber;
  s.commands = rt.lastPublishedFrame.commands;
  s.runtimeUptimeNs = uptimeNs(rt);
  s.dispatchErrors = rt.dispatchErrors;
  s.droppedTraceRecords = rt.droppedTraceRecords;
  s.publisherPid = publisherPid();
  s.markupWatch = false;  // nothing arms markup watching
  s.frameProfile = automationFrameProfile(rt, buffers);
  s.tray = tray(rt, buffers);
  s.audio = audioPlayer(rt.mediaMirror);
  s.video = videoPlayer(rt.mediaMirror);

  const size_t errors = std::min(rt.dispatchErrorRing.size(), snap::kMaxErrors);
  for (size_t i = 0; i < errors; ++i) {
    const auto& d = rt.dispatchErrorRing[i];
    buffers.errors[i] = {d.timestampNs, d.name, d.event.view(), d.detail.view()};
  }
  s.errors = std::span<const snap::AutomationSnapshotError>(buffers.errors, errors);

  if (rt.hasDefaultWindowSource) s.defaultSource = rt.defaultWindowSource.view();
  return s;
}

}  // namespace vorlin::runtime::flow
