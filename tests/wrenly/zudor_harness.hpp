#pragma once
// wrenly-zudor as a process in the tests: HOME in a temporary folder, the
// stand-in session driven by a script, and the status lines it prints.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.hpp"
#include "support/test_support.hpp"

namespace wrenly::test {

struct ZudorRun {
  bool seen = false;  // the awaited line appeared
  int status = -1;
  std::string out, err;
};

// A test's run of the app never reaches for the built-in service address:
// it names the stand-in service on this machine (a service address the test
// environment itself holds is never passed on).
inline bool namesLoopbackService(const std::vector<std::string>& env) {
  bool named = false;
  for (const std::string& e : env) named = named || e.starts_with("WRENLY_SERVICE_URL=https://127.0.0.1:");
  return named;
}

inline std::vector<std::string> zudorEnv(const vorlin::test::TempDir& home, const std::vector<std::string>& env) {
  EXPECT_TRUE(namesLoopbackService(env)) << "a run of wrenly-zudor in a test names the stand-in service";
  std::vector<std::string> all{"HOME=" + home.path(), "WRENLY_STANDIN_SCRIPT=" + home.file("script.txt"),
                               "-XDG_CONFIG_HOME", "-XDG_CACHE_HOME", "-WRENLY_SERVICE_URL", "-WRENLY_SERVICE_MAX_TIME",
                               "-WRENLY_STANDIN_RECORD", "-WRENLY_STANDIN_WAIT_MS", "-VORLIN_STANDIN_PRESENT_DIR",
                               "-VORLIN_STANDIN_INPUT",
                               // The app's frames reach its surfaces as it sends them
                               // (GPU packets where the surface takes them); a test about
                               // another route names it in `env`.
                               "-VORLIN_STANDIN_PACKETS", "-VORLIN_STANDIN_SCREEN_DIR"};
  all.insert(all.end(), env.begin(), env.end());
  return all;
}

// The words that run a program in a network namespace of its own, where
// nothing but its own loopback exists: unshare -n, or inside a user
// namespace where that takes one; empty when neither can be made here.
inline std::vector<std::string> ownNetworkNamespace() {
  for (const char* flags : {"-n", "-rn"}) {
    if (vorlin::test::runTool("/usr/bin/unshare", {flags, "--", "/bin/true"}).status == 0) {
      return {"/usr/bin/unshare", flags, "--"};
    }
  }
  return {};
}

// The words that run a program with a tmpfs of `bytes` mounted over the
// folder `path` (which must exist), in a mount namespace of its own: none
// but the program sees it, and it goes with the program. Empty when no such
// namespace can be made here.
inline std::vector<std::string> withSmallDiskAt(const std::string& path, size_t bytes) {
  const std::string mount = "mount -t tmpfs -o size=" + std::to_string(bytes) + " tmpfs \"$1\" && shift && exec \"$@\"";
  for (const char* flags : {"-m", "-rm"}) {
    if (vorlin::test::runTool("/usr/bin/unshare", {flags, "--", "/bin/sh", "-c", mount, "sh", path, "/bin/true"})
            .status == 0) {
      return {"/usr/bin/unshare", flags, "--", "/bin/sh", "-c", mount, "sh", path};
    }
  }
  return {};
}

// The names of a running process's threads.
inline std::vector<std::string> threadNames(int pid) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::string name = vorlin::test::readFile(task.path().string() + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names.push_back(name);
  }
  return names;
}

// Runs the app until its standard output shows `line` (or `seconds` pass),
// hands its process id to `whileRunning` when given, then ends it with
// SIGTERM.
inline ZudorRun runZudorUntil(const vorlin::test::TempDir& home, const std::vector<std::string>& env,
                              std::string_view line, double seconds = 20,
                              const std::function<void(int pid)>& whileRunning = {}) {
  vorlin::test::writeFile(home.file("script.txt"), "accessibility trusted\n");
  vorlin::test::ChildProcess p({vorlin::test::pathFromEnv("WRENLY_ZUDOR")}, zudorEnv(home, env));
  ZudorRun r;
  r.seen = p.waitForOutput(std::string(line), seconds);
  if (r.seen && whileRunning) whileRunning(p.pid());
  kill(p.pid(), SIGTERM);
  r.status = p.wait(10);
  r.out = p.out();
  r.err = p.err();
  return r;
}

// Runs the app through a script of steps (its last step ends it), after the
// words of `wrapper` when there are any (a program that runs the app in a
// setting of its own), with the limits given.
inline ZudorRun runZudorScript(const vorlin::test::TempDir& home, const std::vector<std::string>& env,
                               const std::vector<std::string>& steps, double seconds = 40,
                               const vorlin::test::ChildLimits& limits = {},
                               const std::vector<std::string>& wrapper = {}) {
  std::string text;
  for (const std::string& s : steps) text += s + "\n";
  vorlin::test::writeFile(home.file("script.txt"), text);
  std::vector<std::string> argv = wrapper;
  argv.push_back(vorlin::test::pathFromEnv("WRENLY_ZUDOR"));
  vorlin::test::ChildProcess p(argv, zudorEnv(home, env), limits);
  ZudorRun r;
  r.status = p.wait(seconds);
  r.seen = true;
  r.out = p.out();
  r.err = p.err();
  return r;
}

inline std::string hexOf(std::string_view s) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : s) {
    out += kDigits[static_cast<uint8_t>(c) >> 4];
    out += kDigits[static_cast<uint8_t>(c) & 15];
  }
  return out;
}

inline std::string base64Of(std::string_view s) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < s.size(); i += 3) {
    uint32_t v = static_cast<uint32_t>(static_cast<uint8_t>(s[i])) << 16;
    if (i + 1 < s.size()) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[i + 1])) << 8;
    if (i + 2 < s.size()) v |= static_cast<uint8_t>(s[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < s.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < s.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

}  // namespace wrenly::test
