#pragma once
// One delivered effect result in its kind-independent form: what the session
// journal stores for every result that reached the application, and what a
// replay feeds back. Producers fill the fields of their kind and leave the
// others at their defaults.
#include <cstdint>
#include <string_view>

namespace vorlin::runtime::effects {

// The kind of a delivered result; also the effect-result kind byte of the journal.
enum class EffectResultKind : uint8_t {
  line = 1,
  exit = 2,
  response = 3,
  file = 4,
  clipboard = 5,
  timer = 6,
  clock = 7,
  audio = 8,
  host = 9,
  env = 10,
  image = 11,
  channel = 12,
  video = 13,
  video_load = 14,
  pty = 15,
};

}  // namespace vorlin::runtime::effects

namespace vorlin::runtime {

struct EffectResult {
  effects::EffectResultKind kind = effects::EffectResultKind::line;
  uint64_t key = 0;
  // Line, stdout, response body, file data, clipboard text, image source,
  // channel data, pseudo-terminal output, host or environment bytes.
  std::string_view primary{};
  // The stderr tail of an exit; the second text of an environment record.
  std::string_view secondary{};

  bool truncated = false;  // line, response; rejection flag of a pseudo-terminal record
  // Dropped before a line; exit code (i32 bits) of an exit; dropped of a file,
  // clipboard, response or channel result.
  uint32_t firstCount = 0;
  uint32_t secondCount = 0;  // dropped lines of an exit; pseudo-terminal code or verdict; host value
  uint8_t reason = 0;        // exit reason; provenance of channel, pseudo-terminal and image records
  bool stdoutTruncated = false;
  bool stderrTruncated = false;
  uint16_t status = 0;  // response status; image value
  uint8_t responseReason = 0;
  bool fileWrite = false;
  uint8_t fileReason = 0;
  bool clipboardWrite = true;  // 1 for every kind but clipboard
  uint8_t clipboardReason = 0;
  uint64_t timerValue = 0;
  bool timerRefused = false;
  int64_t clockMs = 0;
  uint8_t audioState = 1;  // 1 for every kind but audio
  uint64_t audioFirstMs = 0;
  uint64_t audioSecondMs = 0;
  bool audioFirstFlag = false;
  bool audioSecondFlag = false;
  uint8_t audioSpectrum[32]{};
  uint8_t imageReason = 0;
  uint64_t imageWidth = 0;
  uint64_t imageHeight = 0;
  uint8_t imageBlobHash[16]{};
  uint64_t imageBlobLength = 0;
  uint8_t channelKind = 0;
  uint32_t channelDroppedTotal = 0;
  uint8_t videoKind = 1;  // 1 for every kind but video and video_load
  uint64_t videoPositionMs = 0;
  uint64_t videoDurationMs = 0;
  bool videoPlaying = false;
  bool videoBuffering = false;
  uint64_t videoFirstDimension = 0;
  uint64_t videoSecondDimension = 0;
  uint64_t videoLoadToken = 0;
  uint8_t videoLoadValue = 0;
  bool videoLoadFlag = false;
  uint8_t ptyKind = 0;
  uint32_t ptySignal = 0;
  uint32_t ptyDropped = 0;
  uint8_t ptyBlobHash[16]{};
  uint64_t ptyBlobLength = 0;
};

// What a replay hands the application's replay entry point: begin once,
// then every journaled effect result that is fed, then finish once.
enum class ReplayTag : uint8_t { begin = 0, effect_result = 1, finish = 2 };

struct ReplayItem {
  ReplayTag tag = ReplayTag::begin;  // any value but begin and effect_result finishes
  EffectResult result{};             // for effect_result only
};

}  // namespace vorlin::runtime
