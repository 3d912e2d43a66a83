// GPU packets and images as the host's surfaces take them: both packet
// forms handed to the surface's entries (with the host's packet switch,
// counts, dumps and notes around them), and the canvas image store.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "host/appkit_host.hpp"
#include "host/host_internal.hpp"
#include "host/surface_view.hpp"
#include "standin/session_script.hpp"
#include "vorlin/root/line.hpp"

namespace vorlin::host {
namespace {

// Byte 5 of a binary packet is its load action; 3 is a patch.
constexpr size_t kLoadActionOffset = 5;
constexpr uint8_t kPatchLoadAction = 3;

}  // namespace

// ---------------------------------------------------------------------------
// The switch

std::optional<PacketMode> packetModeNamed(std::string_view name) noexcept {
  if (name == "full") return PacketMode::full;
  if (name == "nopatch") return PacketMode::nopatch;
  if (name == "nobinary") return PacketMode::nobinary;
  if (name == "pixels") return PacketMode::pixels;
  return std::nullopt;
}

PacketMode packetModeFromEnvironment() noexcept {
  const char* value = std::getenv("VORLIN_STANDIN_PACKETS");
  if (value == nullptr || *value == '\0') return PacketMode::full;
  const std::string_view name(value);
  if (const std::optional<PacketMode> mode = packetModeNamed(name)) return *mode;
  // A misspelt mode must not quietly test something else: say so, and run
  // with everything on. The value is the user's: escaped and cut.
  Line<200> line;
  line.text("VORLIN_STANDIN_PACKETS: unknown value ")
      .quoted(name.substr(0, 64))
      .text(name.size() > 64 ? "..." : "")
      .text(" (full, nopatch, nobinary or pixels); full used")
      .toStderr();
  return PacketMode::full;
}

// ---------------------------------------------------------------------------
// Packets

int32_t VorlinAppKitHost::presentGpuSurfacePacket(uint64_t windowId, std::string_view label,
                                                  const PacketPresentArgs& args, std::span<const uint8_t> bytes,
                                                  bool binary) noexcept {
  standin::View* record = gpuSurface(windowId, label);
  VorlinMetalSurfaceView* v = VorlinMetalSurfaceView::of(record);
  if (v == nullptr) return -1;
  VorlinMetalSurfaceView::Retain keep(*v);
  // The launch timing marks the first binary packet of the process that
  // reaches a surface, once.
  static std::atomic<bool> firstBinary{true};
  if (binary && firstBinary.exchange(false)) launchLap(launchTimingOn(), "first_packet_present_begin");
  standin::session_script::PacketNote note{.label = label, .bytes = bytes.size()};
  SurfacePacketRecord* r = packetRecordFor(*record);
  const auto answer = [&](int32_t a) { return answerPacket(windowId, args, note, a); };
  const auto refuse = [&]() {
    if (r != nullptr) ++r->refused;
    return answer(0);
  };
  const bool patch = binary && bytes.size() > kLoadActionOffset && bytes[kLoadActionOffset] == kPatchLoadAction;
  if (r == nullptr || packetMode_ == PacketMode::pixels || (binary && packetMode_ == PacketMode::nobinary) ||
      (patch && packetMode_ == PacketMode::nopatch)) {
    return refuse();
  }
  PacketIntake intake;
  const int64_t drawn =
      binary ? v->presentGpuPacketBinary(args, bytes, &intake) : v->presentGpuPacketJson(args, bytes, &intake);
  if (drawn == 0) return refuse();
  if (drawn != 1) return answer(-1);
  // Nothing changed since the last frame: the surface shows what it has.
  if (!args.requiresRender) return answer(1);
  note.loadAction = intake.loadAction;
  note.generation = intake.generation;
  note.commands = intake.commands;
  r->patches += intake.loadAction == kPatchLoadAction ? 1 : 0;
  if (!v->released()) {
    // The frame as the stand-in keeps presented pixels, for screenshots and
    // the present dump; it never makes a present fail.
    const standin::Rect redrawn{intake.redrawn.x, intake.redrawn.y, intake.redrawn.width, intake.redrawn.height};
    // A composited frame is in the canvas texture: its bytes come back first.
    if (intake.composited) (void)v->copyCompositedFrameToBacking();
    (void)record->present(v->canvasPacketPixelWidth, v->canvasPacketPixelHeight, args.scale > 0 ? args.scale : 1,
                          intake.partial ? &redrawn : nullptr, v->canvasPacketPixels.span());
    recordAcceptedPacket(*r, label, args, bytes, note, binary ? ".vrgp" : ".json");
  }
  return answer(1);
}

int32_t VorlinAppKitHost::presentGpuSurfacePacketJson(uint64_t windowId, std::string_view label,
                                                      const PacketPresentArgs& args,
                                                      std::span<const uint8_t> bytes) noexcept {
  return presentGpuSurfacePacket(windowId, label, args, bytes, false);
}

void VorlinAppKitHost::recordAcceptedPacket(SurfacePacketRecord& r, std::string_view label,
                                            const PacketPresentArgs& args, std::span<const uint8_t> bytes,
                                            const standin::session_script::PacketNote& note,
                                            std::string_view extension) noexcept {
  ++r.accepted;
  r.loadAction = static_cast<uint8_t>(note.loadAction);
  r.lastGeneration = note.generation;
  r.bytes = bytes.size();
  r.commands = note.commands;
  std::memcpy(r.clear, args.clear, sizeof r.clear);
  r.width = args.width;
  r.height = args.height;
  r.scale = args.scale;
  // With VORLIN_STANDIN_PRESENT_DIR a person can read what the surface took.
  (void)standin::present_dump::writePacket(label, bytes, standin::present_dump::folderFromEnvironment(), extension);
  // Nobody acts on a surface before it shows anything.
  if (inputWaitsForPresent_) startInputRoad();
}

int32_t VorlinAppKitHost::answerPacket(uint64_t windowId, const PacketPresentArgs& args,
                                       standin::session_script::PacketNote& note, int32_t answer) noexcept {
  note.answer = answer;
  standin::session_script::notePacket(note);
  if (answer == 1) {
    applyWindowClearColor(windowId, args.clear[0], args.clear[1], args.clear[2], args.clear[3]);
    // A window that waits for its first painted frame shows with it.
    showDeferredWindowIfPending(windowId, "first-present");
  }
  return answer;
}

SurfacePacketRecord* VorlinAppKitHost::packetRecordFor(standin::View& v) noexcept {
  if (v.surfaceSerial == 0) v.surfaceSerial = nextSurfaceSerial_++;
  const auto surfaceAlive = [&](uint64_t serial) {
    for (size_t i = 0; i < app_->viewCount(); ++i) {
      const standin::View* c = app_->viewAt(i);
      if (c != nullptr && c->surfaceSerial == serial) return true;
    }
    return false;
  };
  // The surface's own record, else one whose surface is gone, else a new one.
  for (std::unique_ptr<SurfacePacketRecord>& r : packets_) {
    if (r != nullptr && r->surfaceSerial == v.surfaceSerial) return r.get();
  }
  std::unique_ptr<SurfacePacketRecord>* slot = nullptr;
  for (std::unique_ptr<SurfacePacketRecord>& r : packets_) {
    if (r == nullptr || !surfaceAlive(r->surfaceSerial)) {
      slot = &r;
      break;
    }
  }
  // One record per surface that can exist: there is always a slot.
  if (slot == nullptr) return nullptr;
  if (*slot == nullptr) {
    slot->reset(new (std::nothrow) SurfacePacketRecord);
    if (*slot == nullptr) return nullptr;
  }
  SurfacePacketRecord& r = **slot;
  // A record taken over starts as new.
  r = SurfacePacketRecord{};
  r.surfaceSerial = v.surfaceSerial;
  return &r;
}

int32_t VorlinAppKitHost::presentGpuSurfacePacketBinary(uint64_t windowId, std::string_view label,
                                                        const PacketPresentArgs& args,
                                                        std::span<const uint8_t> bytes) noexcept {
  return presentGpuSurfacePacket(windowId, label, args, bytes, true);
}

const SurfacePacketRecord* VorlinAppKitHost::surfacePackets(uint64_t windowId, std::string_view label) const noexcept {
  const standin::View* v = gpuSurface(windowId, label);
  if (v == nullptr || v->surfaceSerial == 0) return nullptr;
  for (const std::unique_ptr<SurfacePacketRecord>& r : packets_) {
    if (r != nullptr && r->surfaceSerial == v->surfaceSerial) return r.get();
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Images

bool VorlinAppKitHost::uploadGpuSurfaceImage(uint64_t imageId, uint64_t width, uint64_t height,
                                             std::span<const uint8_t> rgba) noexcept {
  // The store holds at most a gibibyte of pixels.
  constexpr uint64_t kMaxStoreBytes = uint64_t{1} << 30;
  uint64_t pixels = 0, size = 0;
  if (imageId == 0 || width == 0 || height == 0 || width > kMaxCanvasImageSide || height > kMaxCanvasImageSide ||
      __builtin_mul_overflow(width, height, &pixels) || __builtin_mul_overflow(pixels, uint64_t{4}, &size) ||
      size != rgba.size()) {
    return false;
  }
  const std::shared_ptr<const CanvasImage> old = imageStore_.find(imageId);
  const uint64_t kept = imageBytes_ - (old != nullptr ? uint64_t{old->width} * old->height * 4 : 0);
  if (size > kMaxStoreBytes - kept) return false;
  std::shared_ptr<const CanvasImage> image = VorlinCreateRGBA8Image(width, height, rgba);
  if (image == nullptr || !imageStore_.put(imageId, std::move(image))) return false;
  imageBytes_ = kept + size;
  return true;
}

bool VorlinAppKitHost::removeGpuSurfaceImage(uint64_t imageId) noexcept {
  if (imageId == 0) return false;
  if (const std::shared_ptr<const CanvasImage> old = imageStore_.find(imageId)) {
    imageBytes_ -= uint64_t{old->width} * old->height * 4;
    imageStore_.remove(imageId);
  }
  // An id without an image is removed already.
  return true;
}

}  // namespace vorlin::host
