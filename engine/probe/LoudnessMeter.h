#pragma once
// The EBU R128 measures of a sound fed as planar float samples: integrated
// loudness (400 ms blocks every 100 ms, gated at -70 LUFS and 10 LU below
// their mean), loudness range (3 s blocks every 100 ms, gated at -70 LUFS and
// 20 LU below their mean, from the 10th to the 95th percentile) and true
// peak (the sound oversampled four times).
//
// Kept apart from the filter library's meter because the measuring pass
// before a conversion must cost little: the K-weighting runs once per
// sample, and the oversampling is skipped where the samples around cannot
// reach the peak found so far (a bound, not an estimate: the result is the
// same as oversampling everything).
//
// Threads: one thread at a time.
#include <vector>

class TLoudnessMeter {
public:
  // weights[c]: the channel's weight in the sum (1 front, 1.41 surround, 0
  // for the low-frequency channel).
  TLoudnessMeter(int sampleRate, const std::vector<double>& weights);

  // count samples of each channel, planes[c] the channel's.
  void Add(const float* const* planes, int count);

  // Of what was fed so far.
  double Integrated() const;  // LUFS; -70 when nothing passed the gates
  double Range() const;       // LU
  double TruePeak() const;    // linear, 1.0 full scale
  bool AnyAboveGate() const;  // a 400 ms block above -70 LUFS

private:
  struct TBiquad {
    double b0, b1, b2, a1, a2;
  };
  struct TChannel {
    double weight = 1;
    double z1 = 0, z2 = 0, w1 = 0, w2 = 0;  // the two filters' states
    std::vector<float> history;             // the last taps-1 samples, then the block
  };
  void Oversample(TChannel& channel, const float* samples, int count);

  int rate_;
  TBiquad shelf_{}, highPass_{};
  std::vector<TChannel> channels_;
  TChannel scratch_;           // the pair's second of an odd channel, its result unused
  int stepLength_;             // samples in 100 ms
  int stepFill_ = 0;           // samples in the open step
  double stepEnergy_ = 0;      // the open step's weighted sum of squares
  std::vector<double> steps_;  // mean square of each completed 100 ms step
  std::vector<float> phases_;  // the oversampling filter: phase p's taps at p*kTaps
  float phaseBound_ = 0;       // the largest sum of a phase's absolute taps
  float peak_ = 0;
  // The oversampled peak of one block: the loop built for AVX2 or the
  // plain one, as the processor allows.
  float (*blockPeak_)(const float* phases, const float* newest, int length);
};
