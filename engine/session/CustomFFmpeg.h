#pragma once
// TCustomFFmpeg: one transcoding session. Everything one run of the
// transcoder needs lives in this object, so several sessions can run side by
// side on different threads.
//
// Life of a session: construct, InitSession, apply options (ParseOption,
// ParseOptionText, the setters), open the inputs (OpenInputFile) and create
// the outputs (OpenOutputFile); then the run; ReleaseSession at the end of the
// run and again on destruction.
//
// Options follow the applies-to-the-next-file rule: most fields accumulate and
// are consumed by the next input opened, the next output created or the next
// stream added; some of them are reset by that consumer.
//
// Threads: a session is used by one thread at a time. Options are applied and
// files opened on the caller's thread before the run; the run then owns the
// session. Only StopRequested is written from another thread. The library's
// log level (option "v" and the "debug" generic option) is process-wide.
// CodecLock (engine/binding/CodecLock.h) guards the stream-information probe
// of input opening and every codec open and close.
//
// The implementation is split by concern: SessionLifecycle.cpp,
// SessionOptions.cpp, GenericOptions.cpp, InputOpening.cpp, OutputFiles.cpp,
// OutputStreams.cpp, TargetPresets.cpp; the transcode itself adds further
// files of the same class.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/binding/EngineError.h"
#include "engine/binding/FFmpegHeaders.h"
#include "engine/binding/FrameHook.h"
#include "engine/binding/MediaPtr.h"
#include "engine/probe/TBitmap.h"
#include "engine/session/HookTypes.h"
#include "engine/session/OutputTrack.h"
#include "engine/session/RunTables.h"
#include "engine/session/SessionOptions.h"
#include "engine/session/VideoOverlay.h"

// One stream of an output file. Streams no longer carry codec contexts, so
// the session keeps the encoder's settings here; the transcode set-up opens
// the encoder (passing EncoderOptions to avcodec_open2) and fills the
// stream's codec parameters before the header is written.
struct TOutputStreamRecord {
  AVStream* Stream = nullptr;      // owned by the output's format context
  CodecContextPtr Encoder;         // allocated for Codec; never null once the stream exists
  bool EncoderOpen = false;        // opened by a run and not closed yet
  const AVCodec* Codec = nullptr;  // the encoder chosen; null for stream copy or when none exists
  bool StreamCopy = false;
  float Quality = 0;             // fixed-quantiser quality in lambda units; 0 when not used
  DictionaryPtr EncoderOptions;  // options that belong to this encoder only
  std::vector<TBitstreamFilterSpec> BitstreamFilters;  // applied to output packets, in order
  std::vector<BsfContextPtr> BitstreamContexts;        // created by the transcode set-up
};

// Everything the session keeps about one output besides its format context.
struct TOutputFileRecord {
  std::string FileName;
  // The session opened (created or truncated) the file; only such a file is
  // deleted by ReleaseSession when it is still empty.
  bool OpenedForWriting = false;
  // The file the muxer writes: a temporary name beside FileName, renamed to
  // it when the run has finished the file; FileName itself when the target
  // is no regular file (a device, a pipe).
  std::string WrittenName;
  bool Complete = false;       // the end was written, the file closed and renamed
  DictionaryPtr MuxerOptions;  // options that belong to this muxer only, for avformat_write_header
  std::vector<TOutputStreamRecord> Streams;  // by stream index
};

// Removes what a run left of an output it did not finish (see WrittenName).
void RemoveUnfinishedOutput(const TOutputFileRecord& record);

class TCustomFFmpeg : public TSessionOptions {
public:
  static constexpr int MediaTypeCount = 5;  // video, audio, data, subtitle, attachment

  // Handlers set by the converter component. Log lines: level 1 information
  // and warnings, 0 errors during a run, -1 a caught exception's message.
  using TLogHandler = std::function<void(TCustomFFmpeg& session, int level, const std::string& text)>;
  using TProgressHandler =
      std::function<void(TCustomFFmpeg& session, int frameNumber, int fps, int currentDurationMs,
                         float quality, float bitRate, int64_t currentSize, int totalOutputDurationMs)>;
  using TTerminateHandler = std::function<void(TCustomFFmpeg& session)>;
  using TBeforeHookHandler = std::function<void(TCustomFFmpeg& session, int64_t pts, THookAction& action)>;
  using TCustomHookHandler = std::function<void(TCustomFFmpeg& session, TBitmap& bitmap, int frameNumber,
                                                int64_t pts, bool& update, bool& stopHook)>;

  // Create: clears the state flags, sets ProgressIntervalUs and TotalDuration
  // and gives every option its default.
  TCustomFFmpeg();
  virtual ~TCustomFFmpeg();
  TCustomFFmpeg(const TCustomFFmpeg&) = delete;
  TCustomFFmpeg& operator=(const TCustomFFmpeg&) = delete;

  // Nothing unless the media libraries are loaded; otherwise releases
  // everything, resets the options and the state flags and allocates the
  // generic option holders.
  void InitSession();
  // Closes and frees everything the session holds; outputs the session opened
  // for writing that are still 0 bytes long are deleted. Idempotent.
  void ReleaseSession();
  // Every option to its default (the option fields, the map tables, the
  // generic option names). The session's resources (the option holders and
  // the values set in them, the hook chain, the open files) are left alone:
  // ReleaseSession frees them.
  void ResetOptions();

  // Applies one option (the names of OptionNames()). Raises FFMpegException
  // on a bad value; an unknown name goes to SetGenericOption and is dropped
  // silently when that fails.
  void ParseOption(const std::string& name, const std::string& value);
  // name=value lines through ParseOption; the first failure ends the block.
  void ParseOptionText(const std::string& text);
  // The option names ParseOption knows, in the order it tries them.
  static const std::vector<std::string>& OptionNames();

  // An option of the media library's option system (codec, format, scaler
  // options, and options that belong to one encoder or muxer). False when
  // no option of that name accepts the value.
  bool SetGenericOption(const std::string& name, const std::string& value);
  bool SetGenericOptionInt(const std::string& name, int64_t number);
  // Copies the generic options set so far in optionsContext into context,
  // in the order they were set, when all bits of flagMask are set in the
  // option's flags (1 encoding, 2 decoding, 8 audio, 16 video, 32 subtitle).
  void SetContextOptions(void* context, void* optionsContext, int flagMask);
  // Resolves a codec name (old names included) to its id: true with id 0 for
  // an empty name; false with LastError "Unknown %s '%s'" or "Invalid %s type '%s'".
  bool FindCodec(const std::string& name, AVMediaType type, bool encoder, AVCodecID& codecId);

  // The format name to look up: "pgmyuv" stands for image2 read and written
  // as pgmyuv pictures (and turns that on); every other name is itself.
  std::string ImageFormatName(const std::string& name);
  // The two halves of option "f". Empty names do nothing; unknown names raise
  // "Unknown input format: %s" / "Unknown output format: %s".
  void SetForcedInputFormat(const std::string& name);
  void SetForcedOutputFormat(const std::string& name);

  // Opens one input with the options collected so far and takes over its
  // properties. False with LastError on failure; a malformed stream type
  // raises.
  bool OpenInputFile(const std::string& fileName);
  // Which media types the opened inputs contain.
  void ScanInputStreamTypes(bool& hasVideo, bool& hasAudio, bool& hasSubtitle);

  // Creates, opens and registers one output with its streams. False with
  // LastError on failure; nothing stays registered then. An existing file of
  // that name is overwritten: callers choose names that do not exist.
  bool OpenOutputFile(const std::string& fileName);
  // Add one stream to an output (the one being created, or a registered
  // one); raise FFMpegException on failure.
  void NewVideoStream(AVFormatContext* output);
  void NewAudioStream(AVFormatContext* output);
  void NewSubtitleStream(AVFormatContext* output);
  // OutputTracks.cpp: an output that keeps chosen streams of the first
  // input. PrepareOutputTracks runs before OpenOutputFile: it sets the codec
  // of the first stream of each kind, and leaves out a kind the plan has none
  // of. AddOutputTracks runs after it: it adds the plan's further streams to
  // the last output and maps every stream of that output to its source. Both
  // raise FFMpegException.
  void PrepareOutputTracks(const std::vector<TOutputTrack>& tracks);
  void AddOutputTracks(const std::vector<TOutputTrack>& tracks);
  // Copies into the last output what the first input says of itself and the
  // output's options did not set: container tags, the creation time, the tags
  // of each mapped stream (title, language, ...) and the chapters, moved and
  // cut to the part of the input that is converted: from startTimeUs (the
  // input's trim start) for the recording time.
  void CarrySourceTags(int64_t startTimeUs);

  // Applies a vcd, svcd, dvd, dv or dv50 preset for the norm "pal", "ntsc",
  // "film" or anything else to detect it (with fallbackNorm when detection
  // finds nothing).
  void SetTarget(const std::string& target, const std::string& norm, const std::string& fallbackNorm);

  // The record of a registered output, by index.
  TOutputFileRecord& OutputRecord(int index) { return outputRecords_.at(index); }

  // The session's resources, kept by ResetOptions and freed by
  // ReleaseSession. The opened files: the first InputFileCount /
  // OutputFileCount entries.
  MediaOwnerArray<AVFormatContext, InputContextDeleter, MaxFiles> InputFiles;
  int InputFileCount = 0;
  MediaOwnerArray<AVFormatContext, FormatContextDeleter, MaxFiles> OutputFiles;
  int OutputFileCount = 0;
  // The generic option holders: library objects used only to keep the
  // values of generic options until a codec, format or scaler takes them.
  MediaOwnerArray<AVCodecContext, CodecContextDeleter, MediaTypeCount> CodecOptions;
  MediaOwner<AVFormatContext, FormatContextDeleter> FormatOptions;
  MediaOwner<SwsContext, SwsContextDeleter> ScalerOptions;
  FrameHookChainPtr FrameHooks;  // the video-hook plug-in chain of option "vhook"

  // Run control and report, shared with the converter component.
  std::atomic<bool> Running{false};
  std::atomic<bool> StopRequested{false};  // the one member written from another thread during a run
  std::atomic<bool> CompletedNormally{false};
  std::atomic<bool> Done{false};
  bool ExceptionRaised = false;
  std::string ExceptionMessage;
  // Set by a run that converted what its source held, but the source ended
  // before its stated duration or held damaged data: says where and why. A
  // run with this text is no clean success. Empty otherwise.
  std::string IncompleteSource;
  // An input was opened at a start time: a run that then writes nothing
  // found no data after it (a start past the end of a file of unknown
  // length) and fails instead of leaving an empty file.
  bool InputStartGiven = false;
  int64_t TotalDuration = -1;  // milliseconds, -1 unknown
  std::string LastError;       // reason of the last failure reported by a false result
  int64_t ProgressIntervalUs = 500000;
  std::vector<THookRange> HookRanges;
  // Called on the job's thread at the head of every main-loop iteration and
  // of the duplicate-picture loop. The converter's pause blocks in it until
  // the job is resumed or stopped; null means no pausing.
  std::function<void()> PauseGate;
  // Set by benchmarks only: the run adds the wall time spent inside the
  // codecs' send and receive calls (decoding and encoding) to CodecTimeNs.
  bool MeasureCodecTime = false;
  int64_t CodecTimeNs = 0;
  // Also set only by benchmarks: the processor time of each stage of the
  // last run, filled when MeasureCodecTime is set (RunTables.h).
  TStageTimes StageTimes;
  // The windows' preview of the picture being converted: true when the
  // custom hook handler only looks at pictures and never changes them. It is
  // then called for the first picture and at most once per
  // CustomHookIntervalUs after that; false (the default) calls it for every
  // picture.
  bool CustomHookOnlyLooks = false;
  int64_t CustomHookIntervalUs = 100000;
  // The encoded video may be prepared and encoded on threads of their own
  // beside the job's thread (VideoPipeline.h, which says when); false keeps
  // it on the job's thread.
  bool PipelineVideo = true;
  // A video coded in two parts at once (engine/component/JobSplit.cpp).
  // The first part: from the picture at VideoRecordingTime (microseconds of
  // the input's time after its start) on, the encoded video takes no more
  // pictures while the other streams go on to their own end; the run then
  // sets VideoEndedAtUs to the output time that picture would have taken
  // (-1 when the video did not reach it). The second part: pictures before
  // VideoFromUs are not taken, so that its output begins with the picture
  // there. Pictures are judged by their own time, not by the output clock.
  int64_t VideoRecordingTime = INT64_MAX;
  int64_t VideoFromUs = INT64_MIN;
  int64_t VideoEndedAtUs = -1;

  // Runs the transcode of the opened inputs into the created outputs: set-up
  // (stream mapping, codec parameters, codecs, headers), the main loop, the
  // end-of-stream flush, the trailers and the final report. Raises
  // FFMpegException; the run tables are released on every way out, codecs
  // that stay open are closed by CloseOpenEncoders / CloseOpenDecoders, which
  // the caller runs after every run. StopRequested ends the loop early: the
  // trailers are still written and CompletedNormally stays false.
  void RunTranscode();
  void CloseOpenEncoders();
  void CloseOpenDecoders();
  // The codecs the run opened and has not closed yet.
  std::vector<const AVCodecContext*> OpenEncoders() const;
  std::vector<const AVCodecContext*> OpenDecoders() const;
  // What the last run wrote and did: bytes of video and audio (encoded or
  // copied), pictures duplicated and dropped by video sync, and what the
  // picture hooks were told last.
  int64_t VideoBytesWritten() const { return VideoBytes; }
  int64_t AudioBytesWritten() const { return AudioBytes; }
  int DuplicatedFrames() const { return DupFrames; }
  int DroppedFrames() const { return DropFrames; }
  THookAction LastHookAction() const { return HookAction; }

  TLogHandler LogHandler;
  TProgressHandler ProgressHandler;
  TTerminateHandler TerminateHandler;
  TBeforeHookHandler BeforeHookHandler;
  TCustomHookHandler CustomHookHandler;

private:
  friend class TVideoPipeline;
  // PicturePreparation.cpp: where a picture's crop starts and the size of
  // its inner area in the encoder's picture; the failure text of a picture
  // the crop or pad cannot take, null when it can.
  const char* MeasurePicture(const TOutputStreamState& ost, const AVFrame* picture,
                             TPictureGeometry& geometry) const;
  // Crop, scale, pad and overlays of one picture for an encoded video
  // stream (the preparation thread's work when the video path is
  // pipelined); the picture to encode. overlaysFailed: the picture goes out
  // without its overlays.
  AVFrame* PreparePicture(TOutputStreamState& ost, AVFrame* picture, const TPictureGeometry& geometry,
                          int64_t syncPosition, int topFieldFirst, bool& overlaysFailed);
  void ReleasePreparedPicture(TOutputStreamState& ost);
  // VideoPipeline.cpp: starts the pipeline when the run allows it (the rule
  // is there), and the job thread's part of an encoded video packet.
  void StartVideoPipeline(TRunTables& tables);
  void WriteVideoPacket(TOutputStreamState& ost, AVPacket* packet);

  // Sends a line to LogHandler; builds nothing when no handler is assigned.
  void Log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  // The transcode (set-up, main loop, audio and video paths, progress,
  // filter graph).

  // One packet of input stream ist (table index istIndex) through its
  // decoder to every output stream it feeds; null drains the decoder and
  // flushes the encoders it feeds. -1 when decoding failed.
  int ProcessInputPacket(TInputStreamState& ist, int istIndex, const AVPacket* packet);
  // The one way to the muxer: the stream's bitstream filters, then the
  // interleaving writer. Takes the packet's reference.
  void WritePacket(AVFormatContext* os, AVPacket* packet, TOutputStreamState& ost);
  // Output paths of decoded units (AudioOutput.cpp, VideoOutput.cpp,
  // SubtitleOutput.cpp).
  void OutputAudio(AVFormatContext* os, TOutputStreamState& ost, TInputStreamState& ist,
                   const uint8_t* samples, int size);
  // Deinterlacing and the picture hooks of one decoded picture; the picture
  // the outputs should take: the given one, or the session's private copy
  // the hooks painted on.
  AVFrame* PrepareVideoFrame(TInputStreamState& ist, AVFrame* picture);
  void OutputVideo(AVFormatContext* os, TOutputStreamState& ost, TInputStreamState& ist, AVFrame* picture,
                   int& frameSize);
  void OutputSubtitle(AVFormatContext* os, TOutputStreamState& ost, TInputStreamState& ist,
                      AVSubtitle* subtitle, int64_t pts);
  // Encodes what the stream's FIFO still holds and drains the encoder.
  void FlushEncoder(AVFormatContext* os, TOutputStreamState& ost);
  // A decoded picture on its way to the encoded video outputs of its input
  // stream: deinterlacer, hooks, filter graph, then OutputVideo for every
  // picture that comes out. With a null picture the deinterlacer and the
  // graph hand out what they still hold (end of stream).
  void OutputDecodedPicture(TInputStreamState& ist, int istIndex, AVFrame* picture);
  // FilterGraph.cpp: the graph between decoder and encoder of a video
  // stream; 0, or -1 with LastError set for the conflicts of crop and pad
  // with filters.
  int BuildVideoFilterGraph(TInputStreamState& ist, TOutputStreamState& ost);
  // Hands a picture to the graph (no pixels are copied); -1 on failure.
  int FeedFilterGraph(TInputStreamState& ist, AVFrame* picture);
  // The graph's next picture, with its time in microseconds: 1, or -1 when
  // none is waiting (picture and pts then stay as they were).
  int PullFilteredPicture(TInputStreamState& ist, AVFrame*& picture, int64_t& pts);
  // Seconds of the sync stream's clock since StartTime.
  double SyncInputSeconds(const TOutputStreamState& ost) const;
  // Progress.cpp.
  void ReportProgress(bool finalReport);
  void WriteVideoStats(AVFormatContext* os, TOutputStreamState& ost, int frameSize);
  void FreeRunTables();
  // Encodes one frame (null drains the encoder) and writes every packet the
  // encoder gives back; the size of the last packet, 0 when none.
  int EncodeFrame(AVFormatContext* os, TOutputStreamState& ost, AVFrame* frame);
  // TranscodeSetup.cpp.
  void SetUpTranscode(TRunTables& tables);
  void MapOutputStreams(TRunTables& tables);
  void SetCopyParameters(TOutputStreamState& ost, TInputStreamState& ist, AVFormatContext* os);
  void SetEncodeParameters(TOutputStreamState& ost, TInputStreamState& ist);
  void OpenPassLog(TOutputStreamState& ost, int index);
  void OpenEncoder(TOutputStreamState& ost, TRunTables& tables);
  void OpenDecoder(TInputStreamState& ist);
  void CreateBitstreamFilters(TOutputStreamState& ost);
  int FindProgramStream(const TRunTables& tables, AVMediaType type, int programId);
  // TranscodeLoop.cpp.
  // True when it ended at a limit (frames, recording time, file size,
  // shortest input) rather than at the end of its inputs or a stop.
  bool RunMainLoop(TRunTables& tables);
  // True when every output stream of that input stream is a video that
  // ended at VideoRecordingTime: its packets are no longer decoded.
  bool SourceOfEndedVideo(const TRunTables& tables, int istIndex) const;
  // The main loop's steps for one packet of an input stream whose offset and
  // scale are applied: the first-packet check, the discontinuity
  // correction, the decoding and the outputs.
  void DeliverPacket(TRunTables& tables, TInputStreamState& ist, int istIndex, AVPacket* packet);
  void CorrectAndProcess(TRunTables& tables, TInputStreamState& ist, int istIndex, AVPacket* packet);
  // The held first packets of streams whose input ended before a second.
  void DeliverHeldPackets(TRunTables& tables);
  // A stream whose checked first packet lies further after the file's start
  // than a discontinuity is moved to start with the file; true when moved
  // (the first packet is moved too).
  bool MoveLateStart(TInputStreamState& ist, AVPacket* first);
  // Sets IncompleteSource from what the run read of each input.
  void NoteIncompleteSources(const TRunTables& tables, bool limitReached);
  // Closes every output file and gives it its final name; raises when that fails.
  void FinishOutputFiles();
  void CopyPacket(AVFormatContext* os, TOutputStreamState& ost, const TInputStreamState& ist,
                  const AVPacket* packet);
  void FilterAndWrite(AVFormatContext* os, AVPacket* packet, TOutputStreamState& ost, size_t level);
  void MuxPacket(AVFormatContext* os, AVPacket* packet, TOutputStreamState& ost);
  int DecodeAudioVideo(TInputStreamState& ist, int istIndex, const AVPacket* packet);
  void HandleDecodedFrame(TInputStreamState& ist, int istIndex, AVFrame* frame, bool fromPacket,
                          int framesOfPacket);
  void ThrottleToNativeRate(TInputStreamState& ist);
  // AudioOutput.cpp.
  int ConvertToS16(TInputStreamState& ist, const AVFrame* frame);
  void EncodeAudioSamples(AVFormatContext* os, TOutputStreamState& ost, const uint8_t* samples,
                          int sampleCount);
  void OutputSamples(AVFormatContext* os, TOutputStreamState& ost, const uint8_t* samples, int sampleCount);
  // AudioLoudness.cpp: measures the sound of every encoded audio stream
  // and sets up its loudness filters (LoudnessTarget); hands encoder-rate
  // samples through them to QueueAudioSamples (null samples: the end).
  void SetUpLoudness(TRunTables& tables);
  void LevelAudioSamples(AVFormatContext* os, TOutputStreamState& ost, const uint8_t* samples,
                         int sampleCount);
  void QueueAudioSamples(AVFormatContext* os, TOutputStreamState& ost, const uint8_t* samples,
                         int sampleCount);
  // VideoOutput.cpp.
  AVFrame* HookCopy(const AVFrame* picture);
  bool RunCustomHook(AVFrame* picture, int64_t pts);
  void ServeVideoOutputs(TInputStreamState& ist, int istIndex, AVFrame* picture);
  void FilterAndServe(TInputStreamState& ist, int istIndex, AVFrame* picture);
  // SourcePictures.cpp: what the decoded pictures of an encoded video
  // stream need before the outputs take them (turning upright, tone
  // mapping, deinterlacing) and the colour the encoder's pictures are in,
  // written to the encoder.
  void PreparePictureCorrection(TOutputStreamState& ost, TInputStreamState& ist);
  // FilterGraph.cpp.
  int CreateVideoFilterGraph(TInputStreamState& ist, int width, int height, int format, AVRational aspect);
  // The source graph for pictures of this shape; with deinterlace, it
  // deinterlaces too. -1 when it cannot be built.
  int CreateSourceGraph(TInputStreamState& ist, const AVFrame* picture, bool deinterlace);
  // VideoOverlay.cpp: builds the overlay graph of an opened video encoder,
  // reading each overlay picture once; raises FFMpegException when a
  // picture cannot be read or the graph cannot be built.
  void BuildOverlayGraph(TOutputStreamState& ost);
  // The picture with the overlays laid over it (the stream's own frame), or
  // the picture itself when the stream has no overlay graph or the overlays
  // could not be laid (the caller says so in the log).
  AVFrame* ApplyOverlays(TOutputStreamState& ost, AVFrame* picture);
  // BurntSubtitles.cpp: the subtitle track whose pages are laid into the
  // pictures is decoded; its pages are kept in order of time, and a decoded
  // picture shown while a page is up comes back with the page laid in (the
  // run's own frame), else as it was.
  void PrepareBurntSubtitles(TRunTables& tables);
  void QueuePage(const AVSubtitle& subtitle, const AVCodecContext* decoder, int64_t packetUs);
  void ReadPagesBeforeStart(TInputStreamState& ist);
  AVFrame* BurnSubtitles(TInputStreamState& ist, AVFrame* picture);
  bool BuildBurnGraph(TBurntSubtitles& burnt, const TSubtitlePage& page, const AVFrame* picture);

  // Option table (SessionOptions.cpp).
  struct TOptionEntry;
  static const std::vector<TOptionEntry>& OptionTable();
  void ApplyCrop(const std::string& name, const std::string& value);
  void ApplyPad(const std::string& name, const std::string& value);
  void ApplyCodecName(char kind, const std::string& value);
  void ApplyCodecTag(char kind, const std::string& value);
  void ApplyBitRate(const std::string& name, const std::string& value);
  AVFormatContext* LastOutput();
  void ApplyMatrix(std::vector<uint16_t>& matrix, const std::string& value);
  void ApplyBitstreamFilter(char kind, const std::string& value);
  void ApplyVideoHook(const std::string& value);
  void ApplyFrameSize(const std::string& value);
  void ApplyAspect(const std::string& value);
  void LogPixelFormats();
  void LogSampleFormats();
  void SetVerbose(int level);

  // Generic options (GenericOptions.cpp).
  bool EnsureOptionHolders();
  void FreeOptionHolders();
  bool SetPrivateOption(const std::string& name, const std::string& value);
  void ApplyEncoderPrivateOptions(TOutputStreamRecord& record);
  void ApplyMuxerPrivateOptions(AVFormatContext* output, TOutputFileRecord& record);
  const AVCodec* FindCodecByName(const std::string& name, AVMediaType type, bool encoder);

  // Output streams (OutputStreams.cpp).
  TOutputFileRecord& RecordOf(AVFormatContext* output);
  const AVCodec* ChooseEncoder(AVFormatContext* output, const std::string& name, AVMediaType type,
                               AVCodecID& codecId);
  TOutputStreamRecord& AddStream(AVFormatContext* output, TOutputFileRecord& record, const AVCodec* codec,
                                 bool streamCopy);
  void CheckStreamRoom(AVFormatContext* output);
  void ReleaseOutput(int index);

  // Input opening (InputOpening.cpp).
  void ResetInputOptions();

  // The generic options actually set per holder, so that a holder's defaults
  // never overwrite an encoder's own defaults.
  std::vector<std::pair<const void*, std::string>> setInHolder_;
  std::array<TOutputFileRecord, MaxFiles> outputRecords_;
  TOutputFileRecord* pendingRecord_ = nullptr;  // the output OpenOutputFile is creating
  // The codec the output options chose per track kind (video, audio,
  // subtitle), kept by PrepareOutputTracks for the tracks that name none.
  std::string trackCodecs_[3];
  AVFormatContext* pendingOutput_ = nullptr;

  // Run state of the transcode (the per-run tables are in RunTables.h).
  std::unique_ptr<TRunTables> runTables_;
  // The per-picture statistics file named by VStatsFileName, open during a
  // run that asked for it.
  StdioFilePtr VStatsFile;
  int64_t VideoBytes = 0;  // video bytes written, encoded or copied
  int64_t AudioBytes = 0;
  int64_t HeaderBytes = 0;  // the encoders' global headers
  int DupFrames = 0;        // pictures duplicated by video sync
  int DropFrames = 0;       // pictures dropped by video sync
  int64_t TimerStart = 0;   // av_gettime_relative when the main loop began
  // Packed signed 16-bit samples of the decoded audio unit being processed;
  // only grows, and survives runs.
  std::vector<uint8_t> DecodedAudioBuffer;
  std::vector<uint8_t> SubtitleBuffer;  // encoded subtitle, 65536 bytes once made
  int HookFrameCount = 0;               // pictures seen by PrepareVideoFrame since the last reset
  // Quantiser counters of option "qphist", shared by every session of the
  // process and never cleared.
  static std::array<std::atomic<int>, 52> QpHistogram;
  // Picture hooks (VideoOutput.cpp). The action and the range index are
  // reset at the start of every run; once hooking stops it stays stopped
  // for that run.
  THookAction HookAction = haContinue;
  int HookRangeIndex = 0;  // the hook range last matched; the search starts there
  // Working pictures of the hooks, kept from picture to picture: the private
  // copies the hooks paint on (as many as encoders and filters hold at once),
  // the bitmap handed to the custom hook and the cached conversions between
  // the decoded format and the bitmap's BGR rows.
  std::vector<FramePtr> HookPictures;
  TBitmap HookBitmap;
  SwsContextPtr ToRgbContext;
  SwsContextPtr FromRgbContext;
  // Silence inserted before a unit by audio synchronisation, followed by
  // the unit; only grows.
  std::vector<uint8_t> SilenceBuffer;
};
