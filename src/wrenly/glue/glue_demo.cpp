// Binds one hold-to-talk key through the native glue on the stand-in
// session and prints every report of the glue, one line each; while the key
// is held it records the microphone into the take file. The session is
// driven by the stand-in script (WRENLY_STANDIN_SCRIPT), and SIGTERM ends
// the run.
//
//   wrenly-glue-demo <key code> <take path>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "standin/application.hpp"
#include "standin/session_script.hpp"
#include "wrenly/glue/wrenly_glue.h"

namespace {

using vorlin::standin::Application;
using vorlin::standin::Block;

// Main thread only: the blocks that use it run on the main queue.
const char* takePath = nullptr;

// The report travels inside the block's context pointer: nothing is
// allocated on the tap or audio thread.
void* pack(uint32_t kind, int32_t value) {
  const uint64_t bits = (uint64_t{kind} << 32) | static_cast<uint32_t>(value);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(bits));
}

void report(void* context) noexcept {
  const auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(context));
  const auto kind = static_cast<uint32_t>(bits >> 32);
  const auto value = static_cast<int32_t>(static_cast<uint32_t>(bits));
  // Each report is one line, flushed as it is printed, so that a reader
  // sees it as it happens.
  std::printf("%u %d\n", kind, value);
  std::fflush(stdout);
  if (kind == WRENLY_EVENT_KEY_DOWN) {
    const wrenly_status status = wrenly_capture_start(takePath, 0);
    if (status != WRENLY_OK) {
      std::printf("capture-start %d\n", status);
      std::fflush(stdout);
    }
  } else if (kind == WRENLY_EVENT_KEY_UP) {
    std::printf("take %d\n", wrenly_capture_stop());
    std::fflush(stdout);
  }
}

// The key tap or audio thread (or the main thread, from wrenly_shutdown).
void onGlueEvent(void* context, uint32_t kind, int32_t value) {
  auto* app = static_cast<Application*>(context);
  // A full queue loses the report; the demo has nothing better to do.
  (void)app->post(Block{report, pack(kind, value), nullptr});
}

bool parseKeyCode(const char* text, uint32_t& out) {
  const std::string_view s(text);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && r.ec == std::errc{} && r.ptr == s.data() + s.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::printf(
        "usage: wrenly-glue-demo <key code> <take path>\n"
        "  <key code>   1-20 F1-F20, 100-125 A-Z, 130-139 0-9, 200 Space, 201 Escape, 202 Tab, 203 Grave,\n"
        "               210-217 right and left Shift, Control, Option, Command (212 Right Option)\n"
        "  <take path>  the WAV file the microphone is recorded into from key down to key up\n"
        "  WRENLY_STANDIN_SCRIPT=FILE  the stand-in session's script\n"
        "  WRENLY_STANDIN_RECORD=FILE  one JSON line per thing done to the session\n");
    return 0;
  }
  uint32_t keyCode = 0;
  if (argc != 3 || !parseKeyCode(argv[1], keyCode) || argv[2][0] == '\0') {
    std::fprintf(stderr, "usage: wrenly-glue-demo <key code> <take path>\n");
    return 2;
  }
  takePath = argv[2];

  // First: the application blocks SIGTERM in this thread, so that every
  // thread started from here on (the script's driver, the key tap, the audio
  // queue) inherits the block and the signal reaches the loop.
  vorlin::standin::setClockModeForNewApplications(vorlin::standin::ClockMode::real);
  Application* app = Application::create();
  if (app == nullptr || !app->watchTerminateSignal()) {
    std::fprintf(stderr, "wrenly-glue-demo: no application\n");
    if (app != nullptr) Application::destroy(app);
    return 1;
  }
  const wrenly_status init = wrenly_init(onGlueEvent, app);
  if (init != WRENLY_OK) {
    std::fprintf(stderr, "init %d\n", init);
    Application::destroy(app);
    return 1;
  }
  // The glue starts the script too; the permissions, focus and microphone
  // the script sets first are in place before the key is bound.
  vorlin::standin::session_script::startFromEnvironment();
  const wrenly_status bound = wrenly_hotkey_register(keyCode, 0);
  if (bound != WRENLY_OK) {
    std::fprintf(stderr, "register %d\n", bound);
    (void)wrenly_shutdown();
    Application::destroy(app);
    return 1;
  }
  app->run();
  (void)wrenly_shutdown();
  Application::destroy(app);
  return 0;
}
