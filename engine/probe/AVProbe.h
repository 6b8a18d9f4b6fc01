#pragma once
// TAVProbe opens one media file by itself (or attaches read-only to a context a
// session opened), describes it, and decodes single video frames to pictures.
//
// Threads: one thread at a time per probe. Messages go to the media library's
// log function and so reach the converter's log callback.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/binding/FFmpegHeaders.h"
#include "engine/binding/MediaPtr.h"
#include "engine/probe/HevcPictures.h"
#include "engine/probe/TBitmap.h"

struct TFormatInfo {
  int64_t StartTime = -1;  // microseconds; AV_NOPTS_VALUE when unknown
  int64_t Duration = -1;   // microseconds; AV_NOPTS_VALUE when unknown
  int BitRate = -1;
  int64_t Timestamp = -1;  // creation time, seconds since 1970 UTC; 0 when unknown
  std::string Title, Author, Copyright, Comment, Album;
  int Year = -1;
  int Track = -1;
  std::string Genre;
};

struct TAudioStreamInfo {
  std::string Language;
  std::string CodecName;
  int64_t StartTime = -1;    // stream time base units, as stored
  int64_t StartTimeUs = -1;  // -1 when unknown
  int64_t Duration = -1;
  int64_t DurationUs = -1;
  int BitRate = -1;
  int Channels = -1;
  int SampleRate = -1;
  int SampleFormat = -1;
};

struct TVideoStreamInfo {
  std::string Language;
  std::string CodecName;
  int64_t StartTime = -1;
  int64_t StartTimeUs = -1;
  int64_t Duration = -1;
  int64_t DurationUs = -1;
  int BitRate = -1;
  // The size and shape the pictures are shown at: upright, after the turn
  // Rotation gives (the stored pictures are Height x Width when it is 90 or
  // 270).
  int Height = -1;
  int Width = -1;
  float DisplayAspect = -1.0f;
  // Degrees (0, 90, 180, 270) the stored pictures are turned clockwise to be
  // shown upright; DecodeFrame hands out pictures already turned.
  int Rotation = 0;
  int PixelFormat = -1;
  int FrameRateNum = -1;
  int FrameRateDen = -1;
};

// "HH:MM:SS.mmm" for a duration in microseconds; hours do not wrap at 24.
std::string FormatDurationText(int64_t microseconds);

class TAVProbe {
public:
  TAVProbe();
  ~TAVProbe();
  TAVProbe(const TAVProbe&) = delete;
  TAVProbe& operator=(const TAVProbe&) = delete;

  // Raises FFMpegException naming the first library that is not loaded.
  static void CheckLibraries();

  // False with LastError set when the file does not open; raises when the
  // libraries are not loaded.
  bool OpenFile(const std::string& fileName, const std::string& formatName = "");
  // Describes a context another owner opened; never closes it.
  void AttachContext(AVFormatContext* context);
  void CloseFile();

  void GetFormatInfo(TFormatInfo& info) const;
  void GetAudioStreamInfo(int streamIndex, TAudioStreamInfo& info) const;
  void GetVideoStreamInfo(int streamIndex, TVideoStreamInfo& info) const;
  std::string GetInfoText() const;
  std::string GetFileName() const;
  std::string GetFormatName() const;
  int64_t GetFileSize() const;
  bool IsAudioStream(int streamIndex) const;
  bool IsVideoStream(int streamIndex) const;

  // Frame reader: move the read position (microseconds) and decode the next
  // picture there. Both refuse an attached probe by raising FFMpegException.
  bool SeekTo(int streamIndex, int64_t position);
  TBitmap& DecodeFrame(int streamIndex);
  TBitmap& GetLastPicture();
  // Threads of the frame reader's decoder: 0 (the default) lets the library
  // choose, 1 decodes on the calling thread. A seek decodes forward from the
  // key frame before the target, which frame threads speed up whenever a core
  // is free. Takes effect when a decoder is next opened.
  void SetDecoderThreads(int count) { decoderThreads_ = count; }

  // Scrubbing. The times (microseconds from the stream's start, the clock of
  // SeekTo's positions, in order) of the stream's key frames as the demuxer's own index lists them; empty
  // when the container keeps no index (MPEG-TS, most FLV and AVI files without one).
  std::vector<int64_t> IndexedKeyFrames(int streamIndex) const;
  // Whether that index lists every key frame: true for the containers whose
  // header holds the whole index (MP4, MOV, 3GP); other demuxers add to it
  // as they read, so that it lists only the parts read so far.
  bool KeyFrameIndexComplete() const;
  // Reads every packet of the stream once, without decoding, and lists the
  // times of its key frames, for files without an index. Damaged packets and
  // packets without a time are left out. False when stop() turned true or
  // nothing could be read. Moves the read position: seek before decoding.
  bool ScanKeyFrames(int streamIndex, std::vector<int64_t>& timesUs, const std::function<bool()>& stop);
  // The key frame at or before positionUs (the next one when the container
  // cannot seek exactly) decoded alone and scaled down to fit maxWidth x
  // maxHeight with a fast scaler: the picture shown while the track bar is
  // dragged. timeUs receives its time (AV_NOPTS_VALUE when none was found:
  // the picture is then empty). The next SeekTo seeks anew.
  TBitmap& DecodeKeyFrame(int streamIndex, int64_t positionUs, int maxWidth, int maxHeight, int64_t& timeUs);
  // Asked before each packet while DecodeFrame decodes: when it answers
  // true, DecodeFrame stops at once and Interrupted() is true; the bitmap
  // returned is then not the picture asked for. A later seek at or ahead of
  // the interrupted target in the same group of pictures decodes on from
  // where it stopped. Called on the probe's thread.
  void SetInterrupt(std::function<bool()> interrupt) { interrupt_ = std::move(interrupt); }
  bool Interrupted() const { return interrupted_; }

  int StreamCount() const { return streamCount_; }
  int ProgramCount() const { return programCount_; }
  int AudioStreamCount() const { return audioStreamCount_; }
  int VideoStreamCount() const { return videoStreamCount_; }
  int SubtitleStreamCount() const { return subtitleStreamCount_; }
  int FirstAudioStream() const { return firstAudioStream_; }
  int FirstVideoStream() const { return firstVideoStream_; }
  int FirstSubtitleStream() const { return firstSubtitleStream_; }
  const std::string& LastError() const { return lastError_; }
  // The open context, or null; owned only when OpenFile opened it.
  AVFormatContext* Context() const { return context_; }

private:
  void CountStreams();
  bool IsImage2() const;
  std::string StreamLine(int index) const;
  bool IsStillPicture() const;
  void OpenDecoder(int streamIndex);
  bool ReadStreamPacket(int streamIndex, AVPacket* packet);
  bool ReceiveFrame(int streamIndex, AVFrame* frame);
  int64_t FrameTimeUs(const AVStream* stream, const AVFrame* frame) const;
  int64_t HalfFrameUs(const AVStream* stream) const;
  bool SeekEarlier(int64_t marginUs);
  void AwaitKeyFrame();
  bool CanDecodeForward(int streamIndex, int64_t targetUs) const;
  int64_t KeyFrameBefore(AVStream* stream, int64_t targetUs) const;
  bool CopyToPicture(const AVFrame* frame, int outWidth = 0, int outHeight = 0);
  void KeepRecent(const AVFrame* frame, int64_t timeUs);
  void ForgetRecent();
  int FindRecent(int64_t targetUs, int64_t halfFrameUs) const;
  TBitmap& ShowRecent(const AVStream* stream, int index);
  void TurnPictureUpright(int rotation);

  AVFormatContext* context_ = nullptr;
  bool ownsContext_ = false;
  std::string lastError_;
  std::string formatName_;
  int streamCount_ = -1;
  int programCount_ = -1;
  int audioStreamCount_ = -1;
  int videoStreamCount_ = -1;
  int subtitleStreamCount_ = -1;
  int firstAudioStream_ = -1;
  int firstVideoStream_ = -1;
  int firstSubtitleStream_ = -1;

  // Frame reader state.
  CodecContextPtr decoder_;
  int decoderStream_ = -1;
  SwsContext* conversion_ = nullptr;
  SwsContext* quickConversion_ = nullptr;  // the reduced pictures of DecodeKeyFrame
  std::unique_ptr<TBitmap> picture_;
  std::unique_ptr<TBitmap> lastPicture_;
  TBitmap turned_;  // the picture being turned upright, reused
  bool singlePictureDecoded_ = false;
  uint8_t* rgbBuffer_ = nullptr;
  int rgbBufferSize_ = 0;
  int decoderThreads_ = 0;
  // The last seek: the position (microseconds of the file's own clock) that
  // the next decoded picture must reach, AV_NOPTS_VALUE when there is none,
  // and the stream the seek went by.
  int64_t seekTargetUs_ = AV_NOPTS_VALUE;
  int seekStream_ = -1;
  // The time of the picture DecodeFrame returned last (the decoder's read
  // position), AV_NOPTS_VALUE when unknown or after the end of the data. A
  // seek to a target ahead of it in the same group of pictures decodes
  // forward from there (forwardStep_) instead of going back to the key frame;
  // forwardPosition_ is the position asked, for the real seek to fall back on.
  int64_t shownFrameUs_ = AV_NOPTS_VALUE;
  bool forwardStep_ = false;
  int64_t forwardPosition_ = 0;
  // How close to a seek target pictures are decoded even when nothing refers
  // to them.
  int64_t skipMarginUs_ = 200000;
  // An H.265 decoder is open: on the way to a seek target the reader leaves
  // out the packets of pictures nothing refers to itself (the decoder would
  // decode them), reading their NAL units by this layout.
  bool hevcPackets_ = false;
  THevcLayout hevcLayout_;
  // After a seek of an H.265 stream: packets are left out up to the first
  // key frame (at most kMaxPacketsToKeyFrame of them, counted here).
  bool awaitKeyFrame_ = false;
  int keyWaitPackets_ = 0;
  // DecodeKeyFrame: only key frames are decoded.
  bool keyFramesOnly_ = false;
  int keyFramePackets_ = 0;
  std::function<bool()> interrupt_;
  bool interrupted_ = false;
  // After an interrupted decode: the earliest target that may decode on from
  // where it stopped (pictures nothing refers to were skipped on the way).
  int64_t resumeFloorUs_ = AV_NOPTS_VALUE;
  // The latest time of the packets sent to the decoder to be skipped when
  // nothing refers to them, since it was last emptied; AV_NOPTS_VALUE when
  // none.
  int64_t skippedPtsUs_ = AV_NOPTS_VALUE;
  // After a decode stopped before the first picture of its seek came out:
  // the key frame (index time, microseconds) the seek went back to, which a
  // target of the same key frame decodes on from; AV_NOPTS_VALUE otherwise.
  int64_t pendingKeyUs_ = AV_NOPTS_VALUE;
  // The pictures the decoder handed out last, in order and with none left
  // out between them (references to the decoder's own frames, oldest first,
  // the newest being the decoder's read position). A target among them is
  // shown from here without decoding: a position asked again, or a small
  // step back, as a track bar coming to rest asks. Emptied whenever the
  // decoder is flushed or a picture between two of them was skipped.
  struct TRecentFrame {
    int64_t TimeUs;
    FramePtr Frame;
  };
  std::deque<TRecentFrame> recent_;
  // The entry of recent_ the next DecodeFrame shows (a seek that found its
  // picture there, then the following ones in turn), -1 for none: the
  // decoder then decodes on.
  int recentNext_ = -1;
  // The time of the kept picture shown last when it was the newest one, for
  // the DecodeFrame after it (AV_NOPTS_VALUE otherwise).
  int64_t playOnFromUs_ = AV_NOPTS_VALUE;
};
