// The built-in icons, the lookup by name and the icon painter. Every
// built-in icon is an outline on a 24-unit grid (stroked in the painter's
// colour, width 2, round caps); circles and rounded corners are cubic
// quarter arcs. The geometry is written through the compile-time builder, so
// the tables below are plain constant data in the program image.
#include "vorlin/paint/parts/icons.hpp"

#include <atomic>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "vorlin/draw/command_zero.hpp"
#include "vorlin/paint/parts/icon_builder.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/wyhash.hpp"

namespace vorlin::icons {

namespace {

using build::Builder;
using build::pack;

constexpr Rect kGrid{0, 0, 24, 24};

constexpr auto kAlert = pack([] {
  Builder b;
  b.run().circle(12, 12, 9);
  b.run().m(12, 7.5).l(12, 13);
  // A segment a hundredth long: the round caps make it a dot.
  b.run().m(12, 16.4).l(12, 16.41);
  return b;
});
constexpr auto kArchive = pack([] {
  Builder b;
  b.run().roundRect(3, 4, 18, 4, 1);
  b.run().m(5, 8).l(5, 18).q(5, 20, 7, 20).l(17, 20).q(19, 20, 19, 18).l(19, 8);
  b.run().m(10, 12).l(14, 12);
  return b;
});
constexpr auto kArrowDown = pack([] {
  Builder b;
  b.run().m(12, 4.5).l(12, 19.5);
  b.run().m(5.5, 13).l(12, 19.5).l(18.5, 13);
  return b;
});
constexpr auto kArrowRight = pack([] {
  Builder b;
  b.run().m(4.5, 12).l(19.5, 12);
  b.run().m(13, 5.5).l(19.5, 12).l(13, 18.5);
  return b;
});
constexpr auto kArrowUp = pack([] {
  Builder b;
  b.run().m(12, 19.5).l(12, 4.5);
  b.run().m(5.5, 11).l(12, 4.5).l(18.5, 11);
  return b;
});
constexpr auto kCheck = pack([] {
  Builder b;
  b.run().m(5, 13).l(10, 18).l(19, 7);
  return b;
});
constexpr auto kCheckCircle = pack([] {
  Builder b;
  b.run().circle(12, 12, 9);
  b.run().m(8, 12.5).l(11, 15.5).l(16, 9.5);
  return b;
});
constexpr auto kChevronDown = pack([] {
  Builder b;
  b.run().m(6, 9.5).l(12, 15.5).l(18, 9.5);
  return b;
});
constexpr auto kChevronLeft = pack([] {
  Builder b;
  b.run().m(14.5, 6).l(8.5, 12).l(14.5, 18);
  return b;
});
constexpr auto kChevronRight = pack([] {
  Builder b;
  b.run().m(9.5, 6).l(15.5, 12).l(9.5, 18);
  return b;
});
constexpr auto kChevronUp = pack([] {
  Builder b;
  b.run().m(6, 14.5).l(12, 8.5).l(18, 14.5);
  return b;
});
constexpr auto kCircleDot = pack([] {
  Builder b;
  b.run().circle(12, 12, 9);
  b.run().circle(12, 12, 1);
  return b;
});
constexpr auto kClock = pack([] {
  Builder b;
  b.run().circle(12, 12, 9);
  b.run().m(12, 7).l(12, 12).l(15.5, 14);
  return b;
});
constexpr auto kCopy = pack([] {
  Builder b;
  b.run().roundRect(8, 8, 13, 13, 2);
  // The sheet behind: only its edges that the front one leaves visible.
  b.run().m(5, 16).q(3, 16, 3, 14).l(3, 5).q(3, 3, 5, 3).l(14, 3).q(16, 3, 16, 5);
  return b;
});
constexpr auto kDownload = pack([] {
  Builder b;
  b.run().m(3, 15).l(3, 19).q(3, 21, 5, 21).l(19, 21).q(21, 21, 21, 19).l(21, 15);
  b.run().m(7, 10).l(12, 15).l(17, 10);
  b.run().m(12, 15).l(12, 3);
  return b;
});
constexpr auto kEdit = pack([] {
  Builder b;
  b.run().m(17, 3).l({{21, 7}, {8, 20}, {3, 21}, {4, 16}}).z();
  b.run().m(14.5, 5.5).l(18.5, 9.5);
  return b;
});
constexpr auto kEllipsis = pack([] {
  Builder b;
  b.run().circle(5, 12, 1);
  b.run().circle(12, 12, 1);
  b.run().circle(19, 12, 1);
  return b;
});
constexpr auto kExternalLink = pack([] {
  Builder b;
  b.run().m(15, 3).l(21, 3).l(21, 9);
  b.run().m(10, 14).l(21, 3);
  b.run().m(18, 13).l(18, 19).q(18, 21, 16, 21).l(5, 21).q(3, 21, 3, 19).l(3, 8).q(3, 6, 5, 6).l(11, 6);
  return b;
});
constexpr auto kEye = pack([] {
  Builder b;
  b.run().m(2, 12).c(6, 5, 18, 5, 22, 12).c(18, 19, 6, 19, 2, 12).z();
  b.run().circle(12, 12, 3);
  return b;
});
constexpr auto kFileText = pack([] {
  Builder b;
  b.run().m(14, 2).l(6, 2).q(4, 2, 4, 4).l(4, 20).q(4, 22, 6, 22).l(18, 22).q(20, 22, 20, 20).l(20, 8).z();
  b.run().m(14, 2).l(14, 8).l(20, 8);
  b.run().m(8, 13).l(16, 13);
  b.run().m(8, 17).l(16, 17);
  b.run().m(8, 9).l(10, 9);
  return b;
});
constexpr auto kFolder = pack([] {
  Builder b;
  b.run().m(4, 4).l(9, 4).l(11, 7).l(20, 7).q(22, 7, 22, 9).l(22, 18).q(22, 20, 20, 20);
  b.l(4, 20).q(2, 20, 2, 18).l(2, 6).q(2, 4, 4, 4).z();
  return b;
});
constexpr auto kFolderOpen = pack([] {
  Builder b;
  b.run().m(20, 10).l(20, 9).q(20, 7, 18, 7).l(11, 7).l(9, 4).l(4, 4).q(2, 4, 2, 6).l(2, 18).q(2, 20, 4, 20);
  b.run().m(4, 20).l({{18.5, 20}, {22, 11}, {7.5, 11}}).z();
  return b;
});
constexpr auto kGitBranch = pack([] {
  Builder b;
  b.run().m(6, 3).l(6, 15);
  b.run().circle(18, 6, 3);
  b.run().circle(6, 18, 3);
  b.run().m(18, 9).q(18, 18, 9, 18);
  return b;
});
constexpr auto kGitMerge = pack([] {
  Builder b;
  b.run().circle(18, 18, 3);
  b.run().circle(6, 6, 3);
  b.run().m(6, 21).l(6, 9).q(6, 18, 15, 18);
  return b;
});
constexpr auto kGitPullRequest = pack([] {
  Builder b;
  b.run().circle(18, 18, 3);
  b.run().circle(6, 6, 3);
  b.run().m(12, 6).l(16, 6).q(18, 6, 18, 8).l(18, 15);
  b.run().m(15, 3).l(12, 6).l(15, 9);
  b.run().m(6, 9).l(6, 21);
  return b;
});
constexpr auto kInfo = pack([] {
  Builder b;
  b.run().circle(12, 12, 9);
  b.run().m(12, 16).l(12, 12);
  b.run().m(12, 8).l(12, 8.01);
  return b;
});
constexpr auto kMenu = pack([] {
  Builder b;
  b.run().m(4, 6).l(20, 6);
  b.run().m(4, 12).l(20, 12);
  b.run().m(4, 18).l(20, 18);
  return b;
});
constexpr auto kMoon = pack([] {
  Builder b;
  // Three quarters of a circle, closed by a half circle bitten out of it
  // that reaches the centre.
  b.run().m(12, 3).q(3, 3, 3, 12).q(3, 21, 12, 21).q(21, 21, 21, 12).arc(16.5, 7.5, 6.364, 45, 225).z();
  return b;
});
constexpr auto kMusic = pack([] {
  Builder b;
  b.run().m(9, 18).l({{9, 5}, {21, 3}, {21, 16}});
  b.run().circle(6, 18, 3);
  b.run().circle(18, 16, 3);
  return b;
});
constexpr auto kPanelLeft = pack([] {
  Builder b;
  b.run().roundRect(3, 3, 18, 18, 2);
  b.run().m(9, 3).l(9, 21);
  return b;
});
constexpr auto kPanelRight = pack([] {
  Builder b;
  b.run().roundRect(3, 3, 18, 18, 2);
  b.run().m(15, 3).l(15, 21);
  return b;
});
constexpr auto kPause = pack([] {
  Builder b;
  b.run().roundRect(6, 4, 4, 16, 1);
  b.run().roundRect(14, 4, 4, 16, 1);
  return b;
});
constexpr auto kPlay = pack([] {
  Builder b;
  b.run().m(6, 3).l(20, 12).l(6, 21).z();
  return b;
});
constexpr auto kPlus = pack([] {
  Builder b;
  b.run().m(5, 12).l(19, 12);
  b.run().m(12, 5).l(12, 19);
  return b;
});
constexpr auto kRefreshCw = pack([] {
  Builder b;
  b.run().arc(12, 12, 9, 180, 315, true).l(21, 8);
  b.run().m(21, 3).l(21, 8).l(16, 8);
  b.run().arc(12, 12, 9, 0, 135, true).l(3, 16);
  b.run().m(8, 16).l(3, 16).l(3, 21);
  return b;
});
constexpr auto kRepeat = pack([] {
  Builder b;
  b.run().m(17, 2).l(21, 6).l(17, 10);
  b.run().m(3, 11).l(3, 10).q(3, 6, 7, 6).l(21, 6);
  b.run().m(7, 22).l(3, 18).l(7, 14);
  b.run().m(21, 13).l(21, 14).q(21, 18, 17, 18).l(3, 18);
  return b;
});
constexpr auto kSave = pack([] {
  Builder b;
  b.run().m(5, 3).l({{16, 3}, {21, 8}, {21, 19}}).q(21, 21, 19, 21).l(5, 21).q(3, 21, 3, 19).l(3, 5).q(3, 3, 5, 3).z();
  b.run().m(17, 21).l({{17, 13}, {7, 13}, {7, 21}});
  b.run().m(7, 3).l(7, 8).l(15, 8);
  return b;
});
constexpr auto kSearch = pack([] {
  Builder b;
  b.run().circle(11, 11, 7);
  b.run().m(16.2, 16.2).l(21, 21);
  return b;
});
constexpr auto kSend = pack([] {
  Builder b;
  b.run().m(22, 2).l({{15, 22}, {11, 13}, {2, 9}}).z();
  b.run().m(22, 2).l(11, 13);
  return b;
});
constexpr auto kSettings = pack([] {
  Builder b;
  b.run().circle(12, 12, 6.8);
  b.run().circle(12, 12, 2.6);
  // Spokes from radius 6.8 to 9.4 every 45°, clockwise from the right.
  b.run().m(18.8, 12).l(21.4, 12);
  b.run().m(16.81, 16.81).l(18.65, 18.65);
  b.run().m(12, 18.8).l(12, 21.4);
  b.run().m(7.19, 16.81).l(5.35, 18.65);
  b.run().m(5.2, 12).l(2.6, 12);
  b.run().m(7.19, 7.19).l(5.35, 5.35);
  b.run().m(12, 5.2).l(12, 2.6);
  b.run().m(16.81, 7.19).l(18.65, 5.35);
  return b;
});
constexpr auto kShuffle = pack([] {
  Builder b;
  b.run().m(2, 18).l({{6, 18}, {16, 6}, {22, 6}});
  b.run().m(2, 6).l(6, 6).l(9, 9.6);
  b.run().m(22, 18).l(16, 18).l(13, 14.4);
  b.run().m(18, 2).l(22, 6).l(18, 10);
  b.run().m(18, 14).l(22, 18).l(18, 22);
  return b;
});
constexpr auto kSkipBack = pack([] {
  Builder b;
  b.run().m(19, 20).l(9, 12).l(19, 4).z();
  b.run().m(5, 19).l(5, 5);
  return b;
});
constexpr auto kSkipForward = pack([] {
  Builder b;
  b.run().m(5, 4).l(15, 12).l(5, 20).z();
  b.run().m(19, 5).l(19, 19);
  return b;
});
constexpr auto kSun = pack([] {
  Builder b;
  b.run().circle(12, 12, 4);
  // Rays from radius 8 to 10.
  b.run().m(12, 2).l(12, 4);
  b.run().m(12, 20).l(12, 22);
  b.run().m(4.93, 4.93).l(6.34, 6.34);
  b.run().m(17.66, 17.66).l(19.07, 19.07);
  b.run().m(2, 12).l(4, 12);
  b.run().m(20, 12).l(22, 12);
  b.run().m(6.34, 17.66).l(4.93, 19.07);
  b.run().m(17.66, 6.34).l(19.07, 4.93);
  return b;
});
constexpr auto kTerminal = pack([] {
  Builder b;
  b.run().m(4, 17).l(10, 11).l(4, 5);
  b.run().m(12, 19).l(20, 19);
  return b;
});
constexpr auto kTrash = pack([] {
  Builder b;
  b.run().m(3, 6).l(21, 6);
  b.run().m(19, 6).l(19, 20).q(19, 22, 17, 22).l(7, 22).q(5, 22, 5, 20).l(5, 6);
  b.run().m(8, 6).l(8, 4).q(8, 2, 10, 2).l(14, 2).q(16, 2, 16, 4).l(16, 6);
  b.run().m(10, 11).l(10, 17);
  b.run().m(14, 11).l(14, 17);
  return b;
});
constexpr auto kVolume = pack([] {
  Builder b;
  b.run().m(11, 5).l({{6, 9}, {2, 9}, {2, 15}, {6, 15}, {11, 19}}).z();
  b.run().arc(12, 12, 5, -45, 45, true);
  b.run().arc(12, 12, 9, -45, 45, true);
  return b;
});
constexpr auto kWrench = pack([] {
  Builder b;
  // The head: a ring about (15.5, 8.5) with a slot opening up and to the
  // right; the handle runs down to the left and ends in a half circle.
  b.run().arc(15.5, 8.5, 5.5, 150.8, 285, true).l({{14.8, 5.31}, {18.69, 9.2}, {20.81, 7.08}});
  b.arc(15.5, 8.5, 5.5, 345, 479.2).l(6.66, 19.46).q(5.6, 20.52, 4.54, 19.46).q(3.48, 18.4, 4.54, 17.34);
  b.l(10.7, 11.18).z();
  return b;
});
constexpr auto kX = pack([] {
  Builder b;
  b.run().m(6, 6).l(18, 18);
  b.run().m(18, 6).l(6, 18);
  return b;
});
constexpr auto kXCircle = pack([] {
  Builder b;
  b.run().circle(12, 12, 9);
  b.run().m(15, 9).l(9, 15);
  b.run().m(9, 9).l(15, 15);
  return b;
});
constexpr auto kMissing = pack([] {
  Builder b;
  b.run().circle(12, 12, 9);
  b.run().m(5.64, 5.64).l(18.36, 18.36);
  return b;
});

constexpr VectorIcon kIcons[kBuiltInIconCount] = {
    kAlert.icon(kGrid),
    kArchive.icon(kGrid),
    kArrowDown.icon(kGrid),
    kArrowRight.icon(kGrid),
    kArrowUp.icon(kGrid),
    kCheck.icon(kGrid),
    kCheckCircle.icon(kGrid),
    kChevronDown.icon(kGrid),
    kChevronLeft.icon(kGrid),
    kChevronRight.icon(kGrid),
    kChevronUp.icon(kGrid),
    kCircleDot.icon(kGrid),
    kClock.icon(kGrid),
    kCopy.icon(kGrid),
    kDownload.icon(kGrid),
    kEdit.icon(kGrid),
    kEllipsis.icon(kGrid),
    kExternalLink.icon(kGrid),
    kEye.icon(kGrid),
    kFileText.icon(kGrid),
    kFolder.icon(kGrid),
    kFolderOpen.icon(kGrid),
    kGitBranch.icon(kGrid),
    kGitMerge.icon(kGrid),
    kGitPullRequest.icon(kGrid),
    kInfo.icon(kGrid),
    kMenu.icon(kGrid),
    kMoon.icon(kGrid),
    kMusic.icon(kGrid),
    kPanelLeft.icon(kGrid),
    kPanelRight.icon(kGrid),
    kPause.icon(kGrid),
    kPlay.icon(kGrid),
    kPlus.icon(kGrid),
    kRefreshCw.icon(kGrid),
    kRepeat.icon(kGrid),
    kSave.icon(kGrid),
    kSearch.icon(kGrid),
    kSend.icon(kGrid),
    kSettings.icon(kGrid),
    kShuffle.icon(kGrid),
    kSkipBack.icon(kGrid),
    kSkipForward.icon(kGrid),
    kSun.icon(kGrid),
    kTerminal.icon(kGrid),
    kTrash.icon(kGrid),
    kVolume.icon(kGrid),
    kWrench.icon(kGrid),
    kX.icon(kGrid),
    kXCircle.icon(kGrid),
};

constexpr IconEntry kEntries[kBuiltInIconCount] = {
    {"alert", &kIcons[0]},
    {"archive", &kIcons[1]},
    {"arrow-down", &kIcons[2]},
    {"arrow-right", &kIcons[3]},
    {"arrow-up", &kIcons[4]},
    {"check", &kIcons[5]},
    {"check-circle", &kIcons[6]},
    {"chevron-down", &kIcons[7]},
    {"chevron-left", &kIcons[8]},
    {"chevron-right", &kIcons[9]},
    {"chevron-up", &kIcons[10]},
    {"circle-dot", &kIcons[11]},
    {"clock", &kIcons[12]},
    {"copy", &kIcons[13]},
    {"download", &kIcons[14]},
    {"edit", &kIcons[15]},
    {"ellipsis", &kIcons[16]},
    {"external-link", &kIcons[17]},
    {"eye", &kIcons[18]},
    {"file-text", &kIcons[19]},
    {"folder", &kIcons[20]},
    {"folder-open", &kIcons[21]},
    {"git-branch", &kIcons[22]},
    {"git-merge", &kIcons[23]},
    {"git-pull-request", &kIcons[24]},
    {"info", &kIcons[25]},
    {"menu", &kIcons[26]},
    {"moon", &kIcons[27]},
    {"music", &kIcons[28]},
    {"panel-left", &kIcons[29]},
    {"panel-right", &kIcons[30]},
    {"pause", &kIcons[31]},
    {"play", &kIcons[32]},
    {"plus", &kIcons[33]},
    {"refresh-cw", &kIcons[34]},
    {"repeat", &kIcons[35]},
    {"save", &kIcons[36]},
    {"search", &kIcons[37]},
    {"send", &kIcons[38]},
    {"settings", &kIcons[39]},
    {"shuffle", &kIcons[40]},
    {"skip-back", &kIcons[41]},
    {"skip-forward", &kIcons[42]},
    {"sun", &kIcons[43]},
    {"terminal", &kIcons[44]},
    {"trash", &kIcons[45]},
    {"volume", &kIcons[46]},
    {"wrench", &kIcons[47]},
    {"x", &kIcons[48]},
    {"x-circle", &kIcons[49]},
};

constexpr VectorIcon kMissingIcon = kMissing.icon(kGrid);

// The application's table: written once, before the flag is published, and
// never changed after, so painting threads read it without a lock.
std::span<const IconEntry> appTable;
std::atomic<uint8_t> appEntries{0};
std::atomic<uint8_t> appInstallClaimed{0};

const VectorIcon* findIn(std::span<const IconEntry> table, std::string_view name) noexcept {
  for (const IconEntry& e : table) {
    // Length and first byte first: most names differ there, and the
    // comparison of the rest is a library call.
    if (e.name.size() == name.size() && (name.empty() || e.name[0] == name[0]) && e.name == name) return e.icon;
  }
  return nullptr;
}

// A name's first and last eight bytes as little-endian words (zero beyond
// its end), its length beside them: for a name of at most 16 bytes the three
// say exactly which name it is, so a lookup compares words, not bytes.
struct NameKey {
  uint64_t head = 0;
  uint64_t tail = 0;
  uint64_t length = 0;

  [[nodiscard]] constexpr bool operator==(const NameKey&) const noexcept = default;
};

constexpr size_t kWordKeyedNameBytes = 16;

constexpr uint64_t nameWord(std::string_view name, size_t at, size_t n) noexcept {
  // At run time a word is one load, or two overlapping half-word loads for 4
  // to 7 bytes (the bytes both cover are the same in each); the compile-time
  // index goes byte by byte.
  if (!std::is_constant_evaluated() && n >= 4) {
    if (n == 8) {
      uint64_t w = 0;
      std::memcpy(&w, name.data() + at, 8);
      return w;
    }
    uint32_t low = 0, high = 0;
    std::memcpy(&low, name.data() + at, 4);
    std::memcpy(&high, name.data() + at + n - 4, 4);
    return uint64_t{low} | uint64_t{high} << (8 * (n - 4));
  }
  uint64_t w = 0;
  for (size_t i = 0; i < n; ++i) w |= uint64_t{static_cast<uint8_t>(name[at + i])} << (8 * i);
  return w;
}

constexpr NameKey nameKey(std::string_view name) noexcept {
  const size_t n = name.size();
  return NameKey{nameWord(name, 0, n < 8 ? n : 8), n > 8 ? nameWord(name, n - 8, 8) : 0, n};
}

// The built-in names by hash: 128 slots of entry index + 1 (0 is empty) with
// the entry's name key, the key's mix the first slot, probing on by one.
// Built at compile time in table order, so that a repeated name keeps its
// first entry as the scan in order does.
constexpr size_t kNameSlots = 128;
static_assert(kBuiltInIconCount < kNameSlots / 2);

constexpr size_t nameSlot(const NameKey& key) noexcept {
  const uint64_t h = (key.head * 0x9e3779b97f4a7c15ull) ^ (key.tail * 0xc2b2ae3d27d4eb4full) ^ key.length;
  return static_cast<size_t>((h ^ (h >> 29)) * 0xbf58476d1ce4e5b9ull >> 57) % kNameSlots;
}

struct NameIndex {
  uint8_t slots[kNameSlots] = {};
  NameKey keys[kNameSlots] = {};
};

constexpr NameIndex buildNameIndex() noexcept {
  NameIndex index{};
  for (size_t i = 0; i < kBuiltInIconCount; ++i) {
    if (kEntries[i].name.size() > kWordKeyedNameBytes) return NameIndex{};  // everyNameIndexed fails
    size_t at = nameSlot(nameKey(kEntries[i].name));
    bool repeated = false;
    while (index.slots[at] != 0) {
      if (kEntries[index.slots[at] - 1].name == kEntries[i].name) repeated = true;
      at = (at + 1) % kNameSlots;
    }
    if (!repeated) {
      index.slots[at] = static_cast<uint8_t>(i + 1);
      index.keys[at] = nameKey(kEntries[i].name);
    }
  }
  return index;
}

constexpr NameIndex kNameIndex = buildNameIndex();

// Each built-in name found by its key, at its first entry.
constexpr bool everyNameIndexed() noexcept {
  for (const IconEntry& e : kEntries) {
    const NameKey key = nameKey(e.name);
    size_t at = nameSlot(key);
    while (kNameIndex.slots[at] != 0 && !(kNameIndex.keys[at] == key)) at = (at + 1) % kNameSlots;
    if (kNameIndex.slots[at] == 0 || kEntries[kNameIndex.slots[at] - 1].name != e.name) return false;
  }
  return true;
}
static_assert(everyNameIndexed());

const VectorIcon* findBuiltIn(std::string_view name) noexcept {
  // A longer name is none of the built-in ones.
  if (name.size() > kWordKeyedNameBytes) return nullptr;
  const NameKey key = nameKey(name);
  for (size_t at = nameSlot(key);; at = (at + 1) % kNameSlots) {
    const uint8_t slot = kNameIndex.slots[at];
    if (slot == 0) return nullptr;
    if (kNameIndex.keys[at] == key) return kEntries[slot - 1].icon;
  }
}

// Only the application's two names are looked up in its table.
const VectorIcon* findApp(std::string_view name) noexcept {
  if (appEntries.load(std::memory_order_acquire) == 0) return nullptr;
  if (name != "logo" && name != "logotype") return nullptr;
  return findIn(appTable, name);
}

}  // namespace

std::span<const IconEntry> entries() noexcept { return kEntries; }

const VectorIcon& missing() noexcept { return kMissingIcon; }

bool installAppEntries(std::span<const IconEntry> table) noexcept {
  uint8_t expected = 0;
  if (!appInstallClaimed.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return false;
  appTable = table;
  appEntries.store(1, std::memory_order_release);
  return true;
}

bool appEntriesInstalled() noexcept { return appEntries.load(std::memory_order_acquire) != 0; }

const VectorIcon* resolve(std::string_view name) noexcept {
  constexpr std::string_view kAppPrefix = "app:";
  if (name.size() > kAppPrefix.size() && name.starts_with(kAppPrefix)) {
    return findApp(name.substr(kAppPrefix.size()));
  }
  if (!name.empty()) {
    if (const VectorIcon* icon = findBuiltIn(name)) return icon;
  }
  return findApp(name);
}

}  // namespace vorlin::icons

namespace vorlin::widget_render_controls {

namespace {

// The next command of the list, zeroed as CanvasCommand::of starts one and
// filled in place by the caller; null when the list is full. An icon writes
// a few commands per run, so building each aside and copying it in costs
// more than drawing.
[[gnu::always_inline]] inline commands::CanvasCommand* nextCommand(WidgetCommandWriter& writer) noexcept {
  if (writer.buffer == nullptr || writer.count >= writer.capacity) return nullptr;
  commands::CanvasCommand* out = &writer.buffer[writer.count++];
  commands::zeroCommand(*out);
  return out;
}

[[gnu::always_inline]] inline Status appendTransform(WidgetCommandWriter& writer, const commands::Affine& m) noexcept {
  commands::CanvasCommand* out = nextCommand(writer);
  if (out == nullptr) return fail(ErrorName::DisplayListFull);
  out->transform.matrix = m;
  out->kindByte = static_cast<uint8_t>(commands::CanvasCommandKind::transform);
  return {};
}

[[gnu::always_inline]] inline void putSolid(commands::Paint& p, commands::Color c) noexcept {
  p.solid = c;
  p.kind = commands::PaintKind::solid;
}

// The seed of icon ids, apart from every other painter's hashed ids.
constexpr uint64_t kIconIdSeed = wyhashPreparedSeed(0x69636f6e2d696473ull);

}  // namespace

uint64_t vectorIconObjectId(uint64_t widgetId, uint64_t firstSlot, uint64_t run, bool stroke) noexcept {
  if (widgetId == 0) return 0;
  const uint64_t h = wyhashThreeWords(kIconIdSeed, widgetId, firstSlot, 2 * run + (stroke ? 1 : 0));
  return h == 0 ? 1 : h;
}

Status emitVectorIcon(WidgetCommandWriter& writer, uint64_t widgetId, uint64_t firstSlot, commands::Rect rect,
                      commands::Color current, const icons::VectorIcon& icon) noexcept {
  rect = commands::normalized(rect);
  if (rect.width <= 0 || rect.height <= 0) return {};
  const float s = vorlin::fmin(rect.width / icon.viewBox.width, rect.height / icon.viewBox.height);
  if (s <= 0 || s * s <= 1e-6f) return {};
  const float tx = rect.x + (rect.width - icon.viewBox.width * s) * 0.5f - icon.viewBox.x * s;
  const float ty = rect.y + (rect.height - icon.viewBox.height * s) * 0.5f - icon.viewBox.y * s;
  // A NaN or infinite rectangle would leave a transform that poisons every
  // command after the icon; such an icon is not drawn at all.
  if (!std::isfinite(s) || !std::isfinite(tx) || !std::isfinite(ty)) return {};

  VORLIN_TRY(appendTransform(writer, commands::Affine{s, 0, 0, s, tx, ty}));
  const uint64_t elementCount = icon.elements.size();
  for (uint64_t i = 0; i < icon.runs.size(); ++i) {
    const icons::VectorIconRun& run = icon.runs[i];
    // A run reaching past the elements draws only what lies inside them.
    const uint64_t first = run.first < elementCount ? run.first : elementCount;
    const uint64_t count = run.count < elementCount - first ? run.count : elementCount - first;
    const commands::PathElement* elements = icon.elements.data() + first;
    if (run.fillMode != icons::IconPaintMode::none) {
      commands::CanvasCommand* out = nextCommand(writer);
      if (out == nullptr) return fail(ErrorName::DisplayListFull);
      out->fillPath.objectId = vectorIconObjectId(widgetId, firstSlot, i, false);
      out->fillPath.elements = elements;
      out->fillPath.elementCount = count;
      putSolid(out->fillPath.paint, run.fillMode == icons::IconPaintMode::own ? run.fillColor : current);
      out->kindByte = static_cast<uint8_t>(commands::CanvasCommandKind::fill_path);
    }
    if (run.strokeWidth > 0 && run.strokeMode != icons::IconPaintMode::none) {
      commands::CanvasCommand* out = nextCommand(writer);
      if (out == nullptr) return fail(ErrorName::DisplayListFull);
      out->strokePath.objectId = vectorIconObjectId(widgetId, firstSlot, i, true);
      out->strokePath.elements = elements;
      out->strokePath.elementCount = count;
      putSolid(out->strokePath.stroke.paint, run.strokeMode == icons::IconPaintMode::own ? run.strokeColor : current);
      out->strokePath.stroke.width = run.strokeWidth;
      out->strokePath.roundCap = run.roundCap != 0;
      out->kindByte = static_cast<uint8_t>(commands::CanvasCommandKind::stroke_path);
    }
  }
  return appendTransform(writer, commands::Affine{1 / s, 0, 0, 1 / s, -tx / s, -ty / s});
}

}  // namespace vorlin::widget_render_controls
