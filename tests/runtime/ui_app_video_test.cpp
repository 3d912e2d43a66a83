// The application runtime's side of the video on the headless platform: a
// load through the runtime-bound effects takes one of the runtime's media
// surfaces, the platform's video events reach the load's message clamped to
// what travels exactly, and teardown stops the platform's video and gives
// the surface back.
#include "vorlin/app/video.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/effects/core.hpp"
#include "vorlin/runtime/media_surface.hpp"

namespace vorlin::runtime::ui_app {
namespace {

using effects::Effects;
using effects::kVideoValueLimit;
using effects::VideoEvent;
using effects::VideoEventKind;
using effects::VideoLoadRequest;
using media_surface::media_surface_slots;
using media_surface::MediaSurfaceProducer;
using platform::types::MediaEventKind;
using platform::types::MediaSurfaceBinding;
using platform::types::VideoPayload;
using test::windows_harness::Headless;
using test::windows_harness::NullPlatform;

struct AppMsg {
  VideoEvent event{};
};
AppMsg onVideo(const VideoEvent* e) { return AppMsg{*e}; }
using Fx = Effects<AppMsg>;

bool slotBound(int64_t surfaceId) {
  for (MediaSurfaceProducer& slot : media_surface_slots) {
    slot.frameLock.lock();
    const bool bound = slot.bound && slot.surfaceId == surfaceId;
    slot.frameLock.unlock();
    if (bound) return true;
  }
  return false;
}

bool anySlotBound() {
  for (MediaSurfaceProducer& slot : media_surface_slots) {
    slot.frameLock.lock();
    const bool bound = slot.bound;
    slot.frameLock.unlock();
    if (bound) return true;
  }
  return false;
}

ErrorName pushFrame(const MediaSurfaceBinding& b) {
  const std::vector<uint8_t> px(2 * 2 * 4, 0x7f);
  if (b.push == nullptr) return ErrorName::MediaSurfaceReleased;
  return b.push(b.producer, b.tag, 2, 2, px.data(), px.size());
}

NullPlatform::Config withIntroFixture() {
  NullPlatform::Config c;
  if (!c.videoFixtures.push({})) std::abort();
  c.videoFixtures[0].pathSuffix.assignTruncated("intro.mp4");
  c.videoFixtures[0].durationMs = 90000;
  c.videoFixtures[0].width = 1280;
  c.videoFixtures[0].height = 720;
  return c;
}

VideoLoadRequest introRequest() {
  VideoLoadRequest r;
  r.key = 5;
  r.surfaceId = 3;
  r.path = "clips/intro.mp4";
  r.autoplay = true;
  return r;
}

// The runtime event the headless platform's playback would report for its
// current video.
RuntimeEvent videoEventFrom(const NullPlatform& np, MediaEventKind kind, uint64_t positionMs) {
  RuntimeEvent e;
  e.kind = RuntimeEventKind::video;
  e.video.token = np.video.token;
  e.video.mediaKind = kind;
  e.video.positionMs = positionMs;
  e.video.durationMs = np.video.durationMs;
  e.video.width = np.video.width;
  e.video.height = np.video.height;
  e.video.playing = np.video.playing;
  return e;
}

class UiAppVideo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(anySlotBound()) << "the media-surface slots are process-wide: every test starts with them free";
    h = std::make_unique<Headless>(withIntroFixture());
    fx = std::make_unique<Fx>();
  }
  void TearDown() override {
    fx->deinit();
    EXPECT_FALSE(anySlotBound());
    fx.reset();
    h.reset();
  }

  std::unique_ptr<Headless> h;
  std::unique_ptr<Fx> fx;
  std::vector<AppMsg> seen;
  void dispatch(const RuntimeEvent& e) {
    (void)handleRuntimeVideoEvent(*fx, e, [this](const AppMsg& m, Fx&) { seen.push_back(m); });
  }
};

TEST(UiAppVideoEvent, PlatformPayloadsBecomeVideoEventsClampedToTheExactLimit) {
  struct Case {
    const char* name;
    MediaEventKind kind;
    uint64_t value;  // position, duration, width and height alike
    bool isVideo;
    VideoEventKind expectedKind;
    uint64_t expectedValue;
  };
  const Case cases[] = {
      {"loaded", MediaEventKind::loaded, 640, true, VideoEventKind::loaded, 640},
      {"position at the limit", MediaEventKind::position, kVideoValueLimit, true, VideoEventKind::position,
       kVideoValueLimit},
      {"position one past the limit", MediaEventKind::position, kVideoValueLimit + 1, true, VideoEventKind::position,
       kVideoValueLimit},
      {"completed at the top of u64", MediaEventKind::completed, UINT64_MAX, true, VideoEventKind::completed,
       kVideoValueLimit},
      {"failed", MediaEventKind::failed, 0, true, VideoEventKind::failed, 0},
      {"spectrum is audio's only", MediaEventKind::spectrum, 7, false, VideoEventKind::loaded, 0},
      {"an unknown kind", static_cast<MediaEventKind>(200), 7, false, VideoEventKind::loaded, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VideoPayload p;
    p.token = 9;
    p.mediaKind = c.kind;
    p.positionMs = p.durationMs = p.width = p.height = c.value;
    p.playing = true;
    p.buffering = true;
    const auto e = videoEventOf(p);
    ASSERT_EQ(e.has_value(), c.isVideo);
    if (!e) continue;
    EXPECT_EQ(e->kind, c.expectedKind);
    EXPECT_EQ(e->positionMs, c.expectedValue);
    EXPECT_EQ(e->durationMs, c.expectedValue);
    EXPECT_EQ(e->width, c.expectedValue);
    EXPECT_EQ(e->height, c.expectedValue);
    EXPECT_TRUE(e->playing);
    EXPECT_TRUE(e->buffering);
    EXPECT_EQ(e->key, 0u) << "the effects give the event the current load's key";
  }
}

TEST_F(UiAppVideo, ALoadThroughTheRuntimeBoundEffectsTakesAMediaSurface) {
  bindEffectsChannel(*fx, *h->rt);
  ASSERT_TRUE(fx->core().hasMediaSurfaces());
  fx->loadVideo(introRequest(), &onVideo);

  const auto& state = fx->core().videoRecord.state;
  ASSERT_TRUE(state.active);
  ASSERT_TRUE(state.hasBinding);
  EXPECT_TRUE(slotBound(3));
  EXPECT_NE(h->rt->media.tag, 0u);
  // The platform got the binding the runtime handed out, and frames pushed
  // through it land in the runtime's slot.
  EXPECT_TRUE(h->np->video.loaded);
  EXPECT_TRUE(h->np->video.playing);
  EXPECT_EQ(h->np->video.token, state.loadToken);
  EXPECT_EQ(h->np->video.binding.producer, state.binding.producer);
  EXPECT_EQ(h->np->video.binding.tag, state.binding.tag);
  EXPECT_EQ(pushFrame(h->np->video.binding), ErrorName::Success);
  EXPECT_FALSE(fx->hasPending()) << "a live load is answered by the platform's loaded event";
}

TEST_F(UiAppVideo, EveryBindingInstallsTheRuntimesMediaSurfaces) {
  struct Own {
    int acquires = 0;
  } own;
  effects::MediaSurfaceCallbacks mine;
  mine.context = &own;
  mine.acquire = [](void* c, int64_t) noexcept -> Result<MediaSurfaceBinding> {
    ++static_cast<Own*>(c)->acquires;
    return fail(ErrorName::MediaSurfaceChannelsExhausted);
  };
  fx->core().bindMediaSurfaces(mine);
  bindEffectsChannel(*fx, *h->rt);
  EXPECT_EQ(fx->core().videoRecord.media.context, h->rt) << "the runtime's surfaces replace others";
  fx->core().bindMediaSurfaces(mine);
  bindEffectsChannel(*fx, *h->rt);
  EXPECT_EQ(fx->core().videoRecord.media.context, h->rt) << "and again on every binding";
  fx->loadVideo(introRequest(), &onVideo);
  EXPECT_EQ(own.acquires, 0);
  EXPECT_TRUE(fx->core().videoRecord.state.active);
}

TEST_F(UiAppVideo, PlatformEventsReachTheLoadsMessageClamped) {
  bindEffectsChannel(*fx, *h->rt);
  fx->loadVideo(introRequest(), &onVideo);
  const uint64_t token = fx->core().videoRecord.state.loadToken;

  RuntimeEvent other;
  other.kind = RuntimeEventKind::timer;
  EXPECT_FALSE(handleRuntimeVideoEvent(*fx, other, [this](const AppMsg& m, Fx&) { seen.push_back(m); }));
  EXPECT_TRUE(seen.empty());

  struct Step {
    const char* name;
    MediaEventKind kind;
    uint64_t positionMs;
    bool dispatched;
    VideoEventKind expectedKind;
    uint64_t expectedPosition;
    uint64_t expectedDuration;
  };
  const Step steps[] = {
      {"loaded with the fixture's values", MediaEventKind::loaded, 0, true, VideoEventKind::loaded, 0, 90000},
      {"a position", MediaEventKind::position, 1500, true, VideoEventKind::position, 1500, 90000},
      {"a spectrum frame changes nothing", MediaEventKind::spectrum, 9999, false, VideoEventKind::loaded, 0, 0},
      {"a position past the exact limit", MediaEventKind::position, UINT64_MAX, true, VideoEventKind::position,
       kVideoValueLimit, 90000},
      {"completed", MediaEventKind::completed, 0, true, VideoEventKind::completed, 90000, 90000},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const size_t before = seen.size();
    dispatch(videoEventFrom(*h->np, s.kind, s.positionMs));
    ASSERT_EQ(seen.size(), before + (s.dispatched ? 1 : 0));
    if (!s.dispatched) continue;
    const VideoEvent& got = seen.back().event;
    EXPECT_EQ(got.key, 5u);
    EXPECT_EQ(got.kind, s.expectedKind);
    EXPECT_EQ(got.positionMs, s.expectedPosition);
    EXPECT_EQ(got.durationMs, s.expectedDuration);
    EXPECT_EQ(got.width, 1280u);
    EXPECT_EQ(got.height, 720u);
    EXPECT_EQ(fx->core().videoRecord.state.positionMs, s.expectedPosition);
  }
  EXPECT_TRUE(fx->core().videoRecord.state.completed);
  EXPECT_EQ(fx->core().videoRecord.state.loadToken, token);
  EXPECT_TRUE(slotBound(3)) << "a completed video keeps its surface";

  // A failure ends the load: the constructor still hears it and the surface goes back.
  const MediaSurfaceBinding binding = h->np->video.binding;
  dispatch(videoEventFrom(*h->np, MediaEventKind::failed, 0));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().event.kind, VideoEventKind::failed);
  EXPECT_FALSE(fx->core().videoRecord.state.active);
  EXPECT_FALSE(slotBound(3));
  EXPECT_EQ(pushFrame(binding), ErrorName::MediaSurfaceReleased);

  // Nothing is loaded now: a late event reaches no one.
  const size_t after = seen.size();
  dispatch(videoEventFrom(*h->np, MediaEventKind::position, 10));
  EXPECT_EQ(seen.size(), after);
}

TEST_F(UiAppVideo, TeardownStopsThePlatformsVideoAndGivesTheSurfaceBack) {
  bindEffectsChannel(*fx, *h->rt);
  fx->loadVideo(introRequest(), &onVideo);
  ASSERT_TRUE(h->np->video.loaded);
  const MediaSurfaceBinding binding = h->np->video.binding;
  ASSERT_EQ(pushFrame(binding), ErrorName::Success);
  fx->core().videoRecord.volume = 0.5f;

  fx->deinit();
  EXPECT_FALSE(h->np->video.loaded) << "the platform's video is stopped";
  EXPECT_FALSE(h->np->video.playing);
  EXPECT_FALSE(slotBound(3));
  EXPECT_EQ(pushFrame(binding), ErrorName::MediaSurfaceReleased) << "late frames find the slot released";
  EXPECT_FALSE(fx->core().videoRecord.state.active);
  EXPECT_FALSE(fx->core().videoRecord.state.hasBinding);
  EXPECT_EQ(fx->core().videoRecord.volume, 0.5f) << "the runtime's volume outlives the load";

  // A second teardown finds nothing to stop.
  const uint64_t calls = h->np->counters.videoCalls;
  fx->deinit();
  EXPECT_EQ(h->np->counters.videoCalls, calls);
}

TEST_F(UiAppVideo, TeardownWithoutAVideoCallsNoVideoSlot) {
  bindEffectsChannel(*fx, *h->rt);
  fx->deinit();
  EXPECT_EQ(h->np->counters.videoCalls, 0u);
}

}  // namespace
}  // namespace vorlin::runtime::ui_app
