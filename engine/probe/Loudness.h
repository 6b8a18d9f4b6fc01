#pragma once
// The loudness of a file's sound as EBU R128 measures it (integrated
// loudness, loudness range, true peak), and the filters that bring a
// measured sound to a target loudness.
//
// Plain functions; any thread (each call opens the file on its own).
#include <cstdint>
#include <functional>
#include <string>

struct TLoudness {
  bool Measured = false;  // false: Error says why (no sound, a file that does not open)
  bool HasAudio = false;
  // Below the measurement's absolute gate (-70 LUFS): nothing to bring up.
  bool Silent = false;
  double Integrated = -70.0;  // LUFS
  double Range = 0.0;         // LU
  double TruePeak = -200.0;   // dBTP
  std::string Error;
};

struct TLoudnessRequest {
  std::string FileName;
  int StreamIndex = -1;    // the file's stream; -1 the first audio stream
  int64_t StartUs = 0;     // from here
  int64_t DurationUs = 0;  // this long; 0 or less: to the end
  int Channels = 0;        // measured as mixed to this many channels; 0 as they are
  // Asked between packets: true ends the measurement (Error "stopped").
  std::function<bool()> Stop;
};

// Decodes the sound only and measures it.
TLoudness MeasureLoudness(const TLoudnessRequest& request);

// The highest true peak an output is brought to. Lossy encoders add a
// little to the peaks, so the sound is brought half a decibel below the
// -1 dBTP ceiling.
inline constexpr double kLoudnessCeiling = -1.0;
inline constexpr double kLoudnessPeakTarget = -1.5;

// The filter text that brings the measured sound to target LUFS: a plain
// gain when the true peak stays at or below kLoudnessPeakTarget after it,
// else the dynamic loudness filter with that ceiling. Empty for silence (no
// gain). note says what was chosen, for the log.
std::string LoudnessFilter(const TLoudness& measured, double target, std::string& note);

// "-23.0 LUFS, range 5.2 LU, true peak -3.1 dBTP".
std::string LoudnessText(const TLoudness& measured);
