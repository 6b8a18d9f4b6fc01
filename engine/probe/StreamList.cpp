/*
 * Turns the probe's open format context into one description per stream, tells whether a muxer
 * found by name or by extension takes a codec without re-encoding, and finds the key frame at or
 * before a position by seeking and reading packets. DescribeStreams only reads the context, while
 * KeyFrameAtOrBefore seeks and reads through it, so later reads from the probe start wherever that
 * search stopped. ContainerHoldsCodec uses no probe at all and needs only the loaded libraries.
 */
#include "engine/probe/StreamList.h"

#include "engine/binding/MediaLibraries.h"
#include "engine/probe/AVProbe.h"

namespace {

// Gives an empty string when the key is absent or its value is null, so callers can compare the
// result as text without checking for null.
std::string Tag(const AVDictionary* tags, const char* key) {
  const AVDictionaryEntry* entry = FF.av_dict_get(tags, key, nullptr, 0);
  return entry && entry->value ? entry->value : "";
}

}  // namespace

std::vector<TStreamDescription> DescribeStreams(const TAVProbe& probe) {
  std::vector<TStreamDescription> streams;
  const AVFormatContext* context = probe.Context();
  // No open file gives an empty list rather than an error.
  if (!context) return streams;
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const AVStream* stream = context->streams[i];
    const AVCodecParameters* parameters = stream->codecpar;
    TStreamDescription description;
    description.Index = static_cast<int>(i);
    // Any other codec type keeps the stOther default.
    switch (parameters->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        description.Type = TStreamDescription::stVideo;
        break;
      case AVMEDIA_TYPE_AUDIO:
        description.Type = TStreamDescription::stAudio;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        description.Type = TStreamDescription::stSubtitle;
        break;
      default:
        break;
    }
    description.CodecName = FF.avcodec_get_name(parameters->codec_id);
    description.Language = Tag(stream->metadata, "language");
    // "und" is the tag for an undetermined language; it is cleared so that an empty Language is
    // the only sign of no known language.
    if (description.Language == "und") description.Language.clear();
    description.Title = Tag(stream->metadata, "title");
    description.Default = (stream->disposition & AV_DISPOSITION_DEFAULT) != 0;
    description.AttachedPicture = (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
    // The descriptor can be null for a codec id the library does not describe; both subtitle flags
    // then stay false.
    if (const AVCodecDescriptor* codec = FF.avcodec_descriptor_get(parameters->codec_id)) {
      description.TextSubtitle = (codec->props & AV_CODEC_PROP_TEXT_SUB) != 0;
      description.BitmapSubtitle = (codec->props & AV_CODEC_PROP_BITMAP_SUB) != 0;
    }
    description.Width = parameters->width;
    description.Height = parameters->height;
    description.Channels = parameters->ch_layout.nb_channels;
    description.SampleRate = parameters->sample_rate;
    description.BitRate = parameters->bit_rate;
    streams.push_back(std::move(description));
  }
  return streams;
}

bool ContainerHoldsCodec(const std::string& muxerOrExtension, const std::string& codecName) {
  if (!MediaLibrariesLoaded() || muxerOrExtension.empty() || codecName.empty()) return false;
  const AVOutputFormat* muxer = FF.av_guess_format(muxerOrExtension.c_str(), nullptr, nullptr);
  // A text that names no muxer is tried as an extension through the file name "x.<text>", so "mkv"
  // reaches the muxer that "x.mkv" would choose.
  if (!muxer) muxer = FF.av_guess_format(nullptr, ("x." + muxerOrExtension).c_str(), nullptr);
  const AVCodecDescriptor* codec = FF.avcodec_descriptor_get_by_name(codecName.c_str());
  if (!muxer || !codec) return false;
  // FLV's table names codecs its muxer refuses unless told to break the
  // format's rules.
  if (std::string(muxer->name) == "flv") {
    static const char* const kFlvCodecs[] = {
        "flv1", "h264",      "vp6",        "vp6f",      "vp6a",   "flashsv", "flashsv2", "mp3",
        "aac",  "adpcm_swf", "nellymoser", "pcm_s16le", "pcm_u8", "speex",   "pcm_alaw", "pcm_mulaw"};
    bool listed = false;
    // A codec missing from this list is refused before the library is asked.
    for (const char* name : kFlvCodecs) listed = listed || codecName == name;
    if (!listed) return false;
  }
  // avformat_query_codec gives 1 only for a supported codec; 0 and a negative "cannot tell" both
  // end as false.
  return FF.avformat_query_codec(muxer, codec->id, FF_COMPLIANCE_NORMAL) == 1;
}

int64_t KeyFrameAtOrBefore(TAVProbe& probe, int streamIndex, int64_t positionUs) {
  AVFormatContext* context = probe.Context();
  if (!context || streamIndex < 0 || streamIndex >= static_cast<int>(context->nb_streams)) return -1;
  const AVStream* stream = context->streams[streamIndex];
  // positionUs counts from the file's start, so the container's start time is added before
  // rescaling; with a start of 1.4 s and a position of 2 s, the seek target is 3.4 s in the
  // stream's time base.
  const int64_t fileStart = context->start_time != AV_NOPTS_VALUE ? context->start_time : 0;
  const int64_t target =
      FF.av_rescale_q(positionUs + fileStart, AVRational{1, AV_TIME_BASE}, stream->time_base);
  // AVSEEK_FLAG_BACKWARD asks for a key frame at or before the target.
  if (FF.av_seek_frame(context, streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0) return -1;
  PacketPtr packet(FF.av_packet_alloc());
  if (!packet) return -1;
  // A few hundred packets find the next picture of the stream in any
  // sensible interleaving.
  for (int read = 0; read < 1000 && FF.av_read_frame(context, packet.get()) >= 0; ++read) {
    const bool wanted = packet->stream_index == streamIndex && (packet->flags & AV_PKT_FLAG_KEY);
    // The time is read before the unref, which resets the packet's fields.
    const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    FF.av_packet_unref(packet.get());
    if (!wanted || time == AV_NOPTS_VALUE) continue;
    const int64_t us = FF.av_rescale_q(time, stream->time_base, AVRational{1, AV_TIME_BASE}) - fileStart;
    // A key frame that lies before the file's start is reported as 0.
    return us < 0 ? 0 : us;
  }
  return -1;
}
