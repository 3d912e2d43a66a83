// The macOS platform's video slots over the stand-in host: the binding a
// load gives becomes the record's video sink (kept by failed loads, cleared
// only by videoStop), frames reach it upright, the sink's errors become the
// host's push answers, and a whole play arrives as video platform events
// carrying the load's token.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_support.hpp"
#include "macos_platform_support.hpp"
#include "vorlin/platform/macos/root.hpp"
#include "vorlin/runtime/media_surface.hpp"

namespace vorlin::test::macos_platform_video_test {

using vorlin::ErrorName;
using namespace vorlin::platform::macos::root;
namespace pt = vorlin::platform::types;

// A consumer standing in for a media surface: keeps every frame and answers
// with `answer`.
struct Consumer {
  struct Frame {
    uint64_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
  };
  std::vector<Frame> frames;
  ErrorName answer = ErrorName::Success;

  static ErrorName push(void* producer, uint64_t, uint64_t width, uint64_t height, const uint8_t* rgba, size_t length) {
    auto* c = static_cast<Consumer*>(producer);
    // Large frames keep their first pixel only.
    c->frames.push_back(Frame{width, height, std::vector<uint8_t>(rgba, rgba + (length <= 4096 ? length : 4))});
    return c->answer;
  }
  [[nodiscard]] pt::MediaSurfaceBinding binding(uint64_t tag) { return {this, tag, &Consumer::push}; }
};

TEST(MacPlatformVideo, TheSinkIsSetByEachLoadAndClearedOnlyByStop) {
  MacPlatformFixture f;
  TempDir dir;
  // A 4 x 2 track turned a quarter clockwise.
  writeFile(dir.file("turned.vid"), "4x2 frames=10 rate=10 transform=90\n");
  Consumer first, second;

  ASSERT_TRUE(f.s().videoLoad(f.ctx(), dir.file("turned.vid"), 5, first.binding(11)));
  EXPECT_EQ(f.record->videoSink.producer, &first);
  EXPECT_EQ(f.record->videoSink.tag, 11u);
  f.hostObj().application().run();  // the poster frame, then nothing is left to do
  ASSERT_EQ(first.frames.size(), 1u);
  const Consumer::Frame& poster = first.frames[0];
  ASSERT_EQ(poster.width, 2u);
  ASSERT_EQ(poster.height, 4u);
  ASSERT_EQ(poster.rgba.size(), 2u * 4u * 4u);
  // Shown pixel (x, y) is track pixel (y, 1 - x): red the frame, green the
  // track's x, blue its y.
  for (uint64_t y = 0; y < 4; ++y) {
    for (uint64_t x = 0; x < 2; ++x) {
      const uint8_t* px = &poster.rgba[(y * 2 + x) * 4];
      EXPECT_EQ(px[0], 0) << x << "," << y;
      EXPECT_EQ(px[1], y) << x << "," << y;
      EXPECT_EQ(px[2], 1 - x) << x << "," << y;
      EXPECT_EQ(px[3], 255) << x << "," << y;
    }
  }

  // Failed loads still replace the sink.
  EXPECT_EQ(f.s().videoLoad(f.ctx(), dir.file("missing.vid"), 6, second.binding(12)).error(),
            ErrorName::VideoSourceNotFound);
  EXPECT_EQ(f.record->videoSink.producer, &second);
  EXPECT_EQ(f.s().videoLoadUrl(f.ctx(), "no scheme", 7, first.binding(13)).error(), ErrorName::InvalidVideoOptions);
  EXPECT_EQ(f.record->videoSink.tag, 13u);
  // Nothing is loaded now: play and seek fail, the rest do not.
  EXPECT_EQ(f.s().videoPlay(f.ctx()).error(), ErrorName::InvalidVideoOptions);
  EXPECT_EQ(f.s().videoSeek(f.ctx(), 10).error(), ErrorName::InvalidVideoOptions);
  EXPECT_TRUE(f.s().videoPause(f.ctx()));
  EXPECT_TRUE(f.s().videoSetVolume(f.ctx(), 0.5f));
  EXPECT_TRUE(f.s().videoSetMuted(f.ctx(), true));
  EXPECT_TRUE(f.s().videoSetLoop(f.ctx(), true));
  EXPECT_EQ(f.record->videoSink.tag, 13u);

  ASSERT_TRUE(f.s().videoLoad(f.ctx(), dir.file("turned.vid"), 8, second.binding(14)));
  EXPECT_TRUE(f.s().videoSetVolume(f.ctx(), 0.25f));
  EXPECT_TRUE(f.s().videoSetMuted(f.ctx(), true));
  ASSERT_NE(f.hostObj().videoPlayer(), nullptr);
  EXPECT_EQ(f.hostObj().videoPlayer()->volume(), 0.25f);
  EXPECT_TRUE(f.hostObj().videoPlayer()->muted());
  EXPECT_TRUE(f.s().videoStop(f.ctx()));
  EXPECT_EQ(f.record->videoSink.producer, nullptr);
  EXPECT_EQ(f.record->videoSink.push, nullptr);
  EXPECT_EQ(f.hostObj().videoPlayer(), nullptr);
  EXPECT_TRUE(f.s().videoStop(f.ctx()));  // never fails, even twice

  f.record->nativeFeaturesOff = true;
  EXPECT_EQ(f.s().videoLoad(f.ctx(), dir.file("turned.vid"), 9, first.binding(15)).error(),
            ErrorName::UnsupportedService);
  EXPECT_EQ(f.s().videoStop(f.ctx()).error(), ErrorName::UnsupportedService);
}

TEST(MacPlatformVideo, SinkErrorsBecomePushAnswers) {
  MacPlatformFixture f;
  const uint8_t rgba[4] = {1, 2, 3, 4};
  // No sink: the frame is dropped and pushing goes on.
  EXPECT_EQ(vorlinVideoSinkPush(f.record, 1, 1, rgba, 4), 0);
  Consumer c;
  f.record->videoSink = c.binding(1);
  const struct {
    ErrorName sink;
    int32_t answer;
  } cases[] = {{ErrorName::Success, 0},
               {ErrorName::MediaSurfaceReleased, 1},
               {ErrorName::FrameTooLarge, 2},
               {ErrorName::InvalidFrameDimensions, 2}};
  for (const auto& k : cases) {
    c.answer = k.sink;
    EXPECT_EQ(vorlinVideoSinkPush(f.record, 1, 1, rgba, 4), k.answer) << static_cast<int>(k.sink);
  }
  // The runtime's own push operation on a slot that is gone.
  f.record->videoSink =
      pt::MediaSurfaceBinding{nullptr, 3, &runtime::media_surface::MediaSurfaceProducer::sinkPushFrame};
  EXPECT_EQ(vorlinVideoSinkPush(f.record, 1, 1, rgba, 4), 1);
}

// A whole play through the run: loaded with the stream's size, positions,
// one ended event with position = duration, all under the load's token.
TEST(MacPlatformVideo, APlayArrivesAsVideoEventsUnderTheLoadsToken) {
  MacPlatformFixture f;
  TempDir dir;
  writeFile(dir.file("clip.vid"), "3840x2160 frames=12 rate=10\n");
  Consumer c;
  struct Run {
    MacPlatformFixture* f;
    std::string path;
    Consumer* c;
    std::vector<pt::VideoPayload> seen;
  } run{&f, dir.file("clip.vid"), &c, {}};
  const auto handle = [](void* context, const pt::PlatformEvent* ev) -> Status {
    auto* r = static_cast<Run*>(context);
    if (ev->kind == pt::PlatformEventKind::app_start) {
      VORLIN_TRY(r->f->s().videoLoad(r->f->ctx(), r->path, 77, r->c->binding(1)));
      VORLIN_TRY(r->f->s().videoPlay(r->f->ctx()));
    }
    if (ev->kind != pt::PlatformEventKind::video) return {};
    r->seen.push_back(ev->video);
    if (ev->video.mediaKind == pt::MediaEventKind::completed) return r->f->s().quitApp(r->f->ctx());
    return {};
  };
  ASSERT_TRUE(f.p.run(f.p.context, handle, &run));
  ASSERT_GE(run.seen.size(), 3u);
  EXPECT_EQ(run.seen.front().mediaKind, pt::MediaEventKind::loaded);
  EXPECT_EQ(run.seen.front().width, 3840u);
  EXPECT_EQ(run.seen.front().height, 2160u);
  EXPECT_EQ(run.seen.front().durationMs, 1200u);
  for (const pt::VideoPayload& v : run.seen) EXPECT_EQ(v.token, 77u);
  EXPECT_EQ(run.seen[1].mediaKind, pt::MediaEventKind::position);
  EXPECT_EQ(run.seen[1].positionMs, 500u);
  EXPECT_TRUE(run.seen[1].playing);
  const pt::VideoPayload& last = run.seen.back();
  EXPECT_EQ(last.mediaKind, pt::MediaEventKind::completed);
  EXPECT_EQ(last.positionMs, 1200u);
  EXPECT_EQ(last.durationMs, 1200u);
  EXPECT_FALSE(last.playing);
  // Every frame of the clip, once, at the capped size.
  ASSERT_EQ(c.frames.size(), 12u);
  for (size_t i = 0; i < c.frames.size(); ++i) {
    EXPECT_EQ(c.frames[i].width, 1930u);
    EXPECT_EQ(c.frames[i].height, 1086u);
    EXPECT_EQ(c.frames[i].rgba[0], i) << "frame " << i;
  }
}

}  // namespace vorlin::test::macos_platform_video_test
