// The smallest real program on the framework root: it resolves its per-app
// folders, sets up logging and panic capture the way the runner does, prints
// launch timing when VORLIN_WINDOW_TIMING is set, and writes one trace record
// to standard error and to its log file. With --panic it panics on purpose.
#include <cstdio>
#include <string_view>

#include "vorlin/debug/log.hpp"
#include "vorlin/debug/panic.hpp"
#include "vorlin/root/clock.hpp"
#include "vorlin/root/env.hpp"
#include "vorlin/root/folders.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/root/trace.hpp"
#include "vorlin/runtime/launch_timing.hpp"

using namespace vorlin;

// Control runs straight down: arguments, folder listing, log setup, one record sent through the
// fan-out, then the optional panic. A folder or log config that fails to resolve is reported and
// the run goes on, still ending with 0 unless a panic was asked for.
int main(int argc, char** argv) {
  namespace lt = runtime::launch_timing;
  lt::lapOnce(lt::LaunchStage::runner_main);

  std::string_view bundleId = "dev.vorlin.hello";
  bool doPanic = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // The last argument other than --panic wins: "a --panic b" gives the id "b" and a panic.
    if (a == "--panic") doPanic = true;
    else bundleId = a;
  }

  const auto envMap = debug::root::processEnvMap();
  const auto fenv = debug::root::envFromMap(envMap);
  static constexpr std::string_view kKinds[] = {"config", "cache", "data", "state", "logs"};
  // k is both the index into kKinds and the folder kind given to resolveOne, so the names must
  // stay in the order of the kinds.
  for (uint8_t k = 0; k < 5; ++k) {
    char buf[1024];
    auto path = root::resolveOne({.name = bundleId}, fenv, k, buf);
    if (path) {
      std::printf("%-6s %.*s\n", kKinds[k].data(), static_cast<int>(path->size()), path->data());
    } else {
      const auto name = errorNameText(path.error());
      std::printf("%-6s error %.*s\n", kKinds[k].data(), static_cast<int>(name.size()), name.data());
    }
  }
  // Piped stdout is buffered, so without this flush the standard error lines below could appear
  // before the folder list.
  std::fflush(stdout);

  auto config = debug::root::resolveLogConfig(envMap, bundleId);
  root::StdoutTraceSink stderrSink;
  debug::root::FileTraceSink fileSink;
  // The second slot stays empty unless the config resolves; sinkCount, 1 or 2, keeps an empty slot
  // out of the fan-out's span.
  TraceSink sinks[2] = {stderrSink.sink(), {}};
  size_t sinkCount = 1;
  if (config) {
    // Arming has to come before the deliberate panic at the end, and is skipped when there is no
    // config.
    debug::root::panicState().arm(*config);
    (void)fileSink.folder.assign(config->folder.view());
    (void)fileSink.logFilePath.assign(config->logFilePath.view());
    fileSink.json = config->json;
    sinks[sinkCount++] = fileSink.sink();
  } else {
    const auto name = errorNameText(config.error());
    std::string_view reason = name;
    Line<256> line;
    line.text("hello: logging to standard error only: ").text(reason).toStderr();
  }
  debug::root::FanoutTraceSink fanout{.sinks = std::span<const TraceSink>(sinks, sinkCount)};
  lt::lapOnce(lt::LaunchStage::runtime_ready);

  const TraceField fields[] = {{"bundle_id", TraceValue::ofString(bundleId)},
                               {"json", TraceValue::ofBool(config ? config->json : false)}};
  TraceRecord r;
  r.timestamp = runtime::clock::nowNanoseconds();
  r.name = "hello.start";
  r.message = "the framework root is up";
  r.fields = fields;
  (void)fanout.sink().emit(r);
  if (config) {
    std::printf("log    %.*s\n", static_cast<int>(config->logFilePath.size()), config->logFilePath.view().data());
  }

  if (doPanic) VORLIN_PANIC("hello was asked to panic");
  return 0;
}
