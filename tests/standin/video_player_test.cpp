// The stand-in's synthetic video source: descriptions that read and ones
// that are refused (hostile bytes included), the media server's names, and
// frames drawn with a padded stride on the application's virtual clock.
#include "standin/video_player.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "standin/application.hpp"
#include "support/test_support.hpp"

namespace standin_video_player_test {

using namespace vorlin::standin;
using vorlin::test::TempDir;
using vorlin::test::writeFile;

TEST(VideoSource, DescriptionsReadOrAreRefused) {
  VideoSource s;
  // Uses all the options at once and ends in a newline, which the reader has to accept.
  ASSERT_EQ(parseVideoSource("4x2 frames=3 rate=30 transform=270 lock=fail stall nopresentation broken buffer=50\n", s),
            VideoSourceRead::ok);
  EXPECT_EQ(s.width, 4u);
  EXPECT_EQ(s.height, 2u);
  EXPECT_EQ(s.frames, 3u);
  EXPECT_EQ(s.rate, 30.0);
  EXPECT_EQ(s.transform, 270);
  EXPECT_TRUE(s.lockFails && s.stalls && s.noPresentationSize && s.broken);
  EXPECT_EQ(s.bufferMs, 50u);

  // The size must come first, and both frames and rate are required. Several entries lie one past
  // a limit, such as width 16385, 100000001 frames, rate 1001 and buffer 600001. The entry with a
  // NUL gives its length of 20, so that the bytes after the NUL are part of the text.
  const std::string refused[] = {"",
                                 "4x2",
                                 "4x2 frames=3",
                                 "frames=3 rate=1 4x2",
                                 "0x2 frames=1 rate=1",
                                 "4x0 frames=1 rate=1",
                                 "16385x2 frames=1 rate=1",
                                 "-4x2 frames=1 rate=1",
                                 "4x2x1 frames=1 rate=1",
                                 "4x2 frames=0 rate=1",
                                 "4x2 frames=100000001 rate=1",
                                 "4x2 frames=99999999999999999999 rate=1",
                                 "4x2 frames=1 rate=0",
                                 "4x2 frames=1 rate=-1",
                                 "4x2 frames=1 rate=nan",
                                 "4x2 frames=1 rate=inf",
                                 "4x2 frames=1 rate=1001",
                                 "4x2 frames=1 rate=1 transform=45",
                                 "4x2 frames=1 rate=1 transform=360",
                                 "4x2 frames=1 rate=1 buffer=600001",
                                 "4x2 frames=1 rate=1 colour=red",
                                 "4x2 frames= rate=1",
                                 std::string("4x2 frames=1\0 rate=1", 20),
                                 "\xff\xfe\x01x\x80 frames=\x7f rate=1"};
  for (const std::string& text : refused) {
    VideoSource out;
    // A marker value: a refused description must leave the caller's source as it was, even when
    // the size at its start could be read.
    out.width = 9;
    EXPECT_EQ(parseVideoSource(text, out), VideoSourceRead::bad) << text;
    EXPECT_EQ(out.width, 9u) << "untouched: " << text;
  }
}

TEST(VideoSource, FilesAndUrlNames) {
  TempDir dir;
  VideoSource s;
  writeFile(dir.file("ok.vid"), "2x2 frames=1 rate=1");
  EXPECT_EQ(readVideoSourceFile(dir.file("ok.vid"), s), VideoSourceRead::ok);
  // The first 19 bytes are the text accepted above, so the 2000 spaces alone turn the answer to
  // bad.
  writeFile(dir.file("long.vid"), "2x2 frames=1 rate=1" + std::string(2000, ' '));
  EXPECT_EQ(readVideoSourceFile(dir.file("long.vid"), s), VideoSourceRead::bad);
  EXPECT_EQ(readVideoSourceFile(dir.file("none.vid"), s), VideoSourceRead::missing);
  // A directory and an empty path count as missing. Bad is kept for a file that was read but holds
  // no valid description.
  EXPECT_EQ(readVideoSourceFile(dir.path(), s), VideoSourceRead::missing);
  EXPECT_EQ(readVideoSourceFile("", s), VideoSourceRead::missing);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_EQ(readVideoSourceFile(dir.file("fifo"), s), VideoSourceRead::missing);  // never waits for a writer

  // The name is what follows the last slash of the path, without query or fragment. A host with no
  // path gives an empty name, not the host.
  const struct {
    const char* url;
    const char* name;
  } names[] = {{"https://media.test/a/b/clip.vid", "clip.vid"},
               {"https://media.test/clip.vid?x=1#t", "clip.vid"},
               {"https://media.test", ""},
               {"https://media.test/", ""},
               {"file:///tmp/x.vid", "x.vid"},
               {"clip.vid", "clip.vid"}};
  for (const auto& n : names) EXPECT_EQ(videoSourceNameOfUrl(n.url), n.name) << n.url;
}

TEST(VideoPlayer, FramesFollowTheClockWithAPaddedStride) {
  setClockModeForNewApplications(ClockMode::virtual_time);
  Application* app = Application::create();
  ASSERT_NE(app, nullptr);
  VideoSource source;
  ASSERT_EQ(parseVideoSource("3x2 frames=4 rate=10", source), VideoSourceRead::ok);
  // The listener holds this counter's address, so it is declared outside the player's scope and
  // outlives it.
  int notes = 0;
  {
    VideoPlayer player(*app, &source, false, 1,
                       VideoListener{&notes, [](void* c, uint64_t, VideoNote, bool) { ++*static_cast<int*>(c); }});
    EXPECT_EQ(player.status(), VideoPlayer::Status::ready);
    // Four frames at 10 a second last 0.4 s, which is 400'000 in microseconds.
    EXPECT_EQ(player.duration().value, 400'000);
    ASSERT_TRUE(player.addOutput(3, 2));
    EXPECT_TRUE(player.hasNewPixelBuffer(0));
    const VideoPixelBuffer* b = player.copyPixelBuffer(0);
    ASSERT_NE(b, nullptr);
    EXPECT_GT(b->stride, b->width * 4);
    EXPECT_EQ(b->bytes[b->width * 4], 0xEE);  // the padding after the first row
    // The second row starts one stride in, and its third pixel is 2 * 4 bytes further. Stepping by
    // width * 4 instead would land in the padding.
    const uint8_t* last = b->bytes + b->stride + 2 * 4;
    EXPECT_EQ(last[0], 1);  // blue: y
    EXPECT_EQ(last[1], 2);  // green: x
    // Times here are in nanoseconds. At 10 frames a second, 50 ms is still frame 0, which was
    // copied above, and 100 ms is the start of frame 1.
    EXPECT_FALSE(player.hasNewPixelBuffer(50'000'000));
    EXPECT_TRUE(player.hasNewPixelBuffer(100'000'000));
    EXPECT_TRUE(player.hasNewPixelBuffer(10'000'000'000));  // past the end: the last frame
    // The third byte holds the frame's index: 10 s lies far past the end, so it gives frame 3, the
    // last of four.
    EXPECT_EQ(player.copyPixelBuffer(10'000'000'000)->bytes[2], 3);
    EXPECT_TRUE(player.lockPixelBuffer());

    // Playing moves the item time with the loop's clock; the end pauses there.
    player.play();
    EXPECT_EQ(player.timeControl(), VideoPlayer::TimeControl::playing);
    // Nothing here stops the application: under the virtual clock the run has to return by itself
    // once playing has ended.
    app->run();
    EXPECT_EQ(player.timeControl(), VideoPlayer::TimeControl::paused);
    // The item stops at its full duration, not at 300'000, where the last frame begins.
    EXPECT_EQ(player.currentTime().value, 400'000);
    EXPECT_GE(notes, 3);  // status, playing, paused, end
  }
  // The player refers to the application, so the inner scope ends its life first.
  Application::destroy(app);
}

}  // namespace standin_video_player_test
