#include "engine/binding/EncoderRelease.h"

#include <cstring>
#include <string_view>

#include "engine/binding/MediaLibraries.h"
#include "engine/binding/MediaPtr.h"

bool EncoderNeedsEndOfStream(const AVCodecContext* context) {
  if (!context || !context->codec || !context->codec->name) return false;
  // SVT-AV1 waits at deinit for an end of stream, and its end-of-stream
  // wait never returns when no picture came before it.
  return std::string_view(context->codec->name) == "libsvtav1";
}

namespace {

// A picture of the encoder's size and format with every byte zero: its
// packets are discarded, it only lets the encoder end a stream.
bool SendBlankPicture(AVCodecContext* context) {
  if (context->codec_type != AVMEDIA_TYPE_VIDEO || context->width <= 0 || context->height <= 0) return false;
  FramePtr blank(FF.av_frame_alloc());
  if (!blank) return false;
  blank->width = context->width;
  blank->height = context->height;
  blank->format = context->pix_fmt;
  blank->pts = 0;
  if (FF.av_frame_get_buffer(blank.get(), 0) < 0) return false;
  for (AVBufferRef* buffer : blank->buf)
    if (buffer) std::memset(buffer->data, 0, buffer->size);
  return FF.avcodec_send_frame(context, blank.get()) >= 0;
}

}  // namespace

void SettleEncoder(AVCodecContext* context) {
  if (!EncoderNeedsEndOfStream(context) || !FF.avcodec_is_open(context) ||
      !FF.av_codec_is_encoder(context->codec))
    return;
  // frame_number counts every send, the end of stream included: zero means
  // the encoder was never given anything.
  if (context->frame_number == 0 && !SendBlankPicture(context)) return;
  PacketPtr packet(FF.av_packet_alloc());
  if (!packet) return;
  // An end already sent answers AVERROR_EOF at once. A packet the last send
  // left unread makes the end wait (EAGAIN): read it and try again.
  int sent;
  while ((sent = FF.avcodec_send_frame(context, nullptr)) == AVERROR(EAGAIN)) {
    if (FF.avcodec_receive_packet(context, packet.get()) < 0) return;
    FF.av_packet_unref(packet.get());
  }
  if (sent < 0) return;
  while (FF.avcodec_receive_packet(context, packet.get()) >= 0) FF.av_packet_unref(packet.get());
}
