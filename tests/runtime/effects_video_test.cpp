// The app's one video: request checks, the load steps against a recording
// host, the state the platform's events move, seeks, replaced loads, the
// replayed loads matched against their journaled resolutions, and the image
// terminals with their journaled provenance.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "vorlin/app/effects.hpp"
#include "vorlin/effects/core.hpp"
#include "vorlin/effects/handle.hpp"
#include "vorlin/journal/feed.hpp"

namespace vorlin::runtime::effects {
namespace {

// The tests compare the addresses of these functions to see which request's constructor a delivery
// carries; they do not call them.
void videoCtor() {}
void otherCtor() {}
const ErasedCtor kCtor = &videoCtor;
const ErasedCtor kOtherCtor = &otherCtor;

// A host that records every video call and answers as told.
struct VideoHost {
  PlatformServices services{};
  uint64_t stops = 0, plays = 0, seeks = 0, loops = 0, mutes = 0, volumes = 0;
  uint64_t lastSeek = 0;
  float lastVolume = 0;
  std::vector<std::string> paths, urls;
  std::vector<uint64_t> tokens;
  ErrorName pathAnswer = ErrorName::Success;
  ErrorName urlAnswer = ErrorName::Success;

  VideoHost() {
    // The services point back at this object, so a host must stay where it was built: a copy would
    // still report to the original.
    services.context = this;
    // A service slot is a plain function pointer, so its lambda cannot capture and reaches the
    // host through the context argument. The call is recorded before the answer is chosen, so
    // refused loads are seen as well.
    services.videoLoad = [](void* c, std::string_view path, uint64_t token,
                            const MediaSurfaceBinding&) noexcept -> Status {
      auto* h = static_cast<VideoHost*>(c);
      h->paths.emplace_back(path);
      h->tokens.push_back(token);
      if (h->pathAnswer != ErrorName::Success) return fail(h->pathAnswer);
      return {};
    };
    services.videoLoadUrl = [](void* c, std::string_view url, uint64_t token,
                               const MediaSurfaceBinding&) noexcept -> Status {
      auto* h = static_cast<VideoHost*>(c);
      h->urls.emplace_back(url);
      // Path and URL loads share one token list, so a load that tries both leaves two entries in
      // call order.
      h->tokens.push_back(token);
      if (h->urlAnswer != ErrorName::Success) return fail(h->urlAnswer);
      return {};
    };
    services.videoPlay = [](void* c) noexcept -> Status {
      ++static_cast<VideoHost*>(c)->plays;
      return {};
    };
    services.videoStop = [](void* c) noexcept -> Status {
      ++static_cast<VideoHost*>(c)->stops;
      return {};
    };
    services.videoSeek = [](void* c, uint64_t ms) noexcept -> Status {
      auto* h = static_cast<VideoHost*>(c);
      ++h->seeks;
      h->lastSeek = ms;
      return {};
    };
    services.videoSetVolume = [](void* c, float v) noexcept -> Status {
      auto* h = static_cast<VideoHost*>(c);
      ++h->volumes;
      h->lastVolume = v;
      return {};
    };
    services.videoSetMuted = [](void* c, bool) noexcept -> Status {
      ++static_cast<VideoHost*>(c)->mutes;
      return {};
    };
    services.videoSetLoop = [](void* c, bool) noexcept -> Status {
      ++static_cast<VideoHost*>(c)->loops;
      return {};
    };
  }
};

// Media surfaces that hand out bindings tagged with their surface id.
struct Surfaces {
  // The two counts must agree once no video is active; a difference means that a surface was kept.
  uint64_t acquired = 0, released = 0;
  bool refuse = false;

  MediaSurfaceCallbacks callbacks() {
    MediaSurfaceCallbacks m;
    m.context = this;
    m.acquire = [](void* c, int64_t id) noexcept -> Result<MediaSurfaceBinding> {
      auto* s = static_cast<Surfaces*>(c);
      // A refusal returns before the count, so it must not be followed by a release.
      if (s->refuse) return fail(ErrorName::MediaSurfaceInUse);
      ++s->acquired;
      MediaSurfaceBinding b;
      b.tag = static_cast<uint64_t>(id);
      return b;
    };
    m.release = [](void* c, const MediaSurfaceBinding&) noexcept { ++static_cast<Surfaces*>(c)->released; };
    return m;
  }
};

// Stores a copy of each record in the order the core writes them, which lets tests check order as
// well as content.
struct Journal {
  std::vector<EffectResult> records;
  static void record(void* c, const EffectResult& r) { static_cast<Journal*>(c)->records.push_back(r); }
  [[nodiscard]] size_t count(EffectResultKind kind) const {
    size_t n = 0;
    for (const auto& r : records) n += r.kind == kind ? 1 : 0;
    return n;
  }
};

// Binds one core to a recording host, to surfaces and to a journal, as the application would, and
// lets each test call the core directly.
class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fx = std::make_unique<EffectsCore>();
    fx->bindServices(&host.services);
    fx->bindMediaSurfaces(surfaces.callbacks());
    fx->bindRecorder(&journal, &Journal::record);
  }
  void TearDown() override { fx->deinit(); }

  // Everything deliverable now, in delivery order.
  std::vector<Delivery> drain() {
    std::vector<Delivery> out;
    // The bounds are read once, before the first take, and used for the whole drain.
    DeliveryBounds bounds = fx->deliveryBounds();
    Delivery d;
    while (fx->takeWithin(d, bounds)) out.push_back(d);
    // This step ends the drain. In a replay it also drops the parked identities of loads that are
    // over, so they last for one drain and no longer.
    fx->advanceDispatchGeneration();
    return out;
  }

  static VideoLoadRequest request(uint64_t key, std::string_view path, std::string_view url = {}) {
    VideoLoadRequest r;
    r.key = key;
    // A surface id must be positive; 3 is otherwise arbitrary. Tests set autoplay, loop and muted
    // themselves where they matter.
    r.surfaceId = 3;
    r.path = path;
    r.url = url;
    r.msg = kCtor;
    return r;
  }

  [[nodiscard]] const VideoState& state() const { return fx->videoRecord.state; }

  VideoHost host;
  Surfaces surfaces;
  Journal journal;
  // Declared last and so destroyed first: the core holds pointers to the host, the surfaces and
  // the journal above.
  std::unique_ptr<EffectsCore> fx;
};

TEST(VideoRequest, RejectionTable) {
  const std::string path1024(1024, 'p');
  const std::string path1025(1025, 'p');
  // The prefix is 20 characters long, so 1005 more make 1025, one past the longest accepted
  // length.
  const std::string url1025 = "https://example.com/" + std::string(1005, 'u');
  struct Case {
    const char* name;
    int64_t surface;
    std::string path;
    std::string url;
    bool rejected;
  };
  // The scheme is compared without regard to case, and just http and https pass. In the "file" row
  // a good path does not make up for a bad URL: each source that is given has to be valid.
  const Case cases[] = {
      {"path only", 1, "clip.mp4", "", false},
      {"1024-byte path", 1, path1024, "", false},
      {"1025-byte path", 1, path1025, "", true},
      {"1025-byte url", 1, "", url1025, true},
      {"neither", 1, "", "", true},
      {"surface 0", 0, "clip.mp4", "", true},
      {"negative surface", -4, "clip.mp4", "", true},
      {"http", 1, "", "http://example.com/v.mp4", false},
      {"capital HTTPS", 1, "", "HTTPS://example.com/v.mp4", false},
      {"mixed case", 1, "", "hTtP://example.com/v.mp4", false},
      {"ftp", 1, "", "ftp://example.com/v.mp4", true},
      {"file", 1, "clip.mp4", "file:///tmp/v.mp4", true},
      {"no scheme", 1, "", "example.com/v.mp4", true},
      {"unparsable", 1, "", "http://exa mple.com/v.mp4", true},
      {"bad start", 1, "", "://nothing", true},
  };
  for (const Case& c : cases) {
    VideoLoadRequest r;
    r.surfaceId = c.surface;
    r.path = c.path;
    r.url = c.url;
    EXPECT_EQ(EffectsCore::videoLoadRejected(r), c.rejected) << c.name;
  }
}

TEST_F(VideoTest, LongestPathLoadsAndOneByteMoreIsRejectedWithoutStoppingTheVideo) {
  const std::string path1024(1024, 'p');
  fx->loadVideo(request(5, path1024));
  ASSERT_TRUE(state().active);
  ASSERT_EQ(host.paths.size(), 1u);
  EXPECT_EQ(host.paths[0].size(), 1024u);
  // Nothing was playing, so the first load has nothing to stop.
  EXPECT_EQ(host.stops, 0u);

  const std::string path1025(1025, 'p');
  // The request is checked before the current video is touched, so a bad call leaves video 5
  // active with its own key.
  fx->loadVideo(request(6, path1025));
  EXPECT_EQ(host.stops, 0u);
  EXPECT_TRUE(state().active);
  EXPECT_EQ(state().key, 5u);
  const auto got = drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, EffectResultKind::video);
  EXPECT_EQ(got[0].video.key, 6u);
  EXPECT_EQ(got[0].video.kind, VideoEventKind::rejected);
  // The rejected terminal is journaled with token 0, the live load's success with its token.
  ASSERT_EQ(journal.count(EffectResultKind::video), 1u);
  EXPECT_EQ(journal.count(EffectResultKind::video_load), 1u);
}

TEST_F(VideoTest, SuccessfulLoadStagesNothingAndJournalsItsResolution) {
  VideoLoadRequest r = request(1, "clip.mp4");
  r.autoplay = true;
  fx->loadVideo(r);
  EXPECT_TRUE(state().active);
  EXPECT_FALSE(state().fromUrl);
  EXPECT_TRUE(state().playing);
  EXPECT_EQ(host.plays, 1u);
  EXPECT_EQ(surfaces.acquired, 1u);
  // Success has no terminal of its own; the caller hears more from the platform's later events.
  EXPECT_FALSE(fx->hasPending());
  // Success is still journaled, since a replay has no other way to learn how the load came out.
  ASSERT_EQ(journal.records.size(), 1u);
  const EffectResult& rec = journal.records[0];
  EXPECT_EQ(rec.kind, EffectResultKind::video_load);
  EXPECT_EQ(rec.key, 1u);
  EXPECT_EQ(rec.videoLoadToken, state().loadToken);
  EXPECT_EQ(rec.videoLoadValue, 0);  // local
}

TEST_F(VideoTest, MissingPathFallsThroughToTheUrl) {
  // The missing file is the one path failure that lets the load go on to the URL.
  host.pathAnswer = ErrorName::VideoSourceNotFound;
  VideoLoadRequest r = request(2, "missing.mp4", "https://example.com/v.mp4");
  r.autoplay = true;
  fx->loadVideo(r);
  ASSERT_TRUE(state().active);
  EXPECT_TRUE(state().fromUrl);
  // A stream starts out buffering, while a local file does not need to.
  EXPECT_TRUE(state().buffering);
  ASSERT_EQ(host.urls.size(), 1u);
  EXPECT_EQ(host.urls[0], "https://example.com/v.mp4");
  ASSERT_EQ(host.tokens.size(), 2u);
  EXPECT_EQ(host.tokens[0], host.tokens[1]);  // one load, one token
  // Two platform calls were made, but the load is journaled once, with the source that worked in
  // the end.
  ASSERT_EQ(journal.records.size(), 1u);
  EXPECT_EQ(journal.records[0].videoLoadValue, 1);  // stream
}

TEST_F(VideoTest, FailuresAnswerWithOneFailedTerminal) {
  struct Case {
    const char* name;
    ErrorName pathAnswer;
    std::string url;
    bool refuseSurface;
    bool dropPlay;
    // Tells whether the load got as far as acquiring a surface, which it must then hand back.
    bool releases;
  };
  // In the decode row the URL would succeed if it were tried, so the failed result shows that a
  // broken file does not fall through to it.
  const Case cases[] = {
      {"missing path, no url", ErrorName::VideoSourceNotFound, "", false, false, true},
      {"decode failure with url", ErrorName::VideoDecodeFailed, "https://example.com/v", false, false, true},
      {"surface refused", ErrorName::Success, "", true, false, false},
      {"no play slot", ErrorName::Success, "", false, true, true},
  };
  for (const Case& c : cases) {
    VideoHost h;
    h.pathAnswer = c.pathAnswer;
    // The load itself succeeds here, but autoplay then has no slot to call. The whole load must be
    // undone and reported as failed.
    if (c.dropPlay) h.services.videoPlay = nullptr;
    Surfaces s;
    s.refuse = c.refuseSurface;
    Journal j;
    auto core = std::make_unique<EffectsCore>();
    core->bindServices(&h.services);
    core->bindMediaSurfaces(s.callbacks());
    core->bindRecorder(&j, &Journal::record);
    VideoLoadRequest r = request(9, "clip.mp4", c.url);
    r.autoplay = true;
    core->loadVideo(r);
    EXPECT_FALSE(core->videoRecord.state.active) << c.name;
    // The stop is sent even when the surface was refused and the platform had not loaded a thing.
    EXPECT_EQ(h.stops, 1u) << c.name;
    EXPECT_EQ(s.released, c.releases ? 1u : 0u) << c.name;
    DeliveryBounds bounds = core->deliveryBounds();
    Delivery d;
    ASSERT_TRUE(core->takeWithin(d, bounds)) << c.name;
    EXPECT_EQ(d.video.kind, VideoEventKind::failed) << c.name;
    EXPECT_EQ(d.video.key, 9u) << c.name;
    // A second take finds nothing: one load gives one terminal, whichever step failed.
    EXPECT_FALSE(core->takeWithin(d, bounds)) << c.name;
    // The failure is journaled before the terminal, and the terminal when delivered.
    ASSERT_EQ(j.records.size(), 2u) << c.name;
    EXPECT_EQ(j.records[0].kind, EffectResultKind::video_load) << c.name;
    EXPECT_EQ(j.records[0].videoKind, static_cast<uint8_t>(VideoEventKind::failed)) << c.name;
    EXPECT_EQ(j.records[1].kind, EffectResultKind::video) << c.name;
    // This is the core's first load, and tokens start at 1. The terminal carries the token of its
    // load, unlike a rejection, which has 0.
    EXPECT_EQ(j.records[1].videoLoadToken, 1u) << c.name;
    core->deinit();
  }
}

TEST_F(VideoTest, VolumeIsPassedOnlyWhenItDiffersFromOneWithinRange) {
  struct Case {
    float volume;
    bool passed;
  };
  // 1 is left out as the volume a new video has anyway. 0 is in range and must be passed, or a
  // silenced app would play aloud. Values outside 0 to 1 and NaN are held back.
  const Case cases[] = {{1.0f, false}, {0.5f, true}, {0.0f, true}, {1.5f, false}, {-0.1f, false}, {NAN, false}};
  for (const Case& c : cases) {
    // The host is shared by all rows, so each row looks at the increase and not at the total.
    const uint64_t before = host.volumes;
    fx->videoRecord.volume = c.volume;
    VideoLoadRequest r = request(1, "clip.mp4");
    r.loop = true;
    r.muted = true;
    fx->loadVideo(r);
    EXPECT_EQ(host.volumes - before, c.passed ? 1u : 0u) << c.volume;
    // The volume survives the load.
    if (std::isnan(c.volume)) {
      // NaN is not equal to itself, so an ordinary comparison would fail here.
      EXPECT_TRUE(std::isnan(fx->videoRecord.volume));
    } else {
      EXPECT_EQ(fx->videoRecord.volume, c.volume);
    }
  }
  // Loop and mute are sent once for each of the six loads, whatever the volume.
  EXPECT_EQ(host.loops, 6u);
  EXPECT_EQ(host.mutes, 6u);
  // None of the requests asked for autoplay, so nothing may start to play.
  EXPECT_EQ(host.plays, 0u);
}

TEST_F(VideoTest, SeekPastTheDurationStopsAtItButPassesTheRequest) {
  fx->loadVideo(request(1, "clip.mp4"));
  fx->seekVideo(700);  // duration still unknown: taken as asked
  EXPECT_EQ(state().positionMs, 700u);
  VideoEvent loaded;
  loaded.kind = VideoEventKind::loaded;
  loaded.durationMs = 1000;
  ASSERT_TRUE(fx->applyVideoEvent(loaded));
  // With a known duration of 1000 ms the state stops at 1000, while the platform is still sent the
  // 5000 that was asked for.
  fx->seekVideo(5000);
  EXPECT_EQ(state().positionMs, 1000u);
  EXPECT_EQ(host.lastSeek, 5000u);
  EXPECT_EQ(host.seeks, 2u);
}

TEST_F(VideoTest, CompletedWithoutDurationKeepsTheKnownOne) {
  fx->loadVideo(request(4, "clip.mp4"));
  VideoEvent loaded;
  // Despite the variable's name this is a position event: the state takes duration and size from
  // it as well.
  loaded.kind = VideoEventKind::position;
  loaded.positionMs = 100;
  loaded.durationMs = 3000;
  loaded.width = 640;
  loaded.height = 360;
  loaded.playing = true;
  ASSERT_TRUE(fx->applyVideoEvent(loaded));
  // Duration and size stay unset, so the event alone cannot say where the video ended. The state
  // goes to the 3000 ms it already knew.
  VideoEvent done;
  done.kind = VideoEventKind::completed;
  done.value32 = 77;
  done.value8 = 9;
  // The platform still claims to be playing; a completed video is reported as stopped all the
  // same.
  done.playing = true;
  const auto out = fx->applyVideoEvent(done);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->key, 4u);
  EXPECT_EQ(out->positionMs, 3000u);
  EXPECT_EQ(out->durationMs, 0u);  // as reported
  EXPECT_FALSE(out->playing);
  EXPECT_EQ(out->value32, 77u);
  EXPECT_EQ(out->value8, 9u);
  EXPECT_EQ(state().positionMs, 3000u);
  // The event's missing width does not overwrite the 640 reported earlier.
  EXPECT_EQ(state().width, 640u);
  EXPECT_TRUE(state().completed);
  // A completed video no longer seeks.
  fx->seekVideo(10);
  EXPECT_EQ(host.seeks, 0u);
}

TEST_F(VideoTest, FailedEventReleasesAndClears) {
  fx->loadVideo(request(4, "clip.mp4"));
  VideoEvent failed;
  failed.kind = VideoEventKind::failed;
  // As with completion, a failed video is never passed on as playing.
  failed.playing = true;
  const auto out = fx->applyVideoEvent(failed);
  ASSERT_TRUE(out);
  // The key is filled in from the load before the state is cleared; afterwards there would be
  // nothing to tell the caller which video failed.
  EXPECT_EQ(out->key, 4u);
  EXPECT_FALSE(out->playing);
  EXPECT_FALSE(state().active);
  EXPECT_EQ(surfaces.released, 1u);
  EXPECT_FALSE(fx->applyVideoEvent(failed));  // no active video any more
}

TEST_F(VideoTest, ReplacedLoadIsStoppedAndGetsNoTerminal) {
  fx->loadVideo(request(1, "a.mp4"));
  fx->loadVideo(request(2, "b.mp4"));
  // The one stop belongs to the first load. Its surface is given back too, before the new load's
  // surface would be lost track of.
  EXPECT_EQ(host.stops, 1u);
  EXPECT_EQ(surfaces.released, 1u);
  EXPECT_EQ(state().key, 2u);
  // Every load that is made takes the next token, so late events can be told apart even if a key
  // is used again.
  EXPECT_EQ(state().loadToken, 2u);
  EXPECT_FALSE(fx->hasPending());
  EXPECT_TRUE(drain().empty());
  EXPECT_TRUE(fx->videoRecord.parked.empty());  // only a replay parks
}

TEST(VideoClamp, PlatformValuesStayInTheExactIntegerWindow) {
  VideoEvent e;
  // The largest value and limit + 1 are both brought down to the limit; the limit itself and small
  // values pass unchanged.
  e.positionMs = UINT64_MAX;
  e.durationMs = kVideoValueLimit;
  e.width = kVideoValueLimit + 1;
  e.height = 12;
  const VideoEvent c = clampVideoEvent(e);
  EXPECT_EQ(c.positionMs, kVideoValueLimit);
  EXPECT_EQ(c.durationMs, kVideoValueLimit);
  EXPECT_EQ(c.width, kVideoValueLimit);
  EXPECT_EQ(c.height, 12u);
}

// ---------------------------------------------------------------------------
// Replay

EffectResult resolution(uint64_t key, uint64_t token, uint8_t kind, bool failed = false) {
  // Builds the journal's record of how a load came out. A replayed loadVideo looks for the one
  // with its own token and key instead of asking the platform.
  EffectResult r;
  r.kind = EffectResultKind::video_load;
  r.key = key;
  r.videoLoadToken = token;
  // 0 means a local file and 1 a stream, the same values a live load writes.
  r.videoLoadValue = kind;
  r.videoKind = static_cast<uint8_t>(failed ? VideoEventKind::failed : VideoEventKind::loaded);
  return r;
}

// Builds the journal's form of a platform event. This helper shares its name with the core's
// videoRecord member but has nothing to do with it.
EffectResult videoRecord(uint64_t key, uint64_t token, VideoEventKind kind) {
  EffectResult r;
  r.kind = EffectResultKind::video;
  r.key = key;
  r.videoLoadToken = token;
  r.videoKind = static_cast<uint8_t>(kind);
  return r;
}

TEST_F(VideoTest, ReplayedLoadTakesItsResolutionAndAppliesJournaledEvents) {
  fx->beginReplay();
  // The resolution has to be fed before the load is called: a load that finds none at its position
  // marks the replay as diverged.
  ASSERT_TRUE(fx->feedReplayResult(resolution(7, 1, 1)));
  VideoLoadRequest r = request(7, "clip.mp4", "https://example.com/v");
  r.autoplay = true;
  fx->loadVideo(r);
  EXPECT_TRUE(state().active);
  EXPECT_TRUE(state().replayed);
  EXPECT_TRUE(state().fromUrl);
  EXPECT_TRUE(state().buffering);
  // Taking the resolution removes it; one left over would fail the finish.
  EXPECT_TRUE(fx->videoResolutions.empty());
  // A replay touches neither the platform nor the surfaces. Even the autoplay of this request
  // changes the state only.
  EXPECT_EQ(host.paths.size() + host.urls.size() + host.plays + surfaces.acquired, 0u);

  EffectResult loaded = videoRecord(7, 1, VideoEventKind::loaded);
  loaded.videoDurationMs = 5000;
  loaded.videoFirstDimension = 640;
  loaded.videoSecondDimension = 480;
  loaded.videoPlaying = true;
  ASSERT_TRUE(fx->feedReplayResult(loaded));
  EXPECT_EQ(state().durationMs, 0u);  // applied on delivery, not when fed
  const auto got = drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].video.key, 7u);
  EXPECT_EQ(got[0].video.kind, VideoEventKind::loaded);
  EXPECT_EQ(got[0].video.width, 640u);
  EXPECT_EQ(state().durationMs, 5000u);
  EXPECT_TRUE(state().playing);
  // Fed from the journal: never journaled a second time.
  EXPECT_EQ(journal.count(EffectResultKind::video), 0u);
  // The seek moves the state by the same rule as a live one, 6000 held at 5000, but the platform
  // is not called.
  fx->seekVideo(6000);
  EXPECT_EQ(state().positionMs, 5000u);
  EXPECT_EQ(host.seeks, 0u);
  EXPECT_TRUE(fx->finishReplay());
}

TEST_F(VideoTest, RetiredResolutionRoutesTheFailedEventThroughTheParkedIdentity) {
  fx->beginReplay();
  ASSERT_TRUE(fx->feedReplayResult(resolution(3, 1, 0, true)));
  // The failed resolution ends the load inside this call. Its key, token and constructor are
  // parked, because the journaled failed event comes later and must still find its constructor.
  fx->loadVideo(request(3, "clip.mp4"));
  EXPECT_FALSE(state().active);
  ASSERT_EQ(fx->videoRecord.parked.size(), 1u);
  ASSERT_TRUE(fx->feedReplayResult(videoRecord(3, 1, VideoEventKind::failed)));
  // An event for a load nobody made is refused.
  EXPECT_EQ(errorOf(fx->feedReplayResult(videoRecord(3, 2, VideoEventKind::failed))), ErrorName::EffectNotFound);
  const auto got = drain();
  ASSERT_EQ(got.size(), 1u);
  // The event record holds no constructor; it comes from the parked identity.
  EXPECT_EQ(got[0].msg, kCtor);
  EXPECT_EQ(got[0].video.kind, VideoEventKind::failed);
  // The drain's generation step drops the identity.
  EXPECT_TRUE(fx->videoRecord.parked.empty());
  EXPECT_TRUE(fx->finishReplay());
}

TEST_F(VideoTest, ReplacedReplayedLoadKeepsItsIdentityUntilTheDrainEnds) {
  fx->beginReplay();
  ASSERT_TRUE(fx->feedReplayResult(resolution(1, 1, 0)));
  ASSERT_TRUE(fx->feedReplayResult(resolution(2, 2, 0)));
  VideoLoadRequest first = request(1, "a.mp4");
  // The two loads have different constructors, so the test can see whose identity the late event
  // used.
  first.msg = kOtherCtor;
  fx->loadVideo(first);
  fx->loadVideo(request(2, "b.mp4"));
  EXPECT_EQ(host.stops, 0u);  // a replayed load was never made on the platform
  // The second load replaced the first, which leaves the first load's identity parked and the
  // second one active.
  ASSERT_EQ(fx->videoRecord.parked.size(), 1u);
  // The replaced load's journaled event still reaches its constructor, unapplied.
  EffectResult pos = videoRecord(1, 1, VideoEventKind::position);
  pos.videoPositionMs = 40;
  ASSERT_TRUE(fx->feedReplayResult(pos));
  const auto got = drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].msg, kOtherCtor);
  EXPECT_EQ(got[0].video.positionMs, 40u);
  // The position belongs to the replaced load, so the state of the current video must stay at 0.
  EXPECT_EQ(state().positionMs, 0u);
  EXPECT_TRUE(fx->videoRecord.parked.empty());
  EXPECT_TRUE(fx->finishReplay());
}

TEST_F(VideoTest, ReplayMismatchesMarkDivergence) {
  struct Case {
    const char* name;
    EffectResult fed;
    std::string path, url;
    bool resolutionsLeft;
  };
  // The request has key 7 and is the core's first load, so it looks for token 1. A resolution with
  // another key is used up and marks divergence. One with token 2 belongs to a load that is still
  // to come, so it stays in place.
  const Case cases[] = {
      {"never issued, then none at the position", resolution(7, 0, 0), "a.mp4", "", false},
      {"key differs", resolution(8, 1, 0), "a.mp4", "", false},
      // A resolution its request cannot select is left in place: the journal is damaged.
      {"stream for a path-only request", resolution(7, 1, 1), "a.mp4", "", true},
      {"local for a url-only request", resolution(7, 1, 0), "", "https://example.com/v", true},
      {"a later position waits", resolution(7, 2, 0), "a.mp4", "", true},
  };
  for (const Case& c : cases) {
    auto core = std::make_unique<EffectsCore>();
    core->bindServices(&host.services);
    core->beginReplay();
    ASSERT_TRUE(core->feedReplayResult(c.fed)) << c.name;
    core->loadVideo(request(7, c.path, c.url));
    // loadVideo has no result to return, so a mismatch is remembered in this flag and comes out as
    // an error when the replay is finished.
    EXPECT_TRUE(core->videoDivergence) << c.name;
    EXPECT_EQ(!core->videoResolutions.empty(), c.resolutionsLeft) << c.name;
    EXPECT_EQ(errorOf(core->finishReplay()), ErrorName::ReplayVideoDivergence) << c.name;
    core->deinit();
  }
}

TEST_F(VideoTest, UnconsumedResolutionsAndUndeliveredEventsFailTheFinish) {
  fx->beginReplay();
  ASSERT_TRUE(fx->feedReplayResult(resolution(7, 1, 0)));
  // A failed finish does not end the replay: the same core goes on, uses up the resolution and
  // finishes properly below.
  EXPECT_EQ(errorOf(fx->finishReplay()), ErrorName::ReplayVideoDivergence);
  fx->loadVideo(request(7, "a.mp4"));
  ASSERT_TRUE(fx->feedReplayResult(videoRecord(7, 1, VideoEventKind::position)));
  // The resolution is gone, but the fed event has not been delivered yet, and that alone fails the
  // finish.
  EXPECT_EQ(errorOf(fx->finishReplay()), ErrorName::ReplayVideoDivergence);
  (void)drain();
  EXPECT_TRUE(fx->finishReplay());
}

// ---------------------------------------------------------------------------
// Images

TEST_F(VideoTest, ImageRecordsCarryTheirProvenanceAndSize) {
  // Key 11, 320 wide, 200 high, the extra value 5. They come back as firstValue, secondValue and
  // value16 in the delivery and as width, height and status in the journal.
  ImageResult result{11, 320, 200, 5, LoadReason::success};
  fx->deliverLoopImage(result, kCtor);
  ImageTerminal refused;
  // A terminal staged by hand takes its sequence number from the core, after the one above, and is
  // delivered second.
  refused.sequence = fx->takeSequence();
  refused.key = 12;
  refused.reason = LoadReason::rejected;
  refused.msg = kCtor;
  refused.rejection = true;
  fx->stagePendingImage(refused);

  const auto got = drain();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].kind, EffectResultKind::image);
  EXPECT_EQ(got[0].image.key, 11u);
  EXPECT_EQ(got[0].image.firstValue, 320u);
  EXPECT_EQ(got[0].image.secondValue, 200u);
  EXPECT_EQ(got[0].image.value16, 5u);
  EXPECT_EQ(got[1].image.key, 12u);

  ASSERT_EQ(journal.records.size(), 2u);
  const EffectResult& ok = journal.records[0];
  // The journal uses the exit reasons for images too: a successful load is written as exited, a
  // rejected one as rejected.
  EXPECT_EQ(ok.reason, static_cast<uint8_t>(ExitReason::exited));
  EXPECT_FALSE(ok.truncated);
  EXPECT_EQ(ok.imageWidth, 320u);
  EXPECT_EQ(ok.imageHeight, 200u);
  EXPECT_EQ(ok.status, 5u);
  // A replay cannot work out a successful load by itself, so this record has to be fed.
  EXPECT_FALSE(session_replay::regenerates(ok));
  const EffectResult& rej = journal.records[1];
  EXPECT_EQ(rej.reason, static_cast<uint8_t>(ExitReason::rejected));
  EXPECT_FALSE(rej.truncated);
  // A rejection is regenerated by a replay, never fed: a parked open cannot be answered twice.
  EXPECT_TRUE(session_replay::regenerates(rej));
}

TEST_F(VideoTest, ReplayedImageRecordNeedsAWaitingLoad) {
  fx->beginReplay();
  EffectResult r;
  r.kind = EffectResultKind::image;
  r.key = 11;
  r.imageWidth = 2;
  r.imageHeight = 2;
  // No image load with key 11 is open, so there is no constructor the record could go to. It is
  // refused when fed, not at the finish.
  EXPECT_EQ(errorOf(fx->feedReplayResult(r)), ErrorName::EffectNotFound);
  // An undelivered image terminal that is no rejection fails the finish.
  fx->deliverLoopImage(ImageResult{11, 2, 2, 0, LoadReason::success}, kCtor);
  // Images have their own error here; ReplayVideoDivergence is kept for the video's resolutions
  // and events.
  EXPECT_EQ(errorOf(fx->finishReplay()), ErrorName::ReplayDivergence);
  (void)drain();
  EXPECT_TRUE(fx->finishReplay());
}

// ---------------------------------------------------------------------------
// Staging never drops a terminal: a failed growth stops the program.

TEST(VideoStagingDeathTest, FailedGrowthStopsTheProgramWithItsReason) {
  // The whole text is compared here, since the death checks below look for a part of it only.
  EXPECT_EQ(kVideoStagingOutOfMemory,
            "effects: out of memory staging a video event - each staged terminal is one loadVideo call's only answer "
            "and must never be dropped");
  EXPECT_EQ(kImageStagingOutOfMemory,
            "effects: out of memory staging an image terminal - each staged entry is one loadImage call's only "
            "terminal and must never be dropped");
  // The call runs in a child process that has to die, and its standard error must match the
  // pattern. The test program itself lives on.
  EXPECT_DEATH(detail::stagingOutOfMemory(kVideoStagingOutOfMemory),
               "out of memory staging a video event - each staged terminal is one loadVideo call's only answer");
  EXPECT_DEATH(detail::stagingOutOfMemory(kImageStagingOutOfMemory),
               "out of memory staging an image terminal - each staged entry is one loadImage call's only terminal");
}

// Many staged terminals grow the queue and keep their order.
TEST_F(VideoTest, StagingGrowsPastItsInlineEntries) {
  // Nothing is drained between the calls, so all 100 rejections have to wait in the queue at the
  // same time.
  for (uint64_t k = 0; k < 100; ++k) {
    VideoLoadRequest r = request(k, "");  // rejected: neither path nor URL
    fx->loadVideo(r);
  }
  EXPECT_GT(fx->videoQueue.capacity(), kStagingInlineEntries);
  const auto got = drain();
  ASSERT_EQ(got.size(), 100u);
  for (uint64_t k = 0; k < 100; ++k) EXPECT_EQ(got[k].video.key, k);
  // The emptied queue is back at its inline size, so one burst does not hold on to its memory.
  EXPECT_EQ(fx->videoQueue.capacity(), kStagingInlineEntries);
}

}  // namespace
}  // namespace vorlin::runtime::effects

namespace vorlin::runtime::effects {
namespace {

struct AppMsg {
  VideoEvent event{};
};
// Copies the event into the message, so the collected messages do not depend on the pointer passed
// in.
AppMsg onVideo(const VideoEvent* e) { return AppMsg{*e}; }

// The application runtime's side: platform events are clamped, applied,
// journaled and dispatched at once to the current load's constructor.
TEST(VideoRuntime, PlatformEventsAreClampedAppliedJournaledAndDispatched) {
  VideoHost host;
  Surfaces surfaces;
  Journal journal;
  auto fx = std::make_unique<Effects<AppMsg>>();
  fx->core().bindServices(&host.services);
  fx->core().bindMediaSurfaces(surfaces.callbacks());
  fx->core().bindRecorder(&journal, &Journal::record);
  std::vector<AppMsg> seen;
  const auto dispatch = [&](const AppMsg& m, Effects<AppMsg>&) { seen.push_back(m); };

  VideoEvent e;
  e.kind = VideoEventKind::position;
  // Without an active video there is no constructor to call. The event is dropped, and the count
  // of one message further down confirms that nothing was dispatched for it.
  EXPECT_FALSE(ui_app::handleVideoEvent(*fx, e, dispatch));  // no video yet

  VideoLoadRequest r;
  r.key = 21;
  r.surfaceId = 1;
  r.path = "clip.mp4";
  fx->loadVideo(r, &onVideo);
  e.positionMs = UINT64_MAX;
  e.durationMs = UINT64_MAX;
  e.width = 1920;
  e.height = 1080;
  e.playing = true;
  ASSERT_TRUE(ui_app::handleVideoEvent(*fx, e, dispatch));
  ASSERT_EQ(seen.size(), 1u);
  // The platform's event has no key; the current load supplies it.
  EXPECT_EQ(seen[0].event.key, 21u);
  // The message, the state and the journal must all show the clamped value. If one kept
  // UINT64_MAX, a replay would not match the recording.
  EXPECT_EQ(seen[0].event.positionMs, kVideoValueLimit);
  EXPECT_EQ(fx->core().videoRecord.state.durationMs, kVideoValueLimit);
  ASSERT_EQ(journal.count(EffectResultKind::video), 1u);
  EXPECT_EQ(journal.records.back().videoLoadToken, 1u);
  EXPECT_EQ(journal.records.back().videoPositionMs, kVideoValueLimit);

  // A failed event still reaches the constructor it cleared.
  VideoEvent failed;
  failed.kind = VideoEventKind::failed;
  // Applying this event clears the active load, so its constructor and token must be read first.
  // The second message and the token 1 in the journal show that they were.
  ASSERT_TRUE(ui_app::handleVideoEvent(*fx, failed, dispatch));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].event.kind, VideoEventKind::failed);
  EXPECT_FALSE(fx->core().videoRecord.state.active);
  EXPECT_EQ(journal.records.back().videoLoadToken, 1u);
  fx->deinit();
}

}  // namespace
}  // namespace vorlin::runtime::effects

namespace vorlin::runtime::effects {
namespace {

// A host without video slots, or effects without media surfaces, still
// answer every load: with its one failed terminal.
TEST(VideoStandIn, LoadsWithoutVideoServicesFailOnce) {
  struct Case {
    const char* name;
    bool bindSurfaces;
    std::string_view path;
    std::string_view url;
  };
  const Case cases[] = {
      {"no load slot", true, "clip.mp4", ""},
      {"no url slot", true, "", "https://example.com/v"},
      {"no media surfaces", false, "clip.mp4", ""},
  };
  for (const Case& c : cases) {
    // Every service slot is null here, so a load has to look at a slot before calling it.
    PlatformServices empty{};
    Surfaces surfaces;
    auto core = std::make_unique<EffectsCore>();
    core->bindServices(&empty);
    if (c.bindSurfaces) core->bindMediaSurfaces(surfaces.callbacks());
    VideoLoadRequest r;
    r.key = 2;
    r.surfaceId = 1;
    r.path = c.path;
    r.url = c.url;
    r.msg = kCtor;
    r.autoplay = true;
    core->loadVideo(r);
    EXPECT_FALSE(core->videoRecord.state.active) << c.name;
    // Some rows may fail after a surface was acquired and others before. Either way, none may be
    // left in use.
    EXPECT_EQ(surfaces.acquired, surfaces.released) << c.name;
    DeliveryBounds bounds = core->deliveryBounds();
    Delivery d;
    ASSERT_TRUE(core->takeWithin(d, bounds)) << c.name;
    EXPECT_EQ(d.video.kind, VideoEventKind::failed) << c.name;
    // The failure is told once, even though autoplay was asked for and could not have been carried
    // out either.
    EXPECT_FALSE(core->takeWithin(d, bounds)) << c.name;
    core->deinit();
  }
}

}  // namespace
}  // namespace vorlin::runtime::effects
