#pragma once
// The command line of tovrin-convert: what was asked and how to read it.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/FormatOverrides.h"
#include "app/TrackPlan.h"
#include "app/Watermark.h"
#include "engine/component/MediaTime.h"

struct TCliOptions {
  std::optional<int> FormatIndex;  // -f; none: the stored "OutPutFormat"
  std::string OutputFolder;        // -o; empty: the stored "OutPutDir"
  TMediaTime TrimStart{0};         // --trim
  TMediaTime TrimLength{0};        // 0: to the end
  bool Crop = false;               // --crop given
  int CropTop = 0, CropBottom = 0, CropLeft = 0, CropRight = 0;
  TWatermark Watermark;        // --text, --image
  TChoiceOverrides Overrides;  // --size, --fps, --quality, --preset: this run only
  TTrackChoice Tracks;         // --audio, --subs, --burn-subs
  bool Copy = false;           // --copy
  std::string SettingsFile;    // --settings
  std::string Deinterlace;     // --deinterlace auto|on|off; empty: the stored setting
  std::string FitSize;         // --fit-size 25M; empty: the stored setting
  std::string Loudness;        // --loudness -16 or off; empty: the stored setting
  bool Info = false;
  bool ListFormats = false;
  bool Help = false;
  bool Version = false;
  int Jobs = 1;
  bool Quiet = false;
  // --queue: convert a saved list (Files holds its path, or nothing for the
  // window's list); --save-queue LIST: write Files as a list instead.
  bool Queue = false;
  std::string SaveQueue;
  std::vector<std::string> Files;
};

// Fills options from the arguments; false with the reason on a usage error.
bool ParseCommandLine(int argc, char** argv, TCliOptions& options, std::string& error);
void PrintUsage(FILE* out);

// The short name of each output format, in format order ("flv" ... "aac",
// then "mp4-h264" ... "ogg").
const char* FormatShortName(int formatIndex);
// A format given by index (0 to kFormatCount - 1) or short name (any letter case); none for
// anything else.
std::optional<int> ParseFormat(const std::string& text);
// Seconds ("90", "12.5") or [[HH:]MM:]SS (seconds may have a fraction) as
// milliseconds; none for anything else.
std::optional<int64_t> ParseTimeText(const std::string& text);
