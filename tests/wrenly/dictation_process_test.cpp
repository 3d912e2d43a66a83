// A whole dictation by wrenly-zudor as a process: the stand-in session holds
// the key over a WAV microphone with a focused application and a clipboard,
// real curl uploads the take to the stand-in service over HTTPS, and the
// session record shows the paste and the clipboard's return; with the
// stand-in's present dump, the pill's frames as the user saw them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/png_image.hpp"
#include "support/stand_in_service.hpp"
#include "support/test_support.hpp"
#include "vorlin/root/json_reader.hpp"
#include "wrenly/zudor_harness.hpp"

namespace wrenly::test::dictation_process_tests {

using vorlin::test::PngImage;
using vorlin::test::readFile;
using vorlin::test::readPng;
using vorlin::test::splitLines;
using vorlin::test::StandInService;
using vorlin::test::TempDir;
using vorlin::test::writeFile;
namespace json = vorlin::json;

constexpr std::string_view kRegistered = R"({"account":"idle","has_token":true,"note":""})";

std::string takePath(const TempDir& home) { return home.path() + "/Library/Caches/wrenly-voice/take.wav"; }

size_t count(const std::vector<std::string>& lines, std::string_view prefix) {
  size_t n = 0;
  for (const auto& l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

// One frame of a surface as the stand-in dumped it
// (VORLIN_STANDIN_PRESENT_DIR): its "present" line in the record, the file
// it names and the file decoded.
struct PresentedFrame {
  size_t line = 0;  // its index among the record's lines
  uint64_t n = 0, width = 0, height = 0;
  std::string file;
  PngImage image;  // empty when the file is missing or no PNG

  [[nodiscard]] const uint8_t* pixel(uint32_t x, uint32_t y) const { return image.at(x, y); }

  // Whether an opaque pixel within 24 of `rgb` on every channel (the core
  // of a stroke, where antialiasing leaves the colour itself) lies in the
  // box [x0, x1) x [y0, y1), given in the window's points: the surface may
  // be drawn at a backing scale, its width over the window's.
  [[nodiscard]] bool shows(uint32_t rgb, float x0, float y0, float x1, float y1, float windowWidth) const {
    const float scale = static_cast<float>(image.width) / windowWidth;
    const auto lo = [&](float v) { return static_cast<uint32_t>(std::floor(v * scale)); };
    const auto hi = [&](float v, uint32_t size) { return std::min(size, static_cast<uint32_t>(std::ceil(v * scale))); };
    for (uint32_t y = lo(y0); y < hi(y1, image.height); ++y) {
      for (uint32_t x = lo(x0); x < hi(x1, image.width); ++x) {
        const uint8_t* p = pixel(x, y);
        bool close = p[3] == 255;
        for (int c = 0; c < 3; ++c) close &= std::abs(p[c] - static_cast<int>((rgb >> (16 - 8 * c)) & 0xff)) <= 24;
        if (close) return true;
      }
    }
    return false;
  }
};

// The frames of the view labelled `view`, in the record's order.
std::vector<PresentedFrame> presentedFrames(const std::vector<std::string>& record, std::string_view view) {
  std::vector<PresentedFrame> frames;
  std::vector<uint8_t> arena(1 << 16);
  for (size_t i = 0; i < record.size(); ++i) {
    if (record[i].rfind(R"({"event":"present",)", 0) != 0) continue;
    const auto v = json::parse(record[i], arena);
    EXPECT_TRUE(v) << record[i];
    if (!v || v->member("view")->asString() != view) continue;
    PresentedFrame f;
    f.line = i;
    f.n = v->member("n")->asUint64();
    f.width = v->member("width")->asUint64();
    f.height = v->member("height")->asUint64();
    f.file = v->member("file")->asString();
    f.image = readPng(f.file);
    frames.push_back(std::move(f));
  }
  return frames;
}

// The index of the record's line about the window labelled `label` with
// `op` ("create" or "close"); the record's size when there is none.
size_t windowLine(const std::vector<std::string>& record, std::string_view label, std::string_view op) {
  const std::string want =
      R"({"event":"window","op":")" + std::string(op) + R"(","label":")" + std::string(label) + '"';
  for (size_t i = 0; i < record.size(); ++i) {
    if (record[i].rfind(want, 0) == 0) return i;
  }
  return record.size();
}

TEST(DictationProcess, HoldSpeakReleaseAndTheTextIsPasted) {
  StandInService service("normal", "Hello from Wrenly");
  ASSERT_TRUE(service.ready());
  TempDir home;
  // The dictation app has no automation server, so no watcher thread runs.
  ASSERT_TRUE(runZudorUntil(home, service.clientEnv(), kRegistered, 20, [](int pid) {
                const auto names = threadNames(pid);
                EXPECT_GT(names.size(), 1u);
                EXPECT_EQ(std::count(names.begin(), names.end(), "vorlin-watcher"), 0);
              }).seen);
  writeFile(home.file("voice.wav"), vorlin::test::toneWave(3));
  const std::string selection = ";type=x;headers=@/etc/hostname";
  std::vector<std::string> env = service.clientEnv();
  env.push_back("WRENLY_STANDIN_RECORD=" + home.file("record.jsonl"));
  env.push_back("VORLIN_SESSION_RECORD=" + home.file("session.journal"));
  const auto started = std::chrono::steady_clock::now();
  const ZudorRun r =
      runZudorScript(home, env,
                     {"accessibility trusted", "microphone granted", "mic " + home.file("voice.wav"), "clipboard old",
                      "focus-app Quill Notes", "focus-title Draft", "focus-selection " + selection, "wait bound",
                      "key down RightAlt", "wait audio 2000", "key up RightAlt", "wait paste", "wait closed", "quit"});
  const auto ranMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(R"({"session":"inserted","status":"Inserted","error":""})"), std::string::npos) << r.out;

  // The take, read by python3's wave module.
  const auto wave = vorlin::test::runPython(home,
                                            "import sys, wave\n"
                                            "w = wave.open(sys.argv[1], 'rb')\n"
                                            "print(w.getframerate(), w.getnchannels(), w.getsampwidth(), "
                                            "w.getnframes() * 2)\n",
                                            takePath(home));
  ASSERT_EQ(wave.status, 0) << wave.out;
  const auto fields = splitLines(wave.out);
  ASSERT_EQ(fields.size(), 1u) << wave.out;
  ASSERT_EQ(fields[0].rfind("16000 1 2 ", 0), 0u) << wave.out;
  // The take runs from the key's press to its release: the two seconds the
  // app had recorded when the key was let go, and what it recorded until it
  // saw the release (the length of a hold to the sample is the capture
  // tests' business, on the audio clock), never longer than the run. The
  // record names the same data bytes.
  const int takeBytes = std::stoi(fields[0].substr(10));
  EXPECT_GE(takeBytes, 64000) << wave.out;
  EXPECT_LE(takeBytes, ranMs * 32) << wave.out;
  EXPECT_NE(readFile(home.file("record.jsonl")).find(R"(","bytes":)" + std::to_string(takeBytes) + "}"),
            std::string::npos)
      << readFile(home.file("record.jsonl"));

  // The upload: bearer token, the take whole, the metadata's nine members
  // in order with the selection as it was.
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);  // registration, account check, dictation
  std::vector<uint8_t> arena(1 << 22);
  std::string token;
  {
    const auto reg = json::parse(requests[0], arena);
    ASSERT_TRUE(reg);
    std::vector<uint8_t> inner(1 << 16);
    const auto answer = json::parse(reg->member("answer")->asString(), inner);
    ASSERT_TRUE(answer);
    token = answer->member("token")->asString();
  }
  const auto v = json::parse(requests[2], arena);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->member("method")->asString(), "POST");
  EXPECT_EQ(v->member("path")->asString(), "/v1/voice/dictate");
  EXPECT_EQ(v->member("headers")->member("Authorization")->asString(), "Bearer " + token);
  const auto parts = v->member("parts");
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ(parts->at(0)->member("name")->asString(), "audio");
  EXPECT_EQ(parts->at(0)->member("filename")->asString(), "take.wav");
  EXPECT_EQ(parts->at(0)->member("type")->asString(), "audio/wav");
  EXPECT_EQ(parts->at(0)->member("base64")->asString(), base64Of(readFile(takePath(home))));
  EXPECT_EQ(parts->at(1)->member("name")->asString(), "meta");
  const std::string meta = R"({"app_name":"Quill Notes","window_title":"Draft","style":"auto","language":"",)"
                           R"("translate_to":"","client_version":"0.1.0","format":true,"keep_audio":false,)"
                           R"("selected_text":")" +
                           selection + "\"}";
  EXPECT_EQ(parts->at(1)->member("base64")->asString(), base64Of(meta));

  // One marked paste while the pasteboard held the transcript, then the
  // user's clipboard again.
  const auto record = splitLines(readFile(home.file("record.jsonl")));
  size_t paste = record.size();
  for (size_t i = 0; i < record.size(); ++i) {
    if (record[i].rfind(R"({"event":"paste")", 0) == 0) {
      EXPECT_EQ(paste, record.size()) << "a second paste: " << record[i];
      paste = i;
    }
  }
  ASSERT_LT(paste, record.size()) << readFile(home.file("record.jsonl"));
  EXPECT_EQ(record[paste], R"({"event":"paste","pasteboard":"Hello from Wrenly"})");
  bool restored = false;
  for (size_t i = paste + 1; i < record.size(); ++i) restored |= record[i] == R"({"event":"pasteboard","text":"old"})";
  EXPECT_TRUE(restored) << readFile(home.file("record.jsonl"));
  EXPECT_EQ(record.back(), R"({"event":"exit","pasteboard":"old"})");

  // The journal of the run keeps what the glue answered (the application's
  // name among it) but no token, window title or selected text, and
  // replays to the same screens without touching the glue: no tap, no
  // capture, no paste.
  const std::string journal = readFile(home.file("session.journal"));
  EXPECT_NE(journal.find("Quill Notes"), std::string::npos);
  for (const std::string& secret : {token, std::string("Draft"), selection}) {
    EXPECT_EQ(journal.find(secret), std::string::npos) << secret;
  }
  const size_t recorded = record.size();
  std::vector<std::string> replayEnv = service.clientEnv();
  replayEnv.push_back("WRENLY_STANDIN_RECORD=" + home.file("record.jsonl"));
  replayEnv.push_back("VORLIN_SESSION_REPLAY=" + home.file("session.journal"));
  vorlin::test::ChildProcess replay({vorlin::test::pathFromEnv("WRENLY_ZUDOR")}, zudorEnv(home, replayEnv));
  EXPECT_EQ(replay.wait(60), 0) << replay.err();
  EXPECT_NE(replay.err().find("session replay verified: deterministic\n"), std::string::npos) << replay.err();
  EXPECT_EQ(splitLines(readFile(home.file("record.jsonl"))).size(), recorded) << readFile(home.file("record.jsonl"));
}

// The same dictation with the present dump on: every change of the pill's
// canvas while its window is open becomes a numbered PNG file the record
// names, and the status item goes through its titles meanwhile.
TEST(DictationProcess, ThePillsFramesAreDumpedWhileItsWindowIsOpen) {
  StandInService service("normal", "Hello from Wrenly");
  ASSERT_TRUE(service.ready());
  TempDir home;
  // The dictation app has no automation server, so no watcher thread runs.
  ASSERT_TRUE(runZudorUntil(home, service.clientEnv(), kRegistered, 20, [](int pid) {
                const auto names = threadNames(pid);
                EXPECT_GT(names.size(), 1u);
                EXPECT_EQ(std::count(names.begin(), names.end(), "vorlin-watcher"), 0);
              }).seen);
  writeFile(home.file("voice.wav"), vorlin::test::toneWave(3));
  const std::string folder = home.file("frames");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  std::vector<std::string> env = service.clientEnv();
  env.push_back("WRENLY_STANDIN_RECORD=" + home.file("record.jsonl"));
  env.push_back("VORLIN_STANDIN_PRESENT_DIR=" + folder);
  const ZudorRun r = runZudorScript(home, env,
                                    {"accessibility trusted", "microphone granted", "mic " + home.file("voice.wav"),
                                     "clipboard old", "focus-app Quill Notes", "wait bound", "key down RightAlt",
                                     "wait audio 1200", "key up RightAlt", "wait paste", "wait closed", "quit"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(R"({"session":"inserted","status":"Inserted","error":""})"), std::string::npos) << r.out;
  const std::string recordText = readFile(home.file("record.jsonl"));
  const auto record = splitLines(recordText);

  // The pill's frames, numbered from 0 in the record's order, all while its
  // window is open. The packets the surface took are numbered with them
  // (pill-canvas-<n>.vrgp), so the PNG files' numbers may skip.
  const size_t created = windowLine(record, "voice-pill", "create");
  const size_t closed = windowLine(record, "voice-pill", "close");
  ASSERT_LT(created, closed) << recordText;
  ASSERT_LT(closed, record.size()) << recordText;
  const std::vector<PresentedFrame> frames = presentedFrames(record, "pill-canvas");
  ASSERT_FALSE(frames.empty()) << recordText;
  bool anyOpaque = false;
  for (size_t i = 0; i < frames.size(); ++i) {
    const PresentedFrame& f = frames[i];
    EXPECT_TRUE(i == 0 ? f.n == 0 : f.n > frames[i - 1].n) << record[f.line];
    EXPECT_GT(f.line, created) << record[f.line];
    EXPECT_LT(f.line, closed) << record[f.line];
    EXPECT_EQ(f.file, folder + "/pill-canvas-" + std::to_string(f.n) + ".png") << record[f.line];
    // The file is a PNG of the size the record states.
    ASSERT_EQ(f.image.width, f.width) << f.file;
    ASSERT_EQ(f.image.height, f.height) << f.file;
    ASSERT_FALSE(f.image.rgba.empty()) << f.file;
    // Only changes are written.
    if (i > 0) {
      EXPECT_NE(f.image.rgba, frames[i - 1].image.rgba) << f.file;
    }
    for (size_t a = 3; a < f.image.rgba.size(); a += 4) anyOpaque |= f.image.rgba[a] == 255;
  }
  EXPECT_TRUE(anyOpaque) << "the pill shows nothing";
  // Every pill frame in the folder is one the record names.
  size_t pillFiles = 0, pillPackets = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (!name.starts_with("pill-canvas-")) continue;
    pillFiles += name.ends_with(".png") ? 1 : 0;
    pillPackets += name.ends_with(".vrgp") ? 1 : 0;
  }
  EXPECT_EQ(pillFiles, frames.size());
  // They were drawn by the surface from the packets it took, kept beside them.
  EXPECT_GT(pillPackets, 0u) << recordText;

  // The status item's titles over the same run.
  constexpr std::string_view kTray = R"({"event":"tray","title":")";
  std::vector<std::string> titles;
  for (const std::string& line : record) {
    if (line.rfind(kTray, 0) == 0) titles.push_back(line.substr(kTray.size(), line.size() - kTray.size() - 2));
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"WR", "REC", "...", "OK", "WR"})) << recordText;

  // What the frames show, each taken in the state the status item's last
  // title names. The boxes are the pill's layout in the window's points
  // (264 x 46, the card's padding 12): the icon at the row's left end, the
  // meter after it and the clock at its right end.
  constexpr float kWindowWidth = 264;
  constexpr uint32_t kAccent = 0xB7F34A, kInfoText = 0xA2A8A3, kDestructive = 0xE8654E;
  std::vector<const PresentedFrame*> recording, inserted;
  std::string title;
  for (size_t i = 0, next = 0; i < record.size(); ++i) {
    if (record[i].rfind(kTray, 0) == 0) title = record[i].substr(kTray.size(), record[i].size() - kTray.size() - 2);
    if (next == frames.size() || frames[next].line != i) continue;
    const PresentedFrame& f = frames[next++];
    EXPECT_EQ(f.height * static_cast<uint64_t>(kWindowWidth), f.width * 46) << f.file;
    if (title == "REC") recording.push_back(&f);
    if (title == "OK") inserted.push_back(&f);
  }
  ASSERT_FALSE(recording.empty()) << recordText;
  ASSERT_FALSE(inserted.empty()) << recordText;
  for (const PresentedFrame* f : recording) {
    EXPECT_TRUE(f->shows(kAccent, 12, 12, 27, 34, kWindowWidth)) << "no recording mark in " << f->file;
    EXPECT_TRUE(f->shows(kInfoText, 210, 12, 252, 34, kWindowWidth)) << "no clock in " << f->file;
    EXPECT_FALSE(f->shows(kDestructive, 0, 0, 264, 46, kWindowWidth)) << f->file;
  }
  // By the end of the hold the meter has levels to show.
  EXPECT_TRUE(recording.back()->shows(kAccent, 30, 12, 206, 34, kWindowWidth))
      << "no meter in " << recording.back()->file;
  for (const PresentedFrame* f : inserted) {
    EXPECT_TRUE(f->shows(kAccent, 12, 12, 27, 34, kWindowWidth)) << "no check mark in " << f->file;
    EXPECT_FALSE(f->shows(kDestructive, 0, 0, 264, 46, kWindowWidth)) << f->file;
  }
}

// A first start with an empty home presents the onboarding screen: the
// header's surface without the navigation, and the footer's primary
// "Continue" on the accent.
TEST(DictationProcess, AFirstStartPresentsOnboarding) {
  StandInService service;
  ASSERT_TRUE(service.ready());
  TempDir home;
  const std::string folder = home.file("frames");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  std::vector<std::string> env = service.clientEnv();
  env.push_back("WRENLY_STANDIN_RECORD=" + home.file("record.jsonl"));
  env.push_back("VORLIN_STANDIN_PRESENT_DIR=" + folder);
  const ZudorRun r = runZudorScript(home, env, {"accessibility trusted", "microphone granted", "wait bound", "quit"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string recordText = readFile(home.file("record.jsonl"));
  const std::vector<PresentedFrame> frames = presentedFrames(splitLines(recordText), "console-canvas");
  ASSERT_FALSE(frames.empty()) << recordText;
  const PresentedFrame& last = frames.back();
  ASSERT_FALSE(last.image.rgba.empty()) << last.file;
  // The window is 620 x 520 points; the header is its top 60.
  constexpr float kWidth = 620;
  constexpr uint32_t kSurface = 0xF8F7F3, kAccent = 0xB7F34A;
  EXPECT_TRUE(last.shows(kSurface, 300, 5, 600, 55, kWidth)) << last.file;
  // No navigation: the header's right part is its surface alone.
  const float scale = static_cast<float>(last.image.width) / kWidth;
  for (uint32_t y = static_cast<uint32_t>(8 * scale); y < static_cast<uint32_t>(52 * scale); ++y) {
    for (uint32_t x = static_cast<uint32_t>(330 * scale); x < static_cast<uint32_t>(610 * scale); ++x) {
      const uint8_t* p = last.pixel(x, y);
      ASSERT_TRUE(p[0] == 0xF8 && p[1] == 0xF7 && p[2] == 0xF3) << "ink at " << x << "," << y << " in " << last.file;
    }
  }
  EXPECT_TRUE(last.shows(kAccent, 500, 470, 615, 515, kWidth)) << "no primary Continue in " << last.file;
}

// The app stopped (SIGTERM) right after its paste, before the write-back
// was due: the user's clipboard still comes back before it ends.
TEST(DictationProcess, AStopRightAfterThePasteGivesTheClipboardBack) {
  StandInService service;
  ASSERT_TRUE(service.ready());
  TempDir home;
  // The dictation app has no automation server, so no watcher thread runs.
  ASSERT_TRUE(runZudorUntil(home, service.clientEnv(), kRegistered, 20, [](int pid) {
                const auto names = threadNames(pid);
                EXPECT_GT(names.size(), 1u);
                EXPECT_EQ(std::count(names.begin(), names.end(), "vorlin-watcher"), 0);
              }).seen);
  writeFile(home.file("voice.wav"), vorlin::test::toneWave(3));
  std::vector<std::string> env = service.clientEnv();
  env.push_back("WRENLY_STANDIN_RECORD=" + home.file("record.jsonl"));
  const ZudorRun r = runZudorScript(
      home, env,
      {"accessibility trusted", "microphone granted", "mic " + home.file("voice.wav"), "clipboard what you had copied",
       "wait bound", "key down RightAlt", "wait audio 1000", "key up RightAlt", "wait paste", "quit"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string recordText = readFile(home.file("record.jsonl"));
  const auto record = splitLines(recordText);
  size_t paste = record.size();
  for (size_t i = 0; i < record.size(); ++i) {
    if (record[i].rfind(R"({"event":"paste")", 0) == 0) paste = i;
  }
  ASSERT_LT(paste, record.size()) << recordText;
  EXPECT_EQ(record[paste], R"({"event":"paste","pasteboard":"Hello from Wrenly"})");
  std::vector<std::string> after;
  for (size_t i = paste + 1; i < record.size(); ++i) {
    if (record[i].rfind(R"({"event":"pasteboard")", 0) == 0) after.push_back(record[i]);
  }
  EXPECT_EQ(after, std::vector<std::string>{R"({"event":"pasteboard","text":"what you had copied"})"}) << recordText;
  EXPECT_EQ(record.back(), R"({"event":"exit","pasteboard":"what you had copied"})") << recordText;
}

// A take the disk cannot hold whole (a full disk, a file-size limit) ends
// as a failed capture: the user is told why, and the cut take is neither
// sent nor pasted.
TEST(DictationProcess, ATakeCutShortByTheDiskIsNeitherSentNorPasted) {
  StandInService service;
  ASSERT_TRUE(service.ready());
  struct Case {
    std::string name;
    std::string status;
    size_t bytes;  // what the take may hold at most, header included
    bool fullDisk;
  };
  const Case cases[] = {
      {"file-size limit", "The recording stopped: it reached the file size limit. Nothing was sent.", 16000, false},
      {"full disk", "The recording stopped: the disk is full. Nothing was sent.", 16384, true},
  };
  for (const Case& c : cases) {
    TempDir home;
    ASSERT_TRUE(runZudorUntil(home, service.clientEnv(), kRegistered).seen) << c.name;
    std::vector<std::string> wrapper;
    vorlin::test::ChildLimits limits;
    if (c.fullDisk) {
      wrapper = withSmallDiskAt(home.path() + "/Library/Caches", c.bytes);
      if (wrapper.empty()) {
        std::printf("skipped: %s (no mount namespace of its own here)\n", c.name.c_str());
        continue;
      }
    } else {
      limits.fileSizeBytes = c.bytes;
    }
    writeFile(home.file("voice.wav"), vorlin::test::toneWave(3));
    std::vector<std::string> env = service.clientEnv();
    env.push_back("WRENLY_STANDIN_RECORD=" + home.file("record.jsonl"));
    const size_t requestsBefore = service.requests().size();
    // 2 s of holding: about 64,000 bytes of take, where the file holds half
    // a second even when the recording starts late on a loaded machine.
    const ZudorRun r =
        runZudorScript(home, env,
                       {"accessibility trusted", "microphone granted", "mic " + home.file("voice.wav"), "clipboard old",
                        "wait bound", "key down RightAlt", "sleep 2000", "key up RightAlt", "wait closed", "quit"},
                       40, limits, wrapper);
    ASSERT_EQ(r.status, 0) << c.name << "\n" << r.out << r.err;
    EXPECT_EQ(r.err.find("wrenly-standin:"), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_NE(r.out.find(R"({"session":"failed","status":")" + c.status + R"(","error":")" + c.status + "\"}"),
              std::string::npos)
        << c.name << "\n"
        << r.out;
    EXPECT_EQ(r.out.find(R"("session":"transcribing")"), std::string::npos) << c.name << "\n" << r.out;
    // Nothing was sent: the only request is the account check at start.
    const auto requests = service.requests();
    for (size_t i = requestsBefore; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].find("/v1/voice/dictate"), std::string::npos) << c.name;
    }
    const std::string recordText = readFile(home.file("record.jsonl"));
    const auto record = splitLines(recordText);
    EXPECT_EQ(count(record, R"({"event":"paste")"), 0u) << c.name << "\n" << recordText;
    EXPECT_EQ(record.back(), R"({"event":"exit","pasteboard":"old"})") << c.name;
    ASSERT_EQ(count(record, R"({"event":"capture")"), 1u) << c.name << "\n" << recordText;
  }
}

TEST(DictationProcess, AFailedAnswerLosesNothing) {
  struct Case {
    std::string mode;
    std::vector<std::string> env;
    std::string status;  // the start of the failure's status text
  };
  const Case cases[] = {
      {"error500", {}, "The service had a problem"},
      {"malformed", {}, "Wrenly answered with something unreadable"},
      {"slow", {"WRENLY_SERVICE_MAX_TIME=2"}, "curl: (28) "},
  };
  for (const Case& c : cases) {
    TempDir home;
    {
      StandInService normal;
      ASSERT_TRUE(runZudorUntil(home, normal.clientEnv(), kRegistered).seen) << c.mode;
    }
    StandInService service(c.mode);
    ASSERT_TRUE(service.ready()) << c.mode;
    writeFile(home.file("voice.wav"), vorlin::test::toneWave(3));
    std::vector<std::string> env = service.clientEnv();
    env.insert(env.end(), c.env.begin(), c.env.end());
    env.push_back("WRENLY_STANDIN_RECORD=" + home.file("record.jsonl"));
    // A take, its failure, the dismissal (the pill closes once the session
    // is idle again), and a second take that records.
    const ZudorRun r =
        runZudorScript(home, env,
                       {"accessibility trusted", "microphone granted", "mic " + home.file("voice.wav"), "clipboard old",
                        "wait bound", "key down RightAlt", "wait audio 600", "key up RightAlt", "wait closed",
                        "key down RightAlt", "wait audio 600", "key up RightAlt", "sleep 300", "quit"});
    EXPECT_EQ(r.err.find("wrenly-standin:"), std::string::npos) << c.mode << "\n" << r.err;
    ASSERT_EQ(r.status, 0) << c.mode << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(R"({"session":"failed","status":")" + c.status), std::string::npos) << c.mode << "\n" << r.out;
    const auto record = splitLines(readFile(home.file("record.jsonl")));
    EXPECT_EQ(count(record, R"({"event":"paste")"), 0u) << c.mode;
    EXPECT_EQ(count(record, R"({"event":"pasteboard")"), 1u) << c.mode;  // the script's own "old"
    EXPECT_EQ(record.back(), R"({"event":"exit","pasteboard":"old"})") << c.mode;
    ASSERT_EQ(count(record, R"({"event":"capture")"), 2u) << c.mode << "\n" << readFile(home.file("record.jsonl"));
    // The take on disk is the last one recorded, whole.
    std::string last;
    for (const auto& l : record) {
      if (l.rfind(R"({"event":"capture")", 0) == 0) last = l;
    }
    const std::string bytes = last.substr(last.rfind(':') + 1, last.size() - last.rfind(':') - 2);
    EXPECT_EQ(readFile(takePath(home)).size(), 44u + std::stoul(bytes)) << last;
  }
}

}  // namespace wrenly::test::dictation_process_tests
