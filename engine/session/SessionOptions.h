#pragma once
// The session's options as plain data. Each member's initialiser is its
// default: a reset is an assignment of a fresh TSessionOptions. The option
// table (ParseOption) and the job option records write them; the set-up of
// inputs, outputs and the transcode reads them. Members are grouped as the
// option table groups the options that write them.
//
// Nothing here owns a library object: the option holders, the hook chain and
// the opened files are the session's resources (TCustomFFmpeg), which a reset
// leaves alone and ReleaseSession frees.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/binding/FFmpegHeaders.h"
#include "engine/session/VideoOverlay.h"

struct TStreamMap {
  int FileIndex = 0;
  int StreamIndex = 0;
  int SyncFileIndex = 0;
  int SyncStreamIndex = 0;
};

struct TMetaDataMap {
  int OutFileIndex = 0;
  int InFileIndex = 0;
};

// A bitstream filter waiting for its stream: the filter and the text after
// "=" in the option that named it.
struct TBitstreamFilterSpec {
  const AVBitStreamFilter* Filter = nullptr;
  std::string Arguments;
};

struct TSessionOptions {
  static constexpr int MaxFiles = 20;    // inputs, and outputs, per session
  static constexpr int MaxStreams = 20;  // streams per output; per-input timestamp scales
  static constexpr int MaxStreamMaps = 400;
  static constexpr int MaxMetaDataMaps = 20;
  static constexpr float AudioQScaleUnset = -99999.0f;

  // -- Main options: formats, maps, times, metadata, sync, the run.
  const AVInputFormat* ForcedInputFormat = nullptr;  // library tables, not owned
  const AVOutputFormat* ForcedOutputFormat = nullptr;
  std::array<TStreamMap, MaxStreamMaps> StreamMaps{};
  int StreamMapCount = 0;
  std::array<TMetaDataMap, MaxMetaDataMaps> MetaDataMaps{};
  int MetaDataMapCount = 0;
  int64_t RecordingTime = INT64_MAX;  // microseconds
  int64_t LimitFileSize = 0;
  int64_t StartTime = 0;      // microseconds
  int64_t InputTsOffset = 0;  // microseconds
  // Per input file, by the index the input gets when it is opened: the
  // timestamp scales of its streams (0 = unset), and, set when it opens,
  // the microseconds added to its timestamps and whether it is read at its
  // native rate.
  std::array<std::array<double, MaxStreams>, MaxFiles> InputTsScales{};
  std::array<int64_t, MaxFiles> InputTsOffsets{};
  std::array<int, MaxFiles> InputRateEmu{};
  std::string Title, Author, Copyright, Comment, Genre, Album;
  int Year = 0;
  int Track = 0;
  int64_t RecTimestamp = 0;                                                  // seconds since 1970
  std::array<int, 4> MaxFrames{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};  // video, audio, data, subtitle
  int DoPktDump = 0;
  int DoHexDump = 0;
  int RateEmu = 0;
  int LoopInput = 0;
  int LoopOutput = -1;
  int Verbose = 1;
  int VideoSyncMethod = -1;
  int AudioSyncMethod = 0;
  float AudioDriftThreshold = 0.1f;
  int VideoGlobalHeader = 0;  // bit 0 global header, bit 1 local header
  bool CopyTs = false;
  int Shortest = 0;
  float DtsDeltaThreshold = 10;
  int ProgramId = 0;
  bool ExitOnError = false;
  // Codec threads; 0 lets the library choose the count for the machine. The
  // library's own default of 1 would run every codec single-threaded.
  int ThreadCount = 0;

  // -- Video options.
  AVRational FrameRate{0, 0};  // 0/0 = not set
  int FrameWidth = 0;
  int FrameHeight = 0;
  float FrameAspectRatio = 0;  // display aspect; 0 = unknown
  int FramePixFmt = -1;
  int CropTop = 0, CropBottom = 0, CropLeft = 0, CropRight = 0;
  // With a filter chain the crop is refused unless this is set; then the
  // filter graph cuts the picture first, before its scale and the chain.
  bool CropInFilterGraph = false;
  int PadTop = 0, PadBottom = 0, PadLeft = 0, PadRight = 0;
  std::array<int, 3> PadColor{16, 128, 128};  // Y, U, V
  int IntraOnly = 0;
  int VideoDisable = 0;
  int VideoDiscard = 0;
  float VideoQScale = 0;
  std::string VideoRcOverride;
  std::string VideoCodecName;
  int MeThreshold = 0;
  int SameQuality = 0;
  int DoPass = 0;
  std::string PassLogFilePrefix;
  // 0 none, 1 every picture, 2 the pictures the decoder marks interlaced
  // (unless the encoder codes interlaced pictures).
  int Deinterlace = 0;
  int DoPsnr = 0;
  std::string VStatsFileName;
  bool UsingVHook = false;
  std::string VideoFilters;
  bool UseFilters = false;
  std::vector<uint16_t> IntraMatrix;  // 64 entries, or empty
  std::vector<uint16_t> InterMatrix;
  int TopFieldFirst = -1;
  int IntraDcPrecision = 8;
  int VideoCodecTag = 0;
  int QpHist = 0;
  int VideoStreamCopy = 0;
  // Laid over every encoded video picture, in order (VideoOverlay.cpp).
  std::vector<TVideoOverlay> VideoOverlays;
  // The stream of the (first) input whose picture subtitles are laid into
  // the encoded pictures (BurntSubtitles.cpp); -1: none.
  int BurnSubtitleStream = -1;
  int PgmyuvCompatibility = 0;
  int SwsFlags = SWS_BICUBIC;

  // -- Audio options.
  float AudioQScale = AudioQScaleUnset;
  int AudioSampleRate = 44100;
  int AudioChannels = 2;
  int AudioDisable = 0;
  std::string AudioCodecName;
  int AudioCodecTag = 0;
  int AudioVolume = 256;
  std::string AudioLanguage;
  int AudioSampleFmt = -1;
  int AudioStreamCopy = 0;
  // LUFS below 0: every encoded audio stream is measured before the run and
  // brought to this integrated loudness (AudioLoudness.cpp); 0 is off.
  float LoudnessTarget = 0;

  // -- Subtitle options.
  int SubtitleDisable = 0;
  std::string SubtitleCodecName;
  std::string SubtitleLanguage;
  int SubtitleStreamCopy = 0;

  // -- Grab options.
  int VideoChannel = 0;
  std::string VideoStandard;
  int InputSync = 0;

  // -- Muxer options and bitstream filters.
  float MuxMaxDelay = 0.7f;  // seconds
  float MuxPreload = 0.5f;   // seconds
  std::vector<TBitstreamFilterSpec> AudioBitstreamFilters;
  std::vector<TBitstreamFilterSpec> VideoBitstreamFilters;
  std::vector<TBitstreamFilterSpec> SubtitleBitstreamFilters;

  // -- Generic options: the names set so far, in order; options that belong
  // to one encoder or muxer, kept as name/value pairs and handed to that
  // encoder or muxer when it is used.
  std::vector<std::string> GenericOptionNames;
  std::vector<std::pair<std::string, std::string>> EncoderPrivateOptions;
  std::vector<std::pair<std::string, std::string>> MuxerPrivateOptions;
};
