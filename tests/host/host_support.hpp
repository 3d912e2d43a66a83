#pragma once
// Shared by the host tests: making a host on the virtual clock and recording
// the events it reports.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/appkit_host.hpp"
#include "host/vorlin_appkit.h"
#include "standin/application.hpp"
#include "support/test_support.hpp"

namespace vorlin::test {

struct HostArgs {
  std::string appName = "demo";
  std::string displayName = "Demo";
  std::string version = "1.0";
  std::string about = "A demo.";
  std::string title = "Demo Window";
  std::string bundleId = "dev.test.demo";
  std::string iconPath;
  std::string label = "main";
  double x = 0, y = 0, width = 620, height = 520;
  uint32_t restoreFrame = 0, resizable = 1, titlebarStyle = 0, showPolicy = 0, windowFlags = 0;
  // The real clock instead of the virtual one.
  bool realClock = false;
};

inline void* createHost(const HostArgs& a = {}) {
  standin::setClockModeForNewApplications(a.realClock ? standin::ClockMode::real : standin::ClockMode::virtual_time);
  return vorlin_appkit_create(a.appName.data(), a.appName.size(), a.displayName.data(), a.displayName.size(),
                              a.version.data(), a.version.size(), a.about.data(), a.about.size(), 0, a.title.data(),
                              a.title.size(), a.bundleId.data(), a.bundleId.size(), a.iconPath.data(),
                              a.iconPath.size(), a.label.data(), a.label.size(), a.x, a.y, a.width, a.height,
                              a.restoreFrame, a.resizable, a.titlebarStyle, a.showPolicy, a.windowFlags);
}

inline host::VorlinAppKitHost* hostObject(void* handle) { return static_cast<host::VorlinAppKitHost*>(handle); }

// A copy of the members the tests look at.
struct SeenEvent {
  uint32_t kind = 0;
  uint64_t windowId = 0;
  double width = 0, height = 0, scale = 0, x = 0, y = 0;
  uint32_t open = 0, focused = 0, hidden = 0;
  std::string label;
  std::string command, viewLabel;
  uint64_t timestampNs = 0, timerId = 0;
  // Virtual time at which the event came.
  uint64_t atNs = 0;
  uint32_t dark = 0;
  // GPU surface frames and context-menu answers.
  uint64_t frameIndex = 0, frameIntervalNs = 0, targetId = 0;
  uint32_t occluded = 0, nonblank = 0, sampleColor = 0, contextItemId = 0;
  uint64_t packetDecodeNs = 0, packetDrawNs = 0;
};

struct EventLog {
  void* host = nullptr;
  std::vector<SeenEvent> events;
  // Called after each event is recorded.
  std::function<void(EventLog&, const VorlinAppKitEvent&)> onEvent;

  static void callback(void* context, const VorlinAppKitEvent* e) {
    auto* log = static_cast<EventLog*>(context);
    SeenEvent s;
    s.kind = e->kind;
    s.windowId = e->windowId;
    s.width = e->width;
    s.height = e->height;
    s.scale = e->scale;
    s.x = e->x;
    s.y = e->y;
    s.open = e->open;
    s.focused = e->focused;
    s.hidden = e->hidden;
    if (e->windowLabel.ptr != nullptr) s.label.assign(e->windowLabel.ptr, e->windowLabel.len);
    if (e->command.ptr != nullptr) s.command.assign(e->command.ptr, e->command.len);
    if (e->viewLabel.ptr != nullptr) s.viewLabel.assign(e->viewLabel.ptr, e->viewLabel.len);
    s.atNs = hostObject(log->host)->application().virtualTimeNs();
    s.timestampNs = e->timestampNs;
    s.timerId = e->timerId;
    s.dark = e->dark;
    s.frameIndex = e->frameIndex;
    s.frameIntervalNs = e->frameIntervalNs;
    s.targetId = e->targetId;
    s.occluded = e->occluded;
    s.nonblank = e->nonblank;
    s.sampleColor = e->sampleColor;
    s.contextItemId = e->contextItemId;
    s.packetDecodeNs = e->packetDecodeNs;
    s.packetDrawNs = e->packetDrawNs;
    log->events.push_back(s);
    if (e->kind == VorlinAppKitEventKindTimer && e->timerId >= kScriptTimerBase &&
        e->timerId - kScriptTimerBase < log->actions.size()) {
      log->actions[e->timerId - kScriptTimerBase]();
    }
    if (log->onEvent) log->onEvent(*log, *e);
  }

  void run() { vorlin_appkit_run(host, &EventLog::callback, this); }

  // Runs `action` inside the loop `ms` milliseconds after it starts (through
  // an app timer whose event is recorded too).
  void at(uint64_t ms, std::function<void()> action) { atNs(ms * 1'000'000, std::move(action)); }
  void atNs(uint64_t ns, std::function<void()> action) {
    actions.push_back(std::move(action));
    vorlin_appkit_start_timer(host, kScriptTimerBase + actions.size() - 1, ns, 0);
  }
  static constexpr uint64_t kScriptTimerBase = 1000;
  std::vector<std::function<void()>> actions;

  [[nodiscard]] std::vector<uint32_t> kinds() const {
    std::vector<uint32_t> k;
    for (const SeenEvent& e : events) k.push_back(e.kind);
    return k;
  }
  [[nodiscard]] size_t count(uint32_t kind) const {
    size_t n = 0;
    for (const SeenEvent& e : events) n += e.kind == kind ? 1 : 0;
    return n;
  }
  // The events of one window (kinds 3 and 4 carry it), timers left out.
  [[nodiscard]] std::vector<SeenEvent> ofWindow(uint64_t windowId) const {
    std::vector<SeenEvent> out;
    for (const SeenEvent& e : events) {
      if ((e.kind == VorlinAppKitEventKindWindowResized || e.kind == VorlinAppKitEventKindWindowFrame) &&
          e.windowId == windowId) {
        out.push_back(e);
      }
    }
    return out;
  }
  // Kinds from event number `first` on, timers left out.
  [[nodiscard]] std::vector<uint32_t> kindsFrom(size_t first) const {
    std::vector<uint32_t> k;
    for (size_t i = first; i < events.size(); ++i) {
      if (events[i].kind != VorlinAppKitEventKindTimer) k.push_back(events[i].kind);
    }
    return k;
  }
  // The events of one kind, in order.
  [[nodiscard]] std::vector<SeenEvent> ofKind(uint32_t kind) const {
    std::vector<SeenEvent> out;
    for (const SeenEvent& e : events) {
      if (e.kind == kind) out.push_back(e);
    }
    return out;
  }
  // The number of events so far: an action reads it to find what it caused.
  [[nodiscard]] size_t size() const { return events.size(); }
};

// The session record's lines of one event kind, each as python3's json
// reads it and writes it again compactly (one per line).
inline CommandResult recordEventsOf(const TempDir& dir, const std::string& event) {
  return runPython(dir,
                   "import json, sys\n"
                   "for line in open(sys.argv[1], encoding='utf-8'):\n"
                   "    event = json.loads(line)\n"
                   "    if event['event'] == '" +
                       event +
                       "':\n"
                       "        print(json.dumps(event, separators=(',', ':')))\n",
                   dir.file("record.jsonl"));
}

}  // namespace vorlin::test
