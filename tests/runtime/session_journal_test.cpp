// The journal format end to end: a journal recorded into a real file is
// decoded back record by record, walked by an independent python3 reader,
// and refused with the right error after each kind of tampering.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cstring>
#include <deque>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "support/journal_samples.hpp"
#include "support/journal_walker.hpp"
#include "support/test_support.hpp"
#include "vorlin/journal/blobs.hpp"
#include "vorlin/root/bytes.hpp"
#include "vorlin/runner/session_files.hpp"

namespace vorlin::test {
namespace {

using runtime::EffectResult;
using runtime::effects::EffectResultKind;
using sj::JournalRecordKind;

// ---------------------------------------------------------------------------
// Event codes and event payloads

TEST(JournalEventCodes, FollowTheJournalTable) {
  EXPECT_EQ(sj::eventCodeOf(PlatformEventKind::app_start), sj::JournalEventCode::app_start);
  EXPECT_EQ(static_cast<int>(sj::eventCodeOf(PlatformEventKind::app_start)), 1);
  EXPECT_EQ(static_cast<int>(sj::eventCodeOf(PlatformEventKind::window_focused)), 9);
  // Codes do not follow the order of related kinds: view_focused is 26, although window_focused is
  // 9 and bridge_message 10. The codes are written to files, so they cannot be renumbered without
  // breaking recorded journals.
  EXPECT_EQ(static_cast<int>(sj::eventCodeOf(PlatformEventKind::view_focused)), 26);
  EXPECT_EQ(static_cast<int>(sj::eventCodeOf(PlatformEventKind::bridge_message)), 10);
  EXPECT_EQ(static_cast<int>(sj::eventCodeOf(PlatformEventKind::video)), 25);
  // Walks the kinds as numbers from 0, which relies on the enumeration having no gaps. Since each
  // code leads back to its own kind, no two kinds can share a code.
  for (int k = 0; k < pt::kPlatformEventKindCount; ++k) {
    const auto kind = static_cast<PlatformEventKind>(k);
    const auto code = static_cast<uint8_t>(sj::eventCodeOf(kind));
    ASSERT_GE(code, 1);
    ASSERT_LE(code, 26);
    ASSERT_EQ(sj::eventKindOfCode(code), kind);
  }
  EXPECT_FALSE(sj::eventKindOfCode(0).has_value());
  EXPECT_FALSE(sj::eventKindOfCode(27).has_value());
}

TEST(JournalEvents, EveryKindDecodesToTheSameFields) {
  for (const PlatformEvent& e : everyEventKind()) {
    SCOPED_TRACE(std::string(pt::platformEventKindName(e.kind)));
    const std::string bytes = encodeEventBytes(e);
    ASSERT_FALSE(bytes.empty());
    PlatformEvent back;
    // decodeEvent has no storage of its own for dropped paths: it fills this array and points the
    // event at it. The array and the encoded bytes must both outlive any use of the decoded event.
    std::string_view paths[sj::kMaxDroppedPaths];
    ASSERT_TRUE(sj::decodeEvent(bytesOf(bytes), back, paths));
    EXPECT_EQ(back.kind, e.kind);
    // The encoding spells every carried field, so equal bytes mean equal fields.
    EXPECT_EQ(encodeEventBytes(back), bytes);
  }
}

TEST(JournalEvents, CarriedFieldsComeBack) {
  const auto events = everyEventKind();
  // Returns a reference into events, which is why the list is held in a named variable. A missing
  // kind aborts, as there is no event to refer to.
  auto find = [&](PlatformEventKind k) -> const PlatformEvent& {
    for (const auto& e : events) {
      if (e.kind == k) return e;
    }
    std::abort();
  };
  // Reused for all the decodes below. Its texts point into the encoded string last decoded, so
  // those strings are named variables and not temporaries.
  PlatformEvent back;
  std::string_view paths[sj::kMaxDroppedPaths];

  const std::string drop = encodeEventBytes(find(PlatformEventKind::files_dropped));
  ASSERT_TRUE(sj::decodeEvent(bytesOf(drop), back, paths));
  ASSERT_EQ(back.filesDropped.paths.size(), 3u);
  EXPECT_EQ(back.filesDropped.paths[1], "/home/user/notes with space.md");
  // An empty path keeps its place in the list; dropping it would change the count from 3 to 2.
  EXPECT_EQ(back.filesDropped.paths[2], "");
  // The span must refer to the caller's array, not to a copy.
  EXPECT_EQ(back.filesDropped.paths.data(), paths);
  EXPECT_TRUE(back.filesDropped.hasPoint);
  EXPECT_EQ(back.filesDropped.y, 99.75f);

  const std::string input = encodeEventBytes(find(PlatformEventKind::gpu_surface_input));
  ASSERT_TRUE(sj::decodeEvent(bytesOf(input), back, paths));
  EXPECT_EQ(back.gpuInput.kind, pt::GpuSurfaceInputKind::composition_update);
  EXPECT_EQ(back.gpuInput.text, "日本");
  EXPECT_EQ(back.gpuInput.compositionCursor, 3u);
  // The modifiers travel as bits of one byte; two set and one clear show that the bits are told
  // apart.
  EXPECT_TRUE(back.gpuInput.modifiers.command);
  EXPECT_TRUE(back.gpuInput.modifiers.option);
  EXPECT_FALSE(back.gpuInput.modifiers.shift);
  EXPECT_EQ(back.gpuInput.magnification, 1.125f);

  const std::string view = encodeEventBytes(find(PlatformEventKind::view_focused));
  EXPECT_EQ(static_cast<uint8_t>(view[0]), 26);
  ASSERT_TRUE(sj::decodeEvent(bytesOf(view), back, paths));
  EXPECT_EQ(back.viewFocused.label, "web-panel");

  const std::string surface = encodeEventBytes(find(PlatformEventKind::surface_resized));
  // 1 code byte + 8 for the window id + 11 floats of 4 bytes (width, height, scale, four safe-area
  // and four keyboard insets) = 53.
  EXPECT_EQ(surface.size(), 53u);

  const std::string video = encodeEventBytes(find(PlatformEventKind::video));
  ASSERT_TRUE(sj::decodeEvent(bytesOf(video), back, paths));
  EXPECT_EQ(back.video.token, 5u);
  EXPECT_EQ(back.video.height, 1080u);
  EXPECT_TRUE(back.video.buffering);
}

// Fields the journal leaves out are given fixed values on decoding. The event is filled with other
// values first, so one that leaked through would show: packetDecodeNs goes in as 99 and must come
// back as 0.
TEST(JournalEvents, GpuFrameIsRebuiltWithTheHostsConstantValues) {
  PlatformEvent e;
  e.kind = PlatformEventKind::gpu_surface_frame;
  e.gpuFrame.label = "canvas";
  e.gpuFrame.packetDecodeNs = 99;  // not journaled
  e.gpuFrame.sampleColor = 0xFF00FF;
  e.gpuFrame.occluded = true;
  const std::string bytes = encodeEventBytes(e);
  PlatformEvent back;
  std::string_view paths[sj::kMaxDroppedPaths];
  ASSERT_TRUE(sj::decodeEvent(bytesOf(bytes), back, paths));
  const auto& g = back.gpuFrame;
  EXPECT_EQ(g.inputLatencyBudgetNs, 16'666'667u);
  EXPECT_EQ(g.firstFrameLatencyBudgetNs, 150'000'000u);
  EXPECT_EQ(g.status, 2);
  EXPECT_EQ(g.backend, 1);
  EXPECT_EQ(g.presentMode, 1);
  EXPECT_EQ(g.pixelFormat, 1);
  EXPECT_EQ(g.colorSpace, 1);
  EXPECT_EQ(g.packetDecodeNs, 0u);
  EXPECT_EQ(g.sampleColor, 0u);
  EXPECT_FALSE(g.occluded);
  EXPECT_FALSE(g.nonblank);
  const uint8_t flags[8] = {1, 1, 0, 1, 1, 1, 0, 1};
  EXPECT_EQ(std::memcmp(g.flags, flags, 8), 0);
}

TEST(JournalEvents, StrictDecodingRefusesDamagedPayloads) {
  PlatformEvent back;
  std::string_view paths[sj::kMaxDroppedPaths];
  // Only the error is looked at. The argument is often a temporary, so the texts in back may
  // already dangle when the lambda's caller continues.
  auto decode = [&](const std::string& bytes) { return errorOf(sj::decodeEvent(bytesOf(bytes), back, paths)); };
  EXPECT_EQ(decode(""), ErrorName::JournalCorrupt);
  EXPECT_EQ(decode(std::string(1, '\0')), ErrorName::JournalCorrupt);
  // 0x1b is 27, one past the last event code.
  EXPECT_EQ(decode(std::string(1, '\x1b')), ErrorName::JournalCorrupt);
  // Code 4 carries three flag bytes, and a flag must be exactly 0 or 1. The explicit length keeps
  // the zero byte in the string.
  EXPECT_EQ(decode(std::string("\x04\x01\x02\x00", 4)), ErrorName::JournalCorrupt);  // flag byte 2
  EXPECT_EQ(decode(std::string("\x04\x01\x00", 3)), ErrorName::JournalCorrupt);      // one flag short
  EXPECT_EQ(decode(std::string("\x01\x00", 2)), ErrorName::JournalCorrupt);          // not consumed
  // app_start is complete with its code alone, which is why the same byte followed by one more is
  // refused above.
  EXPECT_EQ(decode(std::string("\x01", 1)), ErrorName::Success);

  for (const PlatformEvent& e : everyEventKind()) {
    const std::string bytes = encodeEventBytes(e);
    SCOPED_TRACE(std::string(pt::platformEventKindName(e.kind)));
    // Every cut is refused, and one byte more is too.
    for (size_t n = 1; n < bytes.size(); ++n) EXPECT_EQ(decode(bytes.substr(0, n)), ErrorName::JournalCorrupt) << n;
    // A payload must be consumed to its last byte, so even a harmless zero at the end is an error.
    EXPECT_EQ(decode(bytes + '\0'), ErrorName::JournalCorrupt);
  }

  // An input kind outside 0 to 14 and a modifier byte with unknown bits.
  PlatformEvent in;
  in.kind = PlatformEventKind::gpu_surface_input;
  std::string bytes = encodeEventBytes(in);
  // 1 + 8 + 4 = 13; the label is empty, so its length field is all that stands between the window
  // id and the kind.
  const size_t kindAt = 1 + 8 + 4;  // code, window id, empty label
  bytes[kindAt] = 15;
  EXPECT_EQ(decode(bytes), ErrorName::JournalCorrupt);
  bytes[kindAt] = 14;
  EXPECT_EQ(decode(bytes), ErrorName::Success);
  // The payload ends with the modifier byte and a 4-byte magnification, hence size - 5. The five
  // modifiers use the bits 0x01 to 0x10, so 0x20 is the first unknown one.
  bytes[bytes.size() - 5] = 0x20;
  EXPECT_EQ(decode(bytes), ErrorName::JournalCorrupt);

  // A files_dropped event that claims 33 paths.
  PlatformEvent drop;
  drop.kind = PlatformEventKind::files_dropped;
  bytes = encodeEventBytes(drop);
  // The default event ends with its u16 path count of 0, which is replaced by 33, low byte first.
  // 33 zero lengths follow as empty paths, so the payload is long enough and the count itself is
  // the reason for the refusal.
  std::string many = bytes.substr(0, bytes.size() - 2) + std::string("\x21\x00", 2);
  for (int i = 0; i < 33; ++i) many += std::string(4, '\0');
  EXPECT_EQ(decode(many), ErrorName::JournalCorrupt);

  // A video event may not carry the audio-only spectrum kind.
  PlatformEvent video;
  video.kind = PlatformEventKind::video;
  bytes = encodeEventBytes(video);
  // The media kind directly follows the code. Audio accepts values up to 4, video only up to 3.
  bytes[1] = 4;
  EXPECT_EQ(decode(bytes), ErrorName::JournalCorrupt);
}

// ---------------------------------------------------------------------------
// Effect results

std::string encodeEffect(const EffectResult& r) {
  // The buffer has the size of the largest record, and the writer reports failure when a result
  // does not fit. A refusal becomes an empty string, which no valid result can be, as it takes at
  // least 228 bytes.
  std::string buf(sj::kMaxSessionRecordBytes, '\0');
  ByteWriter w(std::span<char>(buf.data(), buf.size()));
  if (!sj::encodeEffectResult(w, r)) return {};
  buf.resize(w.size());
  return buf;
}

TEST(JournalEffects, LayoutAndRoundTrip) {
  for (const EffectResult& r : {exitResult(), clipboardResult(), clockResult(), videoResult()}) {
    const std::string bytes = encodeEffect(r);
    // 228 is a 17-byte head (kind 1, key 8, two u32 lengths) and a 211-byte tail. The texts sit
    // inside the head, each after its length, and add only their own size.
    ASSERT_EQ(bytes.size(), 228 + r.primary.size() + r.secondary.size());
    auto back = sj::decodeEffectResult(bytesOf(bytes));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, r.kind);
    EXPECT_EQ(back->key, r.key);
    EXPECT_EQ(back->primary, r.primary);
    EXPECT_EQ(back->secondary, r.secondary);
    // Encoding the decoded result again covers the many tail fields that are not compared one by
    // one above.
    EXPECT_EQ(encodeEffect(*back), bytes);
  }
  // Fields sit at their tail offsets.
  const EffectResult clock = clockResult();
  const std::string c = encodeEffect(clock);
  // Skipping just the 17 head bytes finds the tail because this sample has no primary or secondary
  // text; with text, every offset below would shift.
  const auto* t = reinterpret_cast<const uint8_t*>(c.data()) + 17;
  // The clock is signed but stored as a u64, so a negative value must survive the conversion both
  // ways.
  EXPECT_EQ(static_cast<int64_t>(loadU64LE(t + 28)), -12345);
  EXPECT_EQ(t[17], 1);   // clipboard write: 1 for every other kind
  EXPECT_EQ(t[36], 1);   // audio state: 1 for every other kind
  EXPECT_EQ(t[133], 1);  // video kind: 1 for every other kind
  const EffectResult video = videoResult();
  const std::string v = encodeEffect(video);
  const auto* vt = reinterpret_cast<const uint8_t*>(v.data()) + 17;
  EXPECT_EQ(vt[133], 2);
  EXPECT_EQ(loadU64LE(vt + 152), 1920u);
  EXPECT_EQ(loadU64LE(vt + 160), 1080u);
  EXPECT_EQ(loadU64LE(vt + 168), 6u);
  EXPECT_EQ(vt[55], 255);
  const EffectResult exit = exitResult();
  const std::string x = encodeEffect(exit);
  // The exit sample does carry texts, so their sizes are part of the way to the tail.
  const auto* xt = reinterpret_cast<const uint8_t*>(x.data()) + 17 + exit.primary.size() + exit.secondary.size();
  EXPECT_EQ(loadU32LE(xt + 1), 0xFFFFFFFFu);
  EXPECT_EQ(xt[9], 1);
  EXPECT_EQ(xt[10], 1);
}

TEST(JournalEffects, StrictDecodingRefusesDamagedResults) {
  const std::string good = encodeEffect(clipboardResult());
  // Start of the tail: the 17-byte head plus the primary text. The sample's secondary is taken to
  // be empty.
  const size_t t = 17 + clipboardResult().primary.size();
  auto decode = [](const std::string& b) { return errorOf(sj::decodeEffectResult(bytesOf(b))); };
  EXPECT_EQ(decode(good), ErrorName::Success);
  EXPECT_EQ(decode(""), ErrorName::JournalCorrupt);
  EXPECT_EQ(decode(good.substr(0, good.size() - 1)), ErrorName::JournalCorrupt);
  EXPECT_EQ(decode(good + 'x'), ErrorName::JournalCorrupt);
  // Damages a fresh copy on each call, so exactly one byte differs from the good payload and the
  // answer can be traced to it.
  auto with = [&](size_t at, uint8_t v) {
    std::string b = good;
    b[at] = static_cast<char>(v);
    return decode(b);
  };
  EXPECT_EQ(with(0, 0), ErrorName::JournalCorrupt);   // kind 0
  EXPECT_EQ(with(0, 16), ErrorName::JournalCorrupt);  // kind 16
  // The highest kind is still accepted, which places the limit exactly between 15 and 16. The pair
  // for the exit reason, 5 and 4, does the same.
  EXPECT_EQ(with(0, 15), ErrorName::Success);
  EXPECT_EQ(with(t + 0, 2), ErrorName::JournalCorrupt);    // truncated flag
  EXPECT_EQ(with(t + 9, 5), ErrorName::JournalCorrupt);    // exit reason
  EXPECT_EQ(with(t + 9, 4), ErrorName::Success);
  EXPECT_EQ(with(t + 16, 6), ErrorName::JournalCorrupt);   // file reason
  EXPECT_EQ(with(t + 18, 4), ErrorName::JournalCorrupt);   // clipboard reason
  EXPECT_EQ(with(t + 87, 15), ErrorName::JournalCorrupt);  // load reason
  EXPECT_EQ(with(t + 128, 3), ErrorName::JournalCorrupt);  // channel event kind
  EXPECT_EQ(with(t + 133, 5), ErrorName::JournalCorrupt);  // video event kind
  EXPECT_EQ(with(t + 178, 3), ErrorName::JournalCorrupt);  // pty event kind
  EXPECT_EQ(with(t + 177, 2), ErrorName::JournalCorrupt);  // video load flag
  // A primary length that claims more than the payload holds.
  std::string b = good;
  // Offset 9 follows the kind byte and the 8-byte key. Adding the 17 head bytes to 0xFFFFFFF0 in
  // 32 bits would give 1, so a size check that wrapped would let this length through.
  storeU32LE(reinterpret_cast<uint8_t*>(b.data()) + 9, 0xFFFFFFF0u);
  EXPECT_EQ(decode(b), ErrorName::JournalCorrupt);
}

// ---------------------------------------------------------------------------
// The one field list: every carried field comes back, and sits where the
// format puts it

// Hands out a value per field that no other field of the test holds, so
// that a field left out of a layout or moved into another field's place
// shows. Flags cannot all differ: they alternate, and `phase` flips the
// pattern so that every flag is set in one of two rounds.
struct Distinct {
  // The counter behind all the values; next() starts at 1, so it never hands out the zero that an
  // unset number would hold.
  uint64_t n = 0;
  int phase = 0;
  // A deque does not move its elements when it grows at the end. The views handed out point into
  // these strings, and a vector would leave them dangling when it reallocated, short strings above
  // all.
  std::deque<std::string> texts;
  // The path lists stay in place for the same reason, as spans refer to them. The whole object
  // must outlive the events and results it has filled.
  std::deque<std::vector<std::string_view>> lists;

  uint64_t next() { return ++n; }
  // The fixed high bytes differ from one another, so a wrong byte order or a value cut to 32 bits
  // shows at once.
  void set(uint64_t& v) { v = 0x0102030400000000ull + next(); }
  void set(uint32_t& v) { v = 0x05060000u + static_cast<uint32_t>(next()); }
  void set(uint16_t& v) { v = static_cast<uint16_t>(0x0700 + next()); }
  // The cast keeps eight bits, so byte values repeat after 256 steps of the counter. Bytes that
  // must lie in an enumeration's range are overwritten later, in distinctEffect.
  void set(uint8_t& v) { v = static_cast<uint8_t>(0x80 + next()); }
  // Negative, so that lost sign handling is caught.
  void set(int64_t& v) { v = -static_cast<int64_t>(0x0809000000ull + next()); }
  // Quarters are exact in a float while the sum stays below 2^22, so no two values merge through
  // rounding.
  void set(float& v) { v = 1000.25f + static_cast<float>(next()); }
  // With the counter at 1, phase 0 gives false and phase 1 gives true; at 2 it is the other way
  // round.
  void set(bool& v) { v = (next() + static_cast<uint64_t>(phase)) % 2 == 0; }
  void set(std::string_view& v) {
    texts.push_back("text-" + std::to_string(next()));
    v = texts.back();
  }
  void set(std::span<const std::string_view>& v) {
    auto& list = lists.emplace_back();
    for (int i = 0; i < 3; ++i) {
      texts.push_back("/path/" + std::to_string(next()));
      list.push_back(texts.back());
    }
    // The span is taken after the last push_back, because growing the vector can move its
    // elements.
    v = list;
  }
  // A counter value could fall outside the enumeration and be refused by the decoder, so two valid
  // kinds take turns with the phase.
  void set(pt::GpuSurfaceInputKind& v) {
    v = phase == 0 ? pt::GpuSurfaceInputKind::composition_commit : pt::GpuSurfaceInputKind::pinch_end;
  }
  // Both kinds are among those a video event may carry too, so one overload serves audio and
  // video.
  void set(pt::MediaEventKind& v) { v = phase == 0 ? pt::MediaEventKind::failed : pt::MediaEventKind::completed; }
  // Taking the array by reference keeps its length in the type, so all N bytes are filled.
  // Neighbours differ by one, which shows an array copied from a shifted position.
  template <size_t N>
  void set(uint8_t (&v)[N]) {
    for (auto& b : v) b = static_cast<uint8_t>(next());
  }
};

// Every field of a tuple of references as text, for comparing and printing.
template <class Tuple>
std::vector<std::string> spelled(const Tuple& fields) {
  std::vector<std::string> out;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          std::ostringstream s;
          // Nine significant digits are enough to tell any two floats apart, so equal text means
          // an equal value.
          s.precision(9);
          if constexpr (std::is_same_v<V, std::span<const std::string_view>>) {
            // The brackets and the semicolon after each path keep empty paths visible: a list
            // ending in an empty path prints differently from one without it.
            s << "[";
            for (auto p : v) s << p << ";";
            s << "]";
          } else if constexpr (std::is_enum_v<V> || std::is_same_v<V, uint8_t>) {
            // A uint8_t would otherwise print as a character, and a scoped enumeration has no
            // stream operator.
            s << static_cast<int>(v);
          } else {
            s << v;
          }
          // The position in front tells which field of the list differs when a comparison fails.
          out.push_back("#" + std::to_string(out.size()) + "=" + s.str());
        };
        (one(f), ...);
      },
      fields);
  return out;
}

// The fields the journal carries for each event kind, in no particular
// order, as references; written from the payload records, not from the
// field lists. Conditional fields come with their flags set.
template <class E, class F>
void withCarried(E& e, F&& f) {
  // E may be const or not, so one list serves both filling an event and reading it back. All cases
  // return after one call of f. There is no default, which lets the compiler warn when a new kind
  // lacks a list; a value outside the enumeration would call nothing.
  switch (e.kind) {
    case PlatformEventKind::app_start:
    case PlatformEventKind::app_activated:
    case PlatformEventKind::app_deactivated:
    case PlatformEventKind::frame_requested:
    case PlatformEventKind::app_shutdown:
    case PlatformEventKind::wake:
      // These kinds have no payload beyond the code. The kind is passed so that f still receives a
      // tuple, and distinctEvent takes care not to overwrite it.
      return f(std::tie(e.kind));
    case PlatformEventKind::appearance_changed: {
      auto& a = e.appearance;
      return f(std::tie(a.dark, a.reduceMotion, a.increaseContrast));
    }
    case PlatformEventKind::surface_resized: {
      auto& s = e.surface;
      auto& i = s.safeAreaInsets;
      auto& k = s.keyboardInsets;
      return f(std::tie(s.windowId, s.width, s.height, s.scale, i[0], i[1], i[2], i[3], k[0], k[1], k[2], k[3]));
    }
    case PlatformEventKind::window_frame_changed: {
      auto& w = e.windowFrame;
      return f(std::tie(w.windowId, w.label, w.title, w.x, w.y, w.width, w.height, w.scale, w.open, w.focused,
                        w.maximized, w.fullscreen, w.hidden));
    }
    case PlatformEventKind::window_focused:
      return f(std::tie(e.focusedWindowId));
    case PlatformEventKind::view_focused:
      return f(std::tie(e.viewFocused.windowId, e.viewFocused.label));
    case PlatformEventKind::bridge_message: {
      auto& b = e.bridge;
      return f(std::tie(b.message, b.origin, b.windowId, b.label));
    }
    case PlatformEventKind::tray_action:
      return f(std::tie(e.trayItemId));
    case PlatformEventKind::shortcut: {
      auto& s = e.shortcut;
      auto& m = s.modifiers;
      // The modifiers are listed one by one although the journal packs them into a byte, so a
      // swapped bit shows as a difference in a named flag.
      return f(std::tie(s.id, s.key, s.windowId, m.primary, m.command, m.control, m.option, m.shift));
    }
    case PlatformEventKind::native_command: {
      auto& c = e.nativeCommand;
      return f(std::tie(c.command, c.windowId, c.label));
    }
    case PlatformEventKind::menu_command:
      return f(std::tie(e.menuCommand.command, e.menuCommand.windowId));
    case PlatformEventKind::timer:
      return f(std::tie(e.timer.timerId, e.timer.timestampNs));
    case PlatformEventKind::files_dropped: {
      auto& d = e.filesDropped;
      // Whether x and y are written depends on hasPoint, which is not part of this list and has to
      // be set by the caller. The same holds for the composition cursor and the selection further
      // down.
      return f(std::tie(d.windowId, d.label, d.paths, d.x, d.y));
    }
    case PlatformEventKind::gpu_surface_frame: {
      auto& g = e.gpuFrame;
      // Only the journaled fields appear; those that decoding replaces with fixed values would
      // never compare equal.
      return f(std::tie(g.windowId, g.label, g.width, g.height, g.scale, g.frameIndex, g.timestampNs, g.frameIntervalNs,
                        g.inputTimestampNs, g.fullFrame));
    }
    case PlatformEventKind::gpu_surface_resized: {
      auto& g = e.gpuResized;
      return f(std::tie(g.windowId, g.label, g.x, g.y, g.width, g.height, g.scale));
    }
    case PlatformEventKind::gpu_surface_input: {
      auto& in = e.gpuInput;
      auto& m = in.modifiers;
      return f(std::tie(in.windowId, in.label, in.kind, in.timestampNs, in.targetWidgetId, in.x, in.y, in.button,
                        in.reserved, in.deltaX, in.deltaY, in.key, in.text, in.compositionCursor, m.primary, m.command,
                        m.control, m.option, m.shift, in.magnification));
    }
    case PlatformEventKind::gpu_surface_scroll_driver: {
      auto& s = e.scrollDriver;
      return f(std::tie(s.windowId, s.label, s.driverId, s.offsetX, s.offsetY, s.timestampNs));
    }
    case PlatformEventKind::context_menu_action: {
      auto& c = e.contextMenuAction;
      return f(std::tie(c.windowId, c.label, c.token, c.itemId));
    }
    case PlatformEventKind::widget_accessibility_action: {
      auto& a = e.accessibilityAction;
      return f(std::tie(a.windowId, a.label, a.widgetId, a.action, a.text, a.selectionStart, a.selectionEnd));
    }
    case PlatformEventKind::audio: {
      auto& a = e.audio;
      // Covers the whole array, zero bytes included, because the length is given explicitly.
      const std::string_view spectrum(reinterpret_cast<const char*>(a.spectrum), sizeof a.spectrum);
      // Reading passes the spectrum as one text that spelled can print. Filling needs the array
      // itself: setting the view would merely point it at another string and leave the event's
      // bytes untouched.
      if constexpr (std::is_const_v<E>) {
        return f(std::tuple_cat(std::tie(a.mediaKind, a.positionMs, a.durationMs, a.playing, a.buffering),
                                std::make_tuple(spectrum)));
      } else {
        return f(std::tie(a.mediaKind, a.positionMs, a.durationMs, a.playing, a.buffering, a.spectrum));
      }
    }
    case PlatformEventKind::video: {
      auto& v = e.video;
      return f(std::tie(v.mediaKind, v.token, v.positionMs, v.durationMs, v.playing, v.buffering, v.width, v.height));
    }
  }
}

// One event of `kind` with a distinct value in every carried field.
PlatformEvent distinctEvent(PlatformEventKind kind, Distinct& d) {
  PlatformEvent e;
  e.kind = kind;
  // The tuple is copied but holds references, so the values are written into e itself.
  withCarried(e, [&](auto fields) {
    std::apply(
        [&](auto&... f) {
          auto one = [&](auto& v) {
            // The kind selects the field list and must stay as set above, so the one field of that
            // type is skipped.
            if constexpr (!std::is_same_v<std::decay_t<decltype(v)>, PlatformEventKind>) d.set(v);
          };
          (one(f), ...);
        },
        fields);
  });
  // Set for all kinds, which does no harm, as a kind's encoding ignores the other payloads.
  // Without them the distinct x, y, cursor and selection values would not be written, and would
  // come back as zero.
  e.filesDropped.hasPoint = true;
  e.gpuInput.hasCompositionCursor = true;
  e.accessibilityAction.hasSelection = true;
  return e;
}

std::vector<std::string> carriedOf(const PlatformEvent& e) {
  std::vector<std::string> out;
  // spelled copies the values into strings, so the result does not depend on the event any more.
  withCarried(e, [&](const auto& fields) { out = spelled(fields); });
  return out;
}

TEST(JournalFieldList, EveryEventKindRoundTripsEveryCarriedField) {
  // Two rounds, because a flag that happens to equal its default in one of them would hide a lost
  // field; in the other round it has the opposite value.
  for (int phase = 0; phase < 2; ++phase) {
    Distinct d;
    d.phase = phase;
    for (int k = 0; k < pt::kPlatformEventKindCount; ++k) {
      const PlatformEvent e = distinctEvent(static_cast<PlatformEventKind>(k), d);
      SCOPED_TRACE(std::string(pt::platformEventKindName(e.kind)) + " phase " + std::to_string(phase));
      const std::string bytes = encodeEventBytes(e);
      ASSERT_FALSE(bytes.empty());
      PlatformEvent back;
      std::string_view paths[sj::kMaxDroppedPaths];
      ASSERT_TRUE(sj::decodeEvent(bytesOf(bytes), back, paths));
      // Must hold before the next comparison, since carriedOf picks its list by the event's kind.
      ASSERT_EQ(back.kind, e.kind);
      EXPECT_EQ(carriedOf(back), carriedOf(e));
    }
  }
  // Without their flags the conditional fields are neither written nor read.
  Distinct d;
  for (auto kind : {PlatformEventKind::files_dropped, PlatformEventKind::gpu_surface_input,
                    PlatformEventKind::widget_accessibility_action}) {
    SCOPED_TRACE(std::string(pt::platformEventKindName(kind)));
    PlatformEvent e = distinctEvent(kind, d);
    const size_t withFlag = encodeEventBytes(e).size();
    e.filesDropped.hasPoint = false;
    e.gpuInput.hasCompositionCursor = false;
    e.accessibilityAction.hasSelection = false;
    const std::string bytes = encodeEventBytes(e);
    // A selection is two u64 values, 16 bytes. A drop point is two floats and a composition cursor
    // one u64, 8 bytes either way.
    EXPECT_EQ(bytes.size(), withFlag - (kind == PlatformEventKind::widget_accessibility_action ? 16 : 8));
    PlatformEvent back;
    std::string_view paths[sj::kMaxDroppedPaths];
    ASSERT_TRUE(sj::decodeEvent(bytesOf(bytes), back, paths));
    // The encoded event still held nonzero values in these fields, so zero here shows that they
    // were skipped on writing and not invented on reading.
    EXPECT_EQ(back.filesDropped.x, 0.0f);
    EXPECT_EQ(back.gpuInput.compositionCursor, 0u);
    EXPECT_EQ(back.accessibilityAction.selectionEnd, 0u);
  }
}

// The effect result's fields as references; the byte arrays apart.
template <class R>
auto effectScalars(R& r) {
  // One list serves filling and comparing, through R being const or not. A field added to the
  // result must be added here, or the round-trip tests will not notice its loss.
  return std::tie(r.kind, r.key, r.primary, r.secondary, r.truncated, r.firstCount, r.secondCount, r.reason,
                  r.stdoutTruncated, r.stderrTruncated, r.status, r.responseReason, r.fileWrite, r.fileReason,
                  r.clipboardWrite, r.clipboardReason, r.timerValue, r.timerRefused, r.clockMs, r.audioState,
                  r.audioFirstMs, r.audioSecondMs, r.audioFirstFlag, r.audioSecondFlag, r.imageReason, r.imageWidth,
                  r.imageHeight, r.imageBlobLength, r.channelKind, r.channelDroppedTotal, r.videoKind,
                  r.videoPositionMs, r.videoDurationMs, r.videoPlaying, r.videoBuffering, r.videoFirstDimension,
                  r.videoSecondDimension, r.videoLoadToken, r.videoLoadValue, r.videoLoadFlag, r.ptyKind, r.ptySignal,
                  r.ptyDropped, r.ptyBlobLength);
}

// Kept apart because spelled has no way to print a raw array.
template <class R>
auto effectArrays(R& r) {
  return std::tie(r.audioSpectrum, r.imageBlobHash, r.ptyBlobHash);
}

std::vector<std::string> effectFieldsOf(const EffectResult& r) {
  std::vector<std::string> out = spelled(effectScalars(r));
  // Through the reference, sizeof gives the full array and not a pointer's size, so zero bytes are
  // compared as well.
  std::apply([&](const auto&... a) { (out.push_back(std::string(reinterpret_cast<const char*>(a), sizeof a)), ...); },
             effectArrays(r));
  return out;
}

EffectResult distinctEffect(EffectResultKind kind, Distinct& d) {
  EffectResult r;
  std::apply(
      [&](auto&... f) {
        auto one = [&](auto& v) {
          // The kind is skipped here and set once the other fields are filled, because a counter
          // value would not be a valid kind.
          if constexpr (!std::is_same_v<std::decay_t<decltype(v)>, EffectResultKind>) d.set(v);
        };
        (one(f), ...);
      },
      effectScalars(r));
  std::apply([&](auto&... a) { (d.set(a), ...); }, effectArrays(r));
  r.kind = kind;
  // The enumeration bytes within their ranges, each unlike the others and
  // unlike its default.
  r.ptyKind = 1;
  r.channelKind = 2;
  r.clipboardReason = 3;
  r.reason = 4;
  // Zero, since 1 is what a result of another kind holds here and would look like an untouched
  // field.
  r.videoKind = 0;
  r.fileReason = 5;
  r.responseReason = 7;
  r.imageReason = 14;
  return r;
}

TEST(JournalFieldList, EveryEffectKindRoundTripsEveryField) {
  for (int phase = 0; phase < 2; ++phase) {
    Distinct d;
    d.phase = phase;
    // The tail has the same layout for all kinds, so a line result has to bring back the video and
    // terminal fields too, not just those it would normally use.
    for (int k = static_cast<int>(EffectResultKind::line); k <= static_cast<int>(EffectResultKind::pty); ++k) {
      const EffectResult r = distinctEffect(static_cast<EffectResultKind>(k), d);
      SCOPED_TRACE("kind " + std::to_string(k) + " phase " + std::to_string(phase));
      const std::string bytes = encodeEffect(r);
      // Checks the size formula against the bytes really written.
      ASSERT_EQ(bytes.size(), sj::effectPayloadBytes(r.primary.size(), r.secondary.size()));
      auto back = sj::decodeEffectResult(bytesOf(bytes));
      ASSERT_TRUE(back) << errorNameText(back.error());
      EXPECT_EQ(effectFieldsOf(*back), effectFieldsOf(r));
    }
  }
}

TEST(JournalFieldList, FieldsSitAtTheFormatsOffsets) {
  Distinct d;
  const EffectResult r = distinctEffect(EffectResultKind::pty, d);
  const std::string bytes = encodeEffect(r);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  // The head: kind, key, then each byte field's u32 length and bytes.
  EXPECT_EQ(p[0], 15);
  EXPECT_EQ(loadU64LE(p + 1), r.key);
  EXPECT_EQ(loadU32LE(p + 9), r.primary.size());
  EXPECT_EQ(asText({p + 13, r.primary.size()}), r.primary);
  EXPECT_EQ(loadU32LE(p + 13 + r.primary.size()), r.secondary.size());
  // kEffectHeadBytes already includes both length fields, so only the text sizes are added.
  const uint8_t* t = p + sj::kEffectHeadBytes + r.primary.size() + r.secondary.size();
  EXPECT_EQ(t[0], r.truncated ? 1 : 0);
  EXPECT_EQ(loadU32LE(t + 1), r.firstCount);
  EXPECT_EQ(loadU32LE(t + 5), r.secondCount);
  EXPECT_EQ(t[9], r.reason);
  // Offsets 10 and 11 in between are the two stream truncation flags. The tail is packed without
  // padding, so fields may be unaligned and are read with the byte loaders.
  EXPECT_EQ(loadU16LE(t + 12), r.status);
  EXPECT_EQ(t[14], r.responseReason);
  EXPECT_EQ(loadU64LE(t + 19), r.timerValue);
  EXPECT_EQ(static_cast<int64_t>(loadU64LE(t + 28)), r.clockMs);
  EXPECT_EQ(t[36], r.audioState);
  EXPECT_EQ(std::memcmp(t + 55, r.audioSpectrum, 32), 0);
  EXPECT_EQ(t[87], r.imageReason);
  EXPECT_EQ(std::memcmp(t + 104, r.imageBlobHash, 16), 0);
  EXPECT_EQ(loadU64LE(t + 120), r.imageBlobLength);
  EXPECT_EQ(t[128], r.channelKind);
  EXPECT_EQ(loadU32LE(t + 129), r.channelDroppedTotal);
  EXPECT_EQ(t[133], r.videoKind);
  EXPECT_EQ(loadU64LE(t + 168), r.videoLoadToken);
  EXPECT_EQ(t[176], r.videoLoadValue);
  EXPECT_EQ(t[178], r.ptyKind);
  EXPECT_EQ(loadU32LE(t + 179), r.ptySignal);
  EXPECT_EQ(std::memcmp(t + 187, r.ptyBlobHash, 16), 0);
  EXPECT_EQ(loadU64LE(t + 203), r.ptyBlobLength);
  // The last field starts at 203 and takes 8 bytes, so the tail must end at 211, exactly where the
  // payload does.
  EXPECT_EQ(t + 211, p + bytes.size());

  // A window frame: code, id, the two texts, five floats, five flags.
  PlatformEvent w = distinctEvent(PlatformEventKind::window_frame_changed, d);
  std::string eb = encodeEventBytes(w);
  const auto* e = reinterpret_cast<const uint8_t*>(eb.data());
  const auto& f = w.windowFrame;
  EXPECT_EQ(e[0], 8);
  EXPECT_EQ(loadU64LE(e + 1), f.windowId);
  EXPECT_EQ(loadU32LE(e + 9), f.label.size());
  // Position of the title's length field: code 1, window id 8, the label's length 4 and then the
  // label. The title's own bytes start 4 later.
  const size_t title = 13 + f.label.size();
  EXPECT_EQ(asText({e + title + 4, f.title.size()}), f.title);
  const uint8_t* after = e + title + 4 + f.title.size();
  // Compares the bit pattern, so the float must be stored unchanged and not merely close.
  EXPECT_EQ(loadU32LE(after), std::bit_cast<uint32_t>(f.x));
  EXPECT_EQ(loadU32LE(after + 16), std::bit_cast<uint32_t>(f.scale));
  // Five floats take 20 bytes; the flags follow one byte each, from open at 20 to hidden at 24,
  // which makes 25 bytes after the title.
  EXPECT_EQ(after[20], f.open ? 1 : 0);
  EXPECT_EQ(after[24], f.hidden ? 1 : 0);
  EXPECT_EQ(eb.size(), static_cast<size_t>(after + 25 - e));

  // An input event: the kind after the label, the modifier mask and the
  // magnification last.
  PlatformEvent in = distinctEvent(PlatformEventKind::gpu_surface_input, d);
  // Set in the order primary, command, control, option, shift, so the bits 0x01, 0x08 and 0x10
  // must be on, 0x19 together.
  in.gpuInput.modifiers = {true, false, false, true, true};
  eb = encodeEventBytes(in);
  // Needed after eb is assigned again: the old pointer belongs to the window frame's bytes and may
  // dangle.
  e = reinterpret_cast<const uint8_t*>(eb.data());
  EXPECT_EQ(e[0], 20);
  EXPECT_EQ(e[13 + in.gpuInput.label.size()], static_cast<uint8_t>(in.gpuInput.kind));
  EXPECT_EQ(e[eb.size() - 5], 0x01 | 0x08 | 0x10);
  EXPECT_EQ(loadU32LE(e + eb.size() - 4), std::bit_cast<uint32_t>(in.gpuInput.magnification));
  // Kinds past the last are written with their high bits cleared.
  in.gpuInput.kind = static_cast<pt::GpuSurfaceInputKind>(0x13);
  // 0x13 keeps its low four bits and becomes 0x03. The byte that results is a valid kind, so the
  // decoder could not notice the change.
  eb = encodeEventBytes(in);
  EXPECT_EQ(static_cast<uint8_t>(eb[13 + in.gpuInput.label.size()]), 0x03);
}

TEST(JournalFieldList, FlagsAndEnumerationsAreCheckedInEveryPosition) {
  Distinct d;
  const EffectResult r = distinctEffect(EffectResultKind::exit, d);
  const std::string good = encodeEffect(r);
  const size_t t = sj::kEffectHeadBytes + r.primary.size() + r.secondary.size();
  auto with = [&](size_t at, uint8_t v) {
    std::string b = good;
    b[at] = static_cast<char>(v);
    return errorOf(sj::decodeEffectResult(bytesOf(b)));
  };
  // The flag positions of the tail. For each, 2 must fail and 1 must pass, which shows that the
  // value was refused and not some other damage.
  for (size_t flag : {0, 10, 11, 15, 17, 27, 53, 54, 150, 151, 177}) {
    EXPECT_EQ(with(t + flag, 2), ErrorName::JournalCorrupt) << "tail flag at " << flag;
    EXPECT_EQ(with(t + flag, 1), ErrorName::Success) << "tail flag at " << flag;
  }
  struct Enum {
    size_t at;
    uint8_t last;
  };
  for (const Enum& en :
       {Enum{9, 4}, Enum{14, 7}, Enum{16, 5}, Enum{18, 3}, Enum{87, 14}, Enum{128, 2}, Enum{133, 4}, Enum{178, 2}}) {
    EXPECT_EQ(with(t + en.at, en.last), ErrorName::Success) << "tail enumeration at " << en.at;
    // One past the last value marks the exact limit. 0xFF below is -1 when read as a signed byte,
    // which a signed comparison would wrongly accept.
    EXPECT_EQ(with(t + en.at, en.last + 1), ErrorName::JournalCorrupt) << "tail enumeration at " << en.at;
    EXPECT_EQ(with(t + en.at, 0xFF), ErrorName::JournalCorrupt) << "tail enumeration at " << en.at;
  }
  // The raw bytes of the tail take any value.
  EXPECT_EQ(with(t + 36, 0xFF), ErrorName::Success);
  EXPECT_EQ(with(t + 176, 0xFF), ErrorName::Success);

  // Event flags and enumerations, found from the end of each payload.
  PlatformEvent back;
  std::string_view paths[sj::kMaxDroppedPaths];
  struct EventCase {
    PlatformEventKind kind;
    size_t fromEnd;  // the byte's distance from the payload's end
    uint8_t last;    // 1 for a flag
  };
  // Distances add up the fields behind the byte. For the input event, 5 covers modifiers and
  // magnification, 8 the cursor, and 1 reaches its flag. For audio, 32 spectrum bytes, 2 flags and
  // two u64 times lie behind the kind. For video it is two u64 dimensions, 2 flags and three u64
  // values.
  const EventCase events[] = {
      {PlatformEventKind::appearance_changed, 1, 1},   {PlatformEventKind::appearance_changed, 3, 1},
      {PlatformEventKind::window_frame_changed, 1, 1}, {PlatformEventKind::window_frame_changed, 5, 1},
      {PlatformEventKind::gpu_surface_frame, 1, 1},    {PlatformEventKind::gpu_surface_input, 5 + 8 + 1, 1},
      {PlatformEventKind::audio, 32 + 1, 1},           {PlatformEventKind::audio, 32 + 2 + 16 + 1, 4},
      {PlatformEventKind::video, 16 + 1, 1},           {PlatformEventKind::video, 16 + 2 + 24 + 1, 3},
  };
  for (const EventCase& c : events) {
    // Counting from the end works because the fields behind these bytes have fixed sizes, while
    // texts of varying length may stand before them.
    const std::string bytes = encodeEventBytes(distinctEvent(c.kind, d));
    SCOPED_TRACE(std::string(pt::platformEventKindName(c.kind)) + " byte " + std::to_string(c.fromEnd) +
                 " from the end");
    std::string b = bytes;
    b[b.size() - c.fromEnd] = static_cast<char>(c.last);
    EXPECT_EQ(errorOf(sj::decodeEvent(bytesOf(b), back, paths)), ErrorName::Success);
    // Just past the last valid value: 2 for a flag, 5 for the audio kind, 4 for the video kind.
    b[b.size() - c.fromEnd] = static_cast<char>(c.last + 1);
    EXPECT_EQ(errorOf(sj::decodeEvent(bytesOf(b), back, paths)), ErrorName::JournalCorrupt);
  }
}

// ---------------------------------------------------------------------------
// A recorded journal

struct Expected {
  JournalRecordKind kind;
  PlatformEvent event{};
};

// At namespace scope because the results below carry views of these bytes.
const std::string kImageBytes(5000, 'I');
const std::string kPtyBytes = "$ ls\r\nfile-a  file-b\r\n";

// Records a journal through the runner's start and seal steps into a real
// file and answers what it must hold, in order.
std::vector<Expected> recordSample(const std::string& path, std::string* stderrText) {
  std::vector<Expected> want;
  // Capturing starts before the recorder does, since the line naming the journal is printed at the
  // start. Both ways out of the function must end the capture.
  testing::internal::CaptureStderr();
  sr::SessionRecorder* rec = root::startSessionRecording({path, "wrenly-voice", 1'700'000'000'000ull, 620, 520});
  if (rec == nullptr) {
    *stderrText = testing::internal::GetCapturedStderr();
    // An empty list tells the fixture that recording never started; a successful run holds at
    // least the header.
    return want;
  }
  // The header is written by the start step itself, so it is expected although no call here writes
  // it.
  want.push_back({JournalRecordKind::header});
  // An event is written when it is committed, not when it is staged, so the expectation is added
  // after the commit.
  auto dispatch = [&](const PlatformEvent& e) {
    rec->stageEvent(e);
    rec->commitEvent();
    want.push_back({JournalRecordKind::platform_event, e});
  };
  auto checkpoint = [&](uint64_t frame, uint64_t fp) {
    rec->recordCheckpoint(frame, fp);
    want.push_back({JournalRecordKind::checkpoint});
  };
  PlatformEvent start;
  start.kind = PlatformEventKind::app_start;
  dispatch(start);
  checkpoint(1, 0xAAAA5555AAAA5555ull);

  // A nested dispatch is written before the event that dispatched it.
  PlatformEvent frame;
  frame.kind = PlatformEventKind::frame_requested;
  PlatformEvent timer;
  timer.kind = PlatformEventKind::timer;
  timer.timer = {9, 10};
  rec->stageEvent(frame);
  rec->stageEvent(timer);
  // Closes the timer, the event staged last; the commit further down closes the frame request.
  rec->commitEvent();
  want.push_back({JournalRecordKind::platform_event, timer});
  rec->commitEvent();
  want.push_back({JournalRecordKind::platform_event, frame});
  checkpoint(2, 0x1234);

  for (const EffectResult& r : {exitResult(), clipboardResult(), clockResult(), videoResult()}) {
    rec->recordEffect(r);
    want.push_back({JournalRecordKind::effect_result});
  }
  EffectResult image;
  image.kind = EffectResultKind::image;
  image.key = 21;
  image.primary = kImageBytes;
  image.imageWidth = 10;
  image.imageHeight = 20;
  // The recorder moves the 5000 bytes into a blob file and keeps their hash and length in the
  // record. The terminal bytes below take the same way.
  rec->recordEffect(image);
  want.push_back({JournalRecordKind::effect_result});
  EffectResult pty;
  pty.kind = EffectResultKind::pty;
  pty.key = 22;
  pty.primary = kPtyBytes;
  pty.secondCount = static_cast<uint32_t>(-1);
  rec->recordEffect(pty);
  want.push_back({JournalRecordKind::effect_result});

  // An accessibility action is written; what it dispatches is not.
  PlatformEvent action;
  action.kind = PlatformEventKind::widget_accessibility_action;
  action.accessibilityAction.label = "canvas";
  action.accessibilityAction.action = 1;
  PlatformEvent key;
  key.kind = PlatformEventKind::gpu_surface_input;
  key.gpuInput.kind = pt::GpuSurfaceInputKind::key_down;
  rec->stageEvent(action);
  rec->stageEvent(key);
  // Closes the key event and writes nothing. The next commit closes the action, so two commits
  // yield a single record, and the suppressed event does not count as committed either.
  rec->commitEvent();
  rec->commitEvent();
  want.push_back({JournalRecordKind::platform_event, action});

  rec->recordScreenshotMark("console-canvas", 2.0f, 0x0123456789ABCDEFull, 4096);
  want.push_back({JournalRecordKind::screenshot_mark});

  for (const PlatformEvent& e : everyEventKind()) {
    // Held back for the end, because recording finishes right after the shutdown event.
    if (e.kind == PlatformEventKind::app_shutdown) continue;
    dispatch(e);
  }
  checkpoint(3, 0);
  PlatformEvent shutdown;
  shutdown.kind = PlatformEventKind::app_shutdown;
  dispatch(shutdown);
  rec->finish();  // the flow, after committing app_shutdown
  want.push_back({JournalRecordKind::end});
  root::sealSessionRecording(rec);  // the runner: no second end record
  *stderrText = testing::internal::GetCapturedStderr();
  return want;
}

// What the callback gathers. Payloads are copied, but the texts in effects and marks are still
// views into the journal, which must therefore outlive this object.
struct Collected {
  std::vector<JournalRecordKind> kinds;
  std::vector<std::string> payloads;
  std::vector<EffectResult> effects;
  std::vector<sj::JournalCheckpoint> checkpoints;
  std::vector<sj::JournalScreenshotMark> marks;
};

// Called by decodeJournal once per record, in file order, with the Collected as context. The empty
// status it returns lets the decoding continue.
Status collect(void* context, const sj::JournalRecord& r) noexcept {
  auto* c = static_cast<Collected*>(context);
  c->kinds.push_back(r.kind);
  c->payloads.emplace_back(reinterpret_cast<const char*>(r.payload.data()), r.payload.size());
  if (r.kind == JournalRecordKind::effect_result) c->effects.push_back(r.effect);
  if (r.kind == JournalRecordKind::checkpoint) c->checkpoints.push_back(r.checkpoint);
  if (r.kind == JournalRecordKind::screenshot_mark) c->marks.push_back(r.screenshot);
  return {};
}

class RecordedJournal : public testing::Test {
 protected:
  // Records a new journal for each test, so a test may damage its copy freely. The file is read
  // after sealing, when it is complete.
  void SetUp() override {
    path_ = dir_.file("j.bin");
    want_ = recordSample(path_, &stderr_);
    ASSERT_FALSE(want_.empty()) << stderr_;
    bytes_ = readFile(path_);
  }

  TempDir dir_;
  std::string path_;
  std::string stderr_;
  std::vector<Expected> want_;
  std::string bytes_;
};

TEST_F(RecordedJournal, DecodesBackToWhatWasRecorded) {
  Collected got;
  auto summary = sj::decodeJournal(bytesOf(bytes_), &collect, &got);
  ASSERT_TRUE(summary) << errorNameText(summary.error());
  EXPECT_EQ(summary->header.protocol, 0x096c8aa4730c11ecull);
  // The recorder puts this in by itself; none of the start arguments names a platform.
  EXPECT_EQ(summary->header.platformName, "macos");
  EXPECT_EQ(summary->header.appId, "wrenly-voice");
  EXPECT_EQ(summary->header.startTimeMs, 1'700'000'000'000ull);
  EXPECT_EQ(summary->header.windowWidth, 620.0f);
  EXPECT_EQ(summary->header.windowHeight, 520.0f);
  // The count includes the header and the end record, as want_ does.
  EXPECT_EQ(summary->records, want_.size());

  ASSERT_EQ(got.kinds.size(), want_.size());
  for (size_t i = 0; i < want_.size(); ++i) {
    ASSERT_EQ(got.kinds[i], want_[i].kind) << "record " << i;
    if (want_[i].kind == JournalRecordKind::platform_event) {
      // Comparing encoded bytes covers all carried fields, without a comparison per kind.
      EXPECT_EQ(got.payloads[i], encodeEventBytes(want_[i].event)) << "record " << i;
    }
  }
  // Records 0 to 2 are the header, app_start and the first checkpoint, so the nested pair stands
  // at 3 and 4.
  EXPECT_EQ(got.kinds[3], JournalRecordKind::platform_event);
  EXPECT_EQ(static_cast<uint8_t>(got.payloads[3][0]), 15);  // the nested timer first
  EXPECT_EQ(static_cast<uint8_t>(got.payloads[4][0]), 5);   // then its frame request

  ASSERT_EQ(got.checkpoints.size(), 3u);
  EXPECT_EQ(got.checkpoints[0].eventsCommitted, 1u);
  EXPECT_EQ(got.checkpoints[0].frame, 1u);
  EXPECT_EQ(got.checkpoints[0].fingerprint, 0xAAAA5555AAAA5555ull);
  // app_start, the timer and the frame request: a nested event counts like any other.
  EXPECT_EQ(got.checkpoints[1].eventsCommitted, 3u);

  ASSERT_EQ(got.marks.size(), 1u);
  EXPECT_EQ(got.marks[0].label, "console-canvas");
  EXPECT_EQ(got.marks[0].scale, 2.0f);
  EXPECT_EQ(got.marks[0].pngHash, 0x0123456789ABCDEFull);
  EXPECT_EQ(got.marks[0].pngBytes, 4096u);
  // Three events before the second checkpoint plus the accessibility action make 4. A 5 would mean
  // that the suppressed key event had been counted.
  EXPECT_EQ(got.marks[0].eventsCommitted, 4u);

  // Four sample results, then the image and the terminal output.
  ASSERT_EQ(got.effects.size(), 6u);
  EXPECT_EQ(got.effects[0].primary, exitResult().primary);
  EXPECT_EQ(got.effects[0].secondary, exitResult().secondary);
  EXPECT_EQ(got.effects[2].clockMs, -12345);
  EXPECT_EQ(got.effects[3].videoLoadToken, 6u);
  // Image and terminal bytes went to the blob store.
  const EffectResult& image = got.effects[4];
  EXPECT_TRUE(image.primary.empty());
  // The length is the original size, so a reader knows how large a buffer the blob needs.
  EXPECT_EQ(image.imageBlobLength, kImageBytes.size());
  EXPECT_EQ(image.imageWidth, 10u);
  const EffectResult& pty = got.effects[5];
  EXPECT_TRUE(pty.primary.empty());
  EXPECT_EQ(pty.ptyBlobLength, kPtyBytes.size());
  auto* store = root::sessionBlobStore(path_);
  ASSERT_NE(store, nullptr);
  // One byte more than the blob, which leaves room to notice a file that is too long.
  std::vector<uint8_t> buf(kImageBytes.size() + 1);
  auto read = runtime::session_blobs::DirBlobStore::readErased(store, image.imageBlobHash, buf.data(), buf.size());
  ASSERT_TRUE(read);
  EXPECT_EQ(asText(*read), kImageBytes);
  // Reuses the buffer, so the image bytes had to be compared before this point.
  buf.assign(kPtyBytes.size() + 1, 0);
  // A second result rather than assigning over the first: at -Os g++ 12 sees the
  // span of an error-holding expected being copied and warns (-Wmaybe-uninitialized).
  const auto readPty = runtime::session_blobs::DirBlobStore::readErased(store, pty.ptyBlobHash, buf.data(), buf.size());
  ASSERT_TRUE(readPty);
  EXPECT_EQ(asText(*readPty), kPtyBytes);
  pageFreeBytes(store, sizeof *store);
}

TEST_F(RecordedJournal, PrintsTheRecordingAndSealedLines) {
  EXPECT_NE(stderr_.find("session recording to " + path_ + "\n"), std::string::npos) << stderr_;
  // The expected totals are counted from want_, independently of the recorder's own counters.
  size_t events = 0, effects = 0, checkpoints = 0, marks = 0;
  for (const auto& w : want_) {
    events += w.kind == JournalRecordKind::platform_event;
    effects += w.kind == JournalRecordKind::effect_result;
    checkpoints += w.kind == JournalRecordKind::checkpoint;
    marks += w.kind == JournalRecordKind::screenshot_mark;
  }
  // Header and end record are not mentioned in the line, and the byte count leaves out the 16-byte
  // file header.
  const std::string sealed = "session journal sealed: " + std::to_string(events) + " events, " +
                             std::to_string(effects) + " effect results, " + std::to_string(checkpoints) +
                             " checkpoints, " + std::to_string(marks) + " screenshots, " +
                             std::to_string(bytes_.size() - 16) + " bytes\n";
  EXPECT_NE(stderr_.find(sealed), std::string::npos) << stderr_;
  // Problems during recording would show up in this output, so the absence of the word matters as
  // much as the lines above.
  EXPECT_EQ(stderr_.find("failed"), std::string::npos) << stderr_;
}

TEST_F(RecordedJournal, JournalAndBlobsAreOwnerOnly) {
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat(dir_.file("blobs").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  size_t blobs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.file("blobs"))) {
    ++blobs;
    ASSERT_EQ(stat(entry.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << entry.path();
  }
  // One file for the image and one for the terminal output; nothing else in the sample goes to the
  // store.
  EXPECT_EQ(blobs, 2u);
}

TEST_F(RecordedJournal, PythonWalksItIndependently) {
  // A second reader that shares no code with the decoder: an encoding mistake that the C++ side
  // made both ways would still show here.
  const CommandResult r = runPython(dir_, kJournalWalker, path_);
  ASSERT_EQ(r.status, 0) << r.out;
  size_t events = 0, effects = 0, checkpoints = 0, marks = 0;
  for (const auto& w : want_) {
    events += w.kind == JournalRecordKind::platform_event;
    effects += w.kind == JournalRecordKind::effect_result;
    checkpoints += w.kind == JournalRecordKind::checkpoint;
    marks += w.kind == JournalRecordKind::screenshot_mark;
  }
  // The total comes first and exceeds the sum of the four counts by 2, for the header and the end
  // record.
  EXPECT_EQ(r.out, "ok " + std::to_string(want_.size()) + " " + std::to_string(events) + " " +
                       std::to_string(effects) + " " + std::to_string(checkpoints) + " " + std::to_string(marks) +
                       "\n");
}

// ---------------------------------------------------------------------------
// Tampering

ErrorName decodeError(const std::string& bytes) { return errorOf(sj::decodeJournal(bytesOf(bytes))); }

// Frames a payload as the journal does: kind byte, u32 length with the low byte first, then the
// payload. The length is always right, so a case built with it fails for its content or its place
// and not for its framing.
std::string record(uint8_t kind, const std::string& payload) {
  std::string r(5, '\0');
  r[0] = static_cast<char>(kind);
  storeU32LE(reinterpret_cast<uint8_t*>(r.data()) + 1, static_cast<uint32_t>(payload.size()));
  return r + payload;
}

TEST_F(RecordedJournal, TamperingIsRefusedWithItsOwnError) {
  // The intact journal has to pass, or the refusals below could have a common cause.
  ASSERT_EQ(decodeError(bytes_), ErrorName::Success);
  const uint32_t headerLen = loadU32LE(reinterpret_cast<const uint8_t*>(bytes_.data()) + 17);
  // First byte after the header record: 16 bytes of file header, 5 of record head, then the
  // payload.
  const size_t afterHeader = 16 + 5 + headerLen;
  // The end record takes 5 bytes of head and four u64 counts, 37 in all. The check below confirms
  // that its kind byte is really there.
  const size_t endAt = bytes_.size() - 37;
  ASSERT_EQ(static_cast<uint8_t>(bytes_[endAt]), 6);

  struct Case {
    const char* what;
    std::string bytes;
    ErrorName want;
  };
  std::vector<Case> cases;
  cases.push_back({"last byte cut", bytes_.substr(0, bytes_.size() - 1), ErrorName::JournalTruncated});
  cases.push_back({"one byte after the end record", bytes_ + '\0', ErrorName::JournalCorrupt});
  // Even a well-formed checkpoint is refused here, as nothing may follow the end record.
  cases.push_back({"a whole record after the end record", bytes_ + record(4, std::string(24, '\0')),
                   ErrorName::JournalCorrupt});
  std::string magic = bytes_;
  magic[3] = 'X';
  cases.push_back({"wrong magic", magic, ErrorName::JournalBadMagic});
  // Too short to hold the 16-byte file header; such input is reported as a bad magic and not as
  // truncated.
  cases.push_back({"15 bytes", bytes_.substr(0, 15), ErrorName::JournalBadMagic});
  cases.push_back({"empty", std::string(), ErrorName::JournalBadMagic});
  std::string format = bytes_;
  // The last byte of the file header belongs to the format word, so the magic before it stays
  // intact.
  format[15] = static_cast<char>(format[15] ^ 1);
  cases.push_back({"wrong format word", format, ErrorName::JournalFormatMismatch});
  cases.push_back({"missing header", bytes_.substr(0, 16) + bytes_.substr(afterHeader), ErrorName::JournalMissingHeader});
  cases.push_back({"no record at all", bytes_.substr(0, 16), ErrorName::JournalTruncated});
  cases.push_back({"no end record", bytes_.substr(0, endAt), ErrorName::JournalTruncated});
  for (int field = 0; field < 4; ++field) {
    std::string counts = bytes_;
    // Skips the 5-byte head and picks one of the four u64 counts, so each count is shown to be
    // checked by itself.
    auto* p = reinterpret_cast<uint8_t*>(counts.data()) + endAt + 5 + 8 * field;
    storeU64LE(p, loadU64LE(p) + 1);
    cases.push_back({"end-record count off by one", counts, ErrorName::JournalCountMismatch});
  }
  // An event record dropped in the middle: the end record no longer matches.
  {
    const size_t firstEvent = afterHeader;
    ASSERT_EQ(static_cast<uint8_t>(bytes_[firstEvent]), 2);
    const uint32_t n = loadU32LE(reinterpret_cast<const uint8_t*>(bytes_.data()) + firstEvent + 1);
    // The whole record is cut out, 5 + n bytes, so the rest still reads cleanly and nothing but
    // the totals at the end can reveal the loss.
    cases.push_back({"a record lost", bytes_.substr(0, firstEvent) + bytes_.substr(firstEvent + 5 + n),
                     ErrorName::JournalCountMismatch});
  }
  cases.push_back({"a second header",
                   bytes_.substr(0, afterHeader) + bytes_.substr(16, 5 + headerLen) + bytes_.substr(afterHeader),
                   ErrorName::JournalCorrupt});
  std::string kind7 = bytes_;
  kind7[afterHeader] = 7;
  cases.push_back({"record kind 7", kind7, ErrorName::JournalCorrupt});
  std::string kind0 = bytes_;
  kind0[afterHeader] = 0;
  cases.push_back({"record kind 0", kind0, ErrorName::JournalCorrupt});
  std::string big = bytes_;
  // The length field follows the kind byte. The claimed size also runs past the end of the data,
  // but the budget is the error reported.
  storeU32LE(reinterpret_cast<uint8_t*>(big.data()) + afterHeader + 1, 0x110001);
  cases.push_back({"record over budget", big, ErrorName::JournalRecordOverBudget});
  std::string past = bytes_;
  // The largest length within the budget, so this time the missing bytes are the reason.
  storeU32LE(reinterpret_cast<uint8_t*>(past.data()) + afterHeader + 1, 0x110000);
  cases.push_back({"payload past the end", past, ErrorName::JournalTruncated});
  // 32 + 8 = 40 bytes: the counts are still right, but the size must match exactly.
  std::string endSize = bytes_.substr(0, endAt) + record(6, bytes_.substr(endAt + 5) + std::string(8, '\0'));
  cases.push_back({"end record of 40 bytes", endSize, ErrorName::JournalCorrupt});
  cases.push_back({"an empty event record", bytes_.substr(0, afterHeader) + record(2, "") + bytes_.substr(afterHeader),
                   ErrorName::JournalCorrupt});
  cases.push_back({"an empty effect record", bytes_.substr(0, afterHeader) + record(3, "") + bytes_.substr(afterHeader),
                   ErrorName::JournalCorrupt});
  cases.push_back({"a short checkpoint",
                   bytes_.substr(0, afterHeader) + record(4, std::string(23, '\0')) + bytes_.substr(afterHeader),
                   ErrorName::JournalCorrupt});
  // The header record with a byte too many inside its payload.
  std::string header = bytes_.substr(16 + 5, headerLen) + "x";
  cases.push_back({"header not consumed", bytes_.substr(0, 16) + record(1, header) + bytes_.substr(afterHeader),
                   ErrorName::JournalCorrupt});

  for (const Case& c : cases) {
    EXPECT_EQ(decodeError(c.bytes), c.want) << c.what << ": got " << errorNameText(decodeError(c.bytes));
  }
}

// Drives the reader by hand, without decodeJournal. complete() turns true once the end record has
// been read, so the loop sees the end record too and needs no test of its own for it.
TEST_F(RecordedJournal, ReaderStopsAtTheEndRecord) {
  auto reader = sj::JournalReader::open(bytesOf(bytes_));
  ASSERT_TRUE(reader);
  sj::JournalRecord rec;
  size_t n = 0;
  while (!reader->complete()) {
    ASSERT_TRUE(reader->next(rec));
    ++n;
  }
  EXPECT_EQ(n, want_.size());
  EXPECT_EQ(rec.kind, JournalRecordKind::end);
  // The offset is that of the record's first byte, and the end record is 37 bytes long.
  EXPECT_EQ(rec.offset + 37, bytes_.size());
  EXPECT_EQ(reader->position(), bytes_.size());
  // Asking again after the end is an error, not a repeat of the last record.
  EXPECT_EQ(errorOf(reader->next(rec)), ErrorName::JournalCorrupt);
}

TEST(JournalReader, AMinimalJournalByHand) {
  std::string head(16, '\0');
  ByteWriter fw(std::span<char>(head.data(), head.size()));
  ASSERT_TRUE(sj::encodeFileHeader(fw));
  // Larger than needed; the writer's size tells afterwards how much was used.
  std::string header(64, '\0');
  ByteWriter hw(std::span<char>(header.data(), header.size()));
  ASSERT_TRUE(sj::encodeHeader(hw, "id", 5, 1, 2));
  header.resize(hw.size());
  // protocol 8, platform name 4 + 5, app id length 4, start time 8, and two floats 8 make 37; the
  // id "id" adds 2.
  EXPECT_EQ(header.size(), 37u + 2u);
  // An end record with four zero counts is right for a journal without events, results,
  // checkpoints or marks. The header and the end record are not among the things it counts.
  const std::string journal = head + record(1, header) + record(6, std::string(32, '\0'));
  auto summary = sj::decodeJournal(bytesOf(journal));
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->records, 2u);
  EXPECT_EQ(summary->header.appId, "id");
  // A header from another platform still decodes; refusing it is the replay's call.
  std::string other(64, '\0');
  ByteWriter ow(std::span<char>(other.data(), other.size()));
  // Writes the header's fields by hand in their order, because encodeHeader offers no way to
  // choose the protocol or the platform. The 7 must match the length of the name that follows, and
  // the 0 after it is an empty app id.
  ASSERT_TRUE(ow.writeU64LE(1));
  ASSERT_TRUE(ow.writeU32LE(7));
  ASSERT_TRUE(ow.write(std::string_view("windows")));
  ASSERT_TRUE(ow.writeU32LE(0));
  ASSERT_TRUE(ow.writeU64LE(0));
  ASSERT_TRUE(ow.writeF32LE(0));
  ASSERT_TRUE(ow.writeF32LE(0));
  other.resize(ow.size());
  const std::string foreign = head + record(1, other) + record(6, std::string(32, '\0'));
  summary = sj::decodeJournal(bytesOf(foreign));
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->header.platformName, "windows");
  EXPECT_EQ(summary->header.protocol, 1u);
}

}  // namespace
}  // namespace vorlin::test
