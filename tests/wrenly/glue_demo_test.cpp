// The glue's demo as a real process driven by the stand-in script: a held
// key records the microphone's WAV source into the take, which python3's
// wave module reads back, and the session record reads back with json.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::glue_demo_tests {

std::string demo() { return pathFromEnv("WRENLY_GLUE_DEMO"); }

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// --help prints the usage on standard output; no session starts.
TEST(GlueDemo, HelpNamesItsArgumentsAndStartsNoSession) {
  TempDir dir;
  const std::string record = dir.file("record.jsonl");
  ChildProcess p({demo(), "--help"}, {"WRENLY_STANDIN_RECORD=" + record, "-WRENLY_STANDIN_SCRIPT"});
  ASSERT_EQ(p.wait(10), 0) << p.err();
  EXPECT_EQ(p.err(), "");
  for (const char* word : {"usage: wrenly-glue-demo", "<key code>", "<take path>", "WRENLY_STANDIN_SCRIPT"}) {
    EXPECT_NE(p.out().find(word), std::string::npos) << word << "\n" << p.out();
  }
  EXPECT_FALSE(fileExists(record));
}

TEST(GlueDemo, HeldKeyRecordsTheTakeAndTheRecordTellsTheSession) {
  TempDir dir;
  const std::string source = dir.file("source.wav"), take = dir.file("take.wav");
  const std::string script = dir.file("script"), record = dir.file("record.jsonl");
  writeFile(source, toneWave());
  const std::string steps[] = {
      "accessibility trusted",
      "microphone granted",
      "mic " + source,
      "clipboard before",
      "wait bound",
      "key down RightAlt",
      "wait audio 600",
      "key up RightAlt",
      "sleep 200",
      "clipboard after",
      "quit",
  };
  std::string text;
  for (const std::string& step : steps) text += step + "\n";
  writeFile(script, text);
  const auto start = std::chrono::steady_clock::now();
  ChildProcess p({demo(), "212", take},
                 {"WRENLY_STANDIN_SCRIPT=" + script, "WRENLY_STANDIN_RECORD=" + record, "-WRENLY_STANDIN_WAIT_MS"});
  ASSERT_EQ(p.wait(10), 0) << p.out() << p.err();
  // However long a loaded machine took, no wait ran out (it would have
  // printed its line).
  const double ran = secondsSince(start);
  EXPECT_EQ(p.err(), "");

  // Key down, levels while held, key up, and the take's length.
  const auto out = splitLines(p.out());
  ASSERT_GE(out.size(), 3u) << p.out();
  EXPECT_EQ(out[0], "1 0") << p.out();
  size_t up = 0, levels = 0;
  for (size_t i = 1; i < out.size() && up == 0; ++i) {
    if (out[i] == "2 0") {
      up = i;
    } else if (out[i].rfind("3 ", 0) == 0) {
      const int level = std::stoi(out[i].substr(2));
      EXPECT_TRUE(level >= 0 && level <= 1000) << out[i];
      ++levels;
    } else {
      ADD_FAILURE() << "unexpected line while the key is held: " << out[i];
    }
  }
  ASSERT_GT(up, 0u) << p.out();
  EXPECT_GE(levels, 5u) << p.out();
  ASSERT_LT(up + 1, out.size()) << p.out();
  ASSERT_EQ(out[up + 1].rfind("take ", 0), 0u) << p.out();
  // The key went up once the demo had recorded 600 ms; the take holds
  // them, and what came until it saw the release, within the run.
  const int takeMs = std::stoi(out[up + 1].substr(5));
  EXPECT_GE(takeMs, 600) << p.out();
  EXPECT_LE(takeMs, ran * 1000) << p.out();

  // One python3 run reads both: the take with wave (a WAV of the source's
  // first samples), then the record with json, one line per event.
  struct stat st {};
  ASSERT_EQ(stat(record.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto read = runPython(dir,
                              "import json, sys, wave\n"
                              "t = wave.open(sys.argv[1] + '/take.wav', 'rb')\n"
                              "s = wave.open(sys.argv[1] + '/source.wav', 'rb')\n"
                              "n = t.getnframes()\n"
                              "same = t.readframes(n) == s.readframes(n)\n"
                              "print(t.getframerate(), t.getnchannels(), t.getsampwidth(), n, same)\n"
                              "for line in open(sys.argv[1] + '/record.jsonl', encoding='utf-8'):\n"
                              "    print(json.dumps(json.loads(line), separators=(',', ':')))\n",
                              dir.path());
  ASSERT_EQ(read.status, 0) << read.out;
  auto recorded = splitLines(read.out);
  ASSERT_GE(recorded.size(), 1u) << read.out;
  const std::string fields = recorded[0];
  recorded.erase(recorded.begin());
  EXPECT_EQ(fields.rfind("16000 1 2 ", 0), 0u) << read.out;
  const int frames = std::stoi(fields.substr(10));
  EXPECT_GT(frames, 0);
  EXPECT_NEAR(frames, takeMs * 16, 16) << read.out;
  EXPECT_EQ(fields.substr(fields.rfind(' ') + 1), "True") << read.out;

  // The record: the binding, the script's clipboard writes (the second on
  // the running loop's main queue), the capture with the take's data bytes,
  // and the exit with the pasteboard of the end.
  auto has = [&](const std::string& line) {
    for (const auto& r : recorded) {
      if (r == line) return true;
    }
    return false;
  };
  EXPECT_TRUE(has(R"({"event":"bind","code":212,"modifiers":0})")) << read.out;
  EXPECT_TRUE(has(R"({"event":"pasteboard","text":"before"})")) << read.out;
  EXPECT_TRUE(has(R"({"event":"pasteboard","text":"after"})")) << read.out;
  EXPECT_TRUE(has(R"({"event":"capture","path":")" + take + R"(","bytes":)" + std::to_string(frames * 2) + "}"))
      << read.out;
  ASSERT_FALSE(recorded.empty());
  EXPECT_EQ(recorded.back(), R"({"event":"exit","pasteboard":"after"})") << read.out;
}

TEST(GlueDemo, BadScriptLinesAndATimedOutWaitEachPrintOneLineAndQuitStillEnds) {
  TempDir dir;
  const std::string script = dir.file("script");
  writeFile(script,
            "accessibility trusted\n"
            "frobnicate \x1b]0;title\x07\n"
            "wait paste\n"
            "quit\n");
  const auto start = std::chrono::steady_clock::now();
  ChildProcess p({demo(), "212", dir.file("take.wav")},
                 {"WRENLY_STANDIN_SCRIPT=" + script, "-WRENLY_STANDIN_RECORD", "WRENLY_STANDIN_WAIT_MS=100"});
  EXPECT_EQ(p.wait(10), 0) << p.err();
  EXPECT_LT(secondsSince(start), 3.0);
  EXPECT_EQ(p.err(),
            "wrenly-standin: line 2: unknown step \"frobnicate\"\n"
            "wrenly-standin: line 3: wait paste timed out after 100 ms\n");
  EXPECT_EQ(p.out(), "");
}

TEST(GlueDemo, AScriptThatCannotBeReadIsOneLineAndNothingWaitsForIt) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  writeFile(dir.file("huge"), std::string((1u << 20) + 1, '#'));
  struct Case {
    std::string name;
    std::string why;
  };
  for (const Case& c : {Case{"fifo", ""}, Case{"huge", "larger than 1048576 bytes"}, Case{"missing", ""}}) {
    const std::string path = dir.file(c.name);
    const auto start = std::chrono::steady_clock::now();
    ChildProcess p({demo(), "212", dir.file("take.wav")},
                   {"WRENLY_STANDIN_SCRIPT=" + path, "-WRENLY_STANDIN_RECORD", "-WRENLY_STANDIN_WAIT_MS"});
    // Without the script nothing trusts the process: binding is refused.
    EXPECT_EQ(p.wait(10), 1) << c.name << p.err();
    EXPECT_LT(secondsSince(start), 3.0) << c.name;
    const auto err = splitLines(p.err());
    ASSERT_EQ(err.size(), 2u) << p.err();
    EXPECT_EQ(err[0].rfind("wrenly-standin: script \"" + path + "\": ", 0), 0u) << p.err();
    if (!c.why.empty()) {
      EXPECT_EQ(err[0].substr(err[0].rfind(": ") + 2), c.why) << p.err();
    }
    EXPECT_EQ(err[1], "register 2") << p.err();
  }
}

TEST(GlueDemo, BadArgumentsPrintTheUsage) {
  TempDir dir;
  const std::string take = dir.file("take.wav");
  const std::vector<std::vector<std::string>> cases = {
      {}, {"212"}, {"212", take, "more"}, {"x", take}, {"212x", take}, {"-1", take}, {"99999999999", take}, {"212", ""},
  };
  for (const auto& args : cases) {
    const auto run = runTool(demo(), args, 10);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "usage: wrenly-glue-demo <key code> <take path>\n");
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(fileExists(take));
}

}  // namespace vorlin::test::glue_demo_tests
