// The subtitle output path: decoded subtitles encoded for an output stream
// and written at their time.
#include <cstring>

#include "engine/binding/MediaLibraries.h"
#include "engine/binding/MyUtils.h"
#include "engine/session/CustomFFmpeg.h"

namespace {

constexpr AVRational kMicroseconds{1, AV_TIME_BASE};
constexpr AVRational kMilliseconds{1, 1000};

}  // namespace

void TCustomFFmpeg::OutputSubtitle(AVFormatContext* os, TOutputStreamState& ost, TInputStreamState& ist,
                                   AVSubtitle* subtitle, int64_t pts) {
  AVCodecContext* enc = ost.Encoder;
  if (pts == AV_NOPTS_VALUE) {
    if (ExitOnError) throw FFMpegException("Subtitle packets must have a pts");
    Log(0, "Subtitle packets must have a pts");
    return;
  }
  if (SubtitleBuffer.empty()) SubtitleBuffer.resize(65536);
  const bool dvb = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
  const AVRational from = ist.Stream->time_base;
  const AVRational to = ost.Stream->time_base;
  // The encoders take subtitles that show from their pts on: a later start
  // moves into the pts.
  const uint32_t start = subtitle->start_display_time;
  const uint32_t end = subtitle->end_display_time;
  const unsigned rects = subtitle->num_rects;
  subtitle->pts =
      FF.av_rescale_q(pts, from, kMicroseconds) + FF.av_rescale_q(start, kMilliseconds, kMicroseconds);
  subtitle->start_display_time = 0;
  subtitle->end_display_time = end > start ? end - start : 0;
  struct TRestore {
    AVSubtitle* Subtitle;
    uint32_t Start, End;
    unsigned Rects;
    ~TRestore() {
      Subtitle->start_display_time = Start;
      Subtitle->end_display_time = End;
      Subtitle->num_rects = Rects;
    }
  } restore{subtitle, start, end, rects};

  // DVB subtitles take two packets: the page at its start, and an empty
  // page that clears it at its end. The clearing waits for the next page:
  // when that page comes first it replaces the old one anyway, and the
  // clearing is dropped (written, it would put the stream's time back).
  if (dvb && !ost.HeldClear) {
    ost.HeldClear.reset(FF.av_packet_alloc());
    if (!ost.HeldClear) throw FFMpegException("av_mallocz fail");
  }
  for (int i = 0; i < (dvb ? 2 : 1); ++i) {
    if (i == 1) subtitle->num_rects = 0;
    const int size = FF.avcodec_encode_subtitle(enc, SubtitleBuffer.data(),
                                                static_cast<int>(SubtitleBuffer.size()), subtitle);
    if (size < 0) {
      if (ExitOnError) throw FFMpegException("Subtitle encoding failed");
      Log(0, "Subtitle encoding failed");
      return;
    }
    const int64_t at =
        FF.av_rescale_q(pts, from, to) + FF.av_rescale_q(i == 0 ? start : end, kMilliseconds, to);
    if (i == 0 && dvb && ost.HeldClear->data) {
      if (ost.HeldClear->pts <= at) WritePacket(os, ost.HeldClear.get(), ost);
      FF.av_packet_unref(ost.HeldClear.get());
    }
    AVPacket* packet = i == 0 ? ost.Packet.get() : ost.HeldClear.get();
    if (FF.av_new_packet(packet, size) < 0) throw FFMpegException("av_mallocz fail");
    std::memcpy(packet->data, SubtitleBuffer.data(), static_cast<size_t>(size));
    packet->stream_index = ost.StreamIndex;
    packet->pts = packet->dts = at;
    if (!dvb && end > start) packet->duration = FF.av_rescale_q(end - start, kMilliseconds, to);
    if (i == 1) break;  // held for its time
    WritePacket(os, packet, ost);
    FF.av_packet_unref(packet);
  }
}
