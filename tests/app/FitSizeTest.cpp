// The size texts, the video rate that fits a size, the refusals and what a
// fitted record holds.
#include "app/FitSize.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/component/JobOptions.h"

namespace {

TEST(FitSizeTest, SizeTextsInKiloMegaAndGigabytes) {
  const struct {
    const char* text;
    int64_t bytes;
  } good[] = {
      {"25", 25 << 20},       {"25M", 25 << 20}, {"25 MB", 25 << 20}, {"700k", 700 << 10},
      {"1.5G", 1536LL << 20}, {" 2m ", 2 << 20}, {"0.5", 512 << 10},
  };
  for (const auto& c : good) EXPECT_EQ(ParseFitSize(c.text), c.bytes) << c.text;
  for (const char* bad : {"", "0", "0M", "-5M", "big", "25X", "M", "1e400", "25MM"})
    EXPECT_FALSE(ParseFitSize(bad).has_value()) << bad;
}

TEST(FitSizeTest, TheVideoRateFillsWhatTheSoundAndTheContainerLeave) {
  TFitRequest request;
  request.TargetBytes = 25LL << 20;
  request.Seconds = 120;
  request.AudioBitrate = 128000;
  request.AudioPacketsPerSecond = 43;
  request.Width = 640;
  request.Height = 360;
  request.FrameRate = 25;
  request.Container = "mp4";
  const TFitPlan plan = PlanFitSize(request);
  ASSERT_TRUE(plan.Fits) << plan.Error;
  // What the streams and the container then take stays under the target.
  const double streams = (plan.VideoBitrate + request.AudioBitrate) * request.Seconds / 8.0;
  const double total = streams + ContainerOverheadBytes("mp4", 120, 25, 43, static_cast<int64_t>(streams));
  EXPECT_LT(total, static_cast<double>(request.TargetBytes));
  EXPECT_GT(total, 0.97 * static_cast<double>(request.TargetBytes));
  // A video measured before the file is written is aimed at 99% of it.
  const double measured = plan.MeasuredVideoBytes + request.AudioBitrate * request.Seconds / 8.0;
  EXPECT_NEAR((measured + ContainerOverheadBytes("mp4", 120, 25, 43, static_cast<int64_t>(measured))) /
                  static_cast<double>(request.TargetBytes),
              0.99, 0.001);
  // Twice the length, about half the rate; a container with dearer packets
  // leaves less.
  request.Seconds = 240;
  const TFitPlan longer = PlanFitSize(request);
  ASSERT_TRUE(longer.Fits);
  EXPECT_LT(longer.VideoBitrate, plan.VideoBitrate / 2);
  request.Seconds = 120;
  request.Container = "avi";
  EXPECT_LT(PlanFitSize(request).VideoBitrate, plan.VideoBitrate);
}

TEST(FitSizeTest, SizesTooSmallAreRefusedNamingTheSmallestSensibleSize) {
  TFitRequest request;
  request.Seconds = 60;
  request.AudioBitrate = 128000;
  request.AudioPacketsPerSecond = 43;
  request.Width = 640;
  request.Height = 360;
  request.FrameRate = 25;
  request.Container = "mkv";
  request.TargetBytes = 900 << 10;  // the sound alone takes 0.9 MB
  TFitPlan plan = PlanFitSize(request);
  EXPECT_FALSE(plan.Fits);
  EXPECT_NE(plan.Error.find("the sound alone takes"), std::string::npos) << plan.Error;
  EXPECT_NE(plan.Error.find("smallest sensible size is " + FitSizeText(plan.SmallestBytes)),
            std::string::npos);
  // The floor: 0.02 bits per pixel of 640x360 at 25 fps is 115 kbit/s.
  request.TargetBytes = plan.SmallestBytes - 1;
  plan = PlanFitSize(request);
  EXPECT_FALSE(plan.Fits);
  EXPECT_NE(plan.Error.find("at least 115 kbit/s"), std::string::npos) << plan.Error;
  request.TargetBytes = plan.SmallestBytes;
  EXPECT_TRUE(PlanFitSize(request).Fits);
  // Under a second is too short to fit.
  request.TargetBytes = 100 << 20;
  request.Seconds = 0.8;
  plan = PlanFitSize(request);
  EXPECT_FALSE(plan.Fits);
  EXPECT_NE(plan.Error.find("under one second"), std::string::npos);
}

TEST(FitSizeTest, AFittedRecordEncodesTwoPassesAtTheRateAndNothingHoldsItElsewhere) {
  TOutputOptions output;
  output.ExtOptions = "crf=23\npreset=fast\nqscale=4\npix_fmt=yuv420p";
  output.MaxRate = 768000;
  output.BufSize = 128000;
  TFitPlan plan;
  plan.Fits = true;
  plan.VideoBitrate = 400000;
  ApplyFitPlan(plan, "libx264", output);
  EXPECT_EQ(output.VideoBitrate, 400000);
  EXPECT_TRUE(output.TwoPass);
  EXPECT_EQ(output.ExtOptions, "preset=fast\npix_fmt=yuv420p");
  EXPECT_EQ(output.MaxRate, -1);
  EXPECT_EQ(output.BufSize, -1);
  // The AV1 encoder of these libraries has no statistics pass: its video is
  // measured before the file is written, aimed at the plan's bytes.
  plan.MeasuredVideoBytes = 1500000;
  ApplyFitPlan(plan, "libsvtav1", output);
  EXPECT_FALSE(output.TwoPass);
  EXPECT_EQ(output.FitVideoBytes, 1500000);
}

TEST(FitSizeTest, EachEncoderGetsWhatLetsItSpendTheRate) {
  TFitPlan plan;
  plan.Fits = true;
  plan.VideoBitrate = 400000;
  struct TCase {
    const char* encoder;
    const char* audio;
    const char* options;
  } cases[] = {
      {"flv", "libmp3lame", "preset=x\nqmin=1\nlmin=118\nbt=400000"},
      {"mpeg4", "aac", "preset=x\nqmin=1\nlmin=118\nbt=400000"},
      {"mpeg1video", "mp2", "preset=x\nqmin=1\nlmin=118\nbt=400000"},
      {"libvpx-vp9", "libopus", "preset=x\nundershoot-pct=0\nvbr=constrained"},
      {"libx264", "aac", "preset=x"},
      {"wmv2", "wmav2", "preset=x\nqmin=1\nlmin=118\nbt=400000"},
      {"libxvid", "libmp3lame", "preset=x"},
      {"libx265", "aac", "preset=x"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.encoder);
    TOutputOptions output;
    output.ExtOptions = "crf=30\npreset=x";
    output.AudioCodec = c.audio;
    ApplyFitPlan(plan, c.encoder, output);
    EXPECT_EQ(output.ExtOptions, c.options);
    // Xvid and x265, landing under the rate they are given, are given a
    // little more; the MPEG family, held close to it, half a percent.
    const std::string name = c.encoder;
    const bool under = name == "libxvid" || name == "libx265";
    const bool mpeg = name == "flv" || name == "mpeg4" || name == "mpeg1video" || name == "wmv2";
    EXPECT_EQ(output.VideoBitrate, under ? 404000 : mpeg ? 402000 : 400000);
    EXPECT_EQ(output.FitVideoBytes, 0);
  }
}

TEST(FitSizeTest, LoudnessTargets) {
  EXPECT_EQ(ParseLoudnessTarget("-16"), -16.0f);
  EXPECT_EQ(ParseLoudnessTarget(" -23 "), -23.0f);
  for (const char* bad : {"", "16", "-3", "-80", "loud", "-16dB"})
    EXPECT_FALSE(ParseLoudnessTarget(bad).has_value()) << bad;
}

}  // namespace
