// Loudness measured on generated sound: tones and speech-like noise at known
// levels, silence, a part of a file, and files without sound.
#include "engine/probe/Loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <vector>

#include "tests/probe/LoudnessSignals.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace loudtest;

TEST(LoudnessTest, ATonesLoudnessAndPeakAreItsLevel) {
  testsupport::LoadLibrariesOrFail();
  testsupport::TempFolder folder;
  for (const double level : {-30.0, -20.0, -6.0}) {
    SCOPED_TRACE(level);
    const std::string path = folder.File("tone.wav");
    WriteWav(path, Tone(8, level), 48000, 2);
    TLoudnessRequest request;
    request.FileName = path;
    const TLoudness m = MeasureLoudness(request);
    ASSERT_TRUE(m.Measured) << m.Error;
    EXPECT_FALSE(m.Silent);
    // A 997 Hz sine in both channels reads its peak level in LUFS.
    EXPECT_NEAR(m.Integrated, level, 0.3);
    EXPECT_NEAR(m.TruePeak, level, 0.3);
    EXPECT_LT(m.Range, 1.0);
  }
}

TEST(LoudnessTest, APartOfTheFileAndAMixToFewerChannels) {
  testsupport::LoadLibrariesOrFail();
  testsupport::TempFolder folder;
  std::vector<int16_t> samples = Tone(5, -30);
  const std::vector<int16_t> loud = Tone(5, -10);
  samples.insert(samples.end(), loud.begin(), loud.end());
  const std::string path = folder.File("steps.wav");
  WriteWav(path, samples, 48000, 2);
  TLoudnessRequest request;
  request.FileName = path;
  request.StartUs = 6000000;
  request.DurationUs = 3000000;
  TLoudness m = MeasureLoudness(request);
  ASSERT_TRUE(m.Measured) << m.Error;
  EXPECT_NEAR(m.Integrated, -10, 0.3);
  request.StartUs = 0;
  request.DurationUs = 4000000;
  EXPECT_NEAR(MeasureLoudness(request).Integrated, -30, 0.3);
  // Mixed to one channel as the encoder's resampler mixes it (each side at
  // -3 dB, the sum 3 dB up): one channel of 3 dB more reads the same.
  request.Channels = 1;
  EXPECT_NEAR(MeasureLoudness(request).Integrated, -30, 0.4);
}

TEST(LoudnessTest, SilenceAndFilesWithoutSound) {
  testsupport::LoadLibrariesOrFail();
  testsupport::TempFolder folder;
  const std::string path = folder.File("silence.wav");
  WriteWav(path, std::vector<int16_t>(48000 * 2 * 3, 0), 48000, 2);
  TLoudnessRequest request;
  request.FileName = path;
  TLoudness m = MeasureLoudness(request);
  ASSERT_TRUE(m.Measured) << m.Error;
  EXPECT_TRUE(m.Silent);
  std::string note;
  EXPECT_EQ(LoudnessFilter(m, -16, note), "");
  EXPECT_NE(note.find("silent"), std::string::npos);

  request.FileName = testsupport::Fixture("video_only.avi");
  m = MeasureLoudness(request);
  EXPECT_FALSE(m.Measured);
  EXPECT_FALSE(m.HasAudio);
  EXPECT_NE(m.Error.find("no sound"), std::string::npos) << m.Error;
}

TEST(LoudnessTest, AGainWhenThePeakAllowsItElseTheLevellingFilter) {
  TLoudness quiet;
  quiet.Measured = true;
  quiet.Integrated = -30;
  quiet.TruePeak = -20;
  quiet.Range = 4;
  std::string note;
  EXPECT_EQ(LoudnessFilter(quiet, -16, note), "volume=14.00dB");
  TLoudness peaky = quiet;
  peaky.TruePeak = -8;  // +14 dB would reach +6 dBTP
  const std::string filter = LoudnessFilter(peaky, -16, note);
  EXPECT_EQ(filter.rfind("loudnorm=I=-16.0:TP=-1.5:", 0), 0u) << filter;
  EXPECT_NE(note.find("ceiling"), std::string::npos);
}

}  // namespace
