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
};

inline void* createHost(const HostArgs& a = {}) {
  standin::setClockModeForNewApplications(standin::ClockMode::virtual_time);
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
  uint64_t timestampNs = 0, timerId = 0;
  uint32_t dark = 0;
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
    s.timestampNs = e->timestampNs;
    s.timerId = e->timerId;
    s.dark = e->dark;
    log->events.push_back(s);
    if (log->onEvent) log->onEvent(*log, *e);
  }

  void run() { vorlin_appkit_run(host, &EventLog::callback, this); }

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
};

}  // namespace vorlin::test
