// What dragging a track bar asks of the frame reader: decodes stopped halfway
// by a newer position and taken up again, key frames decoded alone at a
// reduced size, and the key-frame list of files with and without an index.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/probe/AVProbe.h"
#include "tests/fixtures/FixtureGenerator.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::Fixture;

constexpr int64_t kSecond = 1000000;
constexpr int64_t kFrameUs = kSecond / 25;

int Counter(const TBitmap& picture) {
  return fixtures::ReadFrameCounter(picture.Bits(), picture.Stride(), picture.Width(), picture.Height());
}

class ScrubTest : public ::testing::Test {
protected:
  void SetUp() override { testsupport::LoadLibrariesOrFail(); }
};

// Positions asked in a random order, each first decoded with a stop after a
// random number of packets (as a newer position stops it), then asked again
// or a little further on and decoded to the end: that picture must be the
// one at its position, whether the reader decodes on or seeks anew.
TEST_F(ScrubTest, ADecodeStoppedHalfwayAndTakenUpAgainShowsTheExactPicture) {
  for (const char* file : {"long_gop.mp4", "mp4_h264_aac.mp4", "avi_mpeg4_mp3.avi", "mkv_subtitle.mkv"}) {
    SCOPED_TRACE(file);
    TAVProbe probe;
    ASSERT_TRUE(probe.OpenFile(Fixture(file))) << probe.LastError();
    TFormatInfo format;
    probe.GetFormatInfo(format);
    const int frames = static_cast<int>(format.Duration / kFrameUs) - 2;
    ASSERT_GT(frames, 10);
    const int stream = probe.FirstVideoStream();
    std::mt19937 generator(29);
    std::uniform_int_distribution<int> frameOf(0, frames - 1);
    std::uniform_int_distribution<int> packetsOf(0, 40);
    std::uniform_int_distribution<int> aheadOf(0, 6);
    int stopped = 0;
    for (int i = 0; i < 40; ++i) {
      const int first = frameOf(generator);
      int packets = packetsOf(generator);
      probe.SetInterrupt([&packets] { return packets-- <= 0; });
      probe.SeekTo(stream, first * kFrameUs);
      const TBitmap& halfway = probe.DecodeFrame(stream);
      if (!probe.Interrupted()) {
        EXPECT_EQ(Counter(halfway), first) << "frame " << first;
      } else {
        ++stopped;
      }
      probe.SetInterrupt(nullptr);
      const int second = std::min(frames - 1, first + aheadOf(generator) * 3);
      probe.SeekTo(stream, second * kFrameUs + 7000);
      EXPECT_EQ(Counter(probe.DecodeFrame(stream)), second) << "frame " << second << " after " << first;
      EXPECT_FALSE(probe.Interrupted());
    }
    EXPECT_GT(stopped, 5);
  }
}

TEST_F(ScrubTest, AKeyFrameDecodedAloneIsTheOneAtOrBeforeThePositionAtAReducedSize) {
  TAVProbe probe;
  ASSERT_TRUE(probe.OpenFile(Fixture("long_gop.mp4"))) << probe.LastError();  // 320x240, key every 2 s
  const int stream = probe.FirstVideoStream();
  struct Case {
    double seconds;
    int keyFrame;
  };
  for (const Case& c : {Case{3.5, 50}, Case{0.3, 0}, Case{8.0, 200}, Case{6.1, 150}, Case{9.9, 200}}) {
    int64_t timeUs = 0;
    const TBitmap& picture =
        probe.DecodeKeyFrame(stream, static_cast<int64_t>(c.seconds * kSecond), 160, 160, timeUs);
    EXPECT_EQ(picture.Width(), 160) << c.seconds;
    EXPECT_EQ(picture.Height(), 120) << c.seconds;
    EXPECT_EQ(Counter(picture), c.keyFrame) << c.seconds;
    EXPECT_EQ(timeUs, c.keyFrame * kFrameUs) << c.seconds;
  }
  // The exact reader is not misled by it: full size, the picture asked for.
  probe.SeekTo(stream, 101 * kFrameUs);
  const TBitmap& exact = probe.DecodeFrame(stream);
  EXPECT_EQ(exact.Width(), 320);
  EXPECT_EQ(Counter(exact), 101);
  int64_t timeUs = 0;
  probe.DecodeKeyFrame(stream, 5 * kSecond, 640, 360, timeUs);
  probe.SeekTo(stream, 130 * kFrameUs);
  EXPECT_EQ(Counter(probe.DecodeFrame(stream)), 130);
  // Never enlarged.
  EXPECT_EQ(probe.DecodeKeyFrame(stream, kSecond, 640, 360, timeUs).Width(), 320);
}

TEST_F(ScrubTest, KeyFramesComeFromTheIndexOrFromAScanOfTheFile) {
  struct Case {
    const char* file;
    int64_t distanceUs;  // between key frames
    bool indexed;        // the container keeps a whole index
  };
  for (const Case& c : {Case{"long_gop.mp4", 2 * kSecond, true}, Case{"mp4_h264_aac.mp4", kSecond, true},
                        Case{"ts_two_programs.ts", 12 * kFrameUs, false}}) {
    SCOPED_TRACE(c.file);
    TAVProbe probe;
    ASSERT_TRUE(probe.OpenFile(Fixture(c.file))) << probe.LastError();
    const int stream = probe.FirstVideoStream();
    std::vector<int64_t> scanned;
    ASSERT_TRUE(probe.ScanKeyFrames(stream, scanned, nullptr));
    ASSERT_GE(scanned.size(), 2u);
    EXPECT_LE(scanned.front(), c.distanceUs);
    for (size_t i = 1; i < scanned.size(); ++i)
      EXPECT_NEAR(scanned[i] - scanned[i - 1], c.distanceUs, 1000) << i;
    EXPECT_EQ(probe.KeyFrameIndexComplete(), c.indexed);
    if (c.indexed) {
      // The index keeps decoding times: at most the decoder's delay (two
      // B-frames) before the pictures' own.
      const std::vector<int64_t> indexed = probe.IndexedKeyFrames(stream);
      ASSERT_EQ(indexed.size(), scanned.size());
      for (size_t i = 0; i < indexed.size(); ++i) {
        EXPECT_LE(indexed[i], scanned[i]) << i;
        EXPECT_GE(indexed[i], scanned[i] - 2 * kFrameUs) << i;
      }
    }
    // The scan moved the read position; the reader still finds its pictures.
    probe.SeekTo(stream, 33 * kFrameUs);
    EXPECT_EQ(Counter(probe.DecodeFrame(stream)), 33);
  }
}

TEST_F(ScrubTest, AScanOfADamagedFileEndsWithWhatItFoundAndAStopEndsItAtOnce) {
  for (const char* file : {"truncated.mp4", "truncated.avi", "corrupted.avi", "garbage.avi"}) {
    SCOPED_TRACE(file);
    TAVProbe probe;
    if (!probe.OpenFile(Fixture(file)) || probe.FirstVideoStream() < 0) continue;
    std::vector<int64_t> times;
    probe.ScanKeyFrames(probe.FirstVideoStream(), times, nullptr);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    int64_t timeUs = 0;
    probe.DecodeKeyFrame(probe.FirstVideoStream(), kSecond, 160, 120, timeUs);
  }
  TAVProbe probe;
  ASSERT_TRUE(probe.OpenFile(Fixture("long_gop.mp4"))) << probe.LastError();
  std::vector<int64_t> times;
  int packets = 0;
  EXPECT_FALSE(probe.ScanKeyFrames(probe.FirstVideoStream(), times, [&packets] { return ++packets > 3; }));
  EXPECT_EQ(packets, 4);
}

}  // namespace
