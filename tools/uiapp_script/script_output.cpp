#include "script_output.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vorlin::tools::uiapp_script {

namespace {

using platform::types::MediaSurfaceBinding;
using platform::types::PlatformServices;
using platform::types::PlatformViewUpdate;
using platform::types::Rect;
using platform::types::Text;

struct Recorder {
  PlatformServices original{};
  void line(const std::string& text) const { emitLine(text); }
};
Recorder recorder;

std::string rectText(Rect r) {
  return numberText(r.x) + " " + numberText(r.y) + " " + numberText(r.width) + " " + numberText(r.height);
}

Status updateView(void*, uint64_t windowId, Text label, const PlatformViewUpdate& update) noexcept {
  std::string line = "call updateView " + std::string(label);
  if (update.hasFrame) line += " frame " + rectText(update.frame);
  recorder.line(line);
  return recorder.original.updateView(recorder.original.context, windowId, label, update);
}

Status requestGpuSurfaceFrame(void*, uint64_t windowId, Text label) noexcept {
  recorder.line("call requestGpuSurfaceFrame " + std::string(label));
  return recorder.original.requestGpuSurfaceFrame(recorder.original.context, windowId, label);
}

Status videoLoad(void*, Text path, uint64_t token, const MediaSurfaceBinding& binding) noexcept {
  recorder.line("call videoLoad " + std::string(path) + " " + std::to_string(token));
  return recorder.original.videoLoad(recorder.original.context, path, token, binding);
}

Status videoLoadUrl(void*, Text url, uint64_t token, const MediaSurfaceBinding& binding) noexcept {
  recorder.line("call videoLoadUrl " + std::string(url) + " " + std::to_string(token));
  return recorder.original.videoLoadUrl(recorder.original.context, url, token, binding);
}

template <Status (*PlatformServices::*Slot)(void*)>
Status plain(const char* name) noexcept {
  recorder.line(std::string("call ") + name);
  return (recorder.original.*Slot)(recorder.original.context);
}

Status videoPlay(void*) noexcept { return plain<&PlatformServices::videoPlay>("videoPlay"); }
Status videoPause(void*) noexcept { return plain<&PlatformServices::videoPause>("videoPause"); }
Status videoStop(void*) noexcept { return plain<&PlatformServices::videoStop>("videoStop"); }

Status videoSeek(void*, uint64_t positionMs) noexcept {
  recorder.line("call videoSeek " + std::to_string(positionMs));
  return recorder.original.videoSeek(recorder.original.context, positionMs);
}
Status videoSetVolume(void*, float volume) noexcept {
  recorder.line("call videoSetVolume " + numberText(volume));
  return recorder.original.videoSetVolume(recorder.original.context, volume);
}
Status videoSetMuted(void*, bool muted) noexcept {
  recorder.line(std::string("call videoSetMuted ") + (muted ? "1" : "0"));
  return recorder.original.videoSetMuted(recorder.original.context, muted);
}
Status videoSetLoop(void*, bool loop) noexcept {
  recorder.line(std::string("call videoSetLoop ") + (loop ? "1" : "0"));
  return recorder.original.videoSetLoop(recorder.original.context, loop);
}

}  // namespace

std::string numberText(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v));
  if (ec != std::errc{}) return "?";
  return std::string(buf, end);
}

void printPaneUpdate(void*, std::string_view label, const runtime::view::ViewUpdate& update) noexcept {
  std::string line = "call updateView " + std::string(label);
  if (update.frame) line += " frame " + rectText(*update.frame);
  if (update.url) line += " url " + std::string(*update.url);
  emitLine(line);
}

void emitLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void recordPlatformCalls(PlatformServices& s) {
  recorder.original = s;
  // Only filled slots are wrapped: an empty slot stays an unsupported service.
  if (s.updateView != nullptr) s.updateView = &updateView;
  if (s.requestGpuSurfaceFrame != nullptr) s.requestGpuSurfaceFrame = &requestGpuSurfaceFrame;
  if (s.videoLoad != nullptr) s.videoLoad = &videoLoad;
  if (s.videoLoadUrl != nullptr) s.videoLoadUrl = &videoLoadUrl;
  if (s.videoPlay != nullptr) s.videoPlay = &videoPlay;
  if (s.videoPause != nullptr) s.videoPause = &videoPause;
  if (s.videoStop != nullptr) s.videoStop = &videoStop;
  if (s.videoSeek != nullptr) s.videoSeek = &videoSeek;
  if (s.videoSetVolume != nullptr) s.videoSetVolume = &videoSetVolume;
  if (s.videoSetMuted != nullptr) s.videoSetMuted = &videoSetMuted;
  if (s.videoSetLoop != nullptr) s.videoSetLoop = &videoSetLoop;
}

void takeDamage(runtime::Runtime& rt) {
  for (const auto& d : rt.damage) {
    emitLine("damage " + numberText(d.x) + " " + numberText(d.y) + " " + numberText(d.width) + " " +
             numberText(d.height));
  }
  rt.damage.clear();
}

}  // namespace vorlin::tools::uiapp_script
