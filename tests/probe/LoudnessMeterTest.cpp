// The loudness meter against the filter library's EBU R128 meter on the
// same samples (loudness, range, true peak), and true peaks that lie between
// the samples.
#include "engine/probe/LoudnessMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/binding/MediaPtr.h"
#include "engine/session/AudioChain.h"
#include "tests/support/TestSupport.h"

namespace {

struct TReading {
  double Integrated = -70, Range = 0, TruePeakDb = -200;
};

// Planar float channels, fed in pieces of odd lengths as a decoder would.
TReading Meter(const std::vector<std::vector<float>>& channels, int rate,
               const std::vector<double>& weights) {
  TLoudnessMeter meter(rate, weights);
  const int total = static_cast<int>(channels[0].size());
  for (int start = 0, piece = 1152; start < total; start += piece, piece = piece == 1152 ? 1024 : 1152) {
    std::vector<const float*> planes;
    for (const auto& channel : channels) planes.push_back(channel.data() + start);
    meter.Add(planes.data(), std::min(piece, total - start));
  }
  return {meter.Integrated(), meter.Range(), 20 * std::log10(std::max(meter.TruePeak(), 1e-10))};
}

// The same samples through the filter library's meter.
TReading Reference(const std::vector<std::vector<float>>& channels, int rate, int layoutChannels) {
  AVChannelLayout layout{};
  FF.av_channel_layout_default(&layout, layoutChannels);
  TAudioChain chain;
  std::string error;
  EXPECT_TRUE(
      chain.Open("ebur128=peak=true:metadata=1:framelog=verbose", AV_SAMPLE_FMT_FLTP, rate, layout, error))
      << error;
  TReading reading;
  double peak = 0;
  FramePtr in(FF.av_frame_alloc()), out(FF.av_frame_alloc());
  auto pull = [&] {
    while (chain.Pull(out.get()) >= 0) {
      if (const AVDictionaryEntry* entry = FF.av_dict_get(out->metadata, "lavfi.r128.I", nullptr, 0))
        reading.Integrated = std::strtod(entry->value, nullptr);
      if (const AVDictionaryEntry* entry = FF.av_dict_get(out->metadata, "lavfi.r128.LRA", nullptr, 0))
        reading.Range = std::strtod(entry->value, nullptr);
      const AVDictionaryEntry* entry = nullptr;
      while (
          (entry = FF.av_dict_get(out->metadata, "lavfi.r128.true_peaks_ch", entry, AV_DICT_IGNORE_SUFFIX)))
        peak = std::max(peak, std::strtod(entry->value, nullptr));
      FF.av_frame_unref(out.get());
    }
  };
  const int total = static_cast<int>(channels[0].size());
  for (int start = 0; start < total; start += 1024) {
    in->format = AV_SAMPLE_FMT_FLTP;
    in->sample_rate = rate;
    FF.av_channel_layout_copy(&in->ch_layout, &layout);
    in->nb_samples = std::min(1024, total - start);
    in->pts = start;
    EXPECT_GE(FF.av_frame_get_buffer(in.get(), 0), 0);
    for (size_t c = 0; c < channels.size(); ++c)
      std::copy_n(channels[c].data() + start, in->nb_samples, reinterpret_cast<float*>(in->extended_data[c]));
    chain.Push(in.get());
    FF.av_frame_unref(in.get());
    pull();
  }
  chain.Push(nullptr);
  pull();
  FF.av_channel_layout_uninit(&layout);
  reading.TruePeakDb = 20 * std::log10(std::max(peak, 1e-10));
  return reading;
}

// Speech-like noise: syllables of dark noise with pauses, its level
// changing every few seconds so that the range is some LU.
std::vector<float> Speech(double seconds, int rate, unsigned seed, double levelDb) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<float> samples(static_cast<size_t>(seconds * rate));
  double low = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double syllable = std::max(0.0, std::sin(2 * M_PI * 3.7 * t));
    const double phrase = std::fmod(t, 3.0) < 2.4 ? 1.0 : 0.0;
    const double step = std::pow(10.0, (levelDb + (static_cast<int>(t / 4) % 3) * 4.0) / 20.0);
    low = 0.85 * low + 0.15 * noise(random);
    samples[i] = static_cast<float>(std::clamp(step * 3.0 * syllable * phrase * low, -1.0, 1.0));
  }
  return samples;
}

TEST(LoudnessMeterTest, ReadsAsTheFilterLibrarysMeterDoes) {
  testsupport::LoadLibrariesOrFail();
  struct TCase {
    const char* name;
    int rate;
    std::vector<std::vector<float>> channels;
    std::vector<double> weights;
  };
  std::vector<float> tone(48000 * 6);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 997 * i / 48000.0));
  const std::vector<TCase> cases = {
      {"tone 48 kHz stereo", 48000, {tone, tone}, {1, 1}},
      {"speech 44.1 kHz stereo", 44100, {Speech(20, 44100, 1, -24), Speech(20, 44100, 2, -27)}, {1, 1}},
      {"speech 22.05 kHz mono", 22050, {Speech(15, 22050, 3, -20)}, {1}},
      // A loud master clipped at full scale: its true peaks lie over it.
      {"clipped speech 48 kHz stereo", 48000, {Speech(10, 48000, 10, -4), Speech(10, 48000, 11, -5)}, {1, 1}},
      // 5.1: the low-frequency channel does not count, the back ones weigh more.
      {"speech 48 kHz 5.1",
       48000,
       {Speech(12, 48000, 4, -26), Speech(12, 48000, 5, -26), Speech(12, 48000, 6, -28),
        Speech(12, 48000, 7, -20), Speech(12, 48000, 8, -30), Speech(12, 48000, 9, -30)},
       {1, 1, 1, 0, 1.41, 1.41}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TReading ours = Meter(c.channels, c.rate, c.weights);
    const TReading theirs = Reference(c.channels, c.rate, static_cast<int>(c.channels.size()));
    EXPECT_NEAR(ours.Integrated, theirs.Integrated, 0.1);
    EXPECT_NEAR(ours.Range, theirs.Range, 0.3);
    EXPECT_NEAR(ours.TruePeakDb, theirs.TruePeakDb, 0.25);
  }
}

TEST(LoudnessMeterTest, FindsPeaksBetweenTheSamples) {
  // A sine at a quarter of the rate, sampled 45 degrees off its crests:
  // every sample is 3 dB below the true peak. A loud click first, then the
  // quiet sine with its peak between samples after it.
  for (const double phase : {M_PI / 4, M_PI / 3}) {
    SCOPED_TRACE(phase);
    std::vector<float> samples(48000 * 2);
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<float>(0.5 * std::sin(M_PI / 2 * i + phase));
    const double samplePeak =
        20 * std::log10(0.5 * std::max(std::fabs(std::sin(phase)), std::fabs(std::cos(phase))));
    const TReading sine = Meter({samples}, 48000, {1});
    EXPECT_NEAR(sine.TruePeakDb, 20 * std::log10(0.5), 0.3);
    EXPECT_GT(sine.TruePeakDb, samplePeak + 0.9);
    // A quieter start cannot hide it; a louder sample elsewhere wins.
    std::vector<float> louder = samples;
    louder[1000] = 0.9f;
    EXPECT_NEAR(Meter({louder}, 48000, {1}).TruePeakDb, 20 * std::log10(0.9), 0.5);
  }
}

TEST(LoudnessMeterTest, ShortAndSilentSoundsPassNoGate) {
  TLoudnessMeter silent(48000, {1, 1});
  std::vector<float> zeros(48000 * 3, 0.0f);
  const float* planes[] = {zeros.data(), zeros.data()};
  silent.Add(planes, static_cast<int>(zeros.size()));
  EXPECT_FALSE(silent.AnyAboveGate());
  EXPECT_EQ(silent.Integrated(), -70.0);
  EXPECT_EQ(silent.TruePeak(), 0.0f);
  // Under 400 ms: no block to measure, though the peak is there.
  TLoudnessMeter brief(48000, {1});
  std::vector<float> loud(48000 / 4);
  for (size_t i = 0; i < loud.size(); ++i)
    loud[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 50 * i / 48000.0));
  const float* plane[] = {loud.data()};
  brief.Add(plane, static_cast<int>(loud.size()));
  EXPECT_FALSE(brief.AnyAboveGate());
  EXPECT_NEAR(brief.TruePeak(), 0.5, 0.01);
}

}  // namespace
