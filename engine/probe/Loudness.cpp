#include "engine/probe/Loudness.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "engine/binding/CodecLock.h"
#include "engine/binding/LocalInput.h"
#include "engine/binding/MediaPtr.h"
#include "engine/binding/MyUtils.h"
#include "engine/session/AudioChain.h"

namespace {

double Number(const AVDictionary* metadata, const char* key, double fallback) {
  const AVDictionaryEntry* entry = FF.av_dict_get(metadata, key, nullptr, 0);
  return entry ? std::strtod(entry->value, nullptr) : fallback;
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
  for (unsigned i = 0; i < input->nb_streams; ++i)
    if (static_cast<int>(i) != index) input->streams[i]->discard = AVDISCARD_ALL;

  const AVCodec* codec = FF.avcodec_find_decoder(stream->codecpar->codec_id);
  CodecContextPtr decoder(codec ? FF.avcodec_alloc_context3(codec) : nullptr);
  if (!decoder || FF.avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) {
    result.Error = request.FileName + ": no decoder for its sound";
    return result;
  }
  decoder->pkt_timebase = stream->time_base;
  {
    std::lock_guard<std::mutex> lock(CodecLock());
    if (FF.avcodec_open2(decoder.get(), codec, nullptr) < 0) {
      result.Error = request.FileName + ": its sound cannot be decoded";
      return result;
    }
  }
  if (request.StartUs > 0)
    FF.avformat_seek_file(input.get(), -1, INT64_MIN, input->start_time + request.StartUs,
                          input->start_time + request.StartUs, 0);
  const int64_t begin =
      (input->start_time == AV_NOPTS_VALUE ? 0 : input->start_time) + std::max<int64_t>(request.StartUs, 0);
  const int64_t end = request.DurationUs > 0 ? begin + request.DurationUs : INT64_MAX;

  TAudioChain chain;
  FramePtr frame(FF.av_frame_alloc());
  FramePtr measuredFrame(FF.av_frame_alloc());
  PacketPtr packet(FF.av_packet_alloc());
  double integrated = -70.0, range = 0.0, peak = 0.0;
  bool any = false;
  std::string error;
  auto drain = [&]() -> bool {
    int got;
    while ((got = chain.Pull(measuredFrame.get())) >= 0) {
      const AVDictionary* metadata = measuredFrame->metadata;
      if (FF.av_dict_get(metadata, "lavfi.r128.I", nullptr, 0)) {
        any = true;
        integrated = Number(metadata, "lavfi.r128.I", integrated);
        range = Number(metadata, "lavfi.r128.LRA", range);
        const AVDictionaryEntry* entry = nullptr;
        while ((entry = FF.av_dict_get(metadata, "lavfi.r128.true_peaks_ch", entry, AV_DICT_IGNORE_SUFFIX)))
          peak = std::max(peak, std::strtod(entry->value, nullptr));
      }
      FF.av_frame_unref(measuredFrame.get());
    }
    return got == AVERROR(EAGAIN) || got == AVERROR_EOF;
  };
  auto feed = [&](AVFrame* decoded) -> bool {
    if (!chain.Opened()) {
      std::string mix;
      if (request.Channels > 0 && request.Channels != decoded->ch_layout.nb_channels) {
        AVChannelLayout target{};
        FF.av_channel_layout_default(&target, request.Channels);
        char name[64] = {0};
        FF.av_channel_layout_describe(&target, name, sizeof name);
        FF.av_channel_layout_uninit(&target);
        mix = std::string("aformat=channel_layouts=") + name + ",";
      }
      if (!chain.Open(mix + "ebur128=peak=true:metadata=1", static_cast<AVSampleFormat>(decoded->format),
                      decoded->sample_rate, decoded->ch_layout, error))
        return false;
    }
    if (chain.Push(decoded) < 0) return false;
    return drain();
  };

  bool stopped = false, ended = false;
  auto receive = [&]() -> bool {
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
    FF.avcodec_send_packet(decoder.get(), nullptr);
    receive();
    if (chain.Opened()) {
      chain.Push(nullptr);
      drain();
    }
  }
  if (stopped) {
    result.Error = "stopped";
    return result;
  }
  if (!error.empty()) {
    result.Error = request.FileName + ": " + error;
    return result;
  }
  result.Measured = true;
  result.Integrated = integrated;
  result.Range = range;
  result.TruePeak = peak > 0 ? 20.0 * std::log10(peak) : -200.0;
  result.Silent = !any || integrated <= -69.9 || result.TruePeak < -90.0;
  return result;
}

std::string LoudnessFilter(const TLoudness& m, double target, std::string& note) {
  if (!m.Measured || m.Silent) {
    note = "the sound is silent: no gain applied";
    return {};
  }
  const double gain = target - m.Integrated;
  if (m.TruePeak + gain <= kLoudnessPeakTarget) {
    note = FormatText("a gain of %+.1f dB brings it to %.0f LUFS", gain, target);
    return FormatText("volume=%.2fdB", gain);
  }
  note = FormatText(
      "a plain gain of %+.1f dB would lift its true peak to %+.1f dBTP: the loudness is levelled to "
      "%.0f LUFS with a ceiling of %.1f dBTP",
      gain, m.TruePeak + gain, target, kLoudnessPeakTarget);
  const double range = std::clamp(m.Range, 1.0, 20.0);
  return FormatText("loudnorm=I=%.1f:TP=%.1f:LRA=%.1f:measured_I=%.2f:measured_LRA=%.2f:measured_TP=%.2f",
                    target, kLoudnessPeakTarget, std::max(range, 7.0), m.Integrated, m.Range, m.TruePeak);
}

std::string LoudnessText(const TLoudness& m) {
  if (!m.Measured) return m.Error;
  if (m.Silent) return "silent (below -70 LUFS)";
  return FormatText("%.1f LUFS, range %.1f LU, true peak %+.1f dBTP", m.Integrated, m.Range, m.TruePeak);
}
