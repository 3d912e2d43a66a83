// wrenly-zudor-driven: the dictation app steered by a test driver. It runs
// exactly as wrenly-zudor does (the same environment steers it), with an
// automation server on the folder named by `--automation DIR`: the driver
// drops command files there ("command-N.txt", one line each: widget-click,
// widget-action, widget-key, screenshot, …) and reads what the app shows
// from "snapshot.txt", "accessibility.txt" and "windows.txt". Built with the
// app for its tests, never installed; the app itself has no such option.
#include <charconv>
#include <optional>
#include <string_view>

#include "vorlin/root/line.hpp"
#include "wrenly/main/run.hpp"

namespace {

using namespace vorlin;

constexpr std::string_view kUsage[] = {
    "usage: wrenly-zudor-driven --automation DIR [--automation-stale-ms N]",
    "  runs wrenly-zudor (the same environment steers it) for a test driver that drops command",
    "  files into DIR and reads snapshot.txt, accessibility.txt and windows.txt from it;",
    "  an unfinished command file is dropped N ms after its last write (default 2000)",
};

int usage(int status) noexcept {
  for (const std::string_view line : kUsage) {
    if (status == 0) {
      Line<160>().text(line).toStdout();
    } else {
      Line<160>().text(line).toStderr();
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string_view> folder;
  uint64_t staleMs = 2000;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") return usage(0);
    if (i + 1 == argc) return usage(2);
    const std::string_view value = argv[++i];
    if (a == "--automation") {
      folder = value;
    } else if (a == "--automation-stale-ms") {
      const auto r = std::from_chars(value.data(), value.data() + value.size(), staleMs);
      if (value.empty() || r.ec != std::errc() || r.ptr != value.data() + value.size() || staleMs == 0) {
        return usage(2);
      }
    } else {
      return usage(2);
    }
  }
  automation::server::Server server;
  // Room for the longest name the runtime writes in the folder.
  if (!folder || folder->empty() || folder->size() > 172 || !server.commandFolder.assign(*folder)) return usage(2);
  (void)server.label.assign("Wrenly Zudor");
  server.staleAgeNs = static_cast<__int128>(staleMs) * 1'000'000;
  return wrenly::main::runZudor(1, argv, server);
}
