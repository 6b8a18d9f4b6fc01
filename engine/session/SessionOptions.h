#pragma once
// The session's option fields as plain data. Each member's initialiser is its
// default: a reset is an assignment of a fresh TSessionOptions. The option
// table (ParseOption) and the job option records write them; the set-up of
// inputs, outputs and the transcode reads them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/binding/FFmpegHeaders.h"
#include "engine/session/VideoOverlay.h"

struct TSessionOptions {
  static constexpr float AudioQScaleUnset = -99999.0f;

  const AVInputFormat* ForcedInputFormat = nullptr;
  const AVOutputFormat* ForcedOutputFormat = nullptr;
  int FrameWidth = 0;
  int FrameHeight = 0;
  float FrameAspectRatio = 0;  // display aspect; 0 = unknown
  int FramePixFmt = -1;
  int AudioSampleFmt = -1;
  int PadTop = 0, PadBottom = 0, PadLeft = 0, PadRight = 0;
  std::array<int, 3> PadColor{16, 128, 128};  // Y, U, V
  int CropTop = 0, CropBottom = 0, CropLeft = 0, CropRight = 0;
  std::array<int, 4> MaxFrames{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};  // video, audio, data, subtitle
  AVRational FrameRate{0, 0};                                                // 0/0 = not set
  float VideoQScale = 0;
  std::vector<uint16_t> IntraMatrix;  // 64 entries, or empty
  std::vector<uint16_t> InterMatrix;
  std::string VideoRcOverride;
  int VideoDisable = 0;
  int VideoDiscard = 0;
  std::string VideoCodecName;
  int VideoCodecTag = 0;
  int SameQuality = 0;
  int Deinterlace = 0;
  int TopFieldFirst = -1;
  int MeThreshold = 0;
  int IntraDcPrecision = 8;
  int LoopInput = 0;
  int LoopOutput = -1;
  int QpHist = 0;
  std::string VideoFilters;
  bool UseFilters = false;
  // Laid over every encoded video picture, in order (VideoOverlay.cpp).
  std::vector<TVideoOverlay> VideoOverlays;
  int IntraOnly = 0;
  int AudioSampleRate = 44100;
  float AudioQScale = AudioQScaleUnset;
  int AudioDisable = 0;
  int AudioChannels = 2;
  std::string AudioCodecName;
  int AudioCodecTag = 0;
  std::string AudioLanguage;
  int SubtitleDisable = 0;
  std::string SubtitleCodecName;
  std::string SubtitleLanguage;
  float MuxPreload = 0.5f;            // seconds
  float MuxMaxDelay = 0.7f;           // seconds
  int64_t RecordingTime = INT64_MAX;  // microseconds
  int64_t StartTime = 0;              // microseconds
  int64_t RecTimestamp = 0;           // seconds since 1970
  int64_t InputTsOffset = 0;          // microseconds
  std::string Title, Author, Copyright, Comment, Genre, Album;
  int Year = 0;
  int Track = 0;
  int DoHexDump = 0;
  int DoPktDump = 0;
  int DoPsnr = 0;
  int DoPass = 0;
  std::string PassLogFilePrefix;
  int AudioStreamCopy = 0;
  int VideoStreamCopy = 0;
  int SubtitleStreamCopy = 0;
  int VideoSyncMethod = -1;
  int AudioSyncMethod = 0;
  float AudioDriftThreshold = 0.1f;
  bool CopyTs = false;
  int Shortest = 0;
  int VideoGlobalHeader = 0;  // bit 0 global header, bit 1 local header
  std::string VStatsFileName;
  int ProgramId = 0;
  int RateEmu = 0;
  int VideoChannel = 0;
  std::string VideoStandard;
  int AudioVolume = 256;
  bool ExitOnError = false;
  bool UsingVHook = false;
  int Verbose = 1;
  // Codec threads; 0 lets the library choose the count for the machine. The
  // library's own default of 1 would run every codec single-threaded.
  int ThreadCount = 0;
  int InputSync = 0;
  int64_t LimitFileSize = 0;
  int PgmyuvCompatibility = 0;
  float DtsDeltaThreshold = 10;
  int SwsFlags = SWS_BICUBIC;
};
