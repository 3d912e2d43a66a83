/*
 * Works out which resources a frame needs and how the view's caches must change to hold them. Each
 * planner walks the render commands or the display list, writes its entries into storage given by
 * the caller, and turns them into keys. A common cache plan compares those keys with the view's
 * cache and yields upload, retain and evict actions together with the next cache contents.
 * Planning only reads the view's caches; the commit step at the end checks the sizes first and
 * then copies the new contents in. Lookups in large lists go through hash tables in scratch memory
 * that belongs to the thread.
 */
#include "vorlin/draw/frame_resources.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "vorlin/draw/plan_warnings.hpp"
#include "vorlin/draw/render_fingerprints.hpp"
#include "vorlin/root/fnv1a.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/root/splitmix64.hpp"

namespace vorlin::frame {
namespace {

using commands::CanvasCommandKind;
using commands::normalized;

// The open-addressing tables of the cache lookups: u32 slots (0 empty, else
// list index + 1), linear probing. A table is cleared to the power of two it
// needs (at least twice its entries), so small frames clear little.
struct CanvasResourceIndexScratch {
  // With tables at most half full, these sizes bound the lists that can be indexed: 16384 entries
  // for the cache tables and 8192 for the list table. Longer lists are searched linearly.
  static constexpr uint32_t kSlots = 32768;
  static constexpr uint32_t kListSlots = 16384;
  // The view and next tables are in use at the same time within one cache plan, so they need
  // separate arrays.
  uint32_t viewSlots[kSlots];
  uint32_t nextSlots[kSlots];
  uint32_t listSlots[kListSlots];
};

// Lookups switch to tables once a side holds this many entries.
constexpr uint64_t kTableThreshold = 64;

// An object id takes the place of the position: entries of the same object match wherever they
// are, and an entry with an object never matches one without. Positions are compared when neither
// has an object.
[[nodiscard]] bool sameIdentity(const CanvasResourceKey& a, const CanvasResourceKey& b) noexcept {
  if (a.objectId.has_value() != b.objectId.has_value()) return false;
  return a.objectId ? *a.objectId == *b.objectId : a.position == b.position;
}

// Compares every word, including those a kind does not use, so the unused words must hold the same
// value in each key of that kind.
[[nodiscard]] bool sameContent(const CanvasResourceKey& a, const CanvasResourceKey& b) noexcept {
  return std::memcmp(a.words, b.words, sizeof a.words) == 0;
}

[[nodiscard]] bool keysMatch(CanvasCacheMatch match, const CanvasResourceKey& a, const CanvasResourceKey& b) noexcept {
  // Under content matching the object and position are ignored, so equal content is shared between
  // objects.
  return sameContent(a, b) && (match == CanvasCacheMatch::content || sameIdentity(a, b));
}

// splitmix64 chained over the words that decide a match.
[[nodiscard]] uint64_t keyHash(CanvasCacheMatch match, const CanvasResourceKey& k) noexcept {
  uint64_t h = 0x243f6a8885a308d3ull;
  const auto mix = [&h](uint64_t w) noexcept { h = splitmix64Mix(h ^ w); };
  // Object and position may enter the hash only when they also decide the match. Otherwise two
  // keys with equal content would hash differently and the lookup would miss.
  if (match == CanvasCacheMatch::identity) {
    // The flag keeps an object with id 5 and a position of 5 from producing the same hash input.
    mix(k.objectId ? 1 : 0);
    mix(k.objectId ? *k.objectId : k.position);
  }
  for (const uint64_t w : k.words) mix(w);
  return h;
}

// A table over `slots` (a power of two) indexing entries whose keys come
// from `keyOf`.
class IndexTable {
 public:
  // A default table has no slots and is inactive; callers test active() and fall back to a linear
  // search.
  IndexTable() = default;
  IndexTable(uint32_t* slots, uint64_t capacityPow2, CanvasCacheMatch match) noexcept
      : slots_(slots), mask_(capacityPow2 - 1), match_(match) {
    // Clears just the part in use. Because the slots are borrowed, building a second table over
    // the same array destroys the first.
    std::memset(slots_, 0, capacityPow2 * sizeof(uint32_t));
  }
  [[nodiscard]] bool active() const noexcept { return slots_ != nullptr; }

  // The key's hash in this table, for a caller that looks one key up in
  // several tables of the same match (the `Hashed` forms).
  [[nodiscard]] uint64_t hashOf(const CanvasResourceKey& key) const noexcept { return keyHash(match_, key); }

  // Does not look for an equal key first. A duplicate lands further along the probe sequence,
  // which is why find returns the earlier index.
  void insert(const CanvasResourceKey& key, uint64_t index) noexcept { insertHashed(hashOf(key), index); }
  void insertHashed(uint64_t hash, uint64_t index) noexcept {
    // The mask replaces a modulo and works because the capacity is a power of two. The probe that
    // follows ends only at an empty slot, so the table must never fill up; tableSlotsFor sees to
    // that by giving at least two slots per entry.
    uint64_t s = hash & mask_;
    while (slots_[s] != 0) s = (s + 1) & mask_;
    // Stored one higher than the index so that 0 can mean empty; index 0 is kept as 1.
    slots_[s] = static_cast<uint32_t>(index + 1);
  }

  // The first inserted index whose key matches.
  template <class KeyOf>
  [[nodiscard]] std::optional<uint64_t> find(const CanvasResourceKey& key, KeyOf keyOf) const noexcept {
    return findHashed(hashOf(key), key, keyOf);
  }
  template <class KeyOf>
  [[nodiscard]] std::optional<uint64_t> findHashed(uint64_t hash, const CanvasResourceKey& key,
                                                   KeyOf keyOf) const noexcept {
    uint64_t s = hash & mask_;
    // Nothing is ever removed from a table, so the first empty slot proves that the key is absent.
    while (slots_[s] != 0) {
      const uint64_t i = slots_[s] - 1;
      // The full keys are compared, so two keys with equal hashes cost another probe but cannot be
      // taken for each other.
      if (keysMatch(match_, keyOf(i), key)) return i;
      s = (s + 1) & mask_;
    }
    return std::nullopt;
  }

 private:
  uint32_t* slots_ = nullptr;
  uint64_t mask_ = 0;
  CanvasCacheMatch match_ = CanvasCacheMatch::identity;
};

// The table size for `n` entries, or 0 when they do not fit `limit` slots.
[[nodiscard]] uint64_t tableSlotsFor(uint64_t n, uint64_t limit) noexcept {
  // For 10 entries this is the minimum of 128 slots, for 100 it is 200 rounded up to 256. With a
  // limit of 32768, 16384 entries still fit exactly, while 16385 round up to 65536 and give 0.
  const uint64_t want = std::bit_ceil(std::max<uint64_t>(2 * n, 128));
  return want <= limit ? want : 0;
}

// One scratch block per thread, shared by every plan made on it. A plan must be done with its
// tables before the next one on the same thread builds its own.
[[nodiscard]] CanvasResourceIndexScratch& indexScratch() noexcept {
  return *LazyTls<CanvasResourceIndexScratch>::get();
}

// The common cache plan; `keyOf(i)` gives the key of frame entry i.
template <class KeyOf>
Result<CanvasCachePlan> planCache(uint64_t count, KeyOf keyOf, std::span<const CanvasCacheEntry> view,
                                  const CanvasCacheRules& rules, CanvasCacheStorage storage) noexcept {
  // Entries of the next cache and actions are counted separately: an old entry kept by retention
  // takes a place in the cache but no action.
  uint64_t nextCount = 0;
  uint64_t actionCount = 0;
  IndexTable viewTable;
  IndexTable nextTable;
  if (rules.search != ResourceSearch::linear) {
    // Either side being large is enough, since every frame key is looked up in the view and every
    // view key in the frame.
    const bool large = count >= kTableThreshold || view.size() >= kTableThreshold;
    const uint64_t viewSlots = tableSlotsFor(view.size(), CanvasResourceIndexScratch::kSlots);
    const uint64_t nextSlots = tableSlotsFor(count, CanvasResourceIndexScratch::kSlots);
    // Both tables are built or neither is. The lookups below rely on this, because a hash is
    // computed only when the next table is active and otherwise passed as 0.
    if ((large || rules.search == ResourceSearch::table) && viewSlots != 0 && nextSlots != 0) {
      CanvasResourceIndexScratch& scratch = indexScratch();
      viewTable = IndexTable(scratch.viewSlots, viewSlots, rules.match);
      nextTable = IndexTable(scratch.nextSlots, nextSlots, rules.match);
      // The view is indexed up front because it does not change here; the next table starts empty
      // and grows with the loop below.
      for (uint64_t i = 0; i < view.size(); ++i) viewTable.insert(view[i].key, i);
    }
  }
  // Tables hold bare indices, so each lookup needs a way back from an index to the key it stands
  // for.
  const auto viewKey = [view](uint64_t i) noexcept -> const CanvasResourceKey& { return view[i].key; };
  const auto nextKey = [&storage](uint64_t i) noexcept -> const CanvasResourceKey& { return storage.next[i].key; };
  // Both tables, when there are any, share the match and so a key's hash.
  const auto findView = [&](const CanvasResourceKey& k, uint64_t hash) noexcept -> std::optional<uint64_t> {
    if (viewTable.active()) return viewTable.findHashed(hash, k, viewKey);
    for (uint64_t i = 0; i < view.size(); ++i)
      if (keysMatch(rules.match, view[i].key, k)) return i;
    return std::nullopt;
  };
  const auto inNext = [&](const CanvasResourceKey& k, uint64_t hash, uint64_t used) noexcept -> bool {
    // The table holds just the entries this frame uses, the same range that `used` limits the
    // linear search to, so both ways give the same answer.
    if (nextTable.active()) return nextTable.findHashed(hash, k, nextKey).has_value();
    for (uint64_t i = 0; i < used; ++i)
      if (keysMatch(rules.match, storage.next[i].key, k)) return true;
    return false;
  };

  for (uint64_t i = 0; i < count; ++i) {
    const CanvasResourceKey& k = keyOf(i);
    // Hashed once, then used for the duplicate test, the view lookup and the insertion.
    const uint64_t hash = nextTable.active() ? nextTable.hashOf(k) : 0;
    // A key the frame has already listed gets no second action, so ten draws of the same resource
    // cause one upload.
    if (inNext(k, hash, nextCount)) continue;
    // Both limits are tested before either array is written, so an entry never has an action
    // without a cache place or the reverse.
    if (nextCount == storage.next.size() || actionCount == storage.actions.size()) return fail(rules.cacheError);
    const std::optional<uint64_t> cached = findView(k, hash);
    // The action names the frame entry and, when found, the view entry it continues. A hit in the
    // view makes it a retain, a miss an upload.
    storage.actions[actionCount++] =
        CanvasCacheAction{k, i, cached, cached ? CanvasCacheActionKind::retain : CanvasCacheActionKind::upload};
    // Stamped with the current frame, which restarts the age that retention measures.
    storage.next[nextCount] = CanvasCacheEntry{k, rules.frameIndex};
    if (nextTable.active()) nextTable.insertHashed(hash, nextCount);
    ++nextCount;
  }
  // Marks where this frame's own entries end. The old entries kept below are appended after it and
  // must not be taken for entries in use.
  const uint64_t used = nextCount;
  // The oldest frame still within retention, held at 0 so that the unsigned subtraction cannot
  // wrap: frame 100 with retention 30 gives 70, frame 10 gives 0.
  const uint64_t oldest = rules.frameIndex > rules.retention ? rules.frameIndex - rules.retention : 0;
  for (uint64_t v = 0; v < view.size(); ++v) {
    const CanvasCacheEntry& entry = view[v];
    if (inNext(entry.key, nextTable.active() ? nextTable.hashOf(entry.key) : 0, used)) continue;
    const bool recent = entry.lastUsedFrame >= oldest || entry.lastUsedFrame >= rules.frameIndex;
    // A retention of 0 evicts an entry in the first frame that does not use it. When the next
    // cache is full, an old entry is evicted instead of failing the plan, since the frame does not
    // need it.
    if (rules.retention != 0 && recent && nextCount < storage.next.size()) {
      // Copied with its old stamp so that it keeps ageing. With retention 30, an entry last used
      // in frame 70 survives frame 100 and is evicted in frame 101, when the oldest kept frame is
      // 71.
      storage.next[nextCount++] = entry;
      continue;
    }
    // Evictions need room in the action list too; running out here fails the plan just as it does
    // for uploads.
    if (actionCount == storage.actions.size()) return fail(rules.cacheError);
    // An evicted entry has no frame entry, so only its index in the view cache is given.
    storage.actions[actionCount++] = CanvasCacheAction{entry.key, std::nullopt, v, CanvasCacheActionKind::evict};
  }
  // Both spans point into the caller's storage, which must outlive the plan.
  return CanvasCachePlan{std::span<const CanvasCacheEntry>(storage.next.data(), nextCount),
                         std::span<const CanvasCacheAction>(storage.actions.data(), actionCount)};
}

// The skip rule of the kinds whose plan may be left out: no room at all for
// the next cache and the actions gives an empty plan.
[[nodiscard]] bool skipped(const CanvasCacheStorage& storage) noexcept {
  // Both must be empty. With room in just one of them the plan is still made, and fails at the
  // first frame entry.
  return storage.next.empty() && storage.actions.empty();
}

// Dedup of a frame list: linear while short, then through the thread's list
// table (which holds at most kListSlots / 2 entries; a longer list stays
// linear).
class ListIndex {
 public:
  // The capacity is that of the whole list, not its present length, because the table is sized
  // once and never grown.
  ListIndex(CanvasCacheMatch match, uint64_t capacity, ResourceSearch search) noexcept
      : match_(match), capacity_(capacity), search_(search) {}

  template <class KeyOf>
  [[nodiscard]] std::optional<uint64_t> find(const CanvasResourceKey& key, uint64_t count, KeyOf keyOf) noexcept {
    // The table is built on the first lookup that finds 64 entries or more, or at once when tables
    // are asked for. Until then no scratch memory is touched.
    if (!table_.active() && search_ != ResourceSearch::linear &&
        (count >= kTableThreshold || search_ == ResourceSearch::table)) {
      // Sized for the full list: a capacity of 1000 gives 2048 slots even when only 64 entries
      // exist so far.
      const uint64_t slots = tableSlotsFor(capacity_, CanvasResourceIndexScratch::kListSlots);
      if (slots != 0) {
        table_ = IndexTable(indexScratch().listSlots, slots, match_);
        // Brings in the entries that were added while the search was still linear; without this
        // they would be listed a second time.
        for (uint64_t i = 0; i < count; ++i) table_.insert(keyOf(i), i);
      }
    }
    if (table_.active()) return table_.find(key, keyOf);
    for (uint64_t i = 0; i < count; ++i)
      if (keysMatch(match_, keyOf(i), key)) return i;
    return std::nullopt;
  }
  // Must be called after every append. Before the table exists there is nothing to do, since
  // building it picks up all earlier entries.
  void added(const CanvasResourceKey& key, uint64_t index) noexcept {
    if (table_.active()) table_.insert(key, index);
  }

 private:
  IndexTable table_;
  CanvasCacheMatch match_;
  uint64_t capacity_;
  ResourceSearch search_;
};

// Commands use id 0 for having no object. Turning it into an empty optional makes such entries
// match by position instead of all sharing object 0.
[[nodiscard]] std::optional<uint64_t> idOf(uint64_t id) noexcept {
  return id != 0 ? std::optional<uint64_t>(id) : std::nullopt;
}

// The unsigned step keeps the upper 32 bits zero, so two floats can be packed into one key word.
// Equality is by bits: +0 and -0 differ, and a NaN equals itself.
[[nodiscard]] uint64_t floatBits(float f) noexcept { return std::bit_cast<uint32_t>(f); }

// True for a command that needs no layer. The comparisons are exact, so an opacity of NaN is not
// plain.
[[nodiscard]] bool plainCommand(const CanvasRenderCommand& c) noexcept {
  const Affine& t = c.transform;
  return c.opacity == 1 && !c.clip.present && t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == 0 && t.ty == 0;
}

// Compared by value, so a transform holding a NaN does not even equal itself and starts a new
// layer with each command.
[[nodiscard]] bool sameAffine(const Affine& x, const Affine& y) noexcept {
  return x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d && x.tx == y.tx && x.ty == y.ty;
}

[[nodiscard]] Rect unite(const Rect& a, const Rect& b) noexcept {
  return commands::unionOptionalBounds(OptionalRect{a, true}, OptionalRect{b, true}).rect;
}

// Keeps a NaN blur or spread from spoiling the whole rectangle that the shadow bounds are computed
// from.
[[nodiscard]] float zeroIfNan(float v) noexcept { return std::isnan(v) ? 0.0f : v; }

[[nodiscard]] Rect shadowBounds(const Shadow& s) noexcept {
  const Rect r = normalized(s.rect);
  // Blur and spread count by magnitude, so a negative spread widens the bounds as well. A 100 by
  // 50 rectangle at 10, 10 with offset 4, 4, blur 8 and spread 2 grows by 10 on each side, giving
  // 120 by 70 at 4, 4.
  const float grow = zeroIfNan(std::fabs(s.blur)) + zeroIfNan(std::fabs(s.spread));
  return Rect{r.x + s.offset.x - grow, r.y + s.offset.y - grow, r.width + 2 * grow, r.height + 2 * grow};
}

// A negative radius counts as 0 for both the bounds and the fingerprint, so two blurs that differ
// only in a negative radius share the same fingerprint.
[[nodiscard]] float blurRadius(const Blur& b) noexcept { return b.radius < 0 ? 0.0f : b.radius; }

[[nodiscard]] Rect blurBounds(const Blur& b) noexcept {
  const float r = blurRadius(b);
  // The blur reaches one radius past each side: 20 by 20 at 0, 0 with radius 5 becomes 30 by 30 at
  // -5, -5.
  return Rect{b.rect.x - r, b.rect.y - r, b.rect.width + 2 * r, b.rect.height + 2 * r};
}

// FNV-1a 64 of the word "blur".
constexpr uint64_t kBlurStart = 0xc5ccbb9bc2dd7f38ull;
// Ties the constant to the hash function, so a change to either one alone stops the build.
static_assert(fnv1a64("blur") == kBlurStart);

// Computed here and not through the caller's hash table, so blurs have a fingerprint even when no
// hashes are supplied. The order of the five floats is part of the value.
[[nodiscard]] uint64_t blurFingerprint(const Blur& b) noexcept {
  Fnv1a64 h(kBlurStart);
  for (const float f : {b.rect.x, b.rect.y, b.rect.width, b.rect.height, blurRadius(b)})
    h.u32(std::bit_cast<uint32_t>(f));
  return h.value();
}

// The returned list is a view of the first `count` entries of the caller's storage, not a copy.
template <class T>
[[nodiscard]] CanvasResourcePlan<T> planOf(std::span<T> list, uint64_t count, CanvasCachePlan cache) noexcept {
  return CanvasResourcePlan<T>{std::span<const T>(list.data(), count), cache};
}

// One UTF-8 code point at `i`; an invalid or truncated sequence is one code
// point of its first byte's value.
struct Decoded {
  uint32_t codePoint;
  uint64_t length;
};
// `i` must be inside the string. At least one byte is always consumed, so a loop that advances by
// the length comes to an end on any input.
[[nodiscard]] Decoded decodeUtf8(std::string_view s, uint64_t i) noexcept {
  const auto byte = [&](uint64_t k) noexcept { return static_cast<uint8_t>(s[k]); };
  const uint8_t b0 = byte(i);
  const Decoded invalid{b0, 1};
  uint64_t length = 0;
  uint32_t cp = 0;
  uint32_t minimum = 0;
  if (b0 < 0x80) return Decoded{b0, 1};
  // Bytes 0xC0 and 0xC1 are left out because they could only begin an overlong form, and bytes
  // from 0xF5 up because they would exceed 0x10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    // The mask strips the length marker from the first byte, and `minimum` is the smallest value
    // that needs this many bytes.
    length = 2, cp = b0 & 0x1Fu, minimum = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0Fu, minimum = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07u, minimum = 0x10000;
  } else {
    return invalid;
  }
  // Checked before any continuation byte is read, so a sequence cut off at the end never reads
  // past the string.
  if (i + length > s.size()) return invalid;
  for (uint64_t k = 1; k < length; ++k) {
    const uint8_t b = byte(i + k);
    if ((b & 0xC0u) != 0x80u) return invalid;
    // Each continuation byte adds six bits: C3 A9 starts at 3 and becomes 3 * 64 + 41 = 233, which
    // is U+00E9.
    cp = (cp << 6) | (b & 0x3Fu);
  }
  // Well-formed bytes can still encode a forbidden value: E0 80 80 decodes to 0, below the minimum
  // of 0x800, and ED A0 80 to the surrogate 0xD800.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return invalid;
  return Decoded{cp, length};
}

// Holds what makes two glyph images the same. The command and glyph index are left out, so a glyph
// used in many places is one atlas entry.
[[nodiscard]] CanvasResourceKey glyphKey(const GlyphAtlasEntry& g) noexcept {
  CanvasResourceKey k;
  k.words[0] = g.fontId;
  k.words[1] = g.glyph;
  k.words[2] = floatBits(g.fontSize);
  // The two buckets are at most 3 and sit in separate bytes: x 2 and y 3 give 2 + 768 = 770.
  k.words[3] = g.xBucket | (uint64_t{g.yBucket} << 8);
  return k;
}

[[nodiscard]] CanvasResourceKey textLayoutKey(const text_layout::TextLayoutPlan& p) noexcept {
  CanvasResourceKey k;
  k.words[0] = p.layoutKey;
  // Size in the lower half and x origin in the upper half of the word. The origin is part of the
  // key, so the same text at another place is a different layout.
  k.words[1] = floatBits(p.size) | (floatBits(p.origin.x) << 32);
  k.words[2] = floatBits(p.origin.y) | (floatBits(p.maxWidth) << 32);
  // The line height fills bits 0 to 31; wrap, align and overflow take one byte each from bits 32,
  // 40 and 48, so they cannot run into each other.
  k.words[3] = floatBits(p.lineHeight) | (uint64_t{static_cast<uint8_t>(p.wrap)} << 32) |
               (uint64_t{static_cast<uint8_t>(p.align)} << 40) | (uint64_t{static_cast<uint8_t>(p.overflow)} << 48);
  k.words[4] = p.fontId;
  return k;
}

}  // namespace

namespace {

namespace fp = render_fingerprints;

Status fingerprintPath(const CanvasRenderCommand& rc, uint64_t index, CanvasPathGeometry& out) noexcept {
  const bool fill = rc.command.is(CanvasCommandKind::fill_path);
  // A planner over just the one output entry, so a single path can be measured without a list.
  fp::RenderPathGeometryPlanner planner{&out, 1, 0};
  // A fill has no stroke, so it passes a width of 0.
  return fill ? planner.consumePath(false, rc, index, rc.command.fillPath.path(), 0)
              : planner.consumePath(true, rc, index, rc.command.strokePath.path(), rc.command.strokePath.stroke.width);
}
uint64_t fingerprintLayerStart(float opacity, const OptionalRect& clip, const Affine& transform) noexcept {
  return fp::layerFingerprintStart(opacity, clip, transform);
}
// The bounds are part of the hook's signature but are not used here, so the same gradient on
// shapes of different size has the same fingerprint.
uint64_t fingerprintGradient(const LinearGradient& g, const Rect&) noexcept { return fp::linearGradientFingerprint(g); }

}  // namespace

// Filled by position, so the order must be that of the fields in CanvasResourceHashes. The
// planners test each hook for null before calling it, so a caller may supply fewer.
const CanvasResourceHashes kRenderFingerprintHashes{fingerprintPath,         fp::renderImageFingerprintForResource,
                                                    fingerprintLayerStart,   fp::renderLayerFingerprintAppend,
                                                    fingerprintGradient,     fp::drawImageFingerprint,
                                                    fp::drawTextFingerprint, fp::shadowFingerprint};

std::string_view canvasResourceKindName(CanvasResourceKind k) noexcept {
#define VORLIN_RESOURCE_KIND_NAME(name) #name,
  // Built from the same list as the enum, which keeps names and values in step; a value outside it
  // gives an empty name.
  static constexpr std::string_view kNames[] = {VORLIN_CANVAS_RESOURCE_KINDS(VORLIN_RESOURCE_KIND_NAME)};
#undef VORLIN_RESOURCE_KIND_NAME
  const auto i = static_cast<size_t>(k);
  return i < std::size(kNames) ? kNames[i] : std::string_view{};
}

std::span<const CanvasCacheEntry> CanvasResourceCaches::cache(CanvasResourceKind k) const noexcept {
  // The cast only reuses the switch in storage(); the result is a span of const entries, so
  // nothing is written through it. The stored count must not exceed the kind's capacity, which
  // storeFrameResourceCaches ensures.
  return const_cast<CanvasResourceCaches*>(this)->storage(k).first(counts[static_cast<size_t>(k)]);
}

// Gives the whole capacity of a kind, not just the entries in use; cache() is the one that cuts it
// to the count.
std::span<CanvasCacheEntry> CanvasResourceCaches::storage(CanvasResourceKind k) noexcept {
  switch (k) {
    case CanvasResourceKind::path_geometry:
      return pathGeometry;
    case CanvasResourceKind::image:
      return images;
    case CanvasResourceKind::layer:
      return layers;
    case CanvasResourceKind::render_resource:
      return renderResources;
    case CanvasResourceKind::visual_effect:
      return visualEffects;
    case CanvasResourceKind::glyph_atlas:
      return glyphAtlas;
    case CanvasResourceKind::text_layout:
      return textLayouts;
  }
  // Reached only for a value outside the enum, which gets no storage.
  return {};
}

const CanvasCachePlan& CanvasFrameResources::cache(CanvasResourceKind k) const noexcept {
  switch (k) {
    case CanvasResourceKind::path_geometry:
      return pathGeometry.cache;
    case CanvasResourceKind::image:
      return images.cache;
    case CanvasResourceKind::layer:
      return layers.cache;
    case CanvasResourceKind::render_resource:
      return renderResources.cache;
    case CanvasResourceKind::visual_effect:
      return visualEffects.cache;
    case CanvasResourceKind::glyph_atlas:
      return glyphAtlas.cache;
    case CanvasResourceKind::text_layout:
      // Text layouts leave the switch so that the function always has a reference to return; a
      // value outside the enum ends up there as well.
      break;
  }
  return textLayouts.cache;
}

CanvasCacheActionCounts countCacheActions(const CanvasCachePlan& plan) noexcept {
  CanvasCacheActionCounts n;
  for (const CanvasCacheAction& a : plan.actions) {
    if (a.action == CanvasCacheActionKind::upload) ++n.upload;
    if (a.action == CanvasCacheActionKind::retain) ++n.retain;
    if (a.action == CanvasCacheActionKind::evict) ++n.evict;
  }
  return n;
}

// Runs the seven planners in a fixed order and stops at the first error, which therefore decides
// what is reported when several lists are too small. The view's caches are only read, so a failed
// plan leaves them as they were, though part of the caller's storage may already be written.
Result<CanvasFrameResources> planFrameResources(const CanvasResourceInputs& in, const CanvasResourceCaches& view,
                                                const CanvasFrameResourceStorage& s) noexcept {
  using K = CanvasResourceKind;
  // The cache storage array is indexed by the value of the kind, so the caller must lay it out in
  // enum order.
  const auto at = [](K k) noexcept { return static_cast<size_t>(k); };
  CanvasFrameResources f{};
  f.pathGeometry =
      VORLIN_TRY(planPathGeometry(in, view.cache(K::path_geometry), s.pathGeometry, s.caches[at(K::path_geometry)]));
  f.images = VORLIN_TRY(planImages(in, view.cache(K::image), s.images, s.caches[at(K::image)]));
  f.layers = VORLIN_TRY(planLayers(in, view.cache(K::layer), s.layers, s.caches[at(K::layer)]));
  f.renderResources = VORLIN_TRY(
      planRenderResources(in, view.cache(K::render_resource), s.renderResources, s.caches[at(K::render_resource)]));
  f.visualEffects =
      VORLIN_TRY(planVisualEffects(in, view.cache(K::visual_effect), s.visualEffects, s.caches[at(K::visual_effect)]));
  f.glyphAtlas = VORLIN_TRY(planGlyphAtlas(in, view.cache(K::glyph_atlas), s.glyphAtlas, s.caches[at(K::glyph_atlas)]));
  f.textLayouts = VORLIN_TRY(planTextLayouts(in, view.cache(K::text_layout), s.textLayoutPlans, s.textLayoutLines,
                                             s.caches[at(K::text_layout)]));
  return f;
}

Status checkFrameResourceCaches(const CanvasFrameResources& frame) noexcept {
  // Indexed by kind, so the order must follow the enum. The last entry is a filler, since text
  // layouts are exempt from the check.
  static constexpr ErrorName kOverfull[kCanvasResourceKindCount] = {ErrorName::PathGeometryListFull,
                                                                    ErrorName::ImageListFull,
                                                                    ErrorName::LayerListFull,
                                                                    ErrorName::RenderResourceListFull,
                                                                    ErrorName::VisualEffectListFull,
                                                                    ErrorName::GlyphAtlasListFull,
                                                                    ErrorName::Success};
  for (int k = 0; k < kCanvasResourceKindCount; ++k) {
    const auto kind = static_cast<CanvasResourceKind>(k);
    // The frame's storage may be larger than the view's cache. For six kinds that is an error;
    // text layouts are cut to the capacity when stored instead.
    if (kind != CanvasResourceKind::text_layout && frame.cache(kind).next.size() > CanvasResourceCaches::kCapacity[k])
      return fail(kOverfull[k]);
  }
  return {};
}

// Expects checkFrameResourceCaches to have passed, in which case only text layouts can be
// shortened by the copy.
void storeFrameResourceCaches(const CanvasFrameResources& frame, CanvasResourceCaches& view) noexcept {
  for (int k = 0; k < kCanvasResourceKindCount; ++k) {
    const auto kind = static_cast<CanvasResourceKind>(k);
    const std::span<const CanvasCacheEntry> next = frame.cache(kind).next;
    // Cutting the end drops old retained entries first, because a plan puts the entries its frame
    // uses at the front.
    const uint64_t n = std::min<uint64_t>(next.size(), CanvasResourceCaches::kCapacity[k]);
    std::copy_n(next.begin(), n, view.storage(kind).begin());
    view.counts[k] = n;
  }
}

Status commitFrameResourceCaches(const CanvasFrameResources& frame, CanvasResourceCaches& view) noexcept {
  // All kinds are checked before any is copied, so an error leaves the view's caches entirely
  // unchanged rather than half replaced.
  VORLIN_TRY(checkFrameResourceCaches(frame));
  storeFrameResourceCaches(frame, view);
  return {};
}

// Maps a coordinate to the quarter pixel it falls in, 0 to 3, so that nearby positions share a
// glyph image. Infinity and NaN give 0.
uint8_t subpixelBucket(float v) noexcept {
  if (!std::isfinite(v)) return 0;
  // Taking the floor makes the fraction count upwards for negative values too: 2.6 gives 0.6 and
  // bucket 2, -0.25 gives 0.75 and bucket 3.
  const double frac = static_cast<double>(v) - std::floor(static_cast<double>(v));
  const double b = std::floor(frac * 4.0);
  // The upper limit matters for a tiny negative value such as -1e-20: its fraction rounds to 1,
  // which would make bucket 4.
  return static_cast<uint8_t>(b < 0 ? 0 : b > 3 ? 3 : b);
}

// The common plan for a caller that already has its keys in an array; the same key may appear more
// than once.
Result<CanvasCachePlan> planResourceCache(std::span<const CanvasResourceKey> frameKeys,
                                          std::span<const CanvasCacheEntry> viewCache, const CanvasCacheRules& rules,
                                          CanvasCacheStorage storage) noexcept {
  return planCache(
      frameKeys.size(), [frameKeys](uint64_t i) noexcept -> const CanvasResourceKey& { return frameKeys[i]; },
      viewCache, rules, storage);
}

Result<CanvasResourcePlan<CanvasPathGeometry>> planPathGeometry(const CanvasResourceInputs& in,
                                                                std::span<const CanvasCacheEntry> viewCache,
                                                                std::span<CanvasPathGeometry> list,
                                                                CanvasCacheStorage storage) noexcept {
  uint64_t count = 0;
  // Rebuilds a key from a listed entry. It must set the same fields as the key made in the loop
  // below, or a repeated path would not be recognised.
  const auto keyOf = [&list](uint64_t i) noexcept {
    CanvasResourceKey k{list[i].objectId, list[i].commandIndex, {}};
    k.words[0] = list[i].stroke ? 1 : 0;
    k.words[1] = list[i].geometryKey;
    return k;
  };
  ListIndex index(CanvasCacheMatch::identity, list.size(), in.search);
  // Every kind: a list of capacity 0 lists nothing, so its whole view cache
  // is evicted.
  for (uint64_t r = 0; !list.empty() && r < in.renderCommands.size(); ++r) {
    const CanvasRenderCommand& rc = in.renderCommands[r];
    const bool fill = rc.command.is(CanvasCommandKind::fill_path);
    // Only the width decides: the scale factor that multiplies it is at
    // least 0.0001, so a collapsed transform still draws the stroke.
    const bool stroke = rc.command.is(CanvasCommandKind::stroke_path) && rc.command.strokePath.stroke.width > 0;
    if (!fill && !stroke) continue;
    CanvasPathGeometry g{};
    if (in.hashes != nullptr && in.hashes->consumePath != nullptr) VORLIN_TRY(in.hashes->consumePath(rc, r, g));
    // Set after the hook has run, since the hook is handed the whole entry and could have written
    // these fields.
    g.commandIndex = r;
    g.objectId = rc.objectId;
    g.stroke = stroke;
    g.strokeWidth = stroke ? rc.command.strokePath.stroke.width : 0;
    // A path without vertices or indices draws nothing. It is dropped before the capacity test, so
    // it cannot overflow the list.
    if (g.vertexCount == 0 || g.indexCount == 0) continue;
    CanvasResourceKey k{g.objectId, r, {}};
    k.words[0] = g.stroke ? 1 : 0;
    k.words[1] = g.geometryKey;
    // Only paths of an object can repeat. One without an object is told apart by its command
    // index, which is different each time, so the search is left out.
    if (g.objectId && index.find(k, count, keyOf)) continue;
    // Tested after the duplicate search, so a full list still accepts paths it already holds.
    if (count == list.size()) return fail(ErrorName::PathGeometryListFull);
    list[count] = g;
    index.added(k, count);
    ++count;
  }
  if (skipped(storage)) return planOf(list, count, {});
  // Retention 0: a path the frame does not draw is evicted straight away.
  const CanvasCacheRules rules{CanvasCacheMatch::identity, in.frameIndex, 0, ErrorName::PathGeometryCacheListFull,
                               in.search};
  const CanvasCachePlan cache = VORLIN_TRY(planCache(count, keyOf, viewCache, rules, storage));
  return planOf(list, count, cache);
}

Result<CanvasResourcePlan<CanvasFrameImage>> planImages(const CanvasResourceInputs& in,
                                                        std::span<const CanvasCacheEntry> viewCache,
                                                        std::span<CanvasFrameImage> list,
                                                        CanvasCacheStorage storage) noexcept {
  uint64_t count = 0;
  const auto keyOf = [&list](uint64_t i) noexcept {
    CanvasResourceKey k;
    k.words[0] = list[i].imageId;
    k.words[1] = list[i].fingerprint;
    return k;
  };
  // Images match by id and fingerprint alone, so draws by different objects share one entry, while
  // new pixels under the same id make another.
  ListIndex index(CanvasCacheMatch::content, list.size(), in.search);
  // An image is drawn many times a frame but its table entry and pixels are
  // the same for every draw: sixteen slots, by id, keep an id's entry and
  // fingerprint, so pixels are hashed about once per frame, not per draw.
  struct ImageMemo {
    uint64_t imageId;
    const CanvasImageTableEntry* entry;
    uint64_t fingerprint;
    bool used;
  };
  ImageMemo memos[16] = {};
  for (uint64_t r = 0; !list.empty() && r < in.renderCommands.size(); ++r) {
    const CanvasRenderCommand& rc = in.renderCommands[r];
    if (!rc.command.is(CanvasCommandKind::draw_image)) continue;
    const uint64_t id = rc.command.drawImage.imageId;
    // Two ids may fall in the same slot and push each other out. That costs a repeated table
    // search and hash but cannot change the result.
    ImageMemo& memo = memos[splitmix64Mix(id) % std::size(memos)];
    // `used` is needed because an untouched slot has id 0 and would otherwise pass for a
    // remembered image with that id.
    if (!memo.used || memo.imageId != id) {
      memo = ImageMemo{id, nullptr, 0, true};
      // The first table entry with the id wins. An id missing from the table leaves the entry
      // null, and the image is still listed.
      for (const CanvasImageTableEntry& e : in.images)
        if (e.imageId == id) {
          memo.entry = &e;
          break;
        }
      memo.fingerprint = in.hashes != nullptr && in.hashes->image != nullptr ? in.hashes->image(id, memo.entry) : 0;
    }
    const CanvasImageTableEntry* entry = memo.entry;
    const uint64_t fp = memo.fingerprint;
    CanvasResourceKey k;
    k.words[0] = id;
    k.words[1] = fp;
    // A repeated draw is merged into the entry already listed: three draws of one image give a
    // single entry with a draw count of 3 and bounds around all three.
    if (const std::optional<uint64_t> at = index.find(k, count, keyOf)) {
      CanvasFrameImage& img = list[*at];
      ++img.drawCount;
      img.bounds = unite(img.bounds, rc.bounds);
      // An entry belongs to an object only as long as all its draws do. Once cleared, the id is
      // not set again.
      if (img.objectId != rc.objectId) img.objectId.reset();
      continue;
    }
    if (count == list.size()) return fail(ErrorName::ImageListFull);
    CanvasFrameImage img{};
    img.imageId = id;
    img.commandIndex = r;
    img.objectId = rc.objectId;
    img.drawCount = 1;
    img.bounds = rc.bounds;
    if (entry != nullptr) {
      img.width = entry->width;
      img.height = entry->height;
      img.pixels = entry->pixels;
      img.pixelLength = entry->pixelLength;
    }
    img.fingerprint = fp;
    list[count] = img;
    index.added(k, count);
    ++count;
  }
  if (skipped(storage)) return planOf(list, count, {});
  const CanvasCacheRules rules{CanvasCacheMatch::content, in.frameIndex, 0, ErrorName::ImageCacheListFull, in.search};
  const CanvasCachePlan cache = VORLIN_TRY(planCache(count, keyOf, viewCache, rules, storage));
  return planOf(list, count, cache);
}

Result<CanvasResourcePlan<CanvasRenderLayer>> planLayers(const CanvasResourceInputs& in,
                                                         std::span<const CanvasCacheEntry> viewCache,
                                                         std::span<CanvasRenderLayer> list,
                                                         CanvasCacheStorage storage) noexcept {
  uint64_t count = 0;
  bool open = false;  // the last layer takes the next command when it matches
  // Closes the open layer and fingerprints it. This waits until the layer ends because the hash
  // covers all its commands; calling it with no open layer does nothing.
  const auto finish = [&]() noexcept {
    if (!open) return;
    open = false;
    CanvasRenderLayer& layer = list[count - 1];
    if (in.hashes == nullptr || in.hashes->layerStart == nullptr || in.hashes->layerAppend == nullptr) return;
    uint64_t h = in.hashes->layerStart(layer.opacity, layer.clip, layer.transform);
    // Relies on the commands of a layer being consecutive, so the first index and the count are
    // enough to find them.
    for (uint64_t m = 0; m < layer.count; ++m) h = in.hashes->layerAppend(h, in.renderCommands[layer.firstCommand + m]);
    layer.fingerprint = h;
  };
  for (uint64_t r = 0; !list.empty() && r < in.renderCommands.size(); ++r) {
    const CanvasRenderCommand& rc = in.renderCommands[r];
    // A plain command ends the layer, so equal state on both sides of it makes two layers. Two
    // commands at opacity 0.5, a plain one and another at 0.5 give layers of 2 commands and 1.
    if (plainCommand(rc)) {
      finish();
      continue;
    }
    if (open) {
      CanvasRenderLayer& layer = list[count - 1];
      // All three must be equal for a command to join. An opacity of NaN equals nothing, so each
      // such command gets a layer of its own.
      if (layer.opacity == rc.opacity && sameClip(layer.clip, rc.clip) && sameAffine(layer.transform, rc.transform)) {
        ++layer.count;
        layer.bounds = unite(layer.bounds, rc.bounds);
        if (layer.objectId != rc.objectId) layer.objectId.reset();
        continue;
      }
      // The state has changed, so the old layer is closed before a new one is added; finish works
      // on the last entry in the list.
      finish();
    }
    if (count == list.size()) return fail(ErrorName::LayerListFull);
    // The fingerprint stays 0 until finish fills it in.
    list[count++] = CanvasRenderLayer{r, 1, rc.objectId, 0, rc.bounds, rc.opacity, rc.clip, rc.transform};
    open = true;
  }
  // A layer that runs to the last command has nothing after it to close it. This must also come
  // before the cache plan, whose keys contain the fingerprint.
  finish();
  if (skipped(storage)) return planOf(list, count, {});
  const auto keyOf = [&list](uint64_t i) noexcept {
    CanvasResourceKey k{list[i].objectId, list[i].firstCommand, {}};
    // Any change in a layer's state or commands changes its fingerprint, so the layer no longer
    // matches its cached entry and is planned as an upload.
    k.words[0] = list[i].fingerprint;
    return k;
  };
  const CanvasCacheRules rules{CanvasCacheMatch::identity, in.frameIndex, 0, ErrorName::LayerCacheListFull, in.search};
  const CanvasCachePlan cache = VORLIN_TRY(planCache(count, keyOf, viewCache, rules, storage));
  return planOf(list, count, cache);
}

Result<CanvasResourcePlan<CanvasRenderResource>> planRenderResources(const CanvasResourceInputs& in,
                                                                     std::span<const CanvasCacheEntry> viewCache,
                                                                     std::span<CanvasRenderResource> list,
                                                                     CanvasCacheStorage storage) noexcept {
  uint64_t count = 0;
  const std::span<const commands::CanvasCommand> cmds = in.displayList.span();
  const CanvasResourceHashes* h = in.hashes;
  // Walks the display list, not the render commands, so the index stored with each resource is a
  // display list index.
  for (uint64_t j = 0; !list.empty() && j < cmds.size(); ++j) {
    const commands::CanvasCommand& c = cmds[j];
    const std::optional<CanvasCommandKind> kind = c.kind();
    if (!kind) continue;
    // Stays null for the kinds that are resources in themselves; the shapes set it and are settled
    // together after the switch.
    const commands::Paint* paint = nullptr;
    CanvasRenderResource res{};
    switch (*kind) {
      case CanvasCommandKind::fill_rect:
        paint = &c.fillRect.paint;
        break;
      case CanvasCommandKind::stroke_rect:
        paint = &c.strokeRect.stroke.paint;
        break;
      case CanvasCommandKind::fill_rounded_rect:
        paint = &c.fillRoundedRect.paint;
        break;
      case CanvasCommandKind::draw_line:
        paint = &c.drawLine.stroke.paint;
        break;
      case CanvasCommandKind::fill_path:
        paint = &c.fillPath.paint;
        break;
      case CanvasCommandKind::stroke_path:
        paint = &c.strokePath.stroke.paint;
        break;
      case CanvasCommandKind::draw_image:
        res.kind = CanvasRenderResourceKind::image;
        res.keyWords = c.drawImage.imageId;
        res.fingerprint = h != nullptr && h->drawImage != nullptr ? h->drawImage(c.drawImage) : 0;
        res.bounds = c.drawImage.dest;
        break;
      case CanvasCommandKind::draw_text:
        res.kind = CanvasRenderResourceKind::text;
        res.keyWords = c.drawText.fontId;
        res.fingerprint = h != nullptr && h->drawText != nullptr ? h->drawText(c.drawText) : 0;
        res.bounds = text_layout::textBounds(c.drawText).rect;
        break;
      case CanvasCommandKind::shadow:
        res.kind = CanvasRenderResourceKind::shadow;
        res.fingerprint = h != nullptr && h->shadow != nullptr ? h->shadow(c.shadow) : 0;
        res.bounds = shadowBounds(c.shadow);
        break;
      case CanvasCommandKind::blur:
        res.kind = CanvasRenderResourceKind::blur;
        res.fingerprint = blurFingerprint(c.blur);
        res.bounds = blurBounds(c.blur);
        break;
      default:
        // Continues the outer loop, so commands of other kinds list nothing.
        continue;
    }
    if (paint != nullptr) {
      // A solid colour needs no resource, so only shapes painted with a gradient go on.
      if (!paint->isGradient()) continue;
      res.kind = CanvasRenderResourceKind::gradient;
      res.bounds = c.bounds().rect;
      // The bounds must be set first, since they are passed to the hook. Without a hook the
      // fingerprint is 0, and a changed gradient could not be told from the old one.
      res.fingerprint =
          h != nullptr && h->linearGradient != nullptr ? h->linearGradient(paint->linearGradient, res.bounds) : 0;
    }
    res.displayListIndex = j;
    res.objectId = idOf(c.objectId());
    // Each use is listed, with no search for duplicates, so the list needs room for all of them.
    // Repeated keys are merged later by the cache plan.
    if (count == list.size()) return fail(ErrorName::RenderResourceListFull);
    list[count++] = res;
  }
  const auto keyOf = [&list](uint64_t i) noexcept {
    const CanvasRenderResource& r = list[i];
    // An image resource matches wherever it moves.
    CanvasResourceKey k{r.objectId, r.kind == CanvasRenderResourceKind::image ? 0 : r.displayListIndex, {}};
    // The kind is part of the key, so a shadow and a blur with equal fingerprints at the same
    // place remain separate.
    k.words[0] = static_cast<uint64_t>(r.kind);
    k.words[1] = r.keyWords;
    k.words[2] = r.fingerprint;
    return k;
  };
  const CanvasCacheRules rules{CanvasCacheMatch::identity, in.frameIndex, 0, ErrorName::RenderResourceCacheListFull,
                               in.search};
  const CanvasCachePlan cache = VORLIN_TRY(planCache(count, keyOf, viewCache, rules, storage));
  return planOf(list, count, cache);
}

Result<CanvasResourcePlan<CanvasVisualEffect>> planVisualEffects(const CanvasResourceInputs& in,
                                                                 std::span<const CanvasCacheEntry> viewCache,
                                                                 std::span<CanvasVisualEffect> list,
                                                                 CanvasCacheStorage storage) noexcept {
  uint64_t count = 0;
  const std::span<const commands::CanvasCommand> cmds = in.displayList.span();
  for (uint64_t j = 0; !list.empty() && j < cmds.size(); ++j) {
    const commands::CanvasCommand& c = cmds[j];
    CanvasVisualEffect e{};
    // The effect keeps a copy of its shadow or blur, so it can be used without going back to the
    // display list.
    if (c.is(CanvasCommandKind::shadow)) {
      e.kind = CanvasVisualEffectKind::shadow;
      e.shadow = c.shadow;
      e.fingerprint = in.hashes != nullptr && in.hashes->shadow != nullptr ? in.hashes->shadow(c.shadow) : 0;
      e.bounds = shadowBounds(c.shadow);
    } else if (c.is(CanvasCommandKind::blur)) {
      e.kind = CanvasVisualEffectKind::blur;
      e.blur = c.blur;
      e.fingerprint = blurFingerprint(c.blur);
      e.bounds = blurBounds(c.blur);
    } else {
      continue;
    }
    e.displayListIndex = j;
    e.objectId = idOf(c.objectId());
    if (count == list.size()) return fail(ErrorName::VisualEffectListFull);
    list[count++] = e;
  }
  // With no cache storage at all, the list is returned with an empty cache plan and nothing is
  // compared with the view.
  if (skipped(storage)) return planOf(list, count, {});
  const auto keyOf = [&list](uint64_t i) noexcept {
    CanvasResourceKey k{list[i].objectId, list[i].displayListIndex, {}};
    // A changed parameter changes the fingerprint, so the effect is uploaded under a new key and
    // the old entry evicted, even when its object stays the same.
    k.words[0] = list[i].fingerprint;
    k.words[1] = static_cast<uint64_t>(list[i].kind);
    return k;
  };
  const CanvasCacheRules rules{CanvasCacheMatch::identity, in.frameIndex, 0, ErrorName::VisualEffectCacheListFull,
                               in.search};
  const CanvasCachePlan cache = VORLIN_TRY(planCache(count, keyOf, viewCache, rules, storage));
  return planOf(list, count, cache);
}

Result<CanvasResourcePlan<GlyphAtlasEntry>> planGlyphAtlas(const CanvasResourceInputs& in,
                                                           std::span<const CanvasCacheEntry> viewCache,
                                                           std::span<GlyphAtlasEntry> list,
                                                           CanvasCacheStorage storage) noexcept {
  uint64_t count = 0;
  const auto keyOf = [&list](uint64_t i) noexcept { return glyphKey(list[i]); };
  ListIndex index(CanvasCacheMatch::content, list.size(), in.search);
  // Lists a glyph unless an equal one is there already. The first use keeps its place, so the
  // command and glyph index of an entry point to where it first appeared.
  const auto add = [&](const GlyphAtlasEntry& g) noexcept -> Status {
    const CanvasResourceKey k = glyphKey(g);
    if (index.find(k, count, keyOf)) return {};
    if (count == list.size()) return fail(ErrorName::GlyphAtlasListFull);
    list[count] = g;
    index.added(k, count);
    ++count;
    return {};
  };
  const std::span<const commands::CanvasCommand> cmds = in.displayList.span();
  for (uint64_t j = 0; !list.empty() && j < cmds.size(); ++j) {
    if (!cmds[j].is(CanvasCommandKind::draw_text)) continue;
    const DrawText& t = cmds[j].drawText;
    // The key compares sizes by their bits, so the two zeros would otherwise become separate
    // entries.
    const float size = t.size == 0 ? 0.0f : t.size;  // -0 stored as +0
    const std::span<const commands::PositionedGlyph> glyphs = t.glyphSpan();
    // When a command carries positioned glyphs they are used as they are, and its text is not
    // decoded.
    if (!glyphs.empty()) {
      for (uint64_t n = 0; n < glyphs.size(); ++n) {
        const commands::PositionedGlyph& pg = glyphs[n];
        // A glyph without a font of its own takes that of the command. Positions are relative to
        // the origin, so the origin is added before the fraction is taken.
        VORLIN_TRY(
            add(GlyphAtlasEntry{pg.fontId != 0 ? pg.fontId : t.fontId, pg.glyphId, size,
                                subpixelBucket(pg.x + t.origin.x), subpixelBucket(pg.baseline + t.origin.y), j, n}));
      }
      continue;
    }
    const std::string_view text = t.textView();
    // Unshaped text is treated as one line, so all its characters share the vertical bucket.
    const uint8_t yBucket = subpixelBucket(t.origin.y);
    uint64_t ordinal = 0;
    // The ordinal advances in the loop header, so it also counts skipped characters. For "a b" at
    // size 10, b has ordinal 2 and is placed 10 to the right of the origin.
    for (uint64_t at = 0; at < text.size(); ++ordinal) {
      const Decoded d = decodeUtf8(text, at);
      at += d.length;
      // Blank characters draw nothing and get no atlas entry.
      if (d.codePoint == '\t' || d.codePoint == '\n' || d.codePoint == '\r' || d.codePoint == ' ') continue;
      // Half an em per character: where an unshaped glyph is taken to sit.
      const float x = t.origin.x + static_cast<float>(ordinal) * t.size * 0.5f;
      // The code point stands in for the glyph id, since unshaped text has none.
      VORLIN_TRY(add(GlyphAtlasEntry{t.fontId, d.codePoint, size, subpixelBucket(x), yBucket, j, ordinal}));
    }
  }
  // A retention above 0 keeps glyphs that go unused for a few frames, so text that comes back
  // within that time needs no new upload.
  const CanvasCacheRules rules{CanvasCacheMatch::content, in.frameIndex, in.glyphRetention,
                               ErrorName::GlyphAtlasCacheListFull, in.search};
  const CanvasCachePlan cache = VORLIN_TRY(planCache(count, keyOf, viewCache, rules, storage));
  return planOf(list, count, cache);
}

Result<CanvasTextLayouts> planTextLayouts(const CanvasResourceInputs& in, std::span<const CanvasCacheEntry> viewCache,
                                          std::span<text_layout::TextLayoutPlan> plans,
                                          std::span<text_layout::TextLayoutLine> lines,
                                          CanvasCacheStorage storage) noexcept {
  const std::span<const commands::CanvasCommand> cmds = in.displayList.span();
  // Returns before the cache comparison, so in this case the plan has neither entries nor actions.
  if (cmds.empty() || (plans.empty() && lines.empty())) return CanvasTextLayouts{};
  uint64_t count = 0;
  uint64_t lineCount = 0;
  for (const commands::CanvasCommand& c : cmds) {
    if (!c.is(CanvasCommandKind::draw_text)) continue;
    // Running out of either list is said on standard error before planning
    // ends, so that a person learns which budget ran out.
    if (count == plans.size()) return fail(warnTextLayoutLimit(TextLayoutLimit::plans));
    const DrawText& t = c.drawText;
    // A layout set on the command overrides the frame's default. Each run gets the part of the
    // line storage that earlier runs left free.
    const text_layout::TextLayoutPlan plan =
        text_layout::layoutTextRunPlan(t, t.hasLayout ? t.layout : in.defaultTextLayout, lines.subspan(lineCount));
    // Only a full line list is announced; other layout errors are passed on with the name the plan
    // carries.
    if (plan.error == static_cast<int16_t>(ErrorName::TextLayoutLineListFull)) {
      return fail(warnTextLayoutLimit(TextLayoutLimit::lines));
    }
    if (plan.error != 0) return fail(static_cast<ErrorName>(plan.error));
    plans[count++] = plan;
    // Must advance before the next run is laid out, or that run would overwrite these lines.
    lineCount += plan.lineCount;
  }
  const std::span<const text_layout::TextLayoutPlan> made(plans.data(), count);
  if (skipped(storage)) return CanvasTextLayouts{made, lineCount, {}};
  const auto keyOf = [&plans](uint64_t i) noexcept { return textLayoutKey(plans[i]); };
  // Layouts match by content and may outlive the frames that use them, so a run that returns
  // unchanged within the retention is retained, not uploaded again.
  const CanvasCacheRules rules{CanvasCacheMatch::content, in.frameIndex, in.textLayoutRetention,
                               ErrorName::TextLayoutCacheListFull, in.search};
  const CanvasCachePlan cache = VORLIN_TRY(planCache(count, keyOf, viewCache, rules, storage));
  return CanvasTextLayouts{made, lineCount, cache};
}

}  // namespace vorlin::frame
