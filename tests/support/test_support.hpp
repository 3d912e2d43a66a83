#pragma once
// Shared helpers for the tests: temporary folders, paths from the environment,
// whole-file reads, numbered labels and running an outside checker (python3)
// on our output.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vorlin/root/env.hpp"

namespace vorlin::test {

// An environment map ("NAME=value" entries) owned by the test.
struct EnvBlock {
  std::vector<std::string> entries;
  std::vector<const char*> ptrs;
  explicit EnvBlock(std::vector<std::string> e) : entries(std::move(e)) {
    for (auto& s : entries) ptrs.push_back(s.c_str());
  }
  debug::root::EnvMap map() const { return {ptrs.data(), ptrs.size()}; }
};

// `prefix` followed by the decimal digits of `n` ("w3"). Built by appending on
// purpose: for `"w" + std::to_string(n)` the library inserts the literal at the
// front of the temporary, and g++ 12 at -O3 keeps the inlined insert's path for
// text that overlaps the string's own buffer, then warns (-Wrestrict) about a
// copy on that dead path.
template <std::integral N>
std::string numbered(std::string_view prefix, N n) {
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorlin-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) std::abort();
    path_ = buf.data();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A path that ctest hands to the tests in their environment (see
// tests/CMakeLists.txt). Such paths stay off the compiler's command line so
// that no object depends on where the checkout or the build folder lives (a
// compiler cache shared by clones at other paths keeps hitting). A run without
// the variable stops at once and names it.
inline std::string pathFromEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    std::fprintf(stderr, "%s is not set: run the tests through ctest, which sets it (tests/CMakeLists.txt)\n", name);
    std::exit(2);
  }
  return value;
}

// The tests' source folder (fixtures are under it).
inline std::string testDir() { return pathFromEnv("VORLIN_TEST_DIR"); }

// The example application's executable.
inline std::string helloAppPath() { return pathFromEnv("VORLIN_HELLO_APP"); }
// The smallest example program, built beside the example application.
inline std::string helloPath() {
  const std::string app = helloAppPath();
  return app.substr(0, app.rfind('/') + 1) + "vorlin-hello";
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The lines of a text without their newlines (a last line without one
// counts too).
inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      out.push_back(text.substr(at));
      break;
    }
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// A case file of a tool's script, a line "---" and the output expected:
// with VORLIN_REWRITE_CASES set in the environment, its expected part is
// rewritten to `got` (for a change that legitimately alters the output;
// read the diff before committing it).
inline void rewriteCaseWhenAsked(const std::string& path, const std::vector<std::string>& got) {
  if (std::getenv("VORLIN_REWRITE_CASES") == nullptr) return;
  std::string out;
  for (const std::string& line : splitLines(readFile(path))) {
    out += line + "\n";
    if (line == "---") break;
  }
  for (const std::string& line : got) out += line + "\n";
  writeFile(path, out);
}

// One case of a tool's script: the script above a line "---", the output
// expected line by line below it.
struct ScriptCase {
  std::string name;
  std::string script;
  std::vector<std::string> expected;
  bool valid = false;  // the file has its "---" line
};

inline ScriptCase readScriptCase(const std::filesystem::path& path) {
  ScriptCase c;
  c.name = path.filename().string();
  bool below = false;
  for (const auto& line : splitLines(readFile(path.string()))) {
    if (!below && line == "---") {
      below = true;
      continue;
    }
    if (below) {
      c.expected.push_back(line);
    } else {
      c.script += line + "\n";
    }
  }
  c.valid = below;
  return c;
}

// Where `got` differs from the case's expected lines, one message per
// output line ("<no line>" for a line missing on either side).
inline std::vector<std::string> scriptCaseMismatches(const ScriptCase& c, const std::vector<std::string>& got) {
  std::vector<std::string> out;
  const size_t n = std::max(got.size(), c.expected.size());
  for (size_t i = 0; i < n; ++i) {
    const std::string want = i < c.expected.size() ? c.expected[i] : "<no line>";
    const std::string have = i < got.size() ? got[i] : "<no line>";
    if (have != want) {
      out.push_back(c.name + " output line " + std::to_string(i + 1) + "\n  got:  " + have + "\n  want: " + want);
    }
  }
  return out;
}

// The case files of `folder` with the extension `extension`, sorted.
inline std::vector<std::filesystem::path> scriptCaseFiles(const std::filesystem::path& folder,
                                                          const std::string& extension = ".txt") {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == extension) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The low `bytes` bytes of `v`, least significant first.
inline std::string littleEndian(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

// Asks `done` every millisecond until it answers true; false after `ms`
// (for what other threads do on their own time).
template <class F>
bool waitUntil(F&& done, int ms = 5000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Runs a shell command and returns its standard output and exit status.
struct CommandResult {
  std::string out;
  int status = -1;
};
inline CommandResult runCommand(const std::string& cmd) {
  CommandResult r;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// `seconds` of a 440 Hz tone as a 16 kHz mono 16-bit WAV file's bytes: a
// microphone's source for the stand-in.
inline std::string toneWave(int seconds = 1) {
  std::string data;
  for (int i = 0; i < 16000 * seconds; ++i) {
    const auto sample = static_cast<int16_t>(std::lround(12000.0 * std::sin(2 * M_PI * 440.0 * i / 16000.0)));
    data += littleEndian(static_cast<uint16_t>(sample), 2);
  }
  return "RIFF" + littleEndian(36 + static_cast<uint32_t>(data.size()), 4) + "WAVEfmt " + littleEndian(16, 4) +
         littleEndian(1, 2) + littleEndian(1, 2) + littleEndian(16000, 4) + littleEndian(32000, 4) +
         littleEndian(2, 2) + littleEndian(16, 2) + "data" + littleEndian(static_cast<uint32_t>(data.size()), 4) + data;
}

// Runs a python3 script (given as text) with `arg` as its argument.
inline CommandResult runPython(const TempDir& dir, const std::string& script, const std::string& arg) {
  const std::string path = dir.file("check.py");
  writeFile(path, script);
  return runCommand("python3 '" + path + "' '" + arg + "'");
}

}  // namespace vorlin::test
