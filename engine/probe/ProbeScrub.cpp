// What the frame reader offers for dragging a track bar: the key frames of a
// stream, and a key frame decoded alone at a reduced size.
#include <algorithm>
#include <string>

#include "engine/binding/CodecLock.h"
#include "engine/binding/EngineError.h"
#include "engine/binding/EngineLog.h"
#include "engine/binding/MediaLibraries.h"
#include "engine/binding/PictureGeometry.h"
#include "engine/probe/AVProbe.h"

namespace {

constexpr AVRational kMicroseconds{1, 1000000};

// The stream's start in microseconds, 0 when unknown.
int64_t StreamStartUs(const AVStream* stream) {
  return stream->start_time == AV_NOPTS_VALUE
             ? 0
             : FF.av_rescale_q(stream->start_time, stream->time_base, kMicroseconds);
}

}  // namespace

std::vector<int64_t> TAVProbe::IndexedKeyFrames(int streamIndex) const {
  std::vector<int64_t> times;
  if (!context_ || streamIndex < 0 || streamIndex >= streamCount_) return times;
  AVStream* stream = context_->streams[streamIndex];
  const int count = FF.avformat_index_get_entries_count(stream);
  for (int i = 0; i < count; ++i) {
    const AVIndexEntry* entry = FF.avformat_index_get_entry(stream, i);
    if (!entry || !(entry->flags & AVINDEX_KEYFRAME) || entry->timestamp == AV_NOPTS_VALUE) continue;
    times.push_back(FF.av_rescale_q(entry->timestamp, stream->time_base, kMicroseconds) -
                    StreamStartUs(stream));
  }
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  // MP4 indexes decoding times, which run ahead of the pictures' own by the
  // decoder's delay (B-frames): the first key frame shows at the stream's
  // start, and the others as far after their decoding times.
  if (!times.empty() && times.front() < 0) {
    const int64_t delay = -times.front();
    for (int64_t& time : times) time += delay;
  }
  return times;
}

bool TAVProbe::KeyFrameIndexComplete() const {
  return context_ && context_->iformat && context_->iformat->name &&
         std::string(context_->iformat->name).rfind("mov,", 0) == 0;
}

bool TAVProbe::ScanKeyFrames(int streamIndex, std::vector<int64_t>& timesUs,
                             const std::function<bool()>& stop) {
  timesUs.clear();
  if (!context_ || !ownsContext_ || streamIndex < 0 || streamIndex >= streamCount_) return false;
  AVStream* stream = context_->streams[streamIndex];
  // The decoder's read position is lost: the next picture needs a real seek.
  shownFrameUs_ = AV_NOPTS_VALUE;
  resumeFloorUs_ = AV_NOPTS_VALUE;
  forwardStep_ = false;
  if (FF.av_seek_frame(context_, streamIndex, stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time,
                       AVSEEK_FLAG_BACKWARD) < 0)
    FF.av_seek_frame(context_, -1, 0, AVSEEK_FLAG_BYTE);
  PacketPtr packet(FF.av_packet_alloc());
  if (!packet) return false;
  bool readAny = false;
  while (FF.av_read_frame(context_, packet.get()) >= 0) {
    readAny = true;
    if (packet->stream_index == streamIndex && (packet->flags & AV_PKT_FLAG_KEY) &&
        !(packet->flags & AV_PKT_FLAG_CORRUPT)) {
      const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (time != AV_NOPTS_VALUE)
        timesUs.push_back(FF.av_rescale_q(time, stream->time_base, kMicroseconds) - StreamStartUs(stream));
    }
    FF.av_packet_unref(packet.get());
    if (stop && stop()) return false;
  }
  std::sort(timesUs.begin(), timesUs.end());
  timesUs.erase(std::unique(timesUs.begin(), timesUs.end()), timesUs.end());
  return readAny;
}

TBitmap& TAVProbe::DecodeKeyFrame(int streamIndex, int64_t positionUs, int maxWidth, int maxHeight,
                                  int64_t& timeUs) {
  timeUs = AV_NOPTS_VALUE;
  if (context_ && !ownsContext_) {
    lastError_ = "frame cannot be read, handle is readonly.";
    throw FFMpegException(lastError_);
  }
  if (!picture_) picture_ = std::make_unique<TBitmap>();
  if (!context_ || streamIndex < 0 || streamIndex >= streamCount_ ||
      context_->streams[streamIndex]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || IsStillPicture()) {
    // Still pictures and files without video take the exact reader's way.
    picture_->SetSize(0, 0);
    return *picture_;
  }
  AVStream* stream = context_->streams[streamIndex];
  OpenDecoder(streamIndex);
  // Whatever the decoder held belongs to another position; the exact reader
  // must seek anew afterwards.
  FF.avcodec_flush_buffers(decoder_.get());
  skippedPtsUs_ = AV_NOPTS_VALUE;
  ForgetRecent();
  shownFrameUs_ = AV_NOPTS_VALUE;
  resumeFloorUs_ = AV_NOPTS_VALUE;
  forwardStep_ = false;
  seekTargetUs_ = AV_NOPTS_VALUE;
  pendingKeyUs_ = AV_NOPTS_VALUE;
  int64_t target = FF.av_rescale_q(std::max<int64_t>(positionUs, 0), kMicroseconds, stream->time_base);
  if (stream->duration > 0 && stream->duration < target) target = stream->duration;
  if (stream->start_time != AV_NOPTS_VALUE) target += stream->start_time;
  if (FF.av_seek_frame(context_, streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0)
    FF.av_seek_frame(context_, streamIndex, target, 0);

  FramePtr frame(FF.av_frame_alloc());
  if (!frame) throw FFMpegException("Cannot allocate a video frame");
  awaitKeyFrame_ = false;  // only key frames are decoded anyway
  keyFramesOnly_ = true;
  keyFramePackets_ = 0;
  const bool got = ReceiveFrame(streamIndex, frame.get());
  keyFramesOnly_ = false;
  decoder_->skip_frame = AVDISCARD_DEFAULT;
  // Packets after the key frame went in while only key frames were decoded.
  FF.avcodec_flush_buffers(decoder_.get());
  skippedPtsUs_ = AV_NOPTS_VALUE;
  if (!got) {
    picture_->SetSize(0, 0);
    return *picture_;
  }
  timeUs = FrameTimeUs(stream, frame.get());
  if (timeUs == AV_NOPTS_VALUE) timeUs = StreamStartUs(stream);

  const int rotation = StreamRotation(stream);
  const bool sideways = rotation == 90 || rotation == 270;
  // Fit the upright picture into the box, never enlarged; even sizes.
  const int uprightWidth = sideways ? frame->height : frame->width;
  const int uprightHeight = sideways ? frame->width : frame->height;
  double scale = 1.0;
  if (maxWidth > 0 && maxHeight > 0)
    scale = std::min(
        {1.0, static_cast<double>(maxWidth) / uprightWidth, static_cast<double>(maxHeight) / uprightHeight});
  const int width = std::max(2, static_cast<int>(uprightWidth * scale) & ~1);
  const int height = std::max(2, static_cast<int>(uprightHeight * scale) & ~1);
  if (!CopyToPicture(frame.get(), sideways ? height : width, sideways ? width : height)) return *picture_;
  TurnPictureUpright(rotation);
  return *picture_;
}
