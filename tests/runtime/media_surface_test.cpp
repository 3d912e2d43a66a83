// Media surfaces: binding slots, pushing frames from producer threads,
// coalesced wakes, adoption into retained textures, purge and disarm.
#include "vorlin/runtime/media_surface.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "vorlin/root/wyhash.hpp"
#include "windows_harness.hpp"

namespace vorlin::runtime::media_surface {
namespace {

using test::windows_harness::Headless;
using E = ErrorName;

// What the platform was asked, from any thread.
struct Probe {
  // Counts attempts, not successes: probeWake adds one before it looks at wakeFails.
  std::atomic<int> wakes{0};
  std::atomic<bool> wakeFails{false};
  std::mutex lock;
  std::vector<uint64_t> removed;
  std::vector<std::string> surfaceRequests;
};
// The services are plain function pointers that cannot capture a test's state, so they reach the
// current test's Probe through this pointer. SetUp sets it and TearDown clears it.
Probe* probe = nullptr;

Status probeWake(void*) noexcept {
  probe->wakes.fetch_add(1);
  if (probe->wakeFails.load()) return fail(E::Unsupported);
  return {};
}
Status probeRemove(void*, uint64_t imageId) noexcept {
  std::lock_guard g(probe->lock);
  probe->removed.push_back(imageId);
  return {};
}
Status probeSurfaceFrame(void*, uint64_t windowId, platform::types::Text label) noexcept {
  probe->surfaceRequests.push_back(std::to_string(windowId) + ":" + std::string(label));
  return {};
}

// Fills tightly packed four-byte pixels with a sequence that depends on the seed: picture(1, 1, 1)
// is 1, 8, 15, 22. Values wrap at 256, and two different seeds differ in every byte, so one frame
// cannot pass for another.
std::vector<uint8_t> picture(uint64_t width, uint64_t height, uint8_t seed) {
  std::vector<uint8_t> px(width * height * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(seed + i * 7);
  return px;
}

// Pushes through the function pointer in the binding, with the binding's own producer and tag, the
// way a producer outside the runtime would. The length passed is that of the vector, so wrong
// lengths need a direct call to b.push.
ErrorName push(const MediaSurfaceBinding& b, uint64_t w, uint64_t h, const std::vector<uint8_t>& px) {
  return b.push(b.producer, b.tag, w, h, px.data(), px.size());
}

// The binding carries its slot as an untyped pointer. This dereferences it, so the binding must
// come from a successful bind.
MediaSurfaceProducer& slotOf(const MediaSurfaceBinding& b) { return *static_cast<MediaSurfaceProducer*>(b.producer); }

// Tells whether the slot holds a pushed frame that adoption has not yet taken. The flag is read
// under frameLock because producer threads may be changing it.
bool fresh(const MediaSurfaceBinding& b) {
  MediaSurfaceProducer& s = slotOf(b);
  s.frameLock.lock();
  const bool f = s.fresh;
  s.frameLock.unlock();
  return f;
}

// Looks up the retained texture of a surface by setting the media bit in its id. The pixels are
// copied out, so a result stays comparable after later adoptions overwrite the texture; an empty
// vector means there is no image.
std::vector<uint8_t> imagePixels(const Runtime& rt, int64_t id) {
  const auto img = findMediaImage(rt, static_cast<uint64_t>(id) | kMediaImageIdBit);
  if (!img) return {};
  return {img->pixels.begin(), img->pixels.end()};
}

// Gives each test a headless runtime whose wake, image removal and surface frame services report
// to probe_. Bindings made through bind() are handed back in TearDown, because a slot left bound
// would make the next test's SetUp fail.
class MediaSurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    probe = &probe_;
    h_ = std::make_unique<Headless>();
    auto& s = h_->services();
    s.requestFrame = &probeWake;
    s.removeGpuSurfaceImage = &probeRemove;
    s.requestGpuSurfaceFrame = &probeSurfaceFrame;
    // The slots are process-wide: every test starts with all of them free.
    for (MediaSurfaceProducer& slot : media_surface_slots) {
      // The flag is copied and the lock dropped before the assertion: a failed ASSERT returns at
      // once and would leave the slot locked.
      slot.frameLock.lock();
      const bool bound = slot.bound;
      slot.frameLock.unlock();
      ASSERT_FALSE(bound);
    }
  }
  // Order matters: releasing needs the live runtime and may call probeRemove, so the runtime goes
  // second and the probe pointer last. A test may have released a binding by hand and left it in
  // the list, since releasing a stale one changes nothing.
  void TearDown() override {
    for (const MediaSurfaceBinding& b : bindings_) mediaSurfaceBindingRelease(rt(), b);
    h_.reset();
    probe = nullptr;
  }

  Runtime& rt() { return *h_->rt; }

  // Binds and remembers the binding for TearDown. A refusal is recorded as a failure but does not
  // stop the test, which then goes on with an empty binding.
  MediaSurfaceBinding bind(int64_t id) {
    auto b = mediaSurfaceBindingAcquire(rt(), id);
    EXPECT_TRUE(b.has_value()) << errorNameText(b.error());
    if (!b) return {};
    bindings_.push_back(*b);
    return *b;
  }

  Probe probe_;
  std::unique_ptr<Headless> h_;
  std::vector<MediaSurfaceBinding> bindings_;
};

TEST(MediaSurfaceFingerprint, WyhashOfSizesThenPixels) {
  const std::vector<uint8_t> px = picture(3, 2, 9);
  std::vector<uint8_t> stream(16);
  for (int i = 0; i < 8; ++i) {
    // Both sizes go in as eight little-endian bytes: width 3 gives 03 followed by seven zeros, and
    // height 2 starts at offset 8.
    stream[i] = static_cast<uint8_t>(uint64_t{3} >> (8 * i));
    stream[8 + i] = static_cast<uint8_t>(uint64_t{2} >> (8 * i));
  }
  stream.insert(stream.end(), px.begin(), px.end());
  const uint64_t fp = frameFingerprint(3, 2, px.data(), px.size());
  EXPECT_NE(fp, 0u);
  EXPECT_EQ(fp, wyhash(stream, kFrameFingerprintSeed));
  EXPECT_EQ(fp, frameFingerprint(3, 2, px.data(), px.size()));
  // The same bytes with the sizes swapped are another frame.
  EXPECT_NE(fp, frameFingerprint(2, 3, px.data(), px.size()));
}

TEST_F(MediaSurfaceTest, BindRefusals) {
  struct Case {
    int64_t id;
    ErrorName error;
  };
  for (const Case c :
       {Case{0, E::InvalidSurfaceId}, Case{-1, E::InvalidSurfaceId}, Case{INT64_MIN, E::InvalidSurfaceId}}) {
    auto r = mediaSurfaceBindingAcquire(rt(), c.id);
    ASSERT_FALSE(r.has_value()) << c.id;
    EXPECT_EQ(r.error(), c.error) << c.id;
  }
  // Refused before a tag is taken.
  EXPECT_EQ(rt().media.tag, 0u);

  // The first successful bind gives the runtime its tag. That number identifies the runtime,
  // whereas the tag in the binding is the generation of the slot and is what a push is checked
  // against.
  const MediaSurfaceBinding a = bind(7);
  const uint64_t tag = rt().media.tag;
  EXPECT_NE(tag, 0u);
  EXPECT_EQ(a.tag, slotOf(a).generation);
  auto again = mediaSurfaceBindingAcquire(rt(), 7);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), E::MediaSurfaceInUse);

  bind(8);
  bind(9);
  bind(10);
  // Ids 7 to 10 now hold all four slots, so a fifth id is refused for lack of a slot and not
  // because of the id itself.
  auto fifth = mediaSurfaceBindingAcquire(rt(), 11);
  ASSERT_FALSE(fifth.has_value());
  EXPECT_EQ(fifth.error(), E::MediaSurfaceChannelsExhausted);
  EXPECT_EQ(rt().media.tag, tag);  // fixed at the first bind
}

// Surface ids are scoped to a runtime: id 5 may be bound in both at once, in two different slots,
// and the runtime tags tell the slots apart.
TEST_F(MediaSurfaceTest, SameIdInTwoRuntimes) {
  const MediaSurfaceBinding a = bind(5);
  Headless other;
  auto b = mediaSurfaceBindingAcquire(*other.rt, 5);
  ASSERT_TRUE(b.has_value());
  EXPECT_NE(other.rt->media.tag, rt().media.tag);
  EXPECT_NE(a.producer, b->producer);
  // This binding is not in bindings_, so it has to be released here, while the other runtime still
  // exists.
  mediaSurfaceBindingRelease(*other.rt, *b);
}

TEST_F(MediaSurfaceTest, PushSizes) {
  const MediaSurfaceBinding b = bind(1);
  struct Case {
    uint64_t width, height, length;
    ErrorName error;
  };
  // A frame needs width × height × 4 bytes, exactly. 2048 × 1024 × 4 is 8388608, the limit, and 1
  // × 2097153 × 4 is four bytes over it. In the two overflow rows the product is a multiple of
  // 2^64 and wraps to 0, which would match the given length of 0 if the multiplication were
  // unchecked. For 2 × 2 the right length is 16, so 15 and 17 miss it by one on either side.
  const Case cases[] = {
      {2048, 1024, 8388608, E::Success},  // exactly the limit
      {1, 2097153, 8388612, E::FrameTooLarge},
      {0, 4, 0, E::InvalidFrameDimensions},
      {4, 0, 0, E::InvalidFrameDimensions},
      {uint64_t{1} << 62, 1, 0, E::InvalidFrameDimensions},
      {(uint64_t{1} << 61), 8, 0, E::InvalidFrameDimensions},  // width × 4 × height overflows
      {2, 2, 15, E::InvalidFrameDimensions},
      {2, 2, 17, E::InvalidFrameDimensions},
      {1, 1, 4, E::Success},
  };
  // As long as the largest length in the table, so that each length passed is backed by real
  // memory.
  std::vector<uint8_t> px(8388612, 0x5a);
  for (const Case& c : cases) {
    EXPECT_EQ(b.push(b.producer, b.tag, c.width, c.height, px.data(), c.length), c.error)
        << c.width << "x" << c.height << " " << c.length;
  }
  // No frame bytes at all is not a frame.
  EXPECT_EQ(b.push(b.producer, b.tag, 1, 1, nullptr, 4), E::InvalidFrameDimensions);
  EXPECT_EQ(b.push(nullptr, b.tag, 1, 1, px.data(), 4), E::MediaSurfaceReleased);
  // The largest frame arrives whole.
  std::vector<uint8_t> big = picture(2048, 1024, 3);
  // The last good row of the table left a 1 × 1 frame waiting in the slot; this push replaces it
  // before anything is adopted.
  ASSERT_EQ(push(b, 2048, 1024, big), E::Success);
  adoptMediaSurfaceFrames(rt());
  EXPECT_EQ(imagePixels(rt(), 1), big);
}

TEST_F(MediaSurfaceTest, PushAfterRelease) {
  const MediaSurfaceBinding old = bind(3);
  const std::vector<uint8_t> px = picture(2, 2, 1);
  ASSERT_EQ(push(old, 2, 2, px), E::Success);
  mediaSurfaceBindingRelease(rt(), old);
  EXPECT_EQ(push(old, 2, 2, px), E::MediaSurfaceReleased);
  // The freed slot bound again, to another surface: the old tag stays dead.
  const MediaSurfaceBinding next = bind(4);
  ASSERT_EQ(next.producer, old.producer);
  // The release and the new bind together move the slot's tag on by two, so a producer still
  // holding the old number cannot write into the new surface.
  EXPECT_EQ(next.tag, old.tag + 2);
  EXPECT_EQ(push(old, 2, 2, px), E::MediaSurfaceReleased);
  EXPECT_EQ(push(next, 2, 2, px), E::Success);
  // Releasing the stale binding changes nothing.
  mediaSurfaceBindingRelease(rt(), old);
  // A different picture from the one just pushed, so the slot has to take it as a new frame and
  // not skip it as a repeat.
  EXPECT_EQ(push(next, 2, 2, picture(2, 2, 2)), E::Success);
  mediaSurfaceBindingRelease(rt(), MediaSurfaceBinding{});
}

TEST_F(MediaSurfaceTest, SamePictureCopiedOnceWokenOnce) {
  const MediaSurfaceBinding b = bind(2);
  const std::vector<uint8_t> px = picture(4, 4, 7);
  ASSERT_EQ(push(b, 4, 4, px), E::Success);
  ASSERT_EQ(push(b, 4, 4, px), E::Success);
  EXPECT_EQ(probe_.wakes.load(), 1);
  adoptMediaSurfaceFrames(rt());
  EXPECT_EQ(imagePixels(rt(), 2), px);
  // Taken after the first adoption as a baseline: a repeated picture must add no further repaint.
  const size_t damage = rt().damage.size();
  // Again after adoption: nothing at all.
  ASSERT_EQ(push(b, 4, 4, px), E::Success);
  // The slot still knows the last picture after adoption has emptied it, so the repeat is dropped
  // at the push and never becomes a pending frame.
  EXPECT_FALSE(fresh(b));
  EXPECT_EQ(probe_.wakes.load(), 1);
  adoptMediaSurfaceFrames(rt());
  EXPECT_EQ(rt().damage.size(), damage);
}

TEST_F(MediaSurfaceTest, OnlyTheNewestOfTwoIsAdopted) {
  const MediaSurfaceBinding b = bind(2);
  // Both frames are 24 bytes long but have their sides swapped, so keeping the sizes of the first
  // with the pixels of the second would show below.
  const std::vector<uint8_t> first = picture(2, 3, 1), second = picture(3, 2, 100);
  ASSERT_EQ(push(b, 2, 3, first), E::Success);
  ASSERT_EQ(push(b, 3, 2, second), E::Success);
  // The second push finds a wake already outstanding and adds none. One adoption serves both.
  EXPECT_EQ(probe_.wakes.load(), 1);
  adoptMediaSurfaceFrames(rt());
  const auto img = findMediaImage(rt(), 2 | kMediaImageIdBit);
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->width, 3u);
  EXPECT_EQ(img->height, 2u);
  EXPECT_EQ(img->fingerprint, frameFingerprint(3, 2, second.data(), second.size()));
  EXPECT_EQ(imagePixels(rt(), 2), second);
  // Ids without the media bit are the canvas registry's.
  EXPECT_FALSE(findMediaImage(rt(), 2).has_value());
}

TEST_F(MediaSurfaceTest, WakesCoalescePerAdoptionAndRetryAfterFailure) {
  const MediaSurfaceBinding b = bind(6);
  probe_.wakeFails = true;
  ASSERT_EQ(push(b, 1, 1, picture(1, 1, 1)), E::Success);
  ASSERT_EQ(push(b, 1, 1, picture(1, 1, 2)), E::Success);
  EXPECT_EQ(probe_.wakes.load(), 2);  // each failed wake is retried by the next push
  probe_.wakeFails = false;
  // Seven pushes, one wake: the first of them succeeds in waking, making three in all, and the
  // other six find that wake outstanding. The seeds differ so that none is skipped as a repeat.
  for (uint8_t i = 3; i < 10; ++i) ASSERT_EQ(push(b, 1, 1, picture(1, 1, i)), E::Success);
  EXPECT_EQ(probe_.wakes.load(), 3);
  adoptMediaSurfaceFrames(rt());
  ASSERT_EQ(push(b, 1, 1, picture(1, 1, 50)), E::Success);
  // The adoption just before answered the outstanding wake, so the next new frame may wake again.
  EXPECT_EQ(probe_.wakes.load(), 4);
  // An explicit wake request is coalesced the same way.
  MediaSurfaceProducer::requestWake(static_cast<MediaSurfaceProducer*>(b.producer), b.tag);
  MediaSurfaceProducer::requestWake(static_cast<MediaSurfaceProducer*>(b.producer), b.tag + 1);
  MediaSurfaceProducer::requestWake(nullptr, b.tag);
  EXPECT_EQ(probe_.wakes.load(), 4);
}

TEST_F(MediaSurfaceTest, NoRequestFrameServiceMeansNoWake) {
  h_->services().requestFrame = nullptr;
  const MediaSurfaceBinding b = bind(6);
  // The push succeeds without a wake service. The frame waits in the slot until the runtime adopts
  // for some other reason.
  ASSERT_EQ(push(b, 1, 1, picture(1, 1, 1)), E::Success);
  EXPECT_EQ(probe_.wakes.load(), 0);
  adoptMediaSurfaceFrames(rt());
  EXPECT_EQ(imagePixels(rt(), 6), picture(1, 1, 1));
}

TEST_F(MediaSurfaceTest, DisarmKeepsFramesButCutsWakes) {
  const MediaSurfaceBinding b = bind(12);
  disarmMediaSurfaceWakes(uint64_t{0});  // no runtime's tag: nothing
  // A tag that does not belong to this runtime. The wake counted after the next push shows that
  // neither call disarmed it.
  disarmMediaSurfaceWakes(rt().media.tag + 1000);
  ASSERT_EQ(push(b, 1, 1, picture(1, 1, 1)), E::Success);
  EXPECT_EQ(probe_.wakes.load(), 1);
  // Adopting first clears the outstanding wake. Without this step the silence after the disarm
  // could be mere coalescing.
  adoptMediaSurfaceFrames(rt());
  disarmMediaSurfaceWakes(rt());
  ASSERT_EQ(push(b, 1, 1, picture(1, 1, 2)), E::Success);
  ASSERT_EQ(push(b, 1, 1, picture(1, 1, 3)), E::Success);
  EXPECT_EQ(probe_.wakes.load(), 1);
  adoptMediaSurfaceFrames(rt());
  EXPECT_EQ(imagePixels(rt(), 12), picture(1, 1, 3));
}

TEST_F(MediaSurfaceTest, RuntimeTeardownDisarmsAndLeavesTheSlotBound) {
  MediaSurfaceBinding b;
  {
    Headless gone;
    // Installed so that a wake sent after this runtime is gone would show up in the probe's count.
    gone.services().requestFrame = &probeWake;
    auto r = mediaSurfaceBindingAcquire(*gone.rt, 40);
    ASSERT_TRUE(r.has_value());
    b = *r;
  }
  // The slot outlives the runtime, so the producer's tag is still valid and the push is accepted.
  // Teardown has cut the wake, which is why the count stays at zero.
  EXPECT_EQ(push(b, 1, 1, picture(1, 1, 1)), E::Success);
  EXPECT_EQ(probe_.wakes.load(), 0);
  // Any runtime may hand the binding back; it purges only its own textures.
  mediaSurfaceBindingRelease(rt(), b);
  EXPECT_EQ(push(b, 1, 1, picture(1, 1, 2)), E::MediaSurfaceReleased);
}

TEST_F(MediaSurfaceTest, ReleaseAndRebindShowNoStaleFrame) {
  const MediaSurfaceBinding b = bind(21);
  ASSERT_EQ(push(b, 2, 2, picture(2, 2, 1)), E::Success);
  adoptMediaSurfaceFrames(rt());
  ASSERT_FALSE(imagePixels(rt(), 21).empty());
  mediaSurfaceBindingRelease(rt(), b);
  // Already released above, so TearDown has nothing left to do for it.
  bindings_.clear();
  EXPECT_TRUE(imagePixels(rt(), 21).empty());
  ASSERT_EQ(probe_.removed.size(), 1u);
  EXPECT_EQ(probe_.removed[0], 21u | kMediaImageIdBit);
  // Rebound: nothing shows until the first new frame, even the same picture.
  const MediaSurfaceBinding again = bind(21);
  // Nothing has been pushed since the rebind, so this adoption must not bring back the picture
  // held before the release.
  adoptMediaSurfaceFrames(rt());
  EXPECT_TRUE(imagePixels(rt(), 21).empty());
  ASSERT_EQ(push(again, 2, 2, picture(2, 2, 1)), E::Success);
  adoptMediaSurfaceFrames(rt());
  EXPECT_EQ(imagePixels(rt(), 21), picture(2, 2, 1));
  // The record position keeps its surface after a purge.
  ASSERT_EQ(rt().media.textures.size(), 1u);
}

TEST_F(MediaSurfaceTest, PurgeEmptiesOnceAndInvalidates) {
  h_->reserveMain();
  ASSERT_TRUE(h_->view(1, "canvas", platform::types::ViewKind::gpu_surface, std::nullopt, {10, 20, 30, 40}));
  ASSERT_TRUE(h_->view(1, "button"));
  const MediaSurfaceBinding b = bind(30);
  purgeRetainedMediaSurfaceTexture(rt(), 30);  // nothing held yet: nothing happens
  EXPECT_TRUE(probe_.removed.empty());
  // Adding the views may itself have asked for a repaint. Clearing both leaves only what the
  // adoption causes.
  rt().damage.clear();
  rt().frameNeeded = false;
  ASSERT_EQ(push(b, 1, 1, picture(1, 1, 1)), E::Success);
  adoptMediaSurfaceFrames(rt());
  // Only the canvas view is asked to repaint, over its whole rectangle.
  EXPECT_TRUE(rt().frameNeeded);
  EXPECT_EQ(rt().redrawLevel, 3);
  ASSERT_EQ(rt().damage.size(), 1u);
  EXPECT_EQ(rt().damage[0].x, 10);
  EXPECT_EQ(rt().damage[0].width, 30);
  ASSERT_EQ(probe_.surfaceRequests.size(), 1u);
  EXPECT_EQ(probe_.surfaceRequests[0], "1:canvas");

  purgeRetainedMediaSurfaceTexture(rt(), 30);
  EXPECT_TRUE(imagePixels(rt(), 30).empty());
  EXPECT_EQ(probe_.removed, std::vector<uint64_t>{30u | kMediaImageIdBit});
  // Purging a texture that was showing asks the canvas for another frame, so that the old picture
  // goes away. The repeat below finds nothing held and asks for nothing.
  EXPECT_EQ(probe_.surfaceRequests.size(), 2u);
  purgeRetainedMediaSurfaceTexture(rt(), 30);
  EXPECT_EQ(probe_.removed.size(), 1u);
  EXPECT_EQ(probe_.surfaceRequests.size(), 2u);
  // The damage list never grows past its eight rectangles.
  for (uint8_t i = 2; i < 20; ++i) {
    // Seeds 2 to 19 make eighteen distinct frames, each adopted on its own, which is well beyond
    // the eight rectangles the list may hold.
    ASSERT_EQ(push(b, 1, 1, picture(1, 1, i)), E::Success);
    adoptMediaSurfaceFrames(rt());
  }
  EXPECT_EQ(rt().damage.size(), 8u);
}

TEST_F(MediaSurfaceTest, FreedRecordIsReusedAndItsOldImageRemoved) {
  MediaSurfaceBinding b[4];
  for (int i = 0; i < 4; ++i) {
    // Ids 100 to 103 take all four slots and, once adopted, all four texture records.
    b[i] = bind(100 + i);
    ASSERT_EQ(push(b[i], 1, 1, picture(1, 1, static_cast<uint8_t>(i))), E::Success);
  }
  adoptMediaSurfaceFrames(rt());
  ASSERT_EQ(rt().media.textures.size(), 4u);
  mediaSurfaceBindingRelease(rt(), b[1]);
  bindings_.erase(bindings_.begin() + 1);
  // The release has already reported image 101 as removed. Clearing the list here means the check
  // below sees what reusing the record reports.
  probe_.removed.clear();
  const MediaSurfaceBinding fifth = bind(200);
  ASSERT_EQ(push(fifth, 1, 1, picture(1, 1, 77)), E::Success);
  adoptMediaSurfaceFrames(rt());
  // Surface 200 takes over index 1, the record freed by 101, while the other three keep their
  // places and pixels.
  EXPECT_EQ(rt().media.textures[1].surfaceId, 200);
  EXPECT_EQ(imagePixels(rt(), 200), picture(1, 1, 77));
  EXPECT_EQ(probe_.removed, std::vector<uint64_t>{101u | kMediaImageIdBit});
  for (int i : {0, 2, 3}) EXPECT_EQ(imagePixels(rt(), 100 + i), picture(1, 1, static_cast<uint8_t>(i)));
}

// Four slots cannot bind five surfaces, so a full table is reached here only
// through a record that names a surface twice; the drop path is the same.
TEST_F(MediaSurfaceTest, FullTableDropsFramesUntilARecordFreesUp) {
  MediaSurfaceBinding b[3];
  for (int i = 0; i < 3; ++i) {
    b[i] = bind(300 + i);
    ASSERT_EQ(push(b[i], 1, 1, picture(1, 1, static_cast<uint8_t>(i))), E::Success);
  }
  adoptMediaSurfaceFrames(rt());
  // Surfaces 300 to 302 hold three records, and this duplicate of 300 fills the fourth. Just three
  // slots are bound, so surface 400 can still bind and push but finds no record at adoption.
  ASSERT_TRUE(rt().media.textures.push(RetainedMediaTexture{.surfaceId = 300}));
  const MediaSurfaceBinding late = bind(400);
  const std::vector<uint8_t> px = picture(1, 1, 42);
  ASSERT_EQ(push(late, 1, 1, px), E::Success);
  ::testing::internal::CaptureStderr();
  adoptMediaSurfaceFrames(rt());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[vorlin] media-surface texture registry full: dropping frames for surface 400 "
            "(max_media_surface_channels = 4)\n");
  EXPECT_TRUE(imagePixels(rt(), 400).empty());
  // The dropped frame does not stay pending, so later adoptions do not try it again; the producer
  // has to push once more.
  EXPECT_FALSE(fresh(late));

  // Releasing surface 300 frees the record at index 0, which surface 400 then takes over.
  mediaSurfaceBindingRelease(rt(), b[0]);
  bindings_.erase(bindings_.begin());
  probe_.removed.clear();
  // The dropped picture counts as new when it comes again.
  ASSERT_EQ(push(late, 1, 1, px), E::Success);
  adoptMediaSurfaceFrames(rt());
  EXPECT_EQ(imagePixels(rt(), 400), px);
  EXPECT_EQ(rt().media.textures[0].surfaceId, 400);
  EXPECT_EQ(probe_.removed, std::vector<uint64_t>{300u | kMediaImageIdBit});
}

// Refuses memory while fail is set, then hands out blocks that it owns itself. release does
// nothing because the blocks are freed together with this object, and their number shows how often
// memory was granted.
struct FailingAllocator {
  bool fail = true;
  std::vector<std::unique_ptr<uint8_t[]>> blocks;
  static void* alloc(void* c, size_t bytes) noexcept {
    auto* self = static_cast<FailingAllocator*>(c);
    if (self->fail) return nullptr;
    self->blocks.push_back(std::make_unique<uint8_t[]>(bytes));
    return self->blocks.back().get();
  }
  static void release(void*, void*, size_t) noexcept {}
};

TEST_F(MediaSurfaceTest, TextureAllocationFailureDropsTheFrame) {
  FailingAllocator a;
  rt().media.allocator = {&a, &FailingAllocator::alloc, &FailingAllocator::release};
  const MediaSurfaceBinding b = bind(50);
  const std::vector<uint8_t> px = picture(2, 1, 9);
  ASSERT_EQ(push(b, 2, 1, px), E::Success);
  ::testing::internal::CaptureStderr();
  adoptMediaSurfaceFrames(rt());
  // The picture needs 2 × 1 × 4 = 8 bytes, yet the request is for 8388608, the largest frame a
  // push accepts. A texture's buffer is thus sized for the limit and not for the frame at hand.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[vorlin] media-surface texture buffer allocation failed: dropping frames for surface 50 "
            "(8388608 bytes requested)\n");
  EXPECT_TRUE(imagePixels(rt(), 50).empty());
  EXPECT_EQ(probe_.wakes.load(), 1);
  a.fail = false;
  // The same picture again is new to the slot and wakes the runtime again.
  ASSERT_EQ(push(b, 2, 1, px), E::Success);
  // The failed adoption still answered the first wake and made the slot forget the picture;
  // otherwise this push would have been skipped as a repeat.
  EXPECT_EQ(probe_.wakes.load(), 2);
  adoptMediaSurfaceFrames(rt());
  EXPECT_EQ(imagePixels(rt(), 50), px);
  EXPECT_EQ(a.blocks.size(), 1u);
}

TEST_F(MediaSurfaceTest, OtherRuntimesSlotsAreNotAdopted) {
  Headless other;
  auto theirs = mediaSurfaceBindingAcquire(*other.rt, 60);
  ASSERT_TRUE(theirs.has_value());
  const MediaSurfaceBinding mine = bind(61);
  ASSERT_EQ(push(*theirs, 1, 1, picture(1, 1, 1)), E::Success);
  ASSERT_EQ(push(mine, 1, 1, picture(1, 1, 2)), E::Success);
  adoptMediaSurfaceFrames(rt());
  // Slots are shared by the whole process, so adoption has to pick out those of its own runtime.
  // The other frame stays pending until its own runtime adopts it below.
  EXPECT_TRUE(imagePixels(rt(), 60).empty());
  EXPECT_EQ(imagePixels(rt(), 61), picture(1, 1, 2));
  adoptMediaSurfaceFrames(*other.rt);
  EXPECT_EQ(imagePixels(*other.rt, 60), picture(1, 1, 1));
  mediaSurfaceBindingRelease(*other.rt, *theirs);
}

// Producer threads push while the runtime thread adopts: every adopted
// texture is one whole pushed frame, the last push is what stays, and wakes
// never outnumber the adoption cycles that re-arm them.
TEST_F(MediaSurfaceTest, ProducerThreadsAgainstAdoption) {
  constexpr int kProducers = 2;
  constexpr int kFrames = 300;
  constexpr uint64_t kSide = 64;
  MediaSurfaceBinding b[kProducers];
  for (int p = 0; p < kProducers; ++p) b[p] = bind(500 + p);

  // Frame n of producer p: every byte is (p * 101 + n) mod 251, so a torn
  // copy shows as mixed bytes.
  auto frameOf = [](int p, int n) {
    // Neighbouring frames of a producer differ, so none is skipped as a repeat. The last ones, n =
    // 299, are filled with 299 mod 251 = 48 for producer 0 and 400 mod 251 = 149 for producer 1.
    return std::vector<uint8_t>(kSide * kSide * 4, static_cast<uint8_t>((p * 101 + n) % 251));
  };
  std::atomic<int> running{kProducers};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&, p] {
      for (int n = 0; n < kFrames; ++n) {
        // Failures are counted here and checked on the test's thread after the join.
        if (push(b[p], kSide, kSide, frameOf(p, n)) != E::Success) failures.fetch_add(1);
      }
      running.fetch_sub(1);
    });
  }
  int cycles = 0;
  while (running.load() != 0) {
    adoptMediaSurfaceFrames(rt());
    ++cycles;
    for (int p = 0; p < kProducers; ++p) {
      const std::vector<uint8_t> px = imagePixels(rt(), 500 + p);
      // This producer has had no frame adopted yet, which is normal in the first cycles.
      if (px.empty()) continue;
      for (uint8_t v : px) {
        if (v != px[0]) {
          ADD_FAILURE() << "torn frame";
          break;
        }
      }
    }
  }
  for (std::thread& t : threads) t.join();
  // The last push may land after the loop's final adoption, so one more is needed once the threads
  // are done.
  adoptMediaSurfaceFrames(rt());
  ++cycles;
  EXPECT_EQ(failures.load(), 0);
  for (int p = 0; p < kProducers; ++p) EXPECT_EQ(imagePixels(rt(), 500 + p), frameOf(p, kFrames - 1));
  EXPECT_GE(probe_.wakes.load(), 1);
  // Each producer may wake once before the first adoption and once after each one: 10 cycles allow
  // 2 × 11 = 22 wakes.
  EXPECT_LE(probe_.wakes.load(), kProducers * (cycles + 1));
}

// Bind and release on the runtime thread while a producer keeps pushing with
// whatever binding it was last handed: old tags fail, nothing else does.
TEST_F(MediaSurfaceTest, BindReleaseCyclesUnderAPushingProducer) {
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> current{0};
  MediaSurfaceBinding first = bind(700);
  // The loop below releases each binding itself, so TearDown must not track this one.
  bindings_.clear();
  void* slot = first.producer;
  current.store(first.tag);
  std::atomic<int> unexpected{0};
  std::thread producer([&] {
    const std::vector<uint8_t> px = picture(8, 8, 1);
    uint8_t n = 0;
    while (!stop.load()) {
      // The tag may go stale between this load and the push, so MediaSurfaceReleased is an
      // expected answer below, just like Success.
      const uint64_t tag = current.load();
      std::vector<uint8_t> frame = px;
      // Changing one byte makes each frame differ from the one before, so pushes are not skipped
      // as repeats. The counter wraps after 255.
      frame[0] = n++;
      const ErrorName e = MediaSurfaceProducer::sinkPushFrame(slot, tag, 8, 8, frame.data(), frame.size());
      if (e != E::Success && e != E::MediaSurfaceReleased) unexpected.fetch_add(1);
    }
  });
  MediaSurfaceBinding b = first;
  for (int i = 0; i < 200; ++i) {
    adoptMediaSurfaceFrames(rt());
    // Until the new tag is stored at the end of this pass, the producer goes on pushing with the
    // tag that dies here, which is the race under test.
    mediaSurfaceBindingRelease(rt(), b);
    auto next = mediaSurfaceBindingAcquire(rt(), 700 + (i % 3));
    ASSERT_TRUE(next.has_value());
    ASSERT_EQ(next->producer, slot);  // the only free slot
    b = *next;
    current.store(b.tag);
  }
  stop.store(true);
  // The producer uses this function's locals by reference, so it has to finish before they go
  // away.
  producer.join();
  mediaSurfaceBindingRelease(rt(), b);
  EXPECT_EQ(unexpected.load(), 0);
}

}  // namespace
}  // namespace vorlin::runtime::media_surface
