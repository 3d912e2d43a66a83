#pragma once
// Shared by the tests of the stand-in and of the host over it: a stand-in
// application for one test, and the call-log lines heard meanwhile.
#include <string>
#include <string_view>
#include <vector>

#include "standin/application.hpp"
#include "standin/call_log.hpp"

namespace vorlin::test {

// An application on the given clock (the virtual one unless asked),
// destroyed with the guard; the clock mode for later applications is left
// as it was.
struct AppGuard {
  explicit AppGuard(standin::ClockMode mode = standin::ClockMode::virtual_time) {
    const standin::ClockMode previous = standin::clockModeForNewApplications();
    standin::setClockModeForNewApplications(mode);
    app = standin::Application::create();
    standin::setClockModeForNewApplications(previous);
  }
  ~AppGuard() { standin::Application::destroy(app); }
  AppGuard(const AppGuard&) = delete;
  AppGuard& operator=(const AppGuard&) = delete;
  standin::Application* app = nullptr;
};

// The call-log lines while it lives (it is the sink; none after it).
struct CallLogLines {
  CallLogLines() {
    standin::call_log::setSink(
        [](void* c, std::string_view line) { static_cast<CallLogLines*>(c)->lines.emplace_back(line); }, this);
  }
  ~CallLogLines() { standin::call_log::setSink(nullptr, nullptr); }
  CallLogLines(const CallLogLines&) = delete;
  CallLogLines& operator=(const CallLogLines&) = delete;
  std::vector<std::string> lines;
};

}  // namespace vorlin::test
