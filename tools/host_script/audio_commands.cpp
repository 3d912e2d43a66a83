// Audio playback: loads from files and URLs (the URL session stand-in
// serving a file the script names), play, pause, stop, seek and volume
// through the interface, the switches that stand in for the outside world
// (a stalled stream, a failure, the tap's buffer layout, covered windows),
// and the files the cases play (WAV files written here, other files,
// folders). Audio events print as
//   audio KIND POSITION DURATION PLAYING BUFFERING [32 band bytes]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/appkit_host.hpp"
#include "host/vorlin_appkit.h"
#include "host_script.hpp"
#include "standin/audio_player.hpp"
#include "standin/url_download.hpp"

namespace vorlin::tools::host_script {

const char* const kAudioUsage =
    "  audio-load PATH                 load a local file; prints the result (0 loaded, 1 not found, 2 not audio)\n"
    "  audio-url URL CACHE BYTES       load from a URL with a cache path (- for none) and its expected size;\n"
    "                                  prints the result (0 streaming, 1 from the cache file, 2 bad URL)\n"
    "  audio-serve FILE|- [status=N] [error] [delay=MS]\n"
    "                                  what every URL serves: the file (- none), the HTTP status (200),\n"
    "                                  a transport error, how long a download takes (0)\n"
    "  audio-play | audio-pause | audio-stop   prints the host's answer (1 or 0)\n"
    "  audio-seek MS | audio-volume V  prints the host's answer (1 or 0)\n"
    "  audio-stall on|off              the stream runs dry or flows again\n"
    "  audio-fail                      the item fails to play to its end\n"
    "  audio-tap planar|interleaved|fail|ok|hold|release\n"
    "                                  the tap's buffer layout, whether taps can be made, whether\n"
    "                                  the audio that plays reaches them\n"
    "  audio-state                     prints loaded, the running timers, the download and the tap\n"
    "  occlude on|off                  every window covered by others (or not)\n"
    "  wav PATH RATE CHANNELS MS [hz=F] [amp=A]  write a 16-bit WAV file of a sine (0 Hz: silence)\n"
    "  write PATH TEXT | mkdir PATH    write a text file, make a folder\n"
    "  file PATH                       prints the file's size, or none\n";

namespace {

// Prints in the same form whether the answer came from the C interface as a number compared with 0
// or from the host object as a bool.
void audioResult(bool ok) { out(ok ? "result 1" : "result 0"); }

// Low byte first, as WAV requires, whatever the byte order of the machine: 0x1234 is appended as
// 34 12.
void put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
// The low half goes first, so 44100 (0x0000AC44) is appended as 44 AC 00 00.
void put32(std::string& s, uint32_t v) {
  put16(s, static_cast<uint16_t>(v & 0xFFFF));
  put16(s, static_cast<uint16_t>(v >> 16));
}

// Replaces an existing file. Success needs both a full write and a clean close, since buffered
// bytes may reach the disk only at the close; fclose stands first in the last test so that it runs
// after a short write too.
bool writeBytes(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Builds the whole file in memory, a 44-byte header followed by the samples, and writes it in one
// go. Bad arguments are reported before anything is written.
void runWav(const Line& line) {
  const auto path = line.text(1);
  const bool four = line.positionalCount() == 4;
  // A missing or malformed number becomes a value the range check refuses: 0 for the rate and
  // channels, but the largest integer for the length, because 0 ms is allowed and gives a file
  // without samples.
  const uint64_t rate = four ? parseUnsigned(line.words[2]).value_or(0) : 0;
  const uint64_t channels = four ? parseUnsigned(line.words[3]).value_or(0) : 0;
  const uint64_t ms = four ? parseUnsigned(line.words[4]).value_or(~0ull) : ~0ull;
  const auto hzText = line.option("hz");
  const auto ampText = line.option("amp");
  // Left out, the options mean 440 Hz at half amplitude; given but malformed, they become -1,
  // which the check below refuses.
  const double hz = hzText ? parseNumber(*hzText).value_or(-1) : 440.0;
  const double amp = ampText ? parseNumber(*ampText).value_or(-1) : 0.5;
  if (!path || rate == 0 || rate > 384000 || channels < 1 || channels > 2 || ms > 600000 || hz < 0 || amp < 0 ||
      amp > 1) {
    return fail(line, "wav PATH RATE CHANNELS MS [hz=F] [amp=A]");
  }
  // The division drops a partial frame: 44100 Hz for 1 ms gives 44 frames.
  const uint64_t frames = rate * ms / 1000;
  // The limits above keep this within 32 bits: 384000 Hz for 600000 ms is 230400000 frames, or
  // 921600000 bytes in stereo.
  const uint32_t dataBytes = static_cast<uint32_t>(frames * channels * 2);
  std::string s = "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data chunk's header make 36, plus the samples.
  put32(s, 36 + dataBytes);
  s += "WAVEfmt ";
  put32(s, 16);
  put16(s, 1);
  put16(s, static_cast<uint16_t>(channels));
  put32(s, static_cast<uint32_t>(rate));
  // Bytes per second, then bytes per frame: 48000 Hz stereo gives 192000 and 4. Both must agree
  // with the 16 bits per sample written next.
  put32(s, static_cast<uint32_t>(rate * channels * 2));
  put16(s, static_cast<uint16_t>(channels * 2));
  put16(s, 16);
  s += "data";
  put32(s, dataBytes);
  for (uint64_t i = 0; i < frames; ++i) {
    const double v = amp * std::sin(2.0 * 3.14159265358979323846 * hz * static_cast<double>(i) / rate);
    // Scaling by 32767 keeps the positive peak within int16_t, and the clamp comes before the cast
    // so the cast stays in range. With amp 0.5 the peak of 16383.5 rounds to 16384.
    const auto sample = static_cast<int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v * 32767.0))));
    // Channels are interleaved, and each gets the same sample.
    for (uint64_t c = 0; c < channels; ++c) put16(s, static_cast<uint16_t>(sample));
  }
  if (!writeBytes(*path, s)) fail(line, "cannot write " + *path);
}

}  // namespace

// Builds the text without printing it. A position event at 1500 of 30000 ms, playing and not
// buffering, reads "audio position 1500 30000 1 0".
std::string audioEventLine(const VorlinAppKitEvent& e) {
  static const char* const kKinds[] = {"loaded", "position", "ended", "failed", "spectrum"};
  std::string s = "audio ";
  // The array is indexed by the event's number, so its order must follow the kinds; a number
  // beyond the five names is printed as it is.
  s += e.audioKind < 5 ? kKinds[e.audioKind] : std::to_string(e.audioKind);
  s += ' ' + std::to_string(e.audioPositionMs) + ' ' + std::to_string(e.audioDurationMs) + ' ' +
       std::to_string(e.audioPlaying) + ' ' + std::to_string(e.audioBuffering);
  // The bands are added for spectrum events only, in decimal, so other kinds keep the short form.
  if (e.audioKind == VorlinAppKitMediaEventKindSpectrum) {
    for (const uint8_t b : e.spectrumBands) s += ' ' + std::to_string(b);
  }
  return s;
}

// True means the command word was handled here, including with bad arguments; false leaves the
// line to another group.
bool runAudioCommand(Session& session, const Line& line) {
  const std::string_view command = line.words[0];
  host::VorlinAppKitHost& h = session.object();
  namespace ap = standin::audio_player;
  if (command == "audio-load") {
    const auto path = line.text(1);
    if (!path || line.positionalCount() != 1) {
      fail(line, "audio-load PATH");
      return true;
    }
    out("result " + std::to_string(vorlin_appkit_audio_load(session.host, path->data(), path->size())));
    return true;
  }
  if (command == "audio-url") {
    const auto url = line.text(1);
    const auto cache = line.text(2);
    const auto bytes = line.positionalCount() == 3 ? parseUnsigned(line.words[3]) : std::nullopt;
    if (!url || !cache || !bytes) {
      fail(line, "audio-url URL CACHE BYTES");
      return true;
    }
    // No cache path is passed on as a text of length 0. The local string has to outlive the call,
    // which gets a pointer into it.
    const std::string c = *cache == "-" ? std::string() : *cache;
    out("result " + std::to_string(vorlin_appkit_audio_load_url(session.host, url->data(), url->size(), c.data(),
                                                                c.size(), *bytes)));
    return true;
  }
  if (command == "audio-serve") {
    const auto file = line.text(1);
    const auto status = line.option("status");
    const auto delay = line.option("delay");
    // The defaults apply only to an option left out; a malformed number stays null and fails the
    // line. The limit of 999 keeps the status well inside the 32-bit cast.
    const auto code = status ? parseUnsigned(*status) : std::optional<uint64_t>(200);
    const auto ms = delay ? parseUnsigned(*delay) : std::optional<uint64_t>(0);
    if (!file || !code || !ms || *code > 999) {
      fail(line, "audio-serve FILE|- [status=N] [error] [delay=MS]");
      return true;
    }
    standin::url_download::serve(*file == "-" ? std::string_view{} : std::string_view(*file),
                                 static_cast<int32_t>(*code), line.flag("error"), *ms);
    return true;
  }
  if (command == "audio-play") {
    audioResult(vorlin_appkit_audio_play(session.host) != 0);
    return true;
  }
  if (command == "audio-pause") {
    audioResult(h.audioPause());
    return true;
  }
  if (command == "audio-stop") {
    audioResult(h.audioStop());
    return true;
  }
  if (command == "audio-seek") {
    const auto ms = line.positionalCount() == 1 ? parseUnsigned(line.words[1]) : std::nullopt;
    if (!ms) {
      fail(line, "audio-seek MS");
      return true;
    }
    audioResult(vorlin_appkit_audio_seek(session.host, *ms) != 0);
    return true;
  }
  if (command == "audio-volume") {
    const auto v = line.positionalCount() == 1 ? parseNumber(line.words[1]) : std::nullopt;
    if (!v) {
      fail(line, "audio-volume V");
      return true;
    }
    audioResult(h.audioSetVolume(*v));
    return true;
  }
  if (command == "audio-stall") {
    if (line.words.size() != 2 || (line.words[1] != "on" && line.words[1] != "off")) {
      fail(line, "audio-stall on|off");
      return true;
    }
    // Without a player the switch is accepted and does nothing, so a script gets no failure here.
    if (h.audioPlayer() != nullptr) h.audioPlayer()->setStalled(line.words[1] == "on");
    return true;
  }
  if (command == "audio-fail") {
    if (h.audioPlayer() != nullptr) h.audioPlayer()->failNow();
    return true;
  }
  if (command == "audio-tap") {
    // A missing or surplus word leaves `w` empty, which matches none of the pairs and ends in the
    // usage failure.
    const std::string_view w = line.words.size() == 2 ? line.words[1] : std::string_view{};
    if (w == "planar" || w == "interleaved") {
      ap::setTapInterleaved(w == "interleaved");
    } else if (w == "fail" || w == "ok") {
      ap::setTapCreationFails(w == "fail");
    } else if (w == "hold" || w == "release") {
      ap::setTapsHeld(w == "hold");
    } else {
      fail(line, "audio-tap planar|interleaved|fail|ok|hold|release");
    }
    return true;
  }
  if (command == "audio-state") {
    std::string s = "audio-state loaded=" + std::to_string(h.audioPlayer() != nullptr ? 1 : 0);
    s += " position-timer=" + std::to_string(h.audioPositionTimerRunning() ? 1 : 0);
    s += " spectrum-timer=" + std::to_string(h.audioSpectrumTimerRunning() ? 1 : 0);
    s += " download=" + std::to_string(h.audioCacheDownloadRunning() ? 1 : 0);
    s += " tap=" + std::to_string(h.audioSpectrumState() != nullptr ? 1 : 0);
    s += " downloads=" + std::to_string(standin::url_download::downloadsStarted());
    s += " cancelled=" + std::to_string(standin::url_download::downloadsCancelled());
    out(s);
    return true;
  }
  if (command == "occlude") {
    if (line.words.size() != 2 || (line.words[1] != "on" && line.words[1] != "off")) {
      fail(line, "occlude on|off");
      return true;
    }
    // The loop ends at the first index for which windowAt gives null.
    for (size_t i = 0; standin::Window* w = h.application().windowAt(i); ++i) {
      w->setCoveredByOtherWindows(line.words[1] == "on");
    }
    return true;
  }
  if (command == "wav") {
    runWav(line);
    return true;
  }
  if (command == "write") {
    const auto path = line.text(1);
    const auto text = line.text(2);
    // The tests run left to right, so the file is opened only when both texts are present; success
    // prints nothing.
    if (!path || !text || !writeBytes(*path, *text)) fail(line, "write PATH TEXT");
    return true;
  }
  if (command == "mkdir") {
    const auto path = line.text(1);
    // The process's umask narrows the mode. A folder that already exists or a missing parent is
    // reported as a failure.
    if (!path || ::mkdir(path->c_str(), 0777) != 0) fail(line, "mkdir PATH");
    return true;
  }
  if (command == "file") {
    const auto path = line.text(1);
    if (!path) {
      fail(line, "file PATH");
      return true;
    }
    struct stat st {};
    // Whatever the reason stat fails for, the line says "none", so a script can test for a missing
    // file without failing.
    out("file " + *path + " " + (::stat(path->c_str(), &st) == 0 ? std::to_string(st.st_size) : std::string("none")));
    return true;
  }
  return false;
}

}  // namespace vorlin::tools::host_script
