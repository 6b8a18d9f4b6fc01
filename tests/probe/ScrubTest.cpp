// What dragging a track bar asks of the frame reader: decodes stopped halfway
// by a newer position and taken up again, key frames decoded alone at a
// reduced size, and the key-frame list of files with and without an index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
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
// random number of packets (as a newer position stops it), then asked again,
// a little further on or a little before, and decoded to the end: that picture must be the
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
      // Ahead of the first position or a little before it.
      const int second = std::clamp(first + (aheadOf(generator) - 2) * 3, 0, frames - 1);
      probe.SeekTo(stream, second * kFrameUs + 7000);
      EXPECT_EQ(Counter(probe.DecodeFrame(stream)), second) << "frame " << second << " after " << first;
      EXPECT_FALSE(probe.Interrupted());
    }
    EXPECT_GT(stopped, 5);
  }
}

// A decode towards a far picture skips the pictures nothing refers to on the
// way; stopped early, every earlier target still gets its own picture,
// whether the reader decodes on or has to seek.
TEST_F(ScrubTest, AStopOnTheWayToAFarPictureLeavesEveryEarlierPictureExact) {
  for (const auto& [file, threads] :
       {std::pair{"long_gop.mp4", 1}, std::pair{"long_gop.mp4", 0}, std::pair{"mp4_h264_aac.mp4", 1}}) {
    SCOPED_TRACE(testing::Message() << file << ", decoder threads " << threads);
    const int far = std::string(file) == "long_gop.mp4" ? 48 : 23;  // before the next key frame
    TAVProbe probe;
    probe.SetDecoderThreads(threads);
    ASSERT_TRUE(probe.OpenFile(Fixture(file))) << probe.LastError();
    const int stream = probe.FirstVideoStream();
    for (int packets : {3, 6, 9, 12, 15, 18}) {
      for (int target = 1; target < far; target += 2) {
        int left = packets;
        probe.SetInterrupt([&left] { return left-- <= 0; });
        probe.SeekTo(stream, far * kFrameUs);
        probe.DecodeFrame(stream);
        probe.SetInterrupt(nullptr);
        ASSERT_TRUE(probe.Interrupted());
        probe.SeekTo(stream, target * kFrameUs);
        EXPECT_EQ(Counter(probe.DecodeFrame(stream)), target) << packets << " packets, then " << target;
      }
    }
  }
}

// A track bar coming to rest asks for a position again, or a few pictures
// back: the pictures just decoded answer without reading the file (no packet
// is read, which the interrupt check counts), and are the exact ones; going
// on without a seek then plays forward through them and on from the decoder.
TEST_F(ScrubTest, APositionAskedAgainOrAStepBackIsShownFromThePicturesJustDecoded) {
  for (const auto& [file, threads] :
       {std::pair{"long_gop.mp4", 1}, std::pair{"long_gop.mp4", 0}, std::pair{"mp4_h264_aac.mp4", 1}}) {
    SCOPED_TRACE(testing::Message() << file << ", decoder threads " << threads);
    TAVProbe probe;
    probe.SetDecoderThreads(threads);
    ASSERT_TRUE(probe.OpenFile(Fixture(file))) << probe.LastError();
    const int stream = probe.FirstVideoStream();
    int packets = 0;
    probe.SetInterrupt([&packets] {
      ++packets;
      return false;
    });
    const auto show = [&](int64_t positionUs) {
      packets = 0;
      probe.SeekTo(stream, positionUs);
      return Counter(probe.DecodeFrame(stream));
    };
    for (int target : {40, 17, 23, 12, 30}) {
      ASSERT_EQ(show(target * kFrameUs), target);
      // The same picture, asked at its own time and within half a frame.
      EXPECT_EQ(show(target * kFrameUs), target);
      EXPECT_EQ(packets, 0);
      EXPECT_EQ(show(target * kFrameUs + kFrameUs / 3), target);
      EXPECT_EQ(packets, 0);
      // Steps back that the decoded pictures still cover.
      EXPECT_EQ(show((target - 2) * kFrameUs - kFrameUs / 3), target - 2);
      EXPECT_EQ(packets, 0);
      EXPECT_EQ(show((target - 1) * kFrameUs), target - 1);
      EXPECT_EQ(packets, 0);
      // Playing on from there: the kept pictures in turn, then decoding.
      for (int next = target; next <= target + 3; ++next) EXPECT_EQ(Counter(probe.DecodeFrame(stream)), next);
      EXPECT_GT(packets, 0);
      // A step further back than they reach decodes anew, still exact.
      EXPECT_EQ(show((target - 9) * kFrameUs), target - 9);
      EXPECT_GT(packets, 0);
    }
    // A decode stopped on its way: the pictures it got so far answer too.
    int left = 12;
    probe.SetInterrupt([&left] { return left-- <= 0; });
    probe.SeekTo(stream, 48 * kFrameUs);
    probe.DecodeFrame(stream);
    ASSERT_TRUE(probe.Interrupted());
    probe.SetInterrupt(nullptr);
    for (int target : {47, 45, 46, 30, 31, 2})
      EXPECT_EQ(Counter((probe.SeekTo(stream, target * kFrameUs), probe.DecodeFrame(stream))), target)
          << target;
  }
}

// A decode stopped before the first picture of its seek came out (a big
// picture decodes slower than the track bar moves): the next target of the
// same key frame goes on from the packets already read instead of seeking
// again; one of another key frame seeks. Either way the picture is exact.
TEST_F(ScrubTest, ASeekStoppedBeforeItsFirstPictureGoesOnForATargetOfTheSameKeyFrame) {
  TAVProbe probe;
  probe.SetDecoderThreads(1);
  ASSERT_TRUE(probe.OpenFile(Fixture("long_gop.mp4"))) << probe.LastError();  // key every 50 pictures
  const int stream = probe.FirstVideoStream();
  int packets = 0;
  int stopAfter = -1;
  probe.SetInterrupt([&] { return stopAfter >= 0 && packets >= stopAfter ? true : (++packets, false); });
  const auto show = [&](int frame, int stop) {
    packets = 0;
    stopAfter = stop;
    probe.SeekTo(stream, frame * kFrameUs);
    return Counter(probe.DecodeFrame(stream));
  };
  struct Case {
    int first, second;  // the stopped target, then the one decoded
    bool sameKey;
  };
  for (const Case& c : {Case{140, 138, true}, Case{140, 141, true}, Case{110, 146, true},
                        Case{140, 160, false}, Case{160, 140, false}}) {
    SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
    ASSERT_EQ(show(5, -1), 5);  // somewhere else first
    ASSERT_EQ(show(c.second, -1), c.second);
    const int direct = packets;
    ASSERT_EQ(show(1, -1), 1);
    show(c.first, 2);
    ASSERT_TRUE(probe.Interrupted());
    EXPECT_EQ(show(c.second, -1), c.second);
    EXPECT_EQ(packets, c.sameKey ? direct - 2 : direct);
  }
}

// Drags as a hand makes them: runs of nearby positions, each stopped after a
// few packets (often before any picture came out) by the next, the last one
// decoded to the end; forwards, backwards and back and forth across key
// frames. Every picture at rest is the exact one, whichever way the reader
// took (kept pictures, decoding on, a stopped seek taken up, a new seek).
TEST_F(ScrubTest, RandomDragsComeToRestOnTheExactPicture) {
  for (const int threads : {1, 0}) {
    SCOPED_TRACE(testing::Message() << "decoder threads " << threads);
    TAVProbe probe;
    probe.SetDecoderThreads(threads);
    ASSERT_TRUE(probe.OpenFile(Fixture("long_gop.mp4"))) << probe.LastError();
    const int stream = probe.FirstVideoStream();
    std::mt19937 generator(20261213 + threads);
    std::uniform_int_distribution<int> frameOf(0, 240);
    std::uniform_int_distribution<int> stepOf(-12, 12);
    std::uniform_int_distribution<int> packetsOf(0, 8);
    int position = 100;
    for (int drag = 0; drag < 60; ++drag) {
      const int target = frameOf(generator);
      const int moves = 1 + drag % 7;
      for (int m = 0; m < moves; ++m) {
        position = std::clamp(position + (target - position) / 2 + stepOf(generator) / 4, 0, 240);
        int left = packetsOf(generator);
        probe.SetInterrupt([&left] { return left-- <= 0; });
        probe.SeekTo(stream, position * kFrameUs);
        probe.DecodeFrame(stream);
      }
      probe.SetInterrupt(nullptr);
      position = std::clamp(position + stepOf(generator) / 3, 0, 240);
      probe.SeekTo(stream, position * kFrameUs);
      EXPECT_EQ(Counter(probe.DecodeFrame(stream)), position) << "drag " << drag;
      EXPECT_FALSE(probe.Interrupted());
    }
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
      // The index keeps decoding times (two B-frames ahead here); the list
      // gives the pictures' own.
      const std::vector<int64_t> indexed = probe.IndexedKeyFrames(stream);
      ASSERT_EQ(indexed.size(), scanned.size());
      for (size_t i = 0; i < indexed.size(); ++i) EXPECT_NEAR(indexed[i], scanned[i], 1000) << i;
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
