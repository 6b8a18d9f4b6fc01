// Loudness measured on generated sound: tones and speech-like noise at known
// levels, silence, a part of a file, and files without sound.
#include "engine/probe/Loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <vector>

#include "tests/support/TestSupport.h"

namespace loudtest {

// A 16-bit stereo WAV file of the samples given per channel pair.
void WriteWav(const std::string& path, const std::vector<int16_t>& interleaved, int rate, int channels) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t bytes = static_cast<uint32_t>(interleaved.size() * 2);
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(static_cast<uint16_t>(channels));
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate * channels * 2));
  u16(static_cast<uint16_t>(channels * 2));
  u16(16);
  out.write("data", 4);
  u32(bytes);
  out.write(reinterpret_cast<const char*>(interleaved.data()), bytes);
}

// A sine of that peak level (dBFS) in both channels.
std::vector<int16_t> Tone(double seconds, double peakDb, double hz = 997, int rate = 48000) {
  const double amplitude = 32767.0 * std::pow(10.0, peakDb / 20.0);
  std::vector<int16_t> samples;
  for (int i = 0; i < static_cast<int>(seconds * rate); ++i) {
    const auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
    samples.push_back(v);
    samples.push_back(v);
  }
  return samples;
}

// Noise shaped like speech: bursts of a few syllables a second with pauses,
// its loud parts at about that RMS level (dBFS), peaks well above it.
std::vector<int16_t> SpeechLikeNoise(double seconds, double rmsDb, int rate = 48000) {
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 1.0);
  const double rms = 32767.0 * std::pow(10.0, rmsDb / 20.0);
  std::vector<int16_t> samples;
  double low = 0;
  for (int i = 0; i < static_cast<int>(seconds * rate); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double syllable = std::max(0.0, std::sin(2 * M_PI * 4.0 * t));
    const double phrase = std::fmod(t, 3.0) < 2.4 ? 1.0 : 0.0;  // a pause every 3 s
    low = 0.9 * low + 0.1 * noise(random);                      // darker than white noise
    const double v = std::clamp(rms * 2.2 * syllable * phrase * low * 2.5, -32767.0, 32767.0);
    samples.push_back(static_cast<int16_t>(v));
    samples.push_back(static_cast<int16_t>(v));
  }
  return samples;
}

}  // namespace loudtest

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
