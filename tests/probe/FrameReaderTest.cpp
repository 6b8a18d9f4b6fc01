/*
 * Tests how TAVProbe reads single pictures: seeking to a position and decoding the picture shown
 * there, playing forward, stepping, the end of the data, still images, a BMP source, several video
 * streams, damaged files, an attached probe, and failed requests. Each test opens a fixture with
 * OpenFile, positions with SeekTo and reads with DecodeFrame. Every fixture picture carries a
 * drawn frame counter, so Counter tells which frame came back. A fully black picture marks the end
 * of the data, and LogCapture collects the log lines that some tests compare exactly. Stream -1
 * lets the probe pick the file's video stream.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/binding/EngineError.h"
#include "engine/probe/AVProbe.h"
#include "tests/fixtures/FixtureGenerator.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::Fixture;
using testsupport::LogCapture;

// Positions passed to SeekTo are in microseconds, so this is one second.
constexpr int64_t kSecond = 1000000;

// Reads the frame counter drawn into the picture; the tests use it as the picture's frame number.
int Counter(const TBitmap& picture) {
  return fixtures::ReadFrameCounter(picture.Bits(), picture.Stride(), picture.Width(), picture.Height());
}

// Checks the first Width*3 bytes of each row, three bytes per pixel, so any padding past the
// pixels is ignored.
bool AllBlack(const TBitmap& picture) {
  for (int row = 0; row < picture.Height(); ++row)
    for (int x = 0; x < picture.Width() * 3; ++x)
      if (picture.ScanLine(row)[x] != 0) return false;
  return true;
}

// Sizes must match first; then each row's pixel bytes are compared with memcmp, leaving row
// padding out, so two bitmaps with different strides can still match.
bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int row = 0; row < a.Height(); ++row)
    if (std::memcmp(a.ScanLine(row), b.ScanLine(row), static_cast<size_t>(a.Width()) * 3) != 0) return false;
  return true;
}

// The frame that shows at a position of a 25 fps fixture.
int FrameAt(int64_t positionUs) {
  // Rounds to the nearest frame: 3.72 s gives (93,000,000 + 500,000) / 1,000,000 = 93, and 1.96 s
  // gives 49.
  return static_cast<int>((positionUs * 25 + kSecond / 2) / kSecond);
}

// SetUp loads the libraries before every test, and the test fails if they cannot be loaded.
class FrameReaderTest : public ::testing::Test {
protected:
  void SetUp() override { testsupport::LoadLibrariesOrFail(); }
};

TEST_F(FrameReaderTest, SeekAndDecodeShowsThePictureAtThePosition) {
  struct Case {
    const char* file;
    int width, height;
    // Later positions lie before earlier ones, so backward seeks are exercised as well as forward
    // ones.
    std::vector<double> seconds;  // visited in this order, backwards too
  };
  const Case cases[] = {
      // H.264 with a key frame every 2 s: most targets lie inside a group.
      {"long_gop.mp4", 320, 240, {3.72, 0.4, 9.0, 5.0, 1.96, 7.1}},
      // H.264 with B-frames: delayed decoder output.
      {"mp4_h264_aac.mp4", 320, 240, {2.2, 0.6, 1.48}},
      {"avi_mpeg4_mp3.avi", 160, 120, {1.5, 0.28, 2.6}},
      {"mpg_mpeg1_mp2.mpg", 160, 120, {2.04, 0.8}},
      {"flv_flv1_mp3.flv", 160, 120, {1.2, 2.5}},
      {"odd_size.mp4", 174, 98, {1.0, 2.4}},
  };
  for (const Case& c : cases) {
    TAVProbe probe;
    ASSERT_TRUE(probe.OpenFile(Fixture(c.file))) << c.file << ": " << probe.LastError();
    for (double seconds : c.seconds) {
      const int64_t position = static_cast<int64_t>(seconds * kSecond);
      ASSERT_TRUE(probe.SeekTo(-1, position)) << c.file;
      const TBitmap& picture = probe.DecodeFrame(-1);
      ASSERT_EQ(picture.Width(), c.width) << c.file;
      ASSERT_EQ(picture.Height(), c.height) << c.file;
      // One frame of slack allows for a position that falls at a frame boundary.
      EXPECT_NEAR(Counter(picture), FrameAt(position), 1) << c.file << " at " << seconds << " s";
      // The probe keeps the picture it returned, and GetLastPicture must give the same pixels.
      EXPECT_TRUE(SamePixels(probe.GetLastPicture(), picture)) << c.file;
    }
  }
}

TEST_F(FrameReaderTest, RepeatedDecodingPlaysForwardFrameByFrame) {
  for (const char* file : {"long_gop.mp4", "mp4_h264_aac.mp4"}) {
    TAVProbe probe;
    ASSERT_TRUE(probe.OpenFile(Fixture(file))) << probe.LastError();
    // 1.4 s is frame 35; the 29 decodes after it must then give 36, 37 and so on with no gap.
    ASSERT_TRUE(probe.SeekTo(-1, 1 * kSecond + 400000));
    const int first = Counter(probe.DecodeFrame(-1));
    EXPECT_NEAR(first, 35, 1) << file;
    for (int i = 1; i < 30; ++i) ASSERT_EQ(Counter(probe.DecodeFrame(-1)), first + i) << file;
  }
}

// Steps as a preview's timer makes them: forward within a group of pictures
// the reader decodes on from the shown picture, across a key frame or back it
// seeks; either way the picture is the one at the position.
TEST_F(FrameReaderTest, StepsForwardAndBackShowThePictureAtEachPosition) {
  struct Case {
    const char* file;
    std::vector<double> seconds;
  };
  const Case cases[] = {
      // Key frame every 2 s, B-frames: one-second and short steps, a step
      // over a key frame, back, and past the end (the last picture).
      {"long_gop.mp4", {0.5, 1.5, 2.5, 2.54, 2.9, 3.5, 6.04, 5.0, 5.8, 7.0, 8.0, 9.0, 9.96, 30.0}},
      // No key-frame index: the short steps decode on without one.
      {"mpg_mpeg1_mp2.mpg", {0.8, 1.0, 1.4, 2.4, 1.2, 2.0}},
      {"avi_mpeg4_mp3.avi", {0.2, 1.2, 2.2, 2.6, 1.0, 2.0}},
  };
  for (const Case& c : cases) {
    TAVProbe probe;
    ASSERT_TRUE(probe.OpenFile(Fixture(c.file))) << c.file << ": " << probe.LastError();
    TVideoStreamInfo info;
    probe.GetVideoStreamInfo(-1, info);
    // The last frame index comes from the duration: a 10 s stream gives 250 - 1 = 249. A target
    // past the end, such as 30.0 s, therefore expects 249 through the min below.
    const int lastFrame = static_cast<int>(info.DurationUs * 25 / kSecond) - 1;
    for (double seconds : c.seconds) {
      const int64_t position = static_cast<int64_t>(seconds * kSecond);
      ASSERT_TRUE(probe.SeekTo(probe.FirstVideoStream(), position)) << c.file;
      const int counter = Counter(probe.DecodeFrame(probe.FirstVideoStream()));
      EXPECT_NEAR(counter, std::min(FrameAt(position), lastFrame), 1) << c.file << " at " << seconds << " s";
    }
    // Playing on after a step continues frame by frame.
    ASSERT_TRUE(probe.SeekTo(probe.FirstVideoStream(), kSecond / 2));
    const int first = Counter(probe.DecodeFrame(probe.FirstVideoStream()));
    ASSERT_TRUE(probe.SeekTo(probe.FirstVideoStream(), kSecond / 2 + kSecond));
    const int second = Counter(probe.DecodeFrame(probe.FirstVideoStream()));
    EXPECT_NEAR(second - first, 25, 1) << c.file;
    // A decode with no seek before it continues from the stepped-to picture with the next frame.
    EXPECT_EQ(Counter(probe.DecodeFrame(probe.FirstVideoStream())), second + 1) << c.file;
  }
}

TEST_F(FrameReaderTest, PositionZeroGoesBackToTheFirstPictureWhateverTheStartTime) {
  // These files include streams that may start at a nonzero time; position 0 still means their
  // first picture.
  for (const char* file : {"mpg_mpeg1_mp2.mpg", "ts_two_programs.ts", "long_gop.mp4"}) {
    TAVProbe probe;
    ASSERT_TRUE(probe.OpenFile(Fixture(file))) << probe.LastError();
    TVideoStreamInfo info;
    probe.GetVideoStreamInfo(-1, info);
    ASSERT_TRUE(probe.SeekTo(-1, 2 * kSecond));
    EXPECT_NEAR(Counter(probe.DecodeFrame(-1)), 50, 1) << file;
    ASSERT_TRUE(probe.SeekTo(-1, 0));
    EXPECT_EQ(Counter(probe.DecodeFrame(-1)), 0)
        << file << ", stream starts at " << info.StartTimeUs << " us";
    // A negative position means the start as well.
    probe.DecodeFrame(-1);
    // A negative position is treated like zero and gives frame 0 again.
    ASSERT_TRUE(probe.SeekTo(-1, -5 * kSecond));
    EXPECT_EQ(Counter(probe.DecodeFrame(-1)), 0) << file;
  }
}

TEST_F(FrameReaderTest, EndOfDataGivesABlackPictureOfTheVideoSize) {
  // The B-frame file also shows that the decoder's delayed pictures come out
  // before the end is reported.
  for (const char* file : {"mp4_h264_aac.mp4", "avi_mpeg4_mp3.avi"}) {
    TAVProbe probe;
    ASSERT_TRUE(probe.OpenFile(Fixture(file))) << probe.LastError();
    TVideoStreamInfo info;
    probe.GetVideoStreamInfo(-1, info);
    // 2.6 s is frame 65, so the 10 pictures up to frame 74 fit well inside the 20 reads before
    // black appears.
    ASSERT_TRUE(probe.SeekTo(-1, 2 * kSecond + 600000));
    std::vector<int> counters;
    for (int i = 0; i < 20; ++i) {
      const TBitmap& picture = probe.DecodeFrame(-1);
      ASSERT_EQ(picture.Width(), info.Width) << file;
      ASSERT_EQ(picture.Height(), info.Height) << file;
      if (AllBlack(picture)) break;
      counters.push_back(Counter(picture));
    }
    ASSERT_FALSE(counters.empty()) << file;
    EXPECT_EQ(counters.back(), 74) << file << ": the last of 75 pictures";
    // The capture starts only now, so it holds just the line logged by the read past the end.
    LogCapture log;
    const TBitmap& after = probe.DecodeFrame(-1);
    EXPECT_TRUE(AllBlack(after)) << file;
    EXPECT_EQ(after.Width(), info.Width) << file;
    EXPECT_TRUE(log.Contains("stream eof reached.\n")) << log.Text();
    // The last picture keeps the last frame decoded with success.
    EXPECT_EQ(Counter(probe.GetLastPicture()), 74) << file;
  }
}

TEST_F(FrameReaderTest, APositionPastTheEndShowsTheLastPicture) {
  TAVProbe probe;
  ASSERT_TRUE(probe.OpenFile(Fixture("long_gop.mp4"))) << probe.LastError();
  // An hour is far past the 10 s file, so the first read gives the last frame, 249, and the next
  // read gives black.
  ASSERT_TRUE(probe.SeekTo(-1, 3600 * kSecond));
  EXPECT_EQ(Counter(probe.DecodeFrame(-1)), 249);
  EXPECT_TRUE(AllBlack(probe.DecodeFrame(-1)));
  // Seeking again after the end plays again.
  ASSERT_TRUE(probe.SeekTo(-1, 4 * kSecond));
  EXPECT_NEAR(Counter(probe.DecodeFrame(-1)), 100, 1);
}

TEST_F(FrameReaderTest, AStillPictureIsReadOnceAndNotSeeked) {
  struct Case {
    const char* file;
    const char* format;  // forced input format, or empty
  };
  // The third case forces the image2 demuxer on the PNG instead of letting the probe detect the
  // format.
  for (const Case& c : {Case{"still.png", ""}, Case{"still.jpg", ""}, Case{"still.png", "image2"}}) {
    TAVProbe probe;
    ASSERT_TRUE(probe.OpenFile(Fixture(c.file), c.format)) << probe.LastError();
    // Kept as a TBitmap value, so later reads, which return a reference, can be compared against
    // it.
    const TBitmap first = probe.DecodeFrame(-1);
    ASSERT_EQ(first.Width(), 160) << c.file;
    ASSERT_EQ(first.Height(), 120) << c.file;
    EXPECT_EQ(Counter(first), 0) << c.file;
    {
      LogCapture log;
      // The seek reports success but only logs that the image2 format cannot be seeked, and the
      // position does not change.
      EXPECT_TRUE(probe.SeekTo(-1, kSecond));
      EXPECT_EQ(log.Text(), "\"image2\" format cannot to be seeked.\n");
    }
    // A second read of the file would find its end and give black.
    for (int i = 0; i < 3; ++i) {
      // Each further read must give the same image rather than an end-of-data black picture.
      const TBitmap& again = probe.DecodeFrame(-1);
      EXPECT_TRUE(SamePixels(again, first)) << c.file << " " << c.format;
      EXPECT_FALSE(AllBlack(again)) << c.file;
    }
  }
}

// A 24-bit BMP file (rows bottom first, padded to 4 bytes) of the test picture.
void WriteBgrBitmapFile(const std::string& path, int width, int height, int frameNumber) {
  // BMP rows are padded to four bytes: 161 pixels give 483 bytes, rounded up to 484.
  const int rowBytes = (width * 3 + 3) & ~3;
  std::vector<uint8_t> top(static_cast<size_t>(rowBytes) * height);
  fixtures::DrawTestPicture(top.data(), rowBytes, width, height, frameNumber);
  // The 54-byte header is the 14-byte file header followed by the 40-byte info header; put32
  // writes each value little-endian at its offset.
  std::vector<uint8_t> file(54);
  auto put32 = [&file](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  // The total file size is the header plus the pixel data; the pixel data starts at offset 54.
  put32(2, static_cast<uint32_t>(54 + top.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  // A positive height marks the rows as stored bottom first, which is why the rows are appended
  // from the last to the first below.
  put32(22, static_cast<uint32_t>(height));
  file[26] = 1;   // planes
  file[28] = 24;  // bits per pixel
  put32(34, static_cast<uint32_t>(top.size()));
  for (int row = height - 1; row >= 0; --row)
    file.insert(file.end(), top.begin() + static_cast<ptrdiff_t>(row) * rowBytes,
                top.begin() + static_cast<ptrdiff_t>(row + 1) * rowBytes);
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), out), file.size());
  std::fclose(out);
}

TEST_F(FrameReaderTest, ABgrSourceIsCopiedExactly) {
  // An odd width makes the file's rows, the decoder's rows and the picture's
  // rows all differ in length.
  const int width = 161, height = 97;
  testsupport::TempFolder folder;
  const std::string path = folder.File("bgr.bmp");
  WriteBgrBitmapFile(path, width, height, 37);
  // The expected picture is drawn straight into a TBitmap, so its row stride is the bitmap's own,
  // not the file's 484 bytes.
  TBitmap expected(width, height);
  fixtures::DrawTestPicture(expected.Bits(), expected.Stride(), width, height, 37);

  TAVProbe probe;
  ASSERT_TRUE(probe.OpenFile(path)) << probe.LastError();
  TVideoStreamInfo info;
  probe.GetVideoStreamInfo(-1, info);
  ASSERT_EQ(info.PixelFormat, 3) << "the decoder gives packed BGR";
  const TBitmap& picture = probe.DecodeFrame(-1);
  EXPECT_TRUE(SamePixels(picture, expected));
  EXPECT_EQ(Counter(picture), 37);
}

TEST_F(FrameReaderTest, EveryVideoStreamOfAFileDecodes) {
  TAVProbe probe;
  ASSERT_TRUE(probe.OpenFile(Fixture("ts_two_programs.ts"))) << probe.LastError();
  std::vector<int> videoStreams;
  for (int i = 0; i < probe.StreamCount(); ++i)
    if (probe.IsVideoStream(i)) videoStreams.push_back(i);
  ASSERT_EQ(videoStreams.size(), 2u);
  // Switching between the streams reopens the decoder each time.
  for (int round = 0; round < 2; ++round) {
    for (int stream : videoStreams) {
      // Each stream is asked for 1 s, frame 25, and each round goes through both streams.
      ASSERT_TRUE(probe.SeekTo(stream, kSecond));
      const TBitmap& picture = probe.DecodeFrame(stream);
      EXPECT_NEAR(Counter(picture), 25, 1) << "stream " << stream;
    }
  }
}

TEST_F(FrameReaderTest, DamagedFilesPlayToAnEndWithoutFailing) {
  for (const char* file : {"corrupted.avi", "truncated.avi"}) {
    TAVProbe probe;
    ASSERT_TRUE(probe.OpenFile(Fixture(file))) << probe.LastError();
    TVideoStreamInfo info;
    probe.GetVideoStreamInfo(-1, info);
    // A seek forward and then back to 0 comes before the counted playback, so it starts after a
    // repositioning.
    ASSERT_TRUE(probe.SeekTo(-1, kSecond));
    probe.DecodeFrame(-1);
    ASSERT_TRUE(probe.SeekTo(-1, 0));
    int pictures = 0;
    bool ended = false;
    // The cap of 200 pictures ends the loop even if black never appears.
    while (pictures < 200 && !ended) {
      const TBitmap& picture = probe.DecodeFrame(-1);
      ASSERT_EQ(picture.Width(), info.Width) << file;
      ASSERT_EQ(picture.Height(), info.Height) << file;
      ended = AllBlack(picture);
      if (!ended) ++pictures;
    }
    EXPECT_TRUE(ended) << file;
    EXPECT_GT(pictures, 0) << file;
  }
}

TEST_F(FrameReaderTest, AnAttachedProbeRefusesToSeekOrDecode) {
  TAVProbe owner;
  ASSERT_TRUE(owner.OpenFile(Fixture("avi_mpeg4_mp3.avi"))) << owner.LastError();
  TAVProbe attached;
  // The attached probe uses the owner's context without owning it; both the seek and the read must
  // refuse.
  attached.AttachContext(owner.Context());

  LogCapture log;
  try {
    // The failure comes as a thrown FFMpegException, and the same text is also stored in LastError
    // and logged.
    attached.SeekTo(-1, kSecond);
    ADD_FAILURE() << "SeekTo did not raise";
  } catch (const FFMpegException& error) {
    EXPECT_STREQ(error.what(), "file cannot be seeked, handle is readonly.");
  }
  EXPECT_EQ(attached.LastError(), "file cannot be seeked, handle is readonly.");
  try {
    attached.DecodeFrame(-1);
    ADD_FAILURE() << "DecodeFrame did not raise";
  } catch (const FFMpegException& error) {
    EXPECT_STREQ(error.what(), "frame cannot be read, handle is readonly.");
  }
  EXPECT_EQ(attached.LastError(), "frame cannot be read, handle is readonly.");
  EXPECT_EQ(log.Text(),
            "file cannot be seeked, handle is readonly.\nframe cannot be read, handle is readonly.\n");

  // The owner's read position was not moved: it still starts at frame 0.
  EXPECT_EQ(Counter(owner.DecodeFrame(-1)), 0);
}

TEST_F(FrameReaderTest, RequestsWithoutAPictureGiveAnEmptyPictureAndTheirLogLine) {
  struct Case {
    const char* file;  // empty: nothing open
    int stream;
    const char* log;
  };
  const Case cases[] = {
      {"", -1, "file not loaded.\n"},
      {"tone.wav", -1, "no video stream.\n"},
      {"tone.mp3", 0, "stream #0 is not video stream.\n"},
      {"avi_mpeg4_mp3.avi", 1, "stream #1 is not video stream.\n"},
      {"avi_mpeg4_mp3.avi", 2, "stream index #2 is invalid.\n"},
  };
  for (const Case& c : cases) {
    TAVProbe probe;
    // An empty file name leaves the probe unopened, which gives the "file not loaded" line.
    if (*c.file) {
      ASSERT_TRUE(probe.OpenFile(Fixture(c.file))) << probe.LastError();
    }
    LogCapture log;
    const TBitmap& picture = probe.DecodeFrame(c.stream);
    // Each failed request gives an empty picture of width 0, not a black one.
    EXPECT_TRUE(picture.Empty()) << c.file << " #" << c.stream;
    EXPECT_EQ(picture.Width(), 0);
    EXPECT_EQ(log.Text(), c.log) << c.file << " #" << c.stream;
  }
}

TEST_F(FrameReaderTest, SeekFailuresWithoutAFileOrWithABadStream) {
  TAVProbe probe;
  {
    LogCapture log;
    // Without an open file, SeekTo returns false, sets LastError and logs the same text with a
    // newline.
    EXPECT_FALSE(probe.SeekTo(-1, kSecond));
    EXPECT_EQ(probe.LastError(), "file not loaded.");
    EXPECT_EQ(log.Text(), "file not loaded.\n");
  }
  ASSERT_TRUE(probe.OpenFile(Fixture("avi_mpeg4_mp3.avi"))) << probe.LastError();
  LogCapture log;
  // Stream 7 does not exist in this file, so the seek is refused with its log line.
  EXPECT_FALSE(probe.SeekTo(7, kSecond));
  EXPECT_EQ(log.Text(), "stream index #7 is invalid.\n");
  // Seeking by the audio stream moves the video too.
  ASSERT_TRUE(probe.SeekTo(probe.FirstAudioStream(), 2 * kSecond));
  // The audio stream was seeked to 2 s, and the next video read gives frame 50.
  EXPECT_NEAR(Counter(probe.DecodeFrame(-1)), 50, 1);
}

}  // namespace
