#pragma once
// What the options builder needs to know of a source file, taken from the
// probe that has just opened it (or given directly by tests and tools).
#include <cstdint>

class TAVProbe;

struct TSourceInfo {
  int Width = 0;  // picture size; 0 when the file has no picture
  int Height = 0;
  // Width of a source pixel over its height (the display shape is Width x
  // SampleAspect by Height); 1 for square or unknown pixels.
  double SampleAspect = 1.0;
  // Degrees (0, 90, 180 or 270) the stored picture is turned clockwise to be
  // shown upright, as phones record it in the stream's display matrix.
  int Rotation = 0;
  int VideoBitRate = -1;    // bit/s of the first video stream; -1 unknown
  int AudioBitRate = -1;    // bit/s of the first audio stream; -1 unknown
  double FrameRate = 0;     // pictures per second of the first video stream; 0 unknown
  int64_t DurationMs = -1;  // -1 unknown
  bool HasVideo = false;
  bool HasAudio = false;
};

struct TPictureSize {
  int Width = 0;
  int Height = 0;
  bool operator==(const TPictureSize&) const = default;
};
// The size the source is shown at: its pixel shape applied to the width, then
// its rotation, rounded to even sizes (encoders take even sizes only); 0 x 0
// for a source without a picture.
TPictureSize UprightDisplaySize(const TSourceInfo& source);
// The picture's pixels turned upright, as the crop, the watermark positions
// and every picture the windows show see it (no pixel shape applied).
TPictureSize UprightPictureSize(const TSourceInfo& source);

// The size of the probe's last decoded picture, or of its first video stream
// when no picture has been decoded; the first video stream's bit rate; the
// file's duration and stream presence.
TSourceInfo SourceInfoFromProbe(TAVProbe& probe);
