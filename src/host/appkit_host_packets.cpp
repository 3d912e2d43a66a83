// GPU packets and images as the host's surfaces take them: the table of
// retained commands each surface keeps by key (replaced by a full packet,
// edited by a patch, dropped by any other packet, JSON ones included), the
// uploaded images, and the test switch that turns packets off.
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "host/appkit_host.hpp"
#include "standin/session_script.hpp"
#include "vorlin/gpu/packet.hpp"
#include "vorlin/root/json.hpp"
#include "vorlin/root/line.hpp"

namespace vorlin::host {
namespace {

using gpu::CanvasPacketLoadAction;
using gpu::GpuList;
using gpu::GpuPacket;
using gpu::GpuWireCommand;

// Each command of a list read from a packet with its record's bytes, in
// order; stops at the first `f` that answers false and answers false then.
template <class F>
bool eachRecord(const GpuList<GpuWireCommand>& list, F&& f) noexcept {
  size_t offset = 0;
  GpuWireCommand c{};
  for (uint32_t i = 0; i < list.count; ++i) {
    const size_t start = offset;
    if (gpu::readItems(list, offset, std::span<GpuWireCommand>(&c, 1)) != 1) return false;
    if (!f(c.key, list.bytes.subspan(start, offset - start))) return false;
  }
  return true;
}

// Each key of a list read from a packet, in order; stops likewise.
template <class F>
bool eachKey(const GpuList<uint64_t>& list, F&& f) noexcept {
  uint64_t batch[64];
  size_t offset = 0;
  for (uint32_t done = 0; done < list.count;) {
    const uint32_t want = list.count - done < 64 ? list.count - done : 64;
    const uint32_t n = gpu::readItems(list, offset, std::span<uint64_t>(batch, want));
    if (n == 0) return false;
    for (uint32_t k = 0; k < n; ++k) {
      if (!f(batch[k])) return false;
    }
    done += n;
  }
  return true;
}

// What the surface reads of a JSON packet: its load action and its
// commands' count, once the text has proved to be one JSON object.
struct JsonPacketSummary {
  CanvasPacketLoadAction loadAction = CanvasPacketLoadAction::clear;
  uint64_t commands = 0;
};

bool isJsonSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The packet's summary, or none when the text is not exactly one JSON
// object (bare nan or inf in it included), its "loadAction" is not "load"
// or "clear", its "commandCount" is not a whole number, or its "commands"
// array does not hold that many values. The scanner skips values without
// building anything and refuses nesting deeper than it allows, so hostile
// text costs one pass and no stack.
std::optional<JsonPacketSummary> readJsonPacket(std::string_view text) noexcept {
  size_t i = 0;
  while (i < text.size() && isJsonSpace(text[i])) ++i;
  if (i >= text.size() || text[i] != '{' || !root::skipValueSpan(text, i)) return std::nullopt;
  while (i < text.size() && isJsonSpace(text[i])) ++i;
  if (i != text.size()) return std::nullopt;

  JsonPacketSummary out;
  const std::optional<std::string_view> load = root::fieldValue(text, "loadAction");
  if (load == "\"load\"") {
    out.loadAction = CanvasPacketLoadAction::load;
  } else if (load != "\"clear\"") {
    return std::nullopt;
  }
  const std::optional<std::string_view> count = root::fieldValue(text, "commandCount");
  if (!count || count->empty() || (*count)[0] < '0' || (*count)[0] > '9') return std::nullopt;
  const auto parsed = std::from_chars(count->data(), count->data() + count->size(), out.commands);
  if (parsed.ec != std::errc() || parsed.ptr != count->data() + count->size()) return std::nullopt;

  const std::optional<std::string_view> commands = root::fieldValue(text, "commands");
  if (!commands || commands->empty() || (*commands)[0] != '[') return std::nullopt;
  // The array was scanned whole above: its values are counted, stopping
  // at the first past the count.
  const std::string_view list = *commands;
  uint64_t n = 0;
  size_t k = 1;
  while (k < list.size() && isJsonSpace(list[k])) ++k;
  if (k < list.size() && list[k] == ']') return n == out.commands ? std::optional(out) : std::nullopt;
  for (;;) {
    if (!root::skipValueSpan(list, k) || ++n > out.commands) return std::nullopt;
    while (k < list.size() && isJsonSpace(list[k])) ++k;
    if (k >= list.size()) return std::nullopt;
    if (list[k] == ']') break;
    if (list[k] != ',') return std::nullopt;
    ++k;
  }
  if (n != out.commands) return std::nullopt;
  return out;
}

// Fills `into` with the entries in their order (the table's count and room
// checked by the caller); false when its bytes cannot be had.
bool buildTable(PacketTable& into, PacketWork& work, size_t entries, size_t bytes) noexcept {
  if (!into.reset(bytes)) return false;
  for (size_t i = 0; i < entries; ++i) into.append(work.at(i).key, work.at(i).record);
  return true;
}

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
// Tables

bool PacketTable::allocate() noexcept {
  keys_.reset(new (std::nothrow) uint64_t[kCapacity]);
  ends_.reset(new (std::nothrow) size_t[kCapacity]);
  count_ = 0;
  return keys_ != nullptr && ends_ != nullptr;
}

bool PacketTable::reset(size_t bytes) noexcept {
  count_ = 0;
  if (bytes <= byteCapacity_) return true;
  // Grown by half again at least, so that a table growing frame by frame
  // is not copied into a new block each time.
  size_t want = byteCapacity_ + byteCapacity_ / 2;
  if (want < bytes) want = bytes;
  bytes_.reset(new (std::nothrow) uint8_t[want]);
  if (bytes_ == nullptr) {
    bytes_.reset(new (std::nothrow) uint8_t[bytes]);
    want = bytes;
  }
  byteCapacity_ = bytes_ != nullptr ? want : 0;
  return bytes_ != nullptr;
}

void PacketTable::append(uint64_t key, std::span<const uint8_t> record) noexcept {
  const size_t start = count_ == 0 ? 0 : ends_[count_ - 1];
  if (!record.empty()) std::memcpy(bytes_.get() + start, record.data(), record.size());
  keys_[count_] = key;
  ends_[count_] = start + record.size();
  ++count_;
}

void PacketTable::swap(PacketTable& other) noexcept {
  keys_.swap(other.keys_);
  ends_.swap(other.ends_);
  bytes_.swap(other.bytes_);
  std::swap(byteCapacity_, other.byteCapacity_);
  std::swap(count_, other.count_);
}

void PacketWork::reset() noexcept {
  count_ = 0;
  std::memset(slots_, 0, sizeof slots_);
}

size_t PacketWork::slotOf(uint64_t key) noexcept {
  // The keys are the runtime's hashes, but nothing promises it: mix them.
  uint64_t z = key + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<size_t>(z ^ (z >> 31)) & (kSlots - 1);
}

PacketWork::Entry* PacketWork::find(uint64_t key) noexcept {
  for (size_t s = slotOf(key);; s = (s + 1) & (kSlots - 1)) {
    if (slots_[s] == 0) return nullptr;
    Entry& e = entries_[slots_[s] - 1];
    if (e.key == key) return &e;
  }
}

PacketWork::Entry* PacketWork::add(uint64_t key, std::span<const uint8_t> record) noexcept {
  if (count_ == kEntryCapacity) return nullptr;
  size_t s = slotOf(key);
  while (slots_[s] != 0) s = (s + 1) & (kSlots - 1);
  Entry& e = entries_[count_];
  e = Entry{key, record, false, false};
  slots_[s] = static_cast<uint16_t>(++count_);
  return &e;
}

// ---------------------------------------------------------------------------
// Packets

int32_t VorlinAppKitHost::presentGpuSurfacePacketJson(uint64_t windowId, std::string_view label,
                                                      const PacketPresentArgs& args,
                                                      std::span<const uint8_t> bytes) noexcept {
  standin::View* v = gpuSurface(windowId, label);
  if (v == nullptr) return -1;
  standin::session_script::PacketNote note{.label = label, .bytes = bytes.size()};
  SurfacePacketRecord* r = packetRecordFor(*v);
  const auto answer = [&](int32_t a) { return answerPacket(windowId, args, note, a); };
  const auto refuse = [&]() {
    if (r != nullptr) ++r->refused;
    return answer(0);
  };
  if (r == nullptr || packetMode_ == PacketMode::pixels) return refuse();
  if (!args.requiresRender) return answer(1);
  const std::optional<JsonPacketSummary> read =
      readJsonPacket(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!read) return refuse();
  note.loadAction = static_cast<uint32_t>(read->loadAction);
  note.commands = read->commands;
  // The packet carries no keys: a patch must wait for the next keyed packet.
  r->valid = false;
  r->table.clear();
  recordAcceptedPacket(*r, label, args, bytes, note, ".json");
  return answer(1);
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
  if (!r.table.allocated() && !r.table.allocate()) return nullptr;
  // A record taken over starts as new; its arrays stay.
  PacketTable table;
  table.swap(r.table);
  r = SurfacePacketRecord{};
  r.table.swap(table);
  r.table.clear();
  r.surfaceSerial = v.surfaceSerial;
  return &r;
}

bool VorlinAppKitHost::applyPacket(SurfacePacketRecord& r, const GpuPacket& p) noexcept {
  const bool patch = p.header.loadAction == CanvasPacketLoadAction::patch;
  const bool keyed = p.header.loadAction == CanvasPacketLoadAction::clear && p.header.generation != 0;
  if (!patch && !keyed) {
    // A packet no patch may build on: drawn as it is, and the table goes.
    if (p.commands.count > PacketTable::kCapacity) return false;
    r.valid = false;
    r.table.clear();
    return true;
  }
  // A patch needs the table it was made against; without it the table stays
  // as it is, for the full packet that comes next.
  if (patch && (!r.valid || p.header.generation != r.generation)) return false;
  if (!patch && p.commands.count > PacketTable::kCapacity) return false;
  if (packetWork_ == nullptr) {
    packetWork_.reset(new (std::nothrow) PacketWork);
    if (packetWork_ == nullptr || !packetWork_->spare.allocate()) {
      packetWork_.reset();
      return false;
    }
  }
  PacketWork& work = *packetWork_;
  work.reset();

  if (!patch) {
    size_t bytes = 0;
    const bool distinct = eachRecord(p.commands, [&](uint64_t key, std::span<const uint8_t> record) {
      bytes += record.size();
      return work.find(key) == nullptr && work.add(key, record) != nullptr;
    });
    // A repeated key leaves the table as it was, as any refused full packet.
    if (!distinct || !buildTable(work.spare, work, work.count(), bytes)) return false;
    r.table.swap(work.spare);
    r.valid = true;
    r.generation = p.header.generation;
    return true;
  }

  // From here on a failure has already spoken of keys the table does not
  // hold: the table goes with the refusal.
  const auto drop = [&]() {
    r.valid = false;
    r.table.clear();
    return false;
  };
  for (size_t i = 0; i < r.table.count(); ++i) (void)work.add(r.table.key(i), r.table.record(i));
  size_t live = r.table.count();
  const bool evicted = eachKey(p.evicts, [&](uint64_t key) {
    PacketWork::Entry* e = work.find(key);
    if (e == nullptr || e->evicted) return false;
    e->evicted = true;
    --live;
    return true;
  });
  if (!evicted) return drop();
  const bool upserted = eachRecord(p.upserts, [&](uint64_t key, std::span<const uint8_t> record) {
    PacketWork::Entry* e = work.find(key);
    if (e == nullptr) {
      e = work.add(key, record);
      if (e == nullptr) return false;
      ++live;
    } else {
      if (e->evicted) ++live;
      e->record = record;
      e->evicted = false;
    }
    return live <= PacketTable::kCapacity;
  });
  if (!upserted || p.order.count != live) return drop();
  // The order names every live key once; it is built up in the spare table
  // as it is checked.
  size_t bytes = 0;
  for (size_t i = 0; i < work.count(); ++i) bytes += work.at(i).evicted ? 0 : work.at(i).record.size();
  if (!work.spare.reset(bytes)) return drop();
  const bool ordered = eachKey(p.order, [&](uint64_t key) {
    PacketWork::Entry* e = work.find(key);
    if (e == nullptr || e->evicted || e->placed) return false;
    e->placed = true;
    work.spare.append(key, e->record);
    return true;
  });
  if (!ordered) return drop();
  r.table.swap(work.spare);
  return true;
}

int32_t VorlinAppKitHost::presentGpuSurfacePacketBinary(uint64_t windowId, std::string_view label,
                                                        const PacketPresentArgs& args,
                                                        std::span<const uint8_t> bytes) noexcept {
  standin::View* v = gpuSurface(windowId, label);
  if (v == nullptr) return -1;
  standin::session_script::PacketNote note{.label = label, .bytes = bytes.size()};
  SurfacePacketRecord* r = packetRecordFor(*v);
  const auto answer = [&](int32_t a) { return answerPacket(windowId, args, note, a); };
  const auto refuse = [&]() {
    if (r != nullptr) ++r->refused;
    return answer(0);
  };
  if (r == nullptr || packetMode_ == PacketMode::nobinary || packetMode_ == PacketMode::pixels) return refuse();
  // Nothing changed since the last frame: the surface shows what it has.
  if (!args.requiresRender) return answer(1);
  const Result<GpuPacket> read = gpu::readCanvasGpuPacketBinary(bytes);
  if (!read) return refuse();
  const GpuPacket& p = *read;
  const bool patch = p.header.loadAction == CanvasPacketLoadAction::patch;
  note.loadAction = static_cast<uint32_t>(p.header.loadAction);
  note.generation = p.header.generation;
  note.commands = patch ? p.order.count : p.commands.count;
  if ((patch && packetMode_ == PacketMode::nopatch) || !applyPacket(*r, p)) return refuse();
  r->patches += patch ? 1 : 0;
  recordAcceptedPacket(*r, label, args, bytes, note, ".vrgp");
  return answer(1);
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
  using Image = GpuSurfaceImageRecord;
  uint64_t pixels = 0, size = 0;
  if (imageId == 0 || width == 0 || height == 0 || width > Image::kMaxSide || height > Image::kMaxSide ||
      __builtin_mul_overflow(width, height, &pixels) || __builtin_mul_overflow(pixels, uint64_t{4}, &size) ||
      size != rgba.size()) {
    return false;
  }
  if (images_ == nullptr) {
    images_.reset(new (std::nothrow) Image[Image::kCapacity]);
    if (images_ == nullptr) return false;
  }
  Image* slot = nullptr;
  for (size_t i = 0; i < Image::kCapacity && slot == nullptr; ++i) {
    if (images_[i].imageId == imageId) slot = &images_[i];
  }
  for (size_t i = 0; i < Image::kCapacity && slot == nullptr; ++i) {
    if (images_[i].imageId == 0) slot = &images_[i];
  }
  if (slot == nullptr) return false;
  const uint64_t kept = imageBytes_ - slot->rgba.size();
  if (size > Image::kMaxTotalBytes - kept || !slot->rgba.assign(rgba)) return false;
  imageBytes_ = kept + size;
  slot->imageId = imageId;
  slot->width = width;
  slot->height = height;
  return true;
}

bool VorlinAppKitHost::removeGpuSurfaceImage(uint64_t imageId) noexcept {
  if (imageId == 0) return false;
  for (size_t i = 0; images_ != nullptr && i < GpuSurfaceImageRecord::kCapacity; ++i) {
    GpuSurfaceImageRecord& image = images_[i];
    if (image.imageId != imageId) continue;
    imageBytes_ -= image.rgba.size();
    image.rgba.clear();
    image.imageId = 0;
    image.width = image.height = 0;
    break;
  }
  // An id without an image is removed already.
  return true;
}

const GpuSurfaceImageRecord* VorlinAppKitHost::gpuSurfaceImage(uint64_t imageId) const noexcept {
  if (images_ == nullptr || imageId == 0) return nullptr;
  for (size_t i = 0; i < GpuSurfaceImageRecord::kCapacity; ++i) {
    if (images_[i].imageId == imageId) return &images_[i];
  }
  return nullptr;
}

size_t VorlinAppKitHost::gpuSurfaceImageCount() const noexcept {
  size_t n = 0;
  for (size_t i = 0; images_ != nullptr && i < GpuSurfaceImageRecord::kCapacity; ++i) {
    n += images_[i].imageId != 0 ? 1 : 0;
  }
  return n;
}

}  // namespace vorlin::host
