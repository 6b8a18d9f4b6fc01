/*
 * Measures a file's sound: MeasureLoudness opens the file, keeps only one audio stream, decodes it
 * with a decoder chosen for planar float output, and feeds the frames that fall inside the
 * requested span to a TLoudnessMeter. Frames go through a converter only when their format or
 * channel layout differs from what is measured. The meter and its converter are built from the
 * first fed frame. LoudnessFilter turns a finished TLoudness into a plain volume gain or a
 * loudnorm filter, and LoudnessText into one line of text.
 */
#include "engine/probe/Loudness.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/binding/CodecLock.h"
#include "engine/binding/LocalInput.h"
#include "engine/binding/MediaPtr.h"
#include "engine/binding/MyUtils.h"
#include "engine/binding/SampleConverter.h"
#include "engine/probe/LoudnessMeter.h"

namespace {

// The decoder of the codec that gives planar float samples, the meter's own
// format, when the libraries have one beside the first (the fixed-point MPEG
// audio decoders have a floating-point twin, twice as fast, whose samples
// need no conversion); else the first.
const AVCodec* FloatDecoder(AVCodecID id) {
  // With no decoder, or when the first one already gives planar float, the search below is
  // skipped.
  const AVCodec* first = FF.avcodec_find_decoder(id);
  if (!first || (first->sample_fmts && first->sample_fmts[0] == AV_SAMPLE_FMT_FLTP)) return first;
  void* opaque = nullptr;
  // Walks every codec the libraries know and returns the first non-experimental decoder of this id
  // that lists planar float anywhere among its formats.
  while (const AVCodec* codec = FF.av_codec_iterate(&opaque)) {
    if (codec->id != id || !FF.av_codec_is_decoder(codec) || !codec->sample_fmts ||
        (codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
      continue;
    for (const AVSampleFormat* format = codec->sample_fmts; *format != AV_SAMPLE_FMT_NONE; ++format)
      if (*format == AV_SAMPLE_FMT_FLTP) return codec;
  }
  return first;
}

}  // namespace

TLoudness MeasureLoudness(const TLoudnessRequest& request) {
  TLoudness result;
  AVFormatContext* opened = nullptr;
  if (OpenLocalInput(&opened, request.FileName, nullptr, nullptr) < 0) {
    result.Error = request.FileName + ": the file does not open";
    return result;
  }
  InputContextPtr input(opened);
  if (FF.avformat_find_stream_info(input.get(), nullptr) < 0) {
    result.Error = request.FileName + ": the file's streams cannot be read";
    return result;
  }
  // A requested index that is out of range or not audio falls back to the libraries' best audio
  // stream.
  int index = request.StreamIndex;
  if (index < 0 || index >= static_cast<int>(input->nb_streams) ||
      input->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
    index = FF.av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) {
    result.Error = request.FileName + ": the file has no sound to measure";
    return result;
  }
  result.HasAudio = true;
  AVStream* stream = input->streams[index];
  // Other streams are discarded; the stream index is still checked on each packet below.
  for (unsigned i = 0; i < input->nb_streams; ++i)
    if (static_cast<int>(i) != index) input->streams[i]->discard = AVDISCARD_ALL;

  const AVCodec* codec = FloatDecoder(stream->codecpar->codec_id);
  CodecContextPtr decoder(codec ? FF.avcodec_alloc_context3(codec) : nullptr);
  if (!decoder || FF.avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) {
    result.Error = request.FileName + ": no decoder for its sound";
    return result;
  }
  // The decoder's frame timestamps are then in the stream's time base, which the rescale in
  // receive relies on.
  decoder->pkt_timebase = stream->time_base;
  {
    // The decoder is opened under the shared CodecLock mutex, held only for this call.
    std::lock_guard<std::mutex> lock(CodecLock());
    if (FF.avcodec_open2(decoder.get(), codec, nullptr) < 0) {
      result.Error = request.FileName + ": its sound cannot be decoded";
      return result;
    }
  }
  if (request.StartUs > 0)
    FF.avformat_seek_file(input.get(), -1, INT64_MIN, input->start_time + request.StartUs,
                          input->start_time + request.StartUs, 0);
  // The span in microseconds: with start_time 1000000, StartUs 5000000 and DurationUs 2000000,
  // begin is 6000000 and end 8000000.
  const int64_t begin =
      (input->start_time == AV_NOPTS_VALUE ? 0 : input->start_time) + std::max<int64_t>(request.StartUs, 0);
  const int64_t end = request.DurationUs > 0 ? begin + request.DurationUs : INT64_MAX;

  // The samples as planar float in the measured channels: converted only
  // when the decoder gives another format or the channels are mixed.
  std::unique_ptr<TLoudnessMeter> meter;
  SwrContextPtr convert;
  std::vector<std::vector<float>> planes;
  std::vector<float*> planePointers;
  FramePtr frame(FF.av_frame_alloc());
  PacketPtr packet(FF.av_packet_alloc());
  if (!frame || !packet) {
    result.Error = request.FileName + ": out of memory";
    return result;
  }
  std::string error;
  auto feed = [&](AVFrame* decoded) -> bool {
    // The first fed frame fixes the layout, weights and converter for the rest of the run.
    if (!meter) {
      AVChannelLayout layout{};
      // Example: Channels 2 with a six-channel frame takes the default stereo layout, so mixed is
      // true and the converter downmixes.
      if (request.Channels > 0 && request.Channels != decoded->ch_layout.nb_channels)
        FF.av_channel_layout_default(&layout, request.Channels);
      else if (decoded->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        FF.av_channel_layout_default(&layout, decoded->ch_layout.nb_channels);
      else
        FF.av_channel_layout_copy(&layout, &decoded->ch_layout);
      const bool mixed = FF.av_channel_layout_compare(&layout, &decoded->ch_layout) != 0;
      if (mixed || decoded->format != AV_SAMPLE_FMT_FLTP) {
        convert.reset(MakeConverter(layout, AV_SAMPLE_FMT_FLTP, decoded->sample_rate, decoded->ch_layout,
                                    static_cast<AVSampleFormat>(decoded->format), decoded->sample_rate));
        if (!convert) {
          FF.av_channel_layout_uninit(&layout);
          error = "its sound cannot be converted for measuring";
          return false;
        }
      }
      // Surround channels weigh 1.41, the low-frequency channel nothing.
      std::vector<double> weights;
      for (int c = 0; c < layout.nb_channels; ++c) {
        const AVChannel channel = FF.av_channel_layout_channel_from_index(&layout, c);
        // The weights line up with the measured layout's channel order, the order the meter's
        // planes arrive in.
        weights.push_back(channel == AV_CHAN_LOW_FREQUENCY || channel == AV_CHAN_LOW_FREQUENCY_2 ? 0.0
                          : channel == AV_CHAN_SIDE_LEFT || channel == AV_CHAN_SIDE_RIGHT ||
                                  channel == AV_CHAN_BACK_LEFT || channel == AV_CHAN_BACK_RIGHT
                              ? 1.41
                              : 1.0);
      }
      planes.resize(layout.nb_channels);
      planePointers.resize(layout.nb_channels);
      FF.av_channel_layout_uninit(&layout);
      meter = std::make_unique<TLoudnessMeter>(decoded->sample_rate, weights);
    }
    if (!convert) {
      meter->Add(reinterpret_cast<const float* const*>(decoded->extended_data), decoded->nb_samples);
      return true;
    }
    // The planes get 256 samples of room beyond the frame for output the converter may give on top
    // of it; they only grow.
    const int room = decoded->nb_samples + 256;
    for (size_t c = 0; c < planes.size(); ++c) {
      if (static_cast<int>(planes[c].size()) < room) planes[c].resize(room);
      planePointers[c] = planes[c].data();
    }
    const int converted =
        FF.swr_convert(convert.get(), reinterpret_cast<uint8_t**>(planePointers.data()), room,
                       const_cast<const uint8_t**>(decoded->extended_data), decoded->nb_samples);
    if (converted < 0) {
      error = "its sound cannot be converted for measuring";
      return false;
    }
    // Only the count swr_convert reports is measured, not the frame's sample count.
    meter->Add(planePointers.data(), converted);
    return true;
  };

  bool stopped = false, ended = false;
  auto receive = [&]() -> bool {
    // Drains every ready frame. A frame starting at or after end sets ended. A frame ending at or
    // before begin is dropped. Frames without a timestamp are always fed. A frame at 5990000 us
    // with 1024 samples at 48000 Hz lasts 21333 us, so it overlaps a begin of 6000000 and is fed
    // whole.
    while (FF.avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
      const int64_t ts = frame->best_effort_timestamp;
      if (ts != AV_NOPTS_VALUE) {
        const int64_t us = FF.av_rescale_q(ts, stream->time_base, AVRational{1, 1000000});
        if (us >= end) ended = true;
        const int64_t length =
            FF.av_rescale_q(frame->nb_samples, AVRational{1, frame->sample_rate}, AVRational{1, 1000000});
        if (ended || us + length <= begin) {
          FF.av_frame_unref(frame.get());
          continue;
        }
      }
      const bool fed = feed(frame.get());
      FF.av_frame_unref(frame.get());
      if (!fed) return false;
    }
    return true;
  };
  // Ends on Stop, on a failed read such as end of file, once a frame reaches end, or when feed
  // fails.
  while (!ended) {
    if (request.Stop && request.Stop()) {
      stopped = true;
      break;
    }
    if (FF.av_read_frame(input.get(), packet.get()) < 0) break;
    if (packet->stream_index == index) FF.avcodec_send_packet(decoder.get(), packet.get());
    FF.av_packet_unref(packet.get());
    if (!receive()) break;
  }
  if (!stopped && error.empty()) {
    // An empty packet flushes the decoder so its buffered frames are measured too; this is skipped
    // after a stop or an error.
    FF.avcodec_send_packet(decoder.get(), nullptr);
    receive();
  }
  if (stopped) {
    result.Error = "stopped";
    return result;
  }
  if (!error.empty()) {
    result.Error = request.FileName + ": " + error;
    return result;
  }
  // Measured is set even when no frame was fed: meter stays null, and the result reads as silent
  // at -70 LUFS and -200 dBTP.
  result.Measured = true;
  const bool any = meter && meter->AnyAboveGate();
  const double peak = meter ? meter->TruePeak() : 0.0;
  result.Integrated = any ? meter->Integrated() : -70.0;
  result.Range = any ? meter->Range() : 0.0;
  // The linear peak in decibels: a peak of 0.5 gives about -6.0 dBTP.
  result.TruePeak = peak > 0 ? 20.0 * std::log10(peak) : -200.0;
  result.Silent = !any || result.Integrated <= -69.9 || result.TruePeak < -90.0;
  return result;
}

std::string LoudnessFilter(const TLoudness& m, double target, std::string& note) {
  if (!m.Measured || m.Silent) {
    note = "the sound is silent: no gain applied";
    return {};
  }
  // Example: target -23 and Integrated -30 give a gain of +7; a true peak of -10 becomes -3, which
  // passes -1.5, so loudnorm is chosen; at -12 it would become -5 and volume=7.00dB would do.
  const double gain = target - m.Integrated;
  if (m.TruePeak + gain <= kLoudnessPeakTarget) {
    note = FormatText("a gain of %+.1f dB brings it to %.0f LUFS", gain, target);
    return FormatText("volume=%.2fdB", gain);
  }
  note = FormatText(
      "a plain gain of %+.1f dB would lift its true peak to %+.1f dBTP: the loudness is levelled to "
      "%.0f LUFS with a ceiling of %.1f dBTP",
      gain, m.TruePeak + gain, target, kLoudnessPeakTarget);
  // The target range is the measured one clamped to 1 to 20 and then raised to at least 7;
  // measured_LRA is handed over unclamped.
  const double range = std::clamp(m.Range, 1.0, 20.0);
  return FormatText("loudnorm=I=%.1f:TP=%.1f:LRA=%.1f:measured_I=%.2f:measured_LRA=%.2f:measured_TP=%.2f",
                    target, kLoudnessPeakTarget, std::max(range, 7.0), m.Integrated, m.Range, m.TruePeak);
}

std::string LoudnessText(const TLoudness& m) {
  // For an unmeasured sound the text is the error itself.
  if (!m.Measured) return m.Error;
  if (m.Silent) return "silent (below -70 LUFS)";
  return FormatText("%.1f LUFS, range %.1f LU, true peak %+.1f dBTP", m.Integrated, m.Range, m.TruePeak);
}
