// Video playback through the interface functions, with the tool as the
// frame consumer: every pushed frame prints one line and gets the answer
// that push-answer set. Sources are description files of the stand-in's
// synthetic player (standin/video_player.hpp).
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "host/appkit_host.hpp"
#include "host/vorlin_appkit.h"
#include "host_script.hpp"

namespace vorlin::tools::host_script {

// The last two lines describe output and not commands. They have to follow videoEventLine and
// onPush when either format changes.
const char* const kVideoUsage =
    "  video-source FILE WORDS…        write a source description (WIDTHxHEIGHT frames=N rate=R …) to FILE\n"
    "  video-load PATH [token=T]       load a video source description (tokens count from 1 unless given);\n"
    "                                  prints the load result\n"
    "  video-url URL [token=T]         load through the stand-in's media server (the URL's last path segment\n"
    "                                  names the description in the working folder); prints the load result\n"
    "  video-play | video-seek MS      print the interface's answer\n"
    "  video-pause | video-stop | video-loop on|off | video-volume V | video-mute on|off\n"
    "                                  print the host's answer (0: nothing loaded)\n"
    "  video-timers                    prints whether the frame and position timers run\n"
    "  push-answer N                   what the frame consumer answers from now on (0 taken, 1 stop, 2 dropped)\n"
    "  A video event prints 'video KIND TOKEN POS DUR PLAYING BUFFERING [W H]', a pushed frame\n"
    "  'push W H BYTES first=R.G.B.A last=R.G.B.A sum=FNV1A32'.\n";

namespace {

// Reads four bytes, so the caller must make sure that many are there.
std::string pixelText(const uint8_t* p) {
  return std::to_string(p[0]) + "." + std::to_string(p[1]) + "." + std::to_string(p[2]) + "." + std::to_string(p[3]);
}

// Called by the player for each frame, with the Session that was passed as context at load time.
// The answer is read from the session at every call, so push-answer also affects a video that is
// already playing.
int32_t onPush(void* context, uint64_t width, uint64_t height, const uint8_t* rgba, uint64_t length) {
  auto* session = static_cast<Session*>(context);
  std::string line = "push " + std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(length);
  // With fewer than four bytes there is no whole pixel to show, and the line ends after the
  // length.
  if (rgba != nullptr && length >= 4) {
    // The 32-bit FNV-1a hash over all bytes, where the multiplication is meant to wrap. A change
    // in any part of the frame shows up here even when the first and last pixels stay the same.
    uint32_t hash = 2166136261u;
    for (uint64_t i = 0; i < length; ++i) hash = (hash ^ rgba[i]) * 16777619u;
    // Eight hex digits and the terminating zero.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", hash);
    // The last pixel starts four bytes before the end: in a 16-byte frame that is byte 12.
    line += " first=" + pixelText(rgba) + " last=" + pixelText(rgba + length - 4) + " sum=" + hex;
  }
  out(line);
  return session->pushAnswer;
}

// Empty means a wrong word count or another word, which callers must tell apart from a valid
// "off". They test the optional first and its value afterwards.
std::optional<bool> onOff(const Line& line) {
  if (line.words.size() != 2) return std::nullopt;
  if (line.words[1] == "on") return true;
  if (line.words[1] == "off") return false;
  return std::nullopt;
}

void videoResult(uint64_t v) { out("result " + std::to_string(v)); }

}  // namespace

// The fields go by position and not by name, so zeros are printed too and the order must stay as
// it is.
std::string videoEventLine(const VorlinAppKitEvent& e) {
  static constexpr const char* kKinds[] = {"loaded", "position", "ended", "failed"};
  std::string s = "video ";
  // A kind beyond the table is printed as its number. The temporary string behind c_str lives
  // until the end of the statement, after += has copied it.
  s += e.videoKind < 4 ? kKinds[e.videoKind] : std::to_string(e.videoKind).c_str();
  s += " " + std::to_string(e.videoToken) + " " + std::to_string(e.videoPositionMs) + " " +
       std::to_string(e.videoDurationMs) + " " + std::to_string(e.videoPlaying) + " " +
       std::to_string(e.videoBuffering);
  // Only the loaded event ends with the picture's size, so its line has two fields more than the
  // others.
  if (e.videoKind == VorlinAppKitMediaEventKindLoaded) {
    s += " " + std::to_string(e.videoWidth) + " " + std::to_string(e.videoHeight);
  }
  return s;
}

bool runVideoCommand(Session& session, const Line& line) {
  const std::string_view command = line.words[0];
  host::VorlinAppKitHost& h = session.object();
  if (command == "video-source") {
    const auto file = line.text(1);
    // Fewer than three words means that no description follows the file name.
    if (!file || line.words.size() < 3) {
      fail(line, "video-source FILE WORDS…");
      return true;
    }
    std::string text;
    // Words are joined by blanks and the last is followed by a line end: "320x240" and "frames=10"
    // become one line, "320x240 frames=10".
    for (size_t i = 2; i < line.words.size(); ++i)
      text += std::string(line.words[i]) + (i + 1 < line.words.size() ? " " : "\n");
    std::FILE* f = std::fopen(file->c_str(), "wb");
    // When the file cannot be opened the write is skipped, and both cases give the same message.
    // Closing is tested separately, so a file that was opened is also closed after a short write.
    if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) fail(line, "cannot write " + *file);
    if (f != nullptr) std::fclose(f);
    return true;
  }
  if (command == "video-load" || command == "video-url") {
    // Options are not counted as positional, so a token may follow the source without upsetting
    // the count.
    const auto source = line.positionalCount() == 1 ? line.text(1) : std::nullopt;
    if (!source) {
      fail(line, std::string(command) + (command == "video-load" ? " PATH [token=T]" : " URL [token=T]"));
      return true;
    }
    uint64_t token = session.nextVideoToken;
    if (const auto t = line.option("token")) {
      const auto v = parseUnsigned(*t);
      if (!v) {
        fail(line, "token=T takes a number");
        return true;
      }
      token = *v;
    }
    // Moved on before the load and whatever its result, so a failed load uses up its token as
    // well. A given token restarts the count: after token=9 the next load gets 10.
    session.nextVideoToken = token + 1;
    // The session goes in as the context that onPush casts back, so it must outlive the loaded
    // video, and no other type may be passed here.
    const int32_t r =
        command == "video-load"
            ? vorlin_appkit_video_load(session.host, source->data(), source->size(), token, &onPush, &session)
            : vorlin_appkit_video_load_url(session.host, source->data(), source->size(), token, &onPush, &session);
    videoResult(static_cast<uint64_t>(r));
    return true;
  }
  if (command == "video-play") {
    videoResult(vorlin_appkit_video_play(session.host));
    return true;
  }
  if (command == "video-seek") {
    // A missing or unreadable time leaves ms empty, and the interface is then not called.
    const auto ms = line.words.size() == 2 ? parseUnsigned(line.words[1]) : std::nullopt;
    if (!ms) {
      fail(line, "video-seek MS");
      return true;
    }
    videoResult(vorlin_appkit_video_seek(session.host, *ms));
    return true;
  }
  if (command == "video-pause") {
    // From here on the host object is asked directly, and its yes or no is printed as 1 or 0.
    videoResult(h.videoPause() ? 1 : 0);
    return true;
  }
  if (command == "video-stop") {
    videoResult(h.videoStop() ? 1 : 0);
    return true;
  }
  if (command == "video-loop" || command == "video-mute") {
    const auto on = onOff(line);
    if (!on) {
      fail(line, std::string(command) + " on|off");
      return true;
    }
    // Both commands share the parsing of on and off, and only here does the command's name choose
    // the setter.
    videoResult((command == "video-loop" ? h.videoSetLoop(*on) : h.videoSetMuted(*on)) ? 1 : 0);
    return true;
  }
  if (command == "video-volume") {
    // Only the number's form is checked. A volume outside the usual range goes to the host as
    // given, so a script can see how it is handled.
    const auto v = line.words.size() == 2 ? parseNumber(line.words[1]) : std::nullopt;
    if (!v) {
      fail(line, "video-volume V");
      return true;
    }
    videoResult(h.videoSetVolume(*v) ? 1 : 0);
    return true;
  }
  if (command == "video-timers") {
    out(std::string("timers frame=") + (h.videoFrameTimerRunning() ? "1" : "0") +
        " position=" + (h.videoPositionTimerRunning() ? "1" : "0"));
    return true;
  }
  if (command == "push-answer") {
    const auto n = line.words.size() == 2 ? parseUnsigned(line.words[1]) : std::nullopt;
    // The limit keeps the answer to the three values a consumer may give, and it makes the cast
    // below lossless.
    if (!n || *n > 2) {
      fail(line, "push-answer 0|1|2");
      return true;
    }
    session.pushAnswer = static_cast<int32_t>(*n);
    return true;
  }
  return false;
}

}  // namespace vorlin::tools::host_script
