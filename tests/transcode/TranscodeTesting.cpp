/*
 * Reads media files back for the transcode tests. Summarize opens a file with OpenMedia, keeps the
 * first video, audio and subtitle stream it finds, reads every packet to count packets and key
 * packets, and measures each kept stream's span of timestamps in seconds. Pictures and
 * PictureCounters decode the first video stream through VideoReader. FirstAudio decodes the first
 * audio stream. Remux copies a file packet by packet into a new container whose format follows the
 * target name, and lets a callback edit or drop each packet. The readers return an empty result
 * when the file does not open, while Remux fails the running test through ASSERT instead.
 */
#include "tests/transcode/TranscodeTesting.h"

#include "tests/fixtures/MediaOwners.h"

#include <algorithm>
#include <limits>

using namespace fixtures_test;

MediaSummary Summarize(const std::string& path) {
  MediaSummary summary;
  InputPtr input = OpenMedia(path);
  if (!input) return summary;
  summary.opened = true;
  summary.format = input->iformat->name;
  // The start values mean any real timestamp replaces them. A stream with no timestamps keeps last
  // below first, so the check after the read loop leaves its seconds unset.
  struct Span {
    double first = std::numeric_limits<double>::max();
    double last = std::numeric_limits<double>::lowest();
  };
  std::vector<Span> spans(input->nb_streams);
  std::vector<StreamSummary*> targets(input->nb_streams, nullptr);
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVCodecParameters* parameters = input->streams[i]->codecpar;
    StreamSummary* target = parameters->codec_type == AVMEDIA_TYPE_VIDEO      ? &summary.video
                            : parameters->codec_type == AVMEDIA_TYPE_AUDIO    ? &summary.audio
                            : parameters->codec_type == AVMEDIA_TYPE_SUBTITLE ? &summary.subtitle
                                                                              : nullptr;
    // Only the first stream of each type is summarized. A later stream of the same type, or a
    // stream of another type, keeps a null target, and the read loop skips its packets.
    if (!target || target->present) continue;
    targets[i] = target;
    target->present = true;
    target->codec = avcodec_get_name(parameters->codec_id);
    target->width = parameters->width;
    target->height = parameters->height;
    target->sampleRate = parameters->sample_rate;
    target->channels = parameters->ch_layout.nb_channels;
  }
  fixtures_test::PacketPtr packet(av_packet_alloc());
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    const int index = packet->stream_index;
    StreamSummary* target = targets[index];
    if (target) {
      const AVStream* stream = input->streams[index];
      // A packet without a pts is placed by its dts. If it has neither, it is still counted but
      // adds nothing to the span.
      const int64_t start = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      // firstIsKey describes only the first counted packet of the stream, which is what the
      // key-frame test relies on.
      if (target->packets == 0) target->firstIsKey = packet->flags & AV_PKT_FLAG_KEY;
      ++target->packets;
      if (packet->flags & AV_PKT_FLAG_KEY) ++target->keyPackets;
      if (start != AV_NOPTS_VALUE) {
        spans[index].first = std::min(spans[index].first, StreamSeconds(stream, start));
        // The span ends at the packet's start plus its duration, so the last packet's length
        // counts. For example, 75 packets of 1/25 s starting at 0 give first 0 and last 3.0, so
        // seconds is 3.0.
        spans[index].last = std::max(spans[index].last, StreamSeconds(stream, start + packet->duration));
      }
    }
    av_packet_unref(packet.get());
  }
  for (unsigned i = 0; i < input->nb_streams; ++i)
    if (targets[i] && spans[i].last >= spans[i].first) targets[i]->seconds = spans[i].last - spans[i].first;
  return summary;
}

std::vector<DecodedPicture> Pictures(const std::string& path, double frameRate) {
  std::vector<DecodedPicture> pictures;
  InputPtr input = OpenMedia(path);
  if (!input) return pictures;
  const int stream = FirstStream(input.get(), AVMEDIA_TYPE_VIDEO);
  if (stream < 0) return pictures;
  // frameRate is handed on to VideoReader unchanged. Every picture it yields is copied into the
  // list until Next returns false.
  VideoReader reader(input.get(), stream, frameRate);
  DecodedPicture picture;
  while (reader.Next(picture)) pictures.push_back(picture);
  return pictures;
}

std::vector<int> PictureCounters(const std::string& path, double frameRate) {
  std::vector<int> counters;
  for (const DecodedPicture& picture : Pictures(path, frameRate)) counters.push_back(picture.counter);
  return counters;
}

DecodedAudio FirstAudio(const std::string& path) {
  InputPtr input = OpenMedia(path);
  if (!input) return {};
  const int stream = FirstStream(input.get(), AVMEDIA_TYPE_AUDIO);
  if (stream < 0) return {};
  return DecodeAudio(input.get(), stream);
}

void Remux(const std::string& source, const std::string& target,
           const std::function<bool(AVPacket& packet, const AVStream& stream)>& edit) {
  InputPtr input = OpenMedia(source);
  ASSERT_TRUE(input);
  AVFormatContext* output = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&output, nullptr, nullptr, target.c_str()), 0);
  // The owner frees the output context on every way out of the function, including an ASSERT that
  // fails and returns early.
  testmedia::OutputPtr owner(output);
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    AVStream* stream = avformat_new_stream(output, nullptr);
    ASSERT_TRUE(stream);
    avcodec_parameters_copy(stream->codecpar, input->streams[i]->codecpar);
    // A zero codec tag lets the target muxer pick its own tag for the copied codec, instead of
    // carrying over the source container's tag.
    stream->codecpar->codec_tag = 0;
    // The time base is only a request. The muxer may change it in avformat_write_header, which is
    // why each packet is rescaled to the output stream's time base as it is written, after the
    // header.
    stream->time_base = input->streams[i]->time_base;
  }
  ASSERT_GE(avio_open(&output->pb, target.c_str(), AVIO_FLAG_WRITE), 0);
  ASSERT_GE(avformat_write_header(output, nullptr), 0);
  fixtures_test::PacketPtr packet(av_packet_alloc());
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    const AVStream* from = input->streams[packet->stream_index];
    // edit returns false to drop the packet. It receives the packet by reference, so it may also
    // change it before it is rescaled and written.
    if (edit(*packet, *from)) {
      av_packet_rescale_ts(packet.get(), from->time_base, output->streams[packet->stream_index]->time_base);
      ASSERT_GE(av_interleaved_write_frame(output, packet.get()), 0);
    }
    av_packet_unref(packet.get());
  }
  ASSERT_GE(av_write_trailer(output), 0);
}
