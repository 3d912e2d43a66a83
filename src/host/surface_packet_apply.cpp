// A GPU surface's two packet entries and the application of a packet
// dictionary: the entry checks, the JSON and binary intakes with their
// times, the command list of a full packet or of a patch over the retained
// commands, the image actions, the scissor and dirty rects snapped to
// device pixels, the CPU redraw into the backing and its present, and the
// retained state a later patch builds on.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>

#include "host/appkit_host.hpp"
#include "host/host_internal.hpp"
#include "host/packet_decoder.hpp"
#include "host/surface_view.hpp"
#include "vorlin/root/stderr_lock.hpp"

namespace vorlin::host {

namespace {

// The largest side of the backing, in device pixels.
constexpr double kMaxBackingSide = 8192;
// At most this many dirty rects narrow a redraw.
constexpr size_t kMaxDirtyRects = 8;
// Read room beyond this many nodes (24 MiB) is let go after its packet.
constexpr size_t kMaxKeptScratchNodes = size_t{1} << 20;

// Wall-clock nanoseconds since 1970.
uint64_t wallNs() noexcept { return systemWallNs(); }

// b − a, 0 when the wall clock stepped back in between.
uint64_t elapsed(uint64_t a, uint64_t b) noexcept { return b > a ? b - a : 0; }

enum class LoadAction : uint8_t { none = 0, load = 1, clear = 2, patch = 3 };

LoadAction loadActionNamed(std::string_view s) noexcept {
  if (s == "clear") return LoadAction::clear;
  if (s == "load") return LoadAction::load;
  if (s == "patch") return LoadAction::patch;
  return LoadAction::none;
}

std::string_view loadActionName(LoadAction a) noexcept {
  switch (a) {
    case LoadAction::clear:
      return "clear";
    case LoadAction::load:
      return "load";
    case LoadAction::patch:
      return "patch";
    case LoadAction::none:
      break;
  }
  return "";
}

// The intersection of two standardised rectangles; empty (zero size) when
// they do not overlap.
PacketRect intersected(PacketRect a, PacketRect b) noexcept {
  const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const double x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  if (!(x1 > x0) || !(y1 > y0)) return PacketRect{};
  return PacketRect{x0, y0, x1 - x0, y1 - y0};
}

bool rectEmpty(PacketRect r) noexcept { return !(r.width > 0) || !(r.height > 0); }

standin::Rect presentRect(PacketRect r) noexcept { return standin::Rect{r.x, r.y, r.width, r.height}; }

// A value's entries walked one step at a time.
template <class F>
bool eachEntry(PacketValue array, F&& f) noexcept {
  PacketValue e = array.count() != 0 ? array.first() : PacketValue{};
  for (size_t i = 0; i < array.count(); ++i, e = e.after()) {
    if (!f(i, e)) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Room

bool VorlinMetalSurfaceView::ensurePacketRoom() noexcept {
  if (!canvasRetainedCommands.allocated() && !canvasRetainedCommands.allocate()) return false;
  if (canvasRetainedOrder == nullptr) {
    canvasRetainedOrder.reset(new (std::nothrow) uint64_t[RetainedCommandTable::kCapacity]);
    if (canvasRetainedOrder == nullptr) return false;
  }
  if (packetOrderSpare_ == nullptr) {
    packetOrderSpare_.reset(new (std::nothrow) uint64_t[RetainedCommandTable::kCapacity]);
    if (packetOrderSpare_ == nullptr) return false;
  }
  return packetKeys_.allocate();
}

bool VorlinMetalSurfaceView::packetScratchRoom(size_t nodes, size_t bytes) noexcept {
  if (packetScratch_.nodeRoom() >= nodes && packetScratch_.byteRoom() >= bytes) {
    packetScratch_.clear();
    return true;
  }
  return packetScratch_.reserve(nodes, bytes);
}

std::shared_ptr<const PacketValues> VorlinMetalSurfaceView::keepPacketValues() noexcept {
  // The room a packet is read into allows for the worst its bytes could
  // hold; what retained commands and rasters keep alive is only what it
  // holds.
  auto* values = new (std::nothrow) PacketValues;
  std::shared_ptr<PacketValues> block(values);
  const bool kept = values != nullptr && block->assignCompact(packetScratch_);
  // The worst case of a long packet is several times what it takes, and
  // remaking that room for every frame of a steady stream of long packets
  // costs more than reading them. Beyond the bound, the room shrinks to
  // what this packet took and half as much again, which the next packets
  // of the stream are decoded into first; room for a rare huge packet is
  // not kept at all.
  if (packetScratch_.nodeRoom() > kMaxKeptScratchNodes) {
    const size_t nodes = packetScratch_.nodeCount() + packetScratch_.nodeCount() / 2;
    const size_t bytes = packetScratch_.byteCount() + packetScratch_.byteCount() / 2;
    if (nodes > kMaxKeptScratchNodes || !packetScratch_.reserve(nodes, bytes)) (void)packetScratch_.reserve(0, 0);
  }
  return kept ? block : nullptr;
}

// ---------------------------------------------------------------------------
// The entries

std::optional<int64_t> VorlinMetalSurfaceView::packetEntryAnswer(const PacketPresentArgs& a,
                                                                 std::span<const uint8_t> bytes) noexcept {
  if (released_ || !isAvailable()) return -1;
  // Nothing changed since the last frame: nothing is read, drawn or timed.
  if (!a.requiresRender) return 1;
  if (!(a.height > 0) || !(a.width > 0) || a.unsupportedCommandCount != 0 || !a.representable ||
      bytes.data() == nullptr || bytes.empty()) {
    return 0;
  }
  return std::nullopt;
}

int64_t VorlinMetalSurfaceView::presentReadPacket(const PacketPresentArgs& a, uint64_t t0,
                                                  PacketIntake* intake) noexcept {
  const std::shared_ptr<const PacketValues> values = keepPacketValues();
  if (values == nullptr) return 0;
  const uint64_t t1 = wallNs();
  const int64_t answer =
      presentGpuPacketObject(values, values->last(), a.width, a.height, a.scale, a.clear, a.commandCount, intake);
  const uint64_t t2 = wallNs();
  if (answer == 1) {
    lastPacketDecodeNs = elapsed(t0, t1);
    lastPacketDrawNs = elapsed(t1, t2);
  }
  return answer;
}

int64_t VorlinMetalSurfaceView::presentGpuPacketJson(const PacketPresentArgs& a, std::span<const uint8_t> json,
                                                     PacketIntake* intake) noexcept {
  Retain keep(*this);
  if (const auto answer = packetEntryAnswer(a, json)) return *answer;
  const uint64_t t0 = wallNs();
  const std::string_view text(reinterpret_cast<const char*>(json.data()), json.size());
  // Longer text is refused before any room is made for it.
  if (text.size() > kMaxJsonPacketBytes) return 0;
  // The reader's arena is made once, for the longest packet taken.
  if (packetJsonArena_.textRoom() < kMaxJsonPacketBytes && !packetJsonArena_.reserve(kMaxJsonPacketBytes)) return 0;
  // One JSON object, or nothing.
  if (!packetScratchRoom(text.size(), text.size()) || !readGpuPacketJson(text, packetJsonArena_, packetScratch_)) {
    return 0;
  }
  return presentReadPacket(a, t0, intake);
}

int64_t VorlinMetalSurfaceView::presentGpuPacketBinary(const PacketPresentArgs& a, std::span<const uint8_t> packet,
                                                       PacketIntake* intake) noexcept {
  Retain keep(*this);
  if (const auto answer = packetEntryAnswer(a, packet)) return *answer;
  const uint64_t t0 = wallNs();
  // A longer packet is refused before any room is made for it.
  if (packet.size() > kMaxBinaryPacketBytes) return 0;
  const PacketDecodeRoom room = packetDecodeRoom(packet.size());
  // Room kept from earlier packets, though short of this one's worst case,
  // is tried first: a packet that does not fit it is refused for room
  // alone, leaving the values as they were, and is then read again into
  // the worst case.
  if (packetScratch_.nodeRoom() < room.nodes || packetScratch_.byteRoom() < room.bytes) {
    if (packetScratch_.nodeRoom() != 0) {
      packetScratch_.clear();
      const auto decoded = decodePacketBinary(packet, packetScratch_);
      if (decoded) return presentReadPacket(a, t0, intake);
      if (decoded.error().fault != PacketDecodeFault::room) return 0;
    }
  }
  if (!packetScratchRoom(room.nodes, room.bytes) || !decodePacketBinary(packet, packetScratch_)) return 0;
  return presentReadPacket(a, t0, intake);
}

// ---------------------------------------------------------------------------
// Patching

int VorlinMetalSurfaceView::patchRetainedCommands(const std::shared_ptr<const PacketValues>& values,
                                                  PacketValue packet) noexcept {
  // Preconditions: a patch made against another state is refused without
  // touching this one, so the full packet that follows finds it as it was.
  if (!hasCanvasRetainedState) return 0;
  const std::optional<uint64_t> generation = packetU64(packet["generation"]);
  if (!generation || *generation == 0 || *generation != canvasRetainedGeneration) return 0;
  const PacketValue evicts = VorlinPacketArray(packet["patchEvicts"], 0);
  const PacketValue upserts = VorlinPacketArray(packet["patchUpserts"], 0);
  const PacketValue order = VorlinPacketArray(packet["patchOrder"], 0);
  if (!evicts || !upserts || !order) return 0;

  // From here on the state is changed in place; any fault drops it.
  const auto drop = [this]() {
    dropRetainedState();
    return -2;
  };
  const bool evicted = eachEntry(evicts, [&](size_t, PacketValue e) {
    const std::optional<uint64_t> key = packetU64(e);
    if (!key || !canvasRetainedCommands.remove(*key)) return false;
    rasterCacheRemoveKey(*key);
    return true;
  });
  if (!evicted) return drop();
  // A table that would pass its capacity fails the size check below anyway.
  const bool upserted = eachEntry(upserts, [&](size_t, PacketValue u) {
    if (!u.is(PacketKind::dictionary)) return false;
    const std::optional<uint64_t> key = u["key"].is(PacketKind::number) ? packetU64(u["key"]) : std::nullopt;
    const PacketValue command = u["command"];
    if (!key || !command.is(PacketKind::dictionary)) return false;
    if (!canvasRetainedCommands.put(*key, PacketCommandRef(values, command))) return false;
    rasterCacheRemoveKey(*key);
    return true;
  });
  if (!upserted) return drop();
  if (canvasRetainedCommands.count() > RetainedCommandTable::kCapacity ||
      order.count() != canvasRetainedCommands.count() || !packetList_.reset(order.count())) {
    return drop();
  }
  // The order must name every retained key exactly once: with the counts
  // equal, a repeated key would paint one command twice and lose another.
  packetKeys_.clear();
  const bool ordered = eachEntry(order, [&](size_t i, PacketValue o) {
    const std::optional<uint64_t> key = packetU64(o);
    const PacketCommandRef* command = key ? canvasRetainedCommands.find(*key) : nullptr;
    if (command == nullptr || !packetKeys_.insert(*key)) return false;
    packetList_.append(*command, *key);
    packetOrderSpare_[i] = *key;
    return true;
  });
  if (!ordered) return drop();
  canvasRetainedOrder.swap(packetOrderSpare_);
  canvasRetainedOrderCount = order.count();
  return 1;
}

// ---------------------------------------------------------------------------
// Applying a packet

int64_t VorlinMetalSurfaceView::presentGpuPacketObject(const std::shared_ptr<const PacketValues>& values,
                                                       PacketValue packet, double width, double height, double scale,
                                                       const uint8_t clear[4], uint64_t commandCount,
                                                       PacketIntake* intake) noexcept {
  Retain keep(*this);
  if (released_ || !packet.is(PacketKind::dictionary) || !ensurePacketRoom()) return 0;
  // The list holds references to this packet's values only while it is
  // applied.
  struct ListGuard {
    PacketCommandList& list;
    ~ListGuard() { list.clear(); }
  } guard{packetList_};

  const double s = scale > 0 ? scale : 1;
  const double w = std::ceil(width * s), h = std::ceil(height * s);
  if (!(w >= 1) || !(h >= 1) || w > kMaxBackingSide || h > kMaxBackingSide) return 0;
  const auto W = static_cast<uint64_t>(w), H = static_cast<uint64_t>(h);

  const LoadAction action = loadActionNamed(packetString(packet["loadAction"], ""));
  if (action == LoadAction::none) return 0;
  const bool patch = action == LoadAction::patch;
  const auto dropIfPatch = [&]() {
    if (patch) dropRetainedState();
  };

  // The command list: the packet's own, or the retained one patched.
  if (patch) {
    if (patchRetainedCommands(values, packet) != 1) return 0;
  } else {
    const PacketValue commands = VorlinPacketArray(packet["commands"], 0);
    if (!commands || !packetList_.reset(commands.count())) return 0;
    const PacketValue keys = VorlinPacketArray(packet["commandKeys"], 0);
    const bool keyed = keys && keys.count() == commands.count();
    PacketValue k = keyed && keys.count() != 0 ? keys.first() : PacketValue{};
    (void)eachEntry(commands, [&](size_t, PacketValue c) {
      std::optional<uint64_t> key;
      if (keyed) {
        key = packetU64(k);
        k = k.after();
      }
      packetList_.append(PacketCommandRef(values, c), key);
      return true;
    });
  }
  const size_t listCount = packetList_.count();
  if (commandCount != 0 && commandCount != listCount) {
    dropIfPatch();
    return 0;
  }

  // Images: evictions before uploads; rasters that drew an image may show
  // the old one.
  const PacketValue imageActions = VorlinPacketArray(packet["imageActions"], 0);
  const PacketValue images = VorlinPacketArray(packet["images"], 0);
  if (!VorlinPacketApplyImageActions(imageActions, images, &canvasImageTable, host_.canvasImageStore())) {
    dropIfPatch();
    return 0;
  }
  if (imageActions.count() != 0 && canvasCommandRasterCache.count() != 0) {
    const bool changesImages = !eachEntry(imageActions, [](size_t, PacketValue e) {
      const std::string_view kind = packetString(e["kind"], "");
      return kind != "upload" && kind != "evict";
    });
    // Removing an entry moves the last one into its place: walked from the
    // end, every entry is seen once.
    for (size_t i = canvasCommandRasterCache.count(); changesImages && i-- > 0;) {
      if (packetString(canvasCommandRasterCache.entryAt(i).command.value()["kind"], "") == "draw_image") {
        rasterCacheRemoveKey(canvasCommandRasterCache.keyAt(i));
      }
    }
  }

  // The scissor and the dirty rects inside it, snapped to device pixels.
  const PacketValue scissorBounds = VorlinPacketArray(packet["scissorBounds"], 4);
  const bool hasScissor = scissorBounds.present();
  const PacketRect scissor = hasScissor ? VorlinPacketAlignRectToPixels(W, H, s, VorlinPacketRect(scissorBounds))
                                        : PacketRect{};
  PacketRect dirty[kMaxDirtyRects];
  size_t dirtyCount = 0;
  if (const PacketValue list = VorlinPacketArray(packet["dirtyRects"], 0);
      hasScissor && list && list.count() >= 1 && list.count() <= kMaxDirtyRects) {
    const bool whole = eachEntry(list, [&](size_t, PacketValue e) {
      if (!VorlinPacketArray(e, 4)) return false;
      const PacketRect r = intersected(VorlinPacketAlignRectToPixels(W, H, s, VorlinPacketRect(e)), scissor);
      if (!rectEmpty(r)) dirty[dirtyCount++] = r;
      return true;
    });
    if (!whole) dirtyCount = 0;
  }
  const std::span<const PacketRect> dirtyRects(dirty, dirtyCount);

  const bool partial = hasScissor && (action == LoadAction::load || patch);
  const bool fullSurfacePass = action == LoadAction::clear || (patch && !hasScissor);
  rasterCacheEnsureScale(s, W, H);
  const standin::draw2d::Color clearColor{clear[0] / 255.0, clear[1] / 255.0, clear[2] / 255.0, clear[3] / 255.0};
  const std::span<const std::optional<uint64_t>> keys =
      patch || std::any_of(packetList_.keys().begin(), packetList_.keys().end(),
                           [](const std::optional<uint64_t>& k) { return k.has_value(); })
          ? packetList_.keys()
          : std::span<const std::optional<uint64_t>>{};

  // The compositor takes the packet when it is switched on and can run;
  // its answer then stands, the CPU redraw is not tried after it.
  const CompositeFrame frame{packetList_.commands(), keys,       W,       H,         s, clearColor,
                             fullSurfacePass,        hasScissor, scissor, dirtyRects};
  const bool composited = VorlinGpuCompositeEnabled() && ensureCanvasCompositor();
  if (composited) {
    const int64_t answer = presentCompositePacketWithCommands(frame, width, height, loadActionName(action), partial);
    if (answer != 1) {
      dropIfPatch();
      return answer;
    }
  } else {
    bool dropState = false;
    const int64_t drawn = presentPacketThroughBacking(frame, width, height, loadActionName(action), partial, dropState);
    if (drawn != 1) {
      if (dropState) dropIfPatch();
      return drawn;
    }
  }

  recordCanvasRetainedStateForPacket(packet, packetList_.commands(), packetList_.keys(), patch,
                                     action == LoadAction::clear);
  if (intake != nullptr) {
    intake->loadAction = static_cast<uint8_t>(action);
    intake->generation = packetU64(packet["generation"]).value_or(0);
    intake->commands = listCount;
    intake->partial = partial;
    intake->redrawn = {scissor.x, scissor.y, scissor.width, scissor.height};
    intake->composited = composited;
  }
  return 1;
}

// The CPU route: the frame drawn into the backing and presented as pixels.
// `dropState` tells a failing patch to drop the retained state.
int64_t VorlinMetalSurfaceView::presentPacketThroughBacking(const CompositeFrame& frame, double width, double height,
                                                            std::string_view loadAction, bool partial,
                                                            bool& dropState) noexcept {
  const uint64_t W = frame.pixelWidth, H = frame.pixelHeight;
  const double s = frame.scale;
  const bool fullSurfacePass = frame.fullSurfacePass, hasScissor = frame.hasScissor;
  const PacketRect scissor = frame.scissorRect;
  // The backing must hold the frame: a full pass may start a new one, an
  // incremental update builds on the last frame's.
  const uint64_t length = W * H * 4;
  const bool fits = canvasPacketPixels.data != nullptr && canvasPacketPixelWidth == W &&
                    canvasPacketPixelHeight == H && canvasPacketPixels.size == length;
  if (fullSurfacePass) {
    if (!fits) {
      canvasPacketPixelWidth = canvasPacketPixelHeight = 0;
      if (!canvasPacketPixels.reset(length)) {
        canvasPacketPixelsValid = false;
        dropState = true;
        return -1;
      }
      canvasPacketPixelWidth = W;
      canvasPacketPixelHeight = H;
    }
  } else if (!fits || !canvasPacketPixelsValid) {
    dropState = true;
    return 0;
  }
  canvasPacketPixelsValid = false;

  const uint64_t drawStart = wallNs();
  const int64_t drawn =
      drawPacketCommands(frame.commands, frame.keys, canvasPacketPixels.span(), W, H, s, width, height,
                         frame.clearColor, fullSurfacePass, hasScissor, scissor, frame.dirtyRects);
  const uint64_t drawEnd = wallNs();
  if (drawn < 0) return -1;
  if (drawn == 0) {
    dropState = true;
    return 0;
  }
  canvasPacketPixelsValid = true;
  if (partial && VorlinGpuVerifyIncrementalEnabled()) {
    verifyIncrementalBackingWithCommands(frame.commands, frame.keys, W, H, s, width, height, frame.clearColor, scissor);
  }
  standin::Rect presentDirty[kMaxDirtyRects];
  const size_t dirtyCount = frame.dirtyRects.size();
  for (size_t i = 0; i < dirtyCount; ++i) presentDirty[i] = presentRect(frame.dirtyRects[i]);
  const std::span<const standin::Rect> presentList(presentDirty, dirtyCount);
  PixelPresent p{.width = W, .height = H, .scale = s};
  p.hasDirtyRect = partial;
  p.dirty = presentRect(scissor);
  p.dirtyRects = partial && dirtyCount != 0 ? &presentList : nullptr;
  p.sourceIsPremultiplied = true;
  const bool presented = presentPixels(p, canvasPacketPixels.span());
  const uint64_t presentEnd = wallNs();
  if (std::getenv("VORLIN_GPU_DRAW_TRACE") != nullptr) {
    char line[320];
    const std::string_view name = loadAction;
    const int n = std::snprintf(
        line, sizeof line,
        "vorlin: gpu draw-trace action=%.*s scissor=%d rect=%.0fx%.0f rects=%lu draw_us=%llu present_us=%llu "
        "drawn=%lu hit=%lu/%lluus fill=%lu/%lluus direct=%lu/%lluus",
        static_cast<int>(name.size()), name.data(), hasScissor ? 1 : 0, scissor.width, scissor.height,
        static_cast<unsigned long>(dirtyCount), static_cast<unsigned long long>(elapsed(drawStart, drawEnd) / 1000),
        static_cast<unsigned long long>(elapsed(drawEnd, presentEnd) / 1000),
        static_cast<unsigned long>(canvasTraceDrawnCount), static_cast<unsigned long>(canvasTraceCacheHitCount),
        static_cast<unsigned long long>(canvasTraceCacheHitNs / 1000),
        static_cast<unsigned long>(canvasTraceCacheFillCount),
        static_cast<unsigned long long>(canvasTraceCacheFillNs / 1000),
        static_cast<unsigned long>(canvasTraceDirectCount),
        static_cast<unsigned long long>(canvasTraceDirectNs / 1000));
    // One write under the process's standard-error lock keeps the line whole.
    if (n > 0) vorlin::writeStderrLine({line, std::min(static_cast<size_t>(n), sizeof line - 1)});
  }
  if (!presented) {
    dropState = true;
    return -1;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Recording the retained state

void VorlinMetalSurfaceView::recordCanvasRetainedStateForPacket(PacketValue packet,
                                                                std::span<const PacketCommandRef> commands,
                                                                std::span<const std::optional<uint64_t>> keys,
                                                                bool patchLoadAction, bool clearLoadAction) noexcept {
  // A patch changed the state in place already.
  if (patchLoadAction) return;
  const std::optional<uint64_t> generation = packetU64(packet["generation"]);
  const PacketValue commandKeys = VorlinPacketArray(packet["commandKeys"], 0);
  bool recorded = clearLoadAction && generation && *generation != 0 && commandKeys &&
                  commandKeys.count() == commands.size() && keys.size() == commands.size() &&
                  commands.size() <= RetainedCommandTable::kCapacity && ensurePacketRoom();
  if (recorded) {
    canvasRetainedCommands.clear();
    packetKeys_.clear();
    for (size_t i = 0; recorded && i < commands.size(); ++i) {
      recorded = keys[i].has_value() && commands[i].value().is(PacketKind::dictionary) &&
                 packetKeys_.insert(*keys[i]) && canvasRetainedCommands.put(*keys[i], commands[i]);
      if (recorded) canvasRetainedOrder[i] = *keys[i];
    }
  }
  if (recorded) {
    // The raster cache is kept: entries of unchanged commands are found
    // stale by identity and rebuilt as they are drawn.
    canvasRetainedOrderCount = commands.size();
    canvasRetainedGeneration = *generation;
    hasCanvasRetainedState = true;
    return;
  }
  // No patch can build on this frame: the state goes, with the values it
  // held, and rasters nothing will ask for again.
  hasCanvasRetainedState = false;
  canvasRetainedCommands.clear();
  canvasRetainedOrderCount = 0;
  rasterCacheWipe();
}

}  // namespace vorlin::host
