#pragma once
// What the application knows of a source file, taken from a probe in one
// place: what the options builder needs (TSourceInfo, or given directly by
// tests and tools) and what Add, the log and the file information show
// (TFileDescription).
//
// Threads: any thread, with a probe no other thread uses.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/probe/StreamList.h"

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

// Width of a source pixel over its height as the upright picture sees it
// (the stored shape inverted when the picture is turned sideways); 1 when
// unknown.
double UprightSampleAspect(const TSourceInfo& source);

// One file as a probe described it, or why it did not open.
struct TFileDescription {
  std::string FileName;
  bool Opened = false;
  std::string Error;       // the open error, when not opened
  std::string FormatName;  // the container's short name
  // The libraries' description of the container and its streams, one per
  // line ("\n").
  std::string InfoText;
  int64_t FileSize = 0;     // bytes
  int64_t DurationUs = -1;  // the container's duration; -1 unknown
  TSourceInfo Source;       // sizes, rates and duration as the options builder sees them
  int64_t TotalFrames = 0;  // pictures of the first video stream; 0 unknown
  int SampleRate = 0;       // of the first audio stream; 0 unknown
  int Channels = 0;
  std::vector<TStreamDescription> Streams;  // every stream, in file order
  // The file as it was when described (which file, its size and when it was
  // last written), to tell whether the description still holds.
  struct TStamp {
    uint64_t Device = 0, Inode = 0;
    int64_t Size = -1, ModifiedNs = -1;
    bool operator==(const TStamp&) const = default;
  } Stamp;

  // The duration in whole seconds, 0 when unknown.
  int Seconds() const;
  // Whether the file on disk is still the one described (same file, size
  // and time of writing); false for a description without a stamp.
  bool StillCurrent() const;
};

// Describes the file the probe has open (name is what it was opened as).
TFileDescription DescribeOpenFile(TAVProbe& probe, const std::string& name);
// Opens name in probe, describes it and closes it again; never raises (an
// error of the libraries becomes the description's Error). The media
// libraries must be loaded.
TFileDescription DescribeFile(TAVProbe& probe, const std::string& name);
