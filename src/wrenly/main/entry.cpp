// wrenly-zudor: the dictation app's process. `--help` prints the usage and
// exits before anything else happens: no folder, file, thread, host or
// request; otherwise the app runs (run.cpp), with no automation server.
#include <optional>
#include <string_view>

#include "vorlin/root/line.hpp"
#include "wrenly/main/run.hpp"

namespace {

using namespace vorlin;

// --help: the usage on standard output. It is answered before anything
// else happens: no folder, file, thread, host or request.
constexpr std::string_view kHelp[] = {
    "usage: wrenly-zudor   (takes no arguments; the environment steers it)",
    "  WRENLY_SERVICE_URL=https://HOST[:PORT]  the online service (default the production one)",
    "  WRENLY_SERVICE_MAX_TIME=S               every request's time limit, 1-180 s",
    "  (a service setting that cannot be used refuses the start with exit status 2)",
    "  WRENLY_STANDIN_SCRIPT=FILE              the stand-in session's script",
    "  WRENLY_STANDIN_RECORD=FILE              one JSON line per thing done to the stand-in session",
    "  VORLIN_STANDIN_INPUT=FILE               input lines played to the app's surfaces (docs/tools.md)",
    "  WRENLY_STANDIN_WAIT_MS=MS               how long a script's wait step waits",
    "  VORLIN_SESSION_RECORD=FILE              record the run into a session journal",
    "  VORLIN_SESSION_REPLAY=FILE              replay a recorded journal on the headless platform",
    "  VORLIN_STANDIN_DOCK_ICON_PNG=FILE       write each adopted application icon there as a PNG",
    "  VORLIN_STANDIN_PRESENT_DIR=DIR          write each changed surface frame into DIR as <label>-<n>.png,",
    "                                          each GPU packet a surface took as <label>-<n>.vrgp",
    "  HOME                                    the user's folder (settings, caches, credential store)",
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    for (const std::string_view line : kHelp) Line<160>().text(line).toStdout();
    return 0;
  }
  return wrenly::main::runZudor(argc, argv, std::nullopt);
}
