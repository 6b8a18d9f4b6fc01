// The frame reader of TAVProbe: moves the read position of a file the probe
// opened itself and decodes the picture there into a 24-bit BGR bitmap.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/binding/CodecLock.h"
#include "engine/binding/EngineError.h"
#include "engine/binding/EngineLog.h"
#include "engine/binding/LocalInput.h"
#include "engine/binding/MediaLibraries.h"
#include "engine/binding/MyUtils.h"
#include "engine/binding/PictureGeometry.h"
#include "engine/binding/ScalerGuard.h"
#include "engine/probe/AVProbe.h"
#include "engine/probe/HevcPictures.h"

namespace {

constexpr AVRational kMicroseconds{1, 1000000};

// Row alignment of the conversion buffer: the scaler works fastest, and stays
// quiet, when every destination row starts on a 32-byte boundary.
constexpr int kRgbAlign = 32;

// Decoder errors tolerated in a row without new input; a decoder that keeps
// failing on the same data ends it instead of spinning.
constexpr int kMaxDecodeErrors = 1000;

// Without a key-frame index, how far ahead a seek target may lie for the
// reader to decode on from the shown picture rather than seek.
constexpr int64_t kForwardWithoutIndexUs = 2000000;

// How many packets of the stream DecodeKeyFrame reads at most looking for a
// key frame (20 s at 30 pictures a second).
constexpr int kMaxPacketsToKeyFrame = 600;

// The pictures kept after decoding, for a position asked again or a small
// step back: at most this many, and no more than kRecentBytes of them.
constexpr size_t kMaxRecentFrames = 8;
constexpr int64_t kRecentBytes = 64 << 20;

}  // namespace

// Still pictures: the image2 demuxer, and the single-image demuxers that the
// libraries pick by content for picture files ("png_pipe", "jpeg_pipe", ...).
bool TAVProbe::IsStillPicture() const {
  if (!context_ || !context_->iformat || !context_->iformat->name) return false;
  const char* name = context_->iformat->name;
  if (strcasecmp(name, "image2") == 0 || strcasecmp(name, "image2pipe") == 0) return true;
  const size_t length = std::strlen(name);
  return length > 5 && strcasecmp(name + length - 5, "_pipe") == 0;
}

bool TAVProbe::SeekTo(int streamIndex, int64_t position) {
  if (!context_) {
    EngineLog(1, "file not loaded.\n");
    lastError_ = "file not loaded.";
    return false;
  }
  if (!ownsContext_) {
    EngineLog(1, "file cannot be seeked, handle is readonly.\n");
    lastError_ = "file cannot be seeked, handle is readonly.";
    throw FFMpegException(lastError_);
  }
  if (IsStillPicture()) {
    EngineLog(1, "\"image2\" format cannot to be seeked.\n");
    return true;
  }

  int64_t target = std::max<int64_t>(position, 0);
  if (streamIndex < 0) {
    streamIndex = firstVideoStream_ >= 0   ? firstVideoStream_
                  : firstAudioStream_ >= 0 ? firstAudioStream_
                                           : firstSubtitleStream_;
  } else if (streamIndex >= streamCount_) {
    EngineLog(0, "stream index #%d is invalid.\n", streamIndex);
    return false;
  }

  // Target in the clock of the chosen stream (or of the file), clamped to its
  // length and shifted by its start.
  AVRational timeBase = kMicroseconds;
  int64_t start;
  if (streamIndex >= 0) {
    const AVStream* stream = context_->streams[streamIndex];
    timeBase = stream->time_base;
    target = FF.av_rescale_q(target, kMicroseconds, timeBase);
    if (stream->duration > 0 && stream->duration < target) target = stream->duration;
    start = stream->start_time;
  } else {
    if (context_->duration > 0 && context_->duration < target) target = context_->duration;
    start = context_->start_time;
  }
  if (start != AV_NOPTS_VALUE) target += start;

  if (streamIndex >= 0 && streamIndex == decoderStream_) {
    // A picture decoded a moment ago is shown again without decoding.
    const int recent = FindRecent(FF.av_rescale_q(target, timeBase, kMicroseconds),
                                  HalfFrameUs(context_->streams[streamIndex]));
    if (recent >= 0) {
      recentNext_ = recent;
      forwardStep_ = false;
      // Whatever target a stopped decode was on its way to, playing on from
      // the kept pictures shows the pictures that follow them.
      seekTargetUs_ = AV_NOPTS_VALUE;
      playOnFromUs_ = AV_NOPTS_VALUE;
      return true;
    }
  }
  recentNext_ = -1;
  playOnFromUs_ = AV_NOPTS_VALUE;
  if (position > 0 && streamIndex >= 0) {
    const int64_t targetUs = FF.av_rescale_q(target, timeBase, kMicroseconds);
    // A seek stopped before its first picture came out, towards a target
    // whose key frame is this one's too: the decoder already stands where
    // this seek would put it, so it goes on as if the seek had been made
    // now (a picture this target needs must not have been skipped).
    if (pendingKeyUs_ != AV_NOPTS_VALUE && streamIndex == seekStream_ && streamIndex == decoderStream_ &&
        (resumeFloorUs_ == AV_NOPTS_VALUE || targetUs >= resumeFloorUs_) &&
        KeyFrameBefore(context_->streams[streamIndex], targetUs) == pendingKeyUs_) {
      seekTargetUs_ = targetUs;
      forwardStep_ = false;
      return true;
    }
    pendingKeyUs_ = AV_NOPTS_VALUE;
    if (CanDecodeForward(streamIndex, targetUs)) {
      seekTargetUs_ = targetUs;
      seekStream_ = streamIndex;
      forwardStep_ = true;
      forwardPosition_ = position;
      return true;
    }
  }
  forwardStep_ = false;
  pendingKeyUs_ = AV_NOPTS_VALUE;
  shownFrameUs_ = AV_NOPTS_VALUE;
  resumeFloorUs_ = AV_NOPTS_VALUE;

  if (decoder_) FF.avcodec_flush_buffers(decoder_.get());
  skippedPtsUs_ = AV_NOPTS_VALUE;
  ForgetRecent();
  int result;
  if (position > 0) {
    // Land on the key frame at or before the target; DecodeFrame then decodes
    // forward to the picture that shows at the target, as a trim or crop
    // preview expects.
    result = FF.av_seek_frame(context_, streamIndex, target, AVSEEK_FLAG_BACKWARD);
    seekTargetUs_ = FF.av_rescale_q(target, timeBase, kMicroseconds);
  } else {
    result = FF.av_seek_frame(context_, streamIndex, 0, AVSEEK_FLAG_BACKWARD);
    seekTargetUs_ = AV_NOPTS_VALUE;
  }
  seekStream_ = streamIndex;
  AwaitKeyFrame();
  if (result < 0) EngineLog(0, "could not seek to position %0.3f\n", position / 1000000.0);
  return true;
}

// The time of the index's key frame at or before targetUs (microseconds),
// AV_NOPTS_VALUE when the stream has no index.
int64_t TAVProbe::KeyFrameBefore(AVStream* stream, int64_t targetUs) const {
  if (FF.avformat_index_get_entries_count(stream) <= 0) return AV_NOPTS_VALUE;
  const AVIndexEntry* key = FF.avformat_index_get_entry_from_timestamp(
      stream, FF.av_rescale_q(targetUs, kMicroseconds, stream->time_base), AVSEEK_FLAG_BACKWARD);
  return key ? FF.av_rescale_q(key->timestamp, stream->time_base, kMicroseconds) : AV_NOPTS_VALUE;
}

// Whether the picture at targetUs is reached sooner by decoding on from the
// picture shown last than by seeking: the target lies ahead of that picture
// and no key frame lies between the two (a seek would land on the key frame
// before the target, which is then the shown picture's own or an earlier
// one). Without a key-frame index a short step forward decodes on.
bool TAVProbe::CanDecodeForward(int streamIndex, int64_t targetUs) const {
  if (!decoder_ || decoderStream_ != streamIndex || shownFrameUs_ == AV_NOPTS_VALUE || IsStillPicture())
    return false;
  AVStream* stream = context_->streams[streamIndex];
  // A target within half a frame of the shown picture is that picture, which
  // the decoder has already handed out.
  if (targetUs < shownFrameUs_ + std::max<int64_t>(HalfFrameUs(stream), 1)) return false;
  if (resumeFloorUs_ != AV_NOPTS_VALUE && targetUs < resumeFloorUs_) return false;
  if (FF.avformat_index_get_entries_count(stream) > 0) {
    const int64_t targetTs = FF.av_rescale_q(targetUs, kMicroseconds, stream->time_base);
    const AVIndexEntry* key =
        FF.avformat_index_get_entry_from_timestamp(stream, targetTs, AVSEEK_FLAG_BACKWARD);
    if (!key) return false;
    return FF.av_rescale_q(key->timestamp, stream->time_base, kMicroseconds) <= shownFrameUs_;
  }
  return targetUs - shownFrameUs_ <= kForwardWithoutIndexUs;
}

void TAVProbe::OpenDecoder(int streamIndex) {
  if (decoder_ && decoderStream_ == streamIndex) return;
  ForgetRecent();
  {
    std::lock_guard<std::mutex> lock(CodecLock());
    decoder_.reset();
  }
  decoderStream_ = -1;

  const AVStream* stream = context_->streams[streamIndex];
  const AVCodec* codec = FF.avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) {
    lastError_ = FormatText("Unsupported codec (id=%d) for input file stream #%d",
                            static_cast<int>(stream->codecpar->codec_id), streamIndex);
    throw FFMpegException(lastError_);
  }
  CodecContextPtr decoder(FF.avcodec_alloc_context3(codec));
  int opened = decoder ? FF.avcodec_parameters_to_context(decoder.get(), stream->codecpar) : -1;
  if (opened >= 0) {
    decoder->pkt_timebase = stream->time_base;
    decoder->thread_count = decoderThreads_;
    AVDictionary* options = nullptr;
    AddDecoderLimits(&options);
    {
      std::lock_guard<std::mutex> lock(CodecLock());
      opened = FF.avcodec_open2(decoder.get(), codec, &options);
    }
    FF.av_dict_free(&options);
  }
  if (opened < 0) {
    lastError_ = FormatText("Error while opening codec for input file stream #%d", streamIndex);
    throw FFMpegException(lastError_);
  }
  decoder_ = std::move(decoder);
  decoderStream_ = streamIndex;
  hevcPackets_ = stream->codecpar->codec_id == AV_CODEC_ID_HEVC;
  hevcLayout_ = hevcPackets_ ? HevcLayoutOf(stream->codecpar->extradata, stream->codecpar->extradata_size)
                             : THevcLayout{};
}

// The next packet of the stream; false at the end of the data or on a read
// error.
bool TAVProbe::ReadStreamPacket(int streamIndex, AVPacket* packet) {
  while (FF.av_read_frame(context_, packet) >= 0) {
    if (packet->stream_index == streamIndex) return true;
    FF.av_packet_unref(packet);
  }
  return false;
}

// After a seek, the H.265 decoder gets nothing before a key frame: demuxers
// that search by timestamps (MPEG-TS) land on pictures after their key
// frame, which the decoder would decode from missing references into grey
// pictures instead of refusing them. The first picture is then the key
// frame's, after the target when the seek landed too late, which seeks again
// further back.
void TAVProbe::AwaitKeyFrame() {
  awaitKeyFrame_ = hevcPackets_;
  keyWaitPackets_ = 0;
}

// The next decoded picture of the stream. Codecs with delayed output are fed
// until a picture comes out; at the end of the data the decoder is drained so
// that its last pictures still come out. False once nothing is left.
bool TAVProbe::ReceiveFrame(int streamIndex, AVFrame* frame) {
  PacketPtr packet(FF.av_packet_alloc());
  if (!packet) return false;
  bool draining = false;
  int errors = 0;
  for (;;) {
    const int received = FF.avcodec_receive_frame(decoder_.get(), frame);
    if (received == 0) return true;
    if (received == AVERROR_EOF) return false;
    if (received != AVERROR(EAGAIN)) {
      // A damaged picture: look for the next one.
      if (++errors > kMaxDecodeErrors) return false;
      continue;
    }
    if (draining) return false;
    if (interrupt_ && !keyFramesOnly_ && interrupt_()) {
      interrupted_ = true;
      return false;
    }
    if (!ReadStreamPacket(streamIndex, packet.get())) {
      FF.avcodec_send_packet(decoder_.get(), nullptr);
      draining = true;
      continue;
    }
    if (awaitKeyFrame_) {
      // A stream whose key frames are not marked is decoded as it comes.
      if (!(packet->flags & AV_PKT_FLAG_KEY) && ++keyWaitPackets_ <= kMaxPacketsToKeyFrame) {
        FF.av_packet_unref(packet.get());
        continue;
      }
      awaitKeyFrame_ = false;
    }
    if (hevcPackets_) HevcNoteParameterSets(packet->data, packet->size, hevcLayout_);
    // On the way to a seek target, pictures that no other picture refers to
    // and that show well before the target are not decoded at all.
    if (keyFramesOnly_) {
      // A stream whose key frames are not marked as such would otherwise be
      // read to its end.
      if (++keyFramePackets_ > kMaxPacketsToKeyFrame) {
        FF.av_packet_unref(packet.get());
        return false;
      }
      decoder_->skip_frame = AVDISCARD_NONKEY;
    } else if (seekTargetUs_ != AV_NOPTS_VALUE && packet->pts != AV_NOPTS_VALUE) {
      const AVStream* stream = context_->streams[streamIndex];
      const int64_t ptsUs = FF.av_rescale_q(packet->pts, stream->time_base, kMicroseconds);
      const bool early = ptsUs < seekTargetUs_ - skipMarginUs_;
      decoder_->skip_frame = early ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
      if (early && (skippedPtsUs_ == AV_NOPTS_VALUE || ptsUs > skippedPtsUs_)) skippedPtsUs_ = ptsUs;
      // H.265 packets of such pictures do not reach the decoder at all (it
      // would drop them only after parsing them on one of its frame threads).
      if (early && hevcPackets_ && HevcUnreferencedPicture(packet->data, packet->size, hevcLayout_)) {
        FF.av_packet_unref(packet.get());
        continue;
      }
    } else {
      decoder_->skip_frame = AVDISCARD_DEFAULT;
    }
    // A packet the decoder rejects is skipped; the next one may decode.
    FF.avcodec_send_packet(decoder_.get(), packet.get());
    FF.av_packet_unref(packet.get());
    errors = 0;
  }
}

// The picture's time in microseconds of the file's clock, AV_NOPTS_VALUE when
// it has none.
int64_t TAVProbe::FrameTimeUs(const AVStream* stream, const AVFrame* frame) const {
  int64_t timestamp = frame->best_effort_timestamp;
  if (timestamp == AV_NOPTS_VALUE) timestamp = frame->pts;
  if (timestamp == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
  return FF.av_rescale_q(timestamp, stream->time_base, kMicroseconds);
}

// Half the stream's frame duration: a picture this close to a seek target is
// the picture at the target.
int64_t TAVProbe::HalfFrameUs(const AVStream* stream) const {
  const AVRational rate = FF.av_guess_frame_rate(context_, const_cast<AVStream*>(stream), nullptr);
  return rate.num > 0 && rate.den > 0 ? FF.av_rescale(500000, rate.den, rate.num) : 0;
}

// Seeks again by the last seek's stream, marginUs before its target. False
// when that reached the start of the data, so that going further back is
// pointless.
bool TAVProbe::SeekEarlier(int64_t marginUs) {
  AVRational timeBase = kMicroseconds;
  int64_t start = context_->start_time;
  if (seekStream_ >= 0) {
    timeBase = context_->streams[seekStream_]->time_base;
    start = context_->streams[seekStream_]->start_time;
  }
  const int64_t startUs = start == AV_NOPTS_VALUE ? 0 : FF.av_rescale_q(start, timeBase, kMicroseconds);
  const bool atStart = seekTargetUs_ - marginUs <= startUs;
  const int64_t earlierUs = atStart ? startUs : seekTargetUs_ - marginUs;
  FF.avcodec_flush_buffers(decoder_.get());
  skippedPtsUs_ = AV_NOPTS_VALUE;
  ForgetRecent();
  // Back at the start, an H.265 stream is read from the first byte where the
  // demuxer allows it: a timestamp search compares decoding times, and the
  // first key frame's lies before the stream's start (the first picture's
  // time), so the search would land after it.
  const bool fromFirstByte = atStart && hevcPackets_ && !(context_->iformat->flags & AVFMT_NO_BYTE_SEEK) &&
                             FF.av_seek_frame(context_, -1, 0, AVSEEK_FLAG_BYTE) >= 0;
  if (!fromFirstByte)
    FF.av_seek_frame(context_, seekStream_, FF.av_rescale_q(earlierUs, kMicroseconds, timeBase),
                     AVSEEK_FLAG_BACKWARD);
  AwaitKeyFrame();
  return !atStart;
}

// Keeps a reference to a picture the decoder handed out, after the ones kept
// before it when nothing lies between them.
void TAVProbe::KeepRecent(const AVFrame* frame, int64_t timeUs) {
  if (timeUs == AV_NOPTS_VALUE) {
    ForgetRecent();
    return;
  }
  // A picture skipped since the last one kept may lie between the two; a
  // time that does not move forward breaks the order lookups rely on.
  if (!recent_.empty() && (timeUs <= recent_.back().TimeUs ||
                           (skippedPtsUs_ != AV_NOPTS_VALUE && skippedPtsUs_ > recent_.back().TimeUs)))
    ForgetRecent();
  FramePtr copy(FF.av_frame_clone(frame));
  if (!copy) {
    ForgetRecent();
    return;
  }
  const int bytes =
      FF.av_image_get_buffer_size(static_cast<AVPixelFormat>(frame->format), frame->width, frame->height, 1);
  const size_t most =
      bytes > 0 ? std::clamp<size_t>(static_cast<size_t>(kRecentBytes / bytes), 2, kMaxRecentFrames) : 2;
  recent_.push_back({timeUs, std::move(copy)});
  while (recent_.size() > most) {
    recent_.pop_front();
    if (recentNext_ >= 0) --recentNext_;
  }
}

void TAVProbe::ForgetRecent() {
  recent_.clear();
  recentNext_ = -1;
  playOnFromUs_ = AV_NOPTS_VALUE;
}

// The kept picture that a seek to targetUs shows: the first one within half
// a frame before the target or after it, when the one kept before it lies
// further back (so that no picture between them is unknown); -1 for none.
int TAVProbe::FindRecent(int64_t targetUs, int64_t halfFrameUs) const {
  if (recent_.size() < 2 || recent_.front().TimeUs + halfFrameUs >= targetUs) return -1;
  for (size_t i = 1; i < recent_.size(); ++i)
    if (recent_[i].TimeUs + halfFrameUs >= targetUs) return static_cast<int>(i);
  return -1;
}

// Shows a kept picture; the next DecodeFrame shows the one kept after it, or
// decodes on from the decoder's read position after the last.
TBitmap& TAVProbe::ShowRecent(const AVStream* stream, int index) {
  interrupted_ = false;
  const AVFrame* frame = recent_[static_cast<size_t>(index)].Frame.get();
  recentNext_ = static_cast<size_t>(index) + 1 < recent_.size() ? index + 1 : -1;
  playOnFromUs_ = recentNext_ < 0 ? recent_[static_cast<size_t>(index)].TimeUs : AV_NOPTS_VALUE;
  if (!CopyToPicture(frame)) return *picture_;
  TurnPictureUpright(StreamRotation(stream));
  if (!lastPicture_) lastPicture_ = std::make_unique<TBitmap>();
  *lastPicture_ = *picture_;
  return *picture_;
}

// Converts the decoded picture to BGR (a BGR source is taken as it is) and
// copies it row by row into the picture bitmap. False when the conversion
// could not be set up; the picture is black then.
bool TAVProbe::CopyToPicture(const AVFrame* frame, int outWidth, int outHeight) {
  // A reduced picture (outWidth x outHeight) is scaled with the fast scaler
  // of its own; the full picture with the bicubic one.
  const bool reduced =
      outWidth > 0 && outHeight > 0 && (outWidth != frame->width || outHeight != frame->height);
  const int width = reduced ? outWidth : frame->width;
  const int height = reduced ? outHeight : frame->height;
  if (picture_->Width() != width || picture_->Height() != height) picture_->SetSize(width, height);

  const uint8_t* source = frame->data[0];
  int sourceStride = frame->linesize[0];
  // The scaler aborts the process on a pixel format it does not know, which a
  // damaged stream must never cause.
  const bool knownFormat =
      frame->format >= 0 && FF.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  if (!knownFormat || !source) {
    EngineLog(0, "Cannot initialize the toRGB conversion context\n");
    picture_->Fill(0, 0, 0);
    return false;
  }
  if (frame->format != AV_PIX_FMT_BGR24 || reduced) {
    const int size = FF.av_image_get_buffer_size(AV_PIX_FMT_BGR24, width, height, kRgbAlign);
    // The buffer only grows: a preview decodes many pictures of one size.
    if (size > 0 && (!rgbBuffer_ || rgbBufferSize_ < size)) {
      FF.av_free(rgbBuffer_);
      rgbBuffer_ = static_cast<uint8_t*>(FF.av_malloc(size));
      rgbBufferSize_ = rgbBuffer_ ? size : 0;
    }
    uint8_t* planes[4] = {};
    int lineSizes[4] = {};
    if (rgbBuffer_ && size > 0)
      FF.av_image_fill_arrays(planes, lineSizes, rgbBuffer_, AV_PIX_FMT_BGR24, width, height, kRgbAlign);
    if (!ScalablePixelFormat(frame->format, true) || !UsablePictureSize(frame->width, frame->height)) {
      EngineLog(0, "Cannot initialize the toRGB conversion context\n");
      picture_->Fill(0, 0, 0);
      return false;
    }
    SwsContext*& conversion = reduced ? quickConversion_ : conversion_;
    conversion = FF.sws_getCachedContext(
        conversion, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width, height,
        AV_PIX_FMT_BGR24, reduced ? SWS_FAST_BILINEAR : SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!conversion || !planes[0]) {
      EngineLog(0, "Cannot initialize the toRGB conversion context\n");
      picture_->Fill(0, 0, 0);
      return false;
    }
    // The picture's own colours (BT.709 for HD, full range), as the
    // conversion shows them.
    int matrix = 0, range = 0;
    PictureColour(frame, matrix, range);
    SetScalerColour(conversion, matrix, range, matrix, AVCOL_RANGE_JPEG);
    FF.sws_scale(conversion, frame->data, frame->linesize, 0, frame->height, planes, lineSizes);
    source = planes[0];
    sourceStride = lineSizes[0];
  }
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  for (int row = 0; row < height; ++row)
    std::memcpy(picture_->ScanLine(row), source + static_cast<ptrdiff_t>(row) * sourceStride, rowBytes);
  return true;
}

// Turns the picture by that many degrees clockwise, so that it is shown as
// the camera was held.
void TAVProbe::TurnPictureUpright(int rotation) {
  if (rotation != 90 && rotation != 180 && rotation != 270) return;
  const int width = picture_->Width();
  const int height = picture_->Height();
  const bool sideways = rotation != 180;
  turned_.SetSize(sideways ? height : width, sideways ? width : height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* from = picture_->ScanLine(y);
    for (int x = 0; x < width; ++x) {
      // Where the stored pixel (x, y) lands in the upright picture.
      int toX = 0, toY = 0;
      if (rotation == 90) {
        toX = height - 1 - y;
        toY = x;
      } else if (rotation == 180) {
        toX = width - 1 - x;
        toY = height - 1 - y;
      } else {
        toX = y;
        toY = width - 1 - x;
      }
      std::memcpy(turned_.ScanLine(toY) + static_cast<ptrdiff_t>(toX) * 3,
                  from + static_cast<ptrdiff_t>(x) * 3, 3);
    }
  }
  std::swap(*picture_, turned_);
}

TBitmap& TAVProbe::DecodeFrame(int streamIndex) {
  if (context_ && !ownsContext_) {
    EngineLog(1, "frame cannot be read, handle is readonly.\n");
    lastError_ = "frame cannot be read, handle is readonly.";
    throw FFMpegException(lastError_);
  }
  if (!picture_) picture_ = std::make_unique<TBitmap>();
  if (!context_) {
    EngineLog(0, "file not loaded.\n");
    picture_->SetSize(0, 0);
    return *picture_;
  }
  if (streamIndex < 0) {
    streamIndex = firstVideoStream_;
    if (streamIndex < 0) {
      EngineLog(0, "no video stream.\n");
      picture_->SetSize(0, 0);
      return *picture_;
    }
  }
  if (streamIndex >= streamCount_) {
    EngineLog(0, "stream index #%d is invalid.\n", streamIndex);
    picture_->SetSize(0, 0);
    return *picture_;
  }
  const AVStream* stream = context_->streams[streamIndex];
  if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
    EngineLog(0, "stream #%d is not video stream.\n", streamIndex);
    picture_->SetSize(0, 0);
    return *picture_;
  }
  // A still picture is decoded once; later calls show it again.
  if (singlePictureDecoded_ && IsStillPicture()) return *picture_;
  if (stream->codecpar->width == 0 || stream->codecpar->height == 0) {
    picture_->SetSize(0, 0);
    return *picture_;
  }

  OpenDecoder(streamIndex);
  if (recentNext_ >= 0 && static_cast<size_t>(recentNext_) < recent_.size())
    return ShowRecent(stream, recentNext_);
  recentNext_ = -1;
  if (playOnFromUs_ != AV_NOPTS_VALUE) {
    // Playing on past the last kept picture: the decoder goes on from there
    // unless a stopped decode left out pictures after it, which a seek to the
    // next picture then brings back.
    const int64_t shownUs = playOnFromUs_;
    playOnFromUs_ = AV_NOPTS_VALUE;
    if (skippedPtsUs_ != AV_NOPTS_VALUE && skippedPtsUs_ > shownUs) {
      const int64_t startUs = stream->start_time == AV_NOPTS_VALUE
                                  ? 0
                                  : FF.av_rescale_q(stream->start_time, stream->time_base, kMicroseconds);
      SeekTo(streamIndex, shownUs - startUs + 2 * std::max<int64_t>(HalfFrameUs(stream), 1));
      return DecodeFrame(streamIndex);
    }
  }
  const int rotation = StreamRotation(stream);
  int width = decoder_->width > 0 ? decoder_->width : stream->codecpar->width;
  int height = decoder_->height > 0 ? decoder_->height : stream->codecpar->height;
  if (rotation == 90 || rotation == 270) std::swap(width, height);
  if (picture_->Width() != width || picture_->Height() != height) picture_->SetSize(width, height);

  FramePtr frame(FF.av_frame_alloc());
  FramePtr previous(FF.av_frame_alloc());
  if (!frame || !previous) throw FFMpegException("Cannot allocate a video frame");
  // After a seek, pictures before the target are decoded and dropped. The
  // first picture after the seek may also lie past the target: demuxers
  // without a key-frame index seek by packet timestamps, and decoding starts
  // at the next key frame. Then the seek is repeated further back.
  const int64_t halfFrameUs = HalfFrameUs(stream);
  // Pictures within a few frames of the target are always decoded: the last
  // one before it is shown when the data ends first.
  skipMarginUs_ = std::max<int64_t>(halfFrameUs * 8, 200000);
  // Decoding on from the shown picture: the pictures come in order, there is
  // no seek to repeat.
  const bool forwardStep = forwardStep_;
  forwardStep_ = false;
  pendingKeyUs_ = AV_NOPTS_VALUE;
  bool firstAfterSeek = true;
  bool mayRetry = !forwardStep;
  bool retried = false;
  interrupted_ = false;
  int64_t lastReceivedUs = AV_NOPTS_VALUE;
  int64_t marginUs = 1000000;
  bool found = false;
  for (;;) {
    if (!ReceiveFrame(streamIndex, frame.get())) {
      // The data ended while waiting for a key frame: the seek landed after
      // the last one.
      if (awaitKeyFrame_ && firstAfterSeek && mayRetry && !interrupted_ && seekTargetUs_ != AV_NOPTS_VALUE) {
        mayRetry = SeekEarlier(marginUs);
        retried = true;
        marginUs *= 2;
        continue;
      }
      break;
    }
    const int64_t timeUs = FrameTimeUs(stream, frame.get());
    lastReceivedUs = timeUs;
    if (seekTargetUs_ != AV_NOPTS_VALUE && timeUs != AV_NOPTS_VALUE) {
      if (firstAfterSeek && mayRetry && timeUs - halfFrameUs > seekTargetUs_) {
        mayRetry = SeekEarlier(marginUs);
        retried = true;
        marginUs *= 2;
        FF.av_frame_unref(frame.get());
        continue;
      }
      firstAfterSeek = false;
    }
    KeepRecent(frame.get(), timeUs);
    if (seekTargetUs_ != AV_NOPTS_VALUE && timeUs != AV_NOPTS_VALUE) {
      if (timeUs + halfFrameUs < seekTargetUs_) {
        std::swap(frame, previous);
        FF.av_frame_unref(frame.get());
        continue;
      }
    }
    found = true;
    break;
  }
  if (interrupted_) {
    // The decoder stays where it stopped: a later target at or past this one
    // decodes on from the last picture it handed out (none after a retried
    // seek, whose pictures came before the key frame it needs).
    shownFrameUs_ = firstAfterSeek ? AV_NOPTS_VALUE : lastReceivedUs;
    // Stopped on the way from a seek's key frame to its first picture.
    if (firstAfterSeek && !forwardStep && !retried && seekTargetUs_ != AV_NOPTS_VALUE)
      pendingKeyUs_ = KeyFrameBefore(const_cast<AVStream*>(stream), seekTargetUs_);
    // A target may decode on when no picture it needs was skipped: every
    // skipped one lies more than half a frame before it.
    resumeFloorUs_ = skippedPtsUs_ == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : skippedPtsUs_ + halfFrameUs + 1;
    return *picture_;
  }
  // A target at or past the last picture shows that last picture.
  if (!found && seekTargetUs_ != AV_NOPTS_VALUE && previous->buf[0]) {
    std::swap(frame, previous);
    found = true;
  }
  if (!found && forwardStep) {
    // The data ended before the target: a real seek finds the last picture.
    shownFrameUs_ = AV_NOPTS_VALUE;
    SeekTo(seekStream_, forwardPosition_);
    return DecodeFrame(streamIndex);
  }
  seekTargetUs_ = AV_NOPTS_VALUE;
  resumeFloorUs_ = AV_NOPTS_VALUE;
  shownFrameUs_ = found ? FrameTimeUs(stream, frame.get()) : AV_NOPTS_VALUE;
  if (!found) {
    EngineLog(2, "stream eof reached.\n");
    picture_->Fill(0, 0, 0);
    return *picture_;
  }

  if (!CopyToPicture(frame.get())) return *picture_;
  TurnPictureUpright(rotation);
  if (!lastPicture_) lastPicture_ = std::make_unique<TBitmap>();
  *lastPicture_ = *picture_;
  singlePictureDecoded_ = IsStillPicture();
  return *picture_;
}

TBitmap& TAVProbe::GetLastPicture() {
  if (!lastPicture_) lastPicture_ = std::make_unique<TBitmap>();
  return *lastPicture_;
}
