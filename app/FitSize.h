#pragma once
// Fitting an output into a size: the video bit rate that makes a row's
// output land just under a target size, from the row's (trimmed) length, the
// audio bit rate and what the container adds, and the refusal of targets
// too small for the sound alone or for a watchable picture.
//
// Plain functions; any thread.
#include <cstdint>
#include <optional>
#include <string>

// The least picture a fitted video keeps: bits per pixel of every picture.
// Below it moving pictures break up into blocks with any encoder.
inline constexpr double kFitMinBitsPerPixel = 0.02;
// And never below this video bit rate, whatever the picture's size.
inline constexpr int kFitMinVideoBitrate = 24000;
// The shortest length that is fitted: below it the container's own bytes
// decide the size.
inline constexpr double kFitMinSeconds = 1.0;

// "25", "25M", "700K", "1.5G" (any letter case, an optional "B" after the
// unit; a plain number is megabytes) as bytes, 1K = 1024. None for 0, a
// negative size or text that is not a size.
std::optional<int64_t> ParseFitSize(const std::string& text);
// Bytes as the user reads them: "25 MB", "1.2 MB", "700 KB".
std::string FitSizeText(int64_t bytes);

// A loudness target in LUFS from -40 to -5 ("-16"); none for other text.
std::optional<float> ParseLoudnessTarget(const std::string& text);

struct TOutputOptions;

struct TFitRequest {
  int64_t TargetBytes = 0;
  double Seconds = 0;             // the output's length
  int AudioBitrate = 0;           // bit/s of all kept sound; 0 without sound
  int AudioPacketsPerSecond = 0;  // 0: none
  int Width = 0, Height = 0;      // the encoded picture
  double FrameRate = 25;          // pictures per second
  std::string Container;          // the output's extension or muxer name
};

struct TFitPlan {
  bool Fits = false;
  int VideoBitrate = 0;       // bit/s
  // For an encoder whose video is measured before the file is written: what
  // the video should come to. Aimed nearer the target than the rate (99% of
  // it), the measure leaving less to chance.
  int64_t MeasuredVideoBytes = 0;
  std::string Error;          // why not, naming the smallest sensible size
  int64_t SmallestBytes = 0;  // the smallest size that gives a watchable picture
};

TFitPlan PlanFitSize(const TFitRequest& request);

// Bytes the container adds over the streams' own for that many video and
// audio packets (headers, per-packet framing, index).
int64_t ContainerOverheadBytes(const std::string& container, double seconds, double videoPacketsPerSecond,
                               int audioPacketsPerSecond, int64_t streamBytes);

// Puts the plan into an output record built for the row: the video bit rate,
// two passes, and nothing that would hold the rate elsewhere (constant
// quality, a rate cap).
void ApplyFitPlan(const TFitPlan& plan, const std::string& videoEncoder, TOutputOptions& output);
