#include "engine/probe/LoudnessMeter.h"

#include <algorithm>
#include <cmath>

namespace {

// Taps of each phase of the four-times oversampling filter (a windowed sinc
// of 4 * kTaps + 1 taps; its phase 0 is the sample itself).
constexpr int kTaps = 24;
constexpr int kPhases = 4;
// Samples whose oversampled values are decided together.
constexpr int kPeakBlock = 64;

constexpr double kPi = 3.14159265358979323846;

double LoudnessOf(double energy) {
  return energy > 0 ? -0.691 + 10.0 * std::log10(energy) : -200.0;
}

// The loudness of the gated blocks of `length` steps every step: blocks
// above -70 LUFS, then those above their mean less `relative` LU.
std::vector<double> GatedBlocks(const std::vector<double>& steps, int length, double relative,
                                std::vector<double>* energies) {
  std::vector<double> block;
  if (static_cast<int>(steps.size()) < length) return block;
  double sum = 0;
  for (int i = 0; i < length; ++i) sum += steps[i];
  std::vector<double> above;
  for (size_t start = 0;; ++start) {
    const double energy = sum / length;
    if (LoudnessOf(energy) > -70.0) above.push_back(energy);
    if (start + length >= steps.size()) break;
    sum += steps[start + length] - steps[start];
  }
  if (above.empty()) return block;
  double mean = 0;
  for (const double energy : above) mean += energy;
  mean /= static_cast<double>(above.size());
  const double gate = LoudnessOf(mean) - relative;
  for (const double energy : above) {
    if (LoudnessOf(energy) <= gate) continue;
    block.push_back(LoudnessOf(energy));
    if (energies) energies->push_back(energy);
  }
  return block;
}

// The largest magnitude of the oversampled values (phases 1 to 3) of the
// first `length` samples from `newest`, whose kTaps - 1 earlier samples are
// readable before it and whose block runs to kPeakBlock samples. Tap by tap
// over the whole block, so that the sums run side by side.
[[gnu::always_inline]] inline float BlockPeakOf(const float* phases, const float* newest, int length) {
  float found = 0;
  for (int p = 1; p < kPhases; ++p) {
    const float* taps = phases + p * kTaps;
    float sums[kPeakBlock] = {};
    for (int k = 0; k < kTaps; ++k) {
      const float tap = taps[k];
      const float* x = newest - (kTaps - 1) + k;
      for (int i = 0; i < kPeakBlock; ++i) sums[i] += tap * x[i];
    }
    for (int i = 0; i < length; ++i) found = std::max(found, std::fabs(sums[i]));
  }
  return found;
}

// The same loop built for processors with AVX2 and for the rest, chosen once
// at run time. (Not the compiler's function clones: their resolver runs while
// the program is being loaded, before a sanitizer's runtime is ready.)
[[gnu::target("avx2")]] float BlockPeakAvx2(const float* phases, const float* newest, int length) {
  return BlockPeakOf(phases, newest, length);
}

float BlockPeakPlain(const float* phases, const float* newest, int length) {
  return BlockPeakOf(phases, newest, length);
}

}  // namespace

TLoudnessMeter::TLoudnessMeter(int sampleRate, const std::vector<double>& weights)
    : rate_(sampleRate > 0 ? sampleRate : 48000),
      stepLength_(std::max(1, (rate_ + 5) / 10)),
      blockPeak_(__builtin_cpu_supports("avx2") ? BlockPeakAvx2 : BlockPeakPlain) {
  // The K-weighting: a high shelf of +4 dB above about 1.7 kHz, then a high
  // pass at about 38 Hz, at this sample rate.
  {
    const double f0 = 1681.974450955533, gain = 3.999843853973347, q = 0.7071752369554196;
    const double k = std::tan(kPi * f0 / rate_);
    const double vh = std::pow(10.0, gain / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    shelf_ = {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
              2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
  }
  {
    const double f0 = 38.13547087602444, q = 0.5003270373238773;
    const double k = std::tan(kPi * f0 / rate_);
    const double a0 = 1.0 + k / q + k * k;
    highPass_ = {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
  }
  channels_.resize(weights.size());
  for (size_t c = 0; c < weights.size(); ++c) {
    channels_[c].weight = weights[c];
    channels_[c].history.assign(kTaps - 1, 0.0f);
  }

  // The oversampling filter: a Blackman-windowed sinc cut at the source's
  // half rate, each phase scaled to a gain of one.
  const int length = kPhases * kTaps + 1;
  const double centre = (length - 1) / 2.0;
  std::vector<double> prototype(length);
  for (int m = 0; m < length; ++m) {
    const double x = (m - centre) / kPhases;
    const double sinc = x == 0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
    const double w =
        0.42 - 0.5 * std::cos(2 * kPi * m / (length - 1)) + 0.08 * std::cos(4 * kPi * m / (length - 1));
    prototype[m] = sinc * w;
  }
  phases_.assign(kPhases * kTaps, 0.0f);
  for (int p = 1; p < kPhases; ++p) {
    double sum = 0, absolute = 0;
    for (int k = 0; k < kTaps; ++k) sum += prototype[kPhases * k + p];
    for (int k = 0; k < kTaps; ++k) {
      // Reversed, so that tap k multiplies the sample k places earlier
      // than the newest of the window.
      const double tap = prototype[kPhases * k + p] / sum;
      phases_[p * kTaps + (kTaps - 1 - k)] = static_cast<float>(tap);
      absolute += std::fabs(tap);
    }
    phaseBound_ = std::max(phaseBound_, static_cast<float>(absolute));
  }
}

void TLoudnessMeter::Add(const float* const* planes, int count) {
  for (size_t c = 0; c < channels_.size(); ++c) Oversample(channels_[c], planes[c], count);
  int done = 0;
  while (done < count) {
    const int length = std::min(count - done, stepLength_ - stepFill_);
    // Two channels at a time: their filters' chains are independent, so the
    // processor works on both at once instead of waiting on one.
    const TBiquad s = shelf_, h = highPass_;
    size_t c = 0;
    while (c < channels_.size()) {
      while (c < channels_.size() && channels_[c].weight == 0) ++c;
      if (c == channels_.size()) break;
      size_t d = c + 1;
      while (d < channels_.size() && channels_[d].weight == 0) ++d;
      TChannel& first = channels_[c];
      TChannel& second = d < channels_.size() ? channels_[d] : scratch_;
      const float* in0 = planes[c] + done;
      const float* in1 = d < channels_.size() ? planes[d] + done : in0;
      double z10 = first.z1, z20 = first.z2, w10 = first.w1, w20 = first.w2, squares0 = 0;
      double z11 = second.z1, z21 = second.z2, w11 = second.w1, w21 = second.w2, squares1 = 0;
      // Each filter in its transposed direct form II.
      for (int i = 0; i < length; ++i) {
        const double x0 = in0[i], x1 = in1[i];
        const double y0 = s.b0 * x0 + z10, y1 = s.b0 * x1 + z11;
        z10 = s.b1 * x0 - s.a1 * y0 + z20;
        z11 = s.b1 * x1 - s.a1 * y1 + z21;
        z20 = s.b2 * x0 - s.a2 * y0;
        z21 = s.b2 * x1 - s.a2 * y1;
        const double v0 = h.b0 * y0 + w10, v1 = h.b0 * y1 + w11;
        w10 = h.b1 * y0 - h.a1 * v0 + w20;
        w11 = h.b1 * y1 - h.a1 * v1 + w21;
        w20 = h.b2 * y0 - h.a2 * v0;
        w21 = h.b2 * y1 - h.a2 * v1;
        squares0 += v0 * v0;
        squares1 += v1 * v1;
      }
      first.z1 = z10;
      first.z2 = z20;
      first.w1 = w10;
      first.w2 = w20;
      stepEnergy_ += first.weight * squares0;
      if (d < channels_.size()) {
        second.z1 = z11;
        second.z2 = z21;
        second.w1 = w11;
        second.w2 = w21;
        stepEnergy_ += second.weight * squares1;
      }
      c = d + 1;
    }
    done += length;
    stepFill_ += length;
    if (stepFill_ == stepLength_) {
      steps_.push_back(stepEnergy_ / stepLength_);
      stepEnergy_ = 0;
      stepFill_ = 0;
    }
  }
}

void TLoudnessMeter::Oversample(TChannel& channel, const float* samples, int count) {
  std::vector<float>& window = channel.history;  // kTaps - 1 earlier samples, then these
  // Room for a whole last block: the sums below always run over
  // kPeakBlock samples (a loop of fixed length the compiler vectorises);
  // those past the samples are not looked at.
  const int blocks = (count + kPeakBlock - 1) / kPeakBlock;
  const size_t needed = kTaps - 1 + static_cast<size_t>(blocks) * kPeakBlock;
  if (window.size() < needed) window.resize(needed);  // grows once; never shrinks
  std::copy(samples, samples + count, window.begin() + (kTaps - 1));
  std::fill(window.begin() + (kTaps - 1) + count, window.begin() + needed, 0.0f);
  for (int start = 0; start < count; start += kPeakBlock) {
    const int length = std::min(kPeakBlock, count - start);
    const float* newest = window.data() + (kTaps - 1) + start;
    float most = 0;
    for (int i = 0; i < length; ++i) most = std::max(most, std::fabs(newest[i]));
    peak_ = std::max(peak_, most);
    // An oversampled value is at most the largest sample of its window
    // times the phase's absolute taps: where that cannot pass the peak,
    // nothing is oversampled.
    for (int i = 1; i < kTaps; ++i) most = std::max(most, std::fabs(newest[-i]));
    if (most * phaseBound_ <= peak_) continue;
    peak_ = std::max(peak_, blockPeak_(phases_.data(), newest, length));
  }
  std::copy(window.begin() + count, window.begin() + count + (kTaps - 1), window.begin());
}

double TLoudnessMeter::Integrated() const {
  std::vector<double> energies;
  GatedBlocks(steps_, 4, 10.0, &energies);
  if (energies.empty()) return -70.0;
  double mean = 0;
  for (const double energy : energies) mean += energy;
  return LoudnessOf(mean / static_cast<double>(energies.size()));
}

double TLoudnessMeter::Range() const {
  std::vector<double> loudness = GatedBlocks(steps_, 30, 20.0, nullptr);
  if (loudness.size() < 2) return 0.0;
  std::sort(loudness.begin(), loudness.end());
  const size_t last = loudness.size() - 1;
  const double low = loudness[static_cast<size_t>(std::lround(0.10 * static_cast<double>(last)))];
  const double high = loudness[static_cast<size_t>(std::lround(0.95 * static_cast<double>(last)))];
  return high - low;
}

double TLoudnessMeter::TruePeak() const {
  return peak_;
}

bool TLoudnessMeter::AnyAboveGate() const {
  std::vector<double> energies;
  GatedBlocks(steps_, 4, 10.0, &energies);
  return !energies.empty();
}
