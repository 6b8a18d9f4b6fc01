#pragma once
// Sound of known loudness for the loudness tests: tones and speech-like
// noise at chosen levels, written as WAV files.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace loudtest {

// A 16-bit stereo WAV file of the samples given per channel pair.
inline void WriteWav(const std::string& path, const std::vector<int16_t>& interleaved, int rate,
                     int channels) {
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
inline std::vector<int16_t> Tone(double seconds, double peakDb, double hz = 997, int rate = 48000) {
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
inline std::vector<int16_t> SpeechLikeNoise(double seconds, double rmsDb, int rate = 48000) {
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
