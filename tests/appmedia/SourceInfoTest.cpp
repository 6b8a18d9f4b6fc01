// What the options builder learns of a real file through the probe.
#include <gtest/gtest.h>

#include "app/ConversionOptions.h"
#include "app/FormatProfiles.h"
#include "app/SourceInfo.h"
#include "engine/probe/AVProbe.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::Fixture;

class SourceInfoTest : public ::testing::Test {
protected:
  void SetUp() override { testsupport::LoadLibrariesOrFail(); }
};

TEST_F(SourceInfoTest, VideoFileGivesItsPictureSizeBeforeAndAfterDecoding) {
  TAVProbe probe;
  ASSERT_TRUE(probe.OpenFile(Fixture("avi_mpeg4_mp3.avi"))) << probe.LastError();
  TSourceInfo info = SourceInfoFromProbe(probe);
  EXPECT_TRUE(info.HasVideo);
  EXPECT_TRUE(info.HasAudio);
  EXPECT_EQ(info.Width, 160);
  EXPECT_EQ(info.Height, 120);
  EXPECT_GT(info.DurationMs, 2000);
  EXPECT_LT(info.DurationMs, 4000);

  probe.DecodeFrame(probe.FirstVideoStream());
  info = SourceInfoFromProbe(probe);
  EXPECT_EQ(info.Width, 160);
  EXPECT_EQ(info.Height, 120);
}

TEST_F(SourceInfoTest, AudioFileHasNoPicture) {
  TAVProbe probe;
  ASSERT_TRUE(probe.OpenFile(Fixture("tone.wav"))) << probe.LastError();
  const TSourceInfo info = SourceInfoFromProbe(probe);
  EXPECT_FALSE(info.HasVideo);
  EXPECT_TRUE(info.HasAudio);
  EXPECT_EQ(info.Width, 0);
  EXPECT_EQ(info.Height, 0);
  EXPECT_EQ(info.VideoBitRate, -1);

  // Converted to a video format it makes a sound job: no frame size to
  // letter-box, no crop to check against a picture that is not there.
  TIniFile settings("");
  TIniFile profiles("");
  settings.WriteString(FormatSection(0), "paraVideoEncoder", "flv");
  settings.WriteString(FormatSection(0), "paraVideoSize", "320x240");
  TOutputOptions output;
  TInputOptions input;
  BuildConversionOptions(settings, profiles, 0, kZoomLetterBox, info, output, input);
  EXPECT_EQ(output.FrameSize, "");
  EXPECT_EQ(output.CropTop, -1);
  EXPECT_EQ(output.PadLeft, -1);
  EXPECT_EQ(output.AudioCodec, "aac");
}

// A probe reused for another file describes that file, never by the picture
// it decoded from the one before: a file not decoded yet (a still picture
// before its preview, a file whose first decode fails) is sized by its stream.
TEST_F(SourceInfoTest, APictureOfThePreviousFileNeverSizesTheNextOne) {
  const struct {
    const char* file;
    int width, height;
  } nextFiles[] = {{"still.png", 160, 120}, {"still.jpg", 160, 120}, {"avi_mpeg4_mp3.avi", 160, 120}};
  for (const auto& next : nextFiles) {
    TAVProbe probe;
    ASSERT_TRUE(probe.OpenFile(Fixture("mp4_h264_aac.mp4"))) << probe.LastError();
    ASSERT_EQ(probe.DecodeFrame(-1).Width(), 320);
    ASSERT_EQ(probe.GetLastPicture().Width(), 320);
    probe.CloseFile();
    EXPECT_TRUE(probe.GetLastPicture().Empty()) << "the closed file's picture outlived it";

    probe.DecodeFrame(-1);  // nothing open: no picture
    ASSERT_TRUE(probe.OpenFile(Fixture(next.file))) << probe.LastError();
    const TSourceInfo info = SourceInfoFromProbe(probe);
    EXPECT_EQ(info.Width, next.width) << next.file;
    EXPECT_EQ(info.Height, next.height) << next.file;
  }
  // Opening the next file without closing first does the same.
  TAVProbe probe;
  ASSERT_TRUE(probe.OpenFile(Fixture("mp4_h264_aac.mp4"))) << probe.LastError();
  probe.DecodeFrame(-1);
  ASSERT_TRUE(probe.OpenFile(Fixture("still.png"))) << probe.LastError();
  EXPECT_EQ(SourceInfoFromProbe(probe).Width, 160);
}

TEST_F(SourceInfoTest, ClosedProbeGivesNothing) {
  TAVProbe probe;
  const TSourceInfo info = SourceInfoFromProbe(probe);
  EXPECT_FALSE(info.HasVideo);
  EXPECT_FALSE(info.HasAudio);
  EXPECT_EQ(info.Width, 0);
  EXPECT_EQ(info.DurationMs, -1);
}

}  // namespace
