#pragma once
// The per-run tables of a transcode: one record per input file, input stream
// and output stream. The set-up builds them, the main loop and the audio,
// video and subtitle output paths work on them, and FreeRunTables releases
// them at the end of the run (also when the run fails). Nothing here survives
// a run.
//
// Threads: a run belongs to the job's thread. The one exception is the video
// pipeline (VideoPipeline.h): while it runs, its preparation thread alone uses
// the encoded video stream's picture state (scaler, picture pool, crop and pad
// pictures, overlay graph) and its encoder thread alone the encoder and the
// pass log; everything else stays on the job's thread.
#include <time.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/binding/FFmpegHeaders.h"
#include "engine/binding/MediaPtr.h"
#include "engine/session/AudioChain.h"
#include "engine/session/BurntSubtitles.h"

struct TOutputStreamRecord;
class TVideoPipeline;

// Processor time of a run by stage, for benchmarks: what the threads that did
// each stage spent on it (thread CPU time, nanoseconds). "Other" is the rest of
// the job thread's time: reading, demuxing, the decisions of the main loop.
// The decoder's and encoder's own worker threads (frame threads) are not
// counted anywhere here: the process's CPU time minus these is theirs.
enum TRunStage { rsOther, rsDecode, rsPrepare, rsVideoEncode, rsAudio, rsMux, rsStageCount };
struct TStageTimes {
  std::array<int64_t, rsStageCount> CpuNs{};
  bool Pipelined = false;  // the video path ran on threads of its own (set whether measured or not)
  // Wall time the pipelined encoder thread spent waiting for a prepared
  // picture: what the reading, decoding and preparation kept it waiting.
  int64_t EncoderWaitNs = 0;
};

inline int64_t ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Wall time spent inside one codec call, added up only when a benchmark
// asks for it.
class TCodecTimer {
public:
  TCodecTimer(bool measure, int64_t& total) : total_(measure ? &total : nullptr) {
    if (total_) start_ = std::chrono::steady_clock::now();
  }
  ~TCodecTimer() {
    if (!total_) return;
    const auto spent = std::chrono::steady_clock::now() - start_;
    *total_ += std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count();
  }
  TCodecTimer(const TCodecTimer&) = delete;
  TCodecTimer& operator=(const TCodecTimer&) = delete;

private:
  int64_t* total_;
  std::chrono::steady_clock::time_point start_;
};

// Charges a thread's processor time to the stage it is in. Off (nothing but
// one test per switch) unless a benchmark asked for it. One per thread.
class TStageClock {
public:
  void Start(TStageTimes* times) {
    times_ = times;
    current_ = rsOther;
    if (times_) mark_ = ThreadCpuNs();
  }
  bool Enabled() const { return times_ != nullptr; }
  // Charges the time since the last switch to the current stage; returns it.
  TRunStage Switch(TRunStage stage) {
    const TRunStage previous = current_;
    if (!times_) return previous;
    const int64_t now = ThreadCpuNs();
    times_->CpuNs[previous] += now - mark_;
    mark_ = now;
    current_ = stage;
    return previous;
  }

private:
  TStageTimes* times_ = nullptr;
  TRunStage current_ = rsOther;
  int64_t mark_ = 0;
};

// The stage of a scope; the one before it resumes when the scope ends, so
// nested stages (the muxer inside the audio path) are charged apart.
class TStageScope {
public:
  TStageScope(TStageClock& clock, TRunStage stage) : clock_(clock.Enabled() ? &clock : nullptr) {
    if (clock_) previous_ = clock_->Switch(stage);
  }
  ~TStageScope() {
    if (clock_) clock_->Switch(previous_);
  }
  TStageScope(const TStageScope&) = delete;
  TStageScope& operator=(const TStageScope&) = delete;

private:
  TStageClock* clock_;
  TRunStage previous_ = rsOther;
};

struct TInputFileState {
  // Reading returned an error or the end: the file no longer takes part in
  // the choice of the next packet.
  bool EofReached = false;
  int FirstStream = 0;  // index of the file's first stream in the input stream table
  int StreamCount = 0;  // streams at set-up; packets of later streams are dropped
  // How far the packets read reach, microseconds from the file's start
  // (-1 none yet), and why reading ended when it was no plain end of file.
  int64_t ReachedUs = -1;
  int ReadError = 0;
  int DecodeErrors = 0;  // packets a decoder refused
};

struct TInputStreamState {
  int FileIndex = 0;
  int StreamIndex = 0;
  AVStream* Stream = nullptr;  // the demuxer's stream
  // The stream's decoder: streams carry codec parameters only, so each input
  // stream that is decoded gets its own context, opened by the set-up.
  CodecContextPtr Decoder;
  bool DecoderOpen = false;
  bool Discard = true;  // until an output stream takes this stream as its source
  bool DecodingNeeded = false;
  bool RateEmu = false;   // read at the stream's native rate
  int64_t RateStart = 0;  // wall clock (microseconds) when native-rate reading began
  int RateFrames = 0;
  int64_t RatePtsStart = AV_NOPTS_VALUE;  // stream time of the first unit read at native rate
  // Times in microseconds: the predicted time of the next decoded unit, and
  // the time of the unit being processed.
  int64_t NextPts = AV_NOPTS_VALUE;
  int64_t Pts = 0;
  bool IsStart = true;  // cleared by audio synchronisation once the start is padded or trimmed
  // One frame of video (the inverse of the frame rate); 0/1 when unknown.
  AVRational CodecTimeBase{0, 1};
  float Quality = 0;  // quality of the last decoded picture, lambda units
  // Video: added to every picture's time (microseconds). A picture whose
  // time jumps implausibly far from where the last one predicted (a damaged
  // timestamp, a splice) moves it, so the clock goes on from the last
  // picture instead of filling or dropping the jump.
  int64_t PictureTimeShift = 0;
  bool PictureSeen = false;
  // Audio and video: the stream's first packet, held back until the second
  // shows whether its time fits the ones that follow (a damaged first
  // timestamp would otherwise set the stream's clock days away from the
  // rest). Checked once the second has come or the input has ended.
  PacketPtr HeldFirst;
  bool FirstChecked = false;
  // Added to every packet's times (stream time base): a stream whose first
  // time lies implausibly far after the file's start begins with the file.
  int64_t StartShift = 0;

  FramePtr Frame;  // decoded frame, allocated once and reused
  // Decoded audio becomes packed signed 16-bit samples at the decoder's rate
  // and channel count before it reaches the outputs.
  SwrContextPtr ToS16;
  int ToS16Format = -1, ToS16Rate = 0, ToS16Channels = 0;
  int UnitChannels = 0;  // channels and rate of the current decoded audio unit
  int UnitRate = 0;

  // Video filter graph between the decoder and the encoder.
  FilterGraphPtr FilterGraph;
  AVFilterContext* FilterSource = nullptr;
  AVFilterContext* FilterSink = nullptr;
  bool HasFilterFrame = false;
  FramePtr FilteredPicture;
  // What the graph was built for: the pictures its source takes (a picture
  // of another size or format rebuilds it) and the encoder's picture.
  int FilterWidth = 0, FilterHeight = 0, FilterFormat = -1;
  int FilterTargetWidth = 0, FilterTargetHeight = 0, FilterTargetFormat = -1;

  // What decoded pictures need before anything else sees them, decided at
  // set-up: the quarter turn (degrees clockwise) that shows them upright, a
  // tone mapping of high dynamic range pictures to BT.709 for an 8-bit
  // encoder, and the deinterlacing (0 none, 1 every picture, 2 the pictures
  // marked interlaced, from the first such picture on).
  int Rotation = 0;
  bool ToneMap = false;
  int DeinterlaceMode = 0;
  bool InterlacedSeen = false;
  // The source graph that does it: a small graph of its own, built on the
  // first picture that needs it and again only when the picture's size or
  // format changes or deinterlacing starts.
  FilterGraphPtr SourceGraph;
  AVFilterContext* SourceGraphSource = nullptr;
  AVFilterContext* SourceGraphSink = nullptr;
  int SourceGraphWidth = 0, SourceGraphHeight = 0, SourceGraphFormat = -1;
  bool SourceGraphDeinterlaces = false;
  bool SourceGraphFailed = false;  // logged once; pictures then pass as decoded
  FramePtr SourceGraphPicture;
};

// Statistics of the last coded picture, from the encoder's packet side data.
struct TCodedPictureStats {
  bool Known = false;
  int Quality = 0;  // lambda units (quantiser x FF_QP2LAMBDA)
  int PictureType = AV_PICTURE_TYPE_NONE;
  uint64_t Error[4] = {0, 0, 0, 0};  // sums of squared errors per plane, when PSNR is computed
};

struct TOutputStreamState {
  // The filters that bring the sound to the loudness target (none when it
  // is off or the sound is silent), the frame that carries samples to them,
  // and the samples handed to them and taken out, at the encoder's rate:
  // the difference is what they hold back.
  std::shared_ptr<TAudioChain> Loudness;
  FramePtr LoudnessFrame;
  int64_t LoudnessIn = 0, LoudnessOut = 0;
  int FileIndex = 0;
  int StreamIndex = 0;
  int SourceIndex = 0;                // index of the source in the input stream table
  AVStream* Stream = nullptr;         // the muxer's stream
  AVCodecContext* Encoder = nullptr;  // owned by Record
  TOutputStreamRecord* Record = nullptr;
  bool EncodingNeeded = false;  // false: stream copy
  // Pictures encoded (video) and packets copied (stream copy) so far.
  int FrameNumber = 0;
  TInputStreamState* SyncStream = nullptr;  // whose clock this stream follows
  // Output clock: video in encoder time-base ticks, audio in samples.
  int64_t SyncPosition = 0;
  // Video: a picture at or past the session's VideoRecordingTime came; the
  // stream takes no more and its source is no longer decoded for it.
  bool VideoEnded = false;

  // Video: scaling, pixel-format conversion, cropping and padding.
  bool VideoResample = false;
  // The colour matrix and range the encoder's pictures are in (AVColorSpace,
  // AVColorRange); pictures in another are converted.
  int TargetMatrix = 2, TargetRange = 0;
  SwsContextPtr Scaler;
  int ResampleHeight = 0;  // source rows handed to the scaler
  // Pictures in the encoder's format and size, reused: an encoder may keep
  // a reference to a picture, so one that is not writable is passed over
  // and the pool grows to what the encoder holds at once.
  std::vector<FramePtr> Pictures;
  FramePtr CroppedView;  // a reference to the decoded picture, narrowed to the cropped area
  // Same-size conversions with a crop or pad go through pictures of their
  // own: the cropped source copied out, the converted inner area.
  FramePtr CropCopy, InnerPicture;
  bool VideoCrop = false;
  int CropTop = 0, CropLeft = 0;
  bool VideoPad = false;
  int PadTop = 0, PadBottom = 0, PadLeft = 0, PadRight = 0;
  // One row per plane in the pad colour, made for this format and width.
  std::array<std::vector<uint8_t>, 4> PadRows;
  int PadRowsFormat = -1, PadRowsWidth = 0;

  // Audio: the FIFO holds packed signed 16-bit samples at the encoder's rate
  // and channel count; the sample format converter turns them into the
  // encoder's format one frame at a time.
  bool AudioResample = false;
  SwrContextPtr AudioResampler;                      // rate and channel changes, made on first use
  int ResamplerInRate = 0, ResamplerInChannels = 0;  // the decoded audio the resampler was made for
  int SampleFormatPair = -6;  // encoder format + 5 x unit format of the converter; -6 none
  SwrContextPtr SampleFormatConverter;
  AudioFifoPtr SampleFifo;
  std::vector<uint8_t> ResampleBuffer;    // resampler output, grown as needed
  std::vector<uint8_t> FrameSamples;      // one frame read from the FIFO
  FramePtr AudioFrame;                    // encoder input, reused
  int AudioFrameCapacity = 0;             // samples AudioFrame has room for
  int64_t AudioNextPts = AV_NOPTS_VALUE;  // encoder time base

  StdioFilePtr PassLogFile;  // two-pass statistics written in pass 1
  // Some encoders (VP9, Xvid) give their first pass's statistics once, when
  // drained, with no packet: written then when no packet carried any.
  bool PassStatsWritten = false;

  PacketPtr Packet;  // encoder output, reused
  // DVB subtitles: the empty page that clears the last page, held until the
  // next page comes (and dropped when that page comes first) or the end.
  PacketPtr HeldClear;
  std::vector<PacketPtr> FilterPackets;  // output of each bitstream filter of the chain
  // End (pts + duration) of the last packet handed to the muxer, in the
  // stream's time base: the muxer's clock of this stream.
  int64_t MuxTimestamp = AV_NOPTS_VALUE;
  TCodedPictureStats Coded;
  // Video: the graph that lays the session's overlays over each encoded picture.
  FilterGraphPtr OverlayGraph;
  AVFilterContext* OverlaySource = nullptr;
  AVFilterContext* OverlaySink = nullptr;
  FramePtr Overlaid;
};

// How a picture fits into an encoded video stream's picture: the crop of the
// source (left aligned to whole sample groups), the inner area the padding
// leaves. Measured on the job's thread for every picture.
struct TPictureGeometry {
  bool Known = false;  // both pixel formats have a description
  const AVPixFmtDescriptor* SourceDesc = nullptr;
  const AVPixFmtDescriptor* TargetDesc = nullptr;
  bool Crop = false;
  int CropTop = 0, CropLeft = 0, CropRight = 0, CropBottom = 0;
  int SourceWidth = 0, SourceHeight = 0;  // the cropped area
  int InnerWidth = 0, InnerHeight = 0;    // the encoder's picture inside the padding
};

// Ends the video pipeline's threads; defined with the pipeline.
struct TVideoPipelineDeleter {
  void operator()(TVideoPipeline* pipeline) const;
};

struct TRunTables {
  std::vector<TInputFileState> InputFiles;
  std::vector<TInputStreamState> InputStreams;
  std::vector<TOutputStreamState> OutputStreams;
  PacketPtr ReadPacket;    // the packet being read and processed
  PacketPtr CopyPacket;    // a copied packet on its way to the muxer
  TStageClock StageClock;  // the job thread's; runs only when the session measures
  // When a custom hook that only looks was last shown a picture (monotonic
  // microseconds); none yet in this run.
  int64_t LastCustomHookUs = AV_NOPTS_VALUE;
  double ReportedTime = 0;  // seconds of output the last progress report gave
  TBurntSubtitles Burnt;    // picture subtitles laid into the video, when chosen
  // The encoded video stream's preparation and encoder threads, when the run
  // uses them (VideoPipeline.h). Released first by FreeRunTables: its threads
  // work on the output stream's state and encoder.
  std::unique_ptr<TVideoPipeline, TVideoPipelineDeleter> VideoPipeline;
};
