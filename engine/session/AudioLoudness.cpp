// Even loudness: the sound of each encoded audio stream is measured before
// the run (its own pass over the input, decoding the sound only), then
// brought to the target by a plain gain or the levelling filter on its way
// to the encoder.
#include <cstring>

#include "engine/binding/MyUtils.h"
#include "engine/probe/Loudness.h"
#include "engine/session/CustomFFmpeg.h"

void TCustomFFmpeg::SetUpLoudness(TRunTables& tables) {
  // Levelling runs only for a negative target, so a target of 0 or above turns it off.
  if (LoudnessTarget >= 0) return;
  for (TOutputStreamState& ost : tables.OutputStreams) {
    // Only audio that is re-encoded is measured; copied streams pass their sound unchanged.
    if (!ost.EncodingNeeded || ost.Encoder->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    const TInputStreamState& ist = tables.InputStreams[ost.SourceIndex];
    TLoudnessRequest request;
    request.FileName = InputFiles[ist.FileIndex]->url;
    request.StreamIndex = ist.StreamIndex;
    request.StartUs = StartTime;
    // A recording time of INT64_MAX means no limit and is passed on as a duration of 0.
    request.DurationUs = RecordingTime == INT64_MAX ? 0 : RecordingTime;
    request.Channels = ost.Encoder->ch_layout.nb_channels;
    request.Stop = [this] { return StopRequested.load(); };
    const TLoudness measured = MeasureLoudness(request);
    // A stop during the measurement ends setup quietly instead of reporting a failed measurement.
    if (StopRequested) return;
    if (!measured.Measured) throw FFMpegException("The loudness cannot be measured: " + measured.Error);
    std::string note;
    const std::string filter = LoudnessFilter(measured, LoudnessTarget, note);
    Log(1, "Loudness of stream #%d.%d: %s; %s", ist.FileIndex, ist.StreamIndex,
        LoudnessText(measured).c_str(), note.c_str());
    // An empty filter text means the stream needs no change, so it gets no chain.
    if (filter.empty()) continue;
    auto chain = std::make_shared<TAudioChain>();
    std::string error;
    // The samples reach the chain already at the encoder's rate and layout as packed S16, so the
    // chain takes and gives that same format.
    if (!chain->Open(filter, AV_SAMPLE_FMT_S16, ost.Encoder->sample_rate, ost.Encoder->ch_layout, error,
                     AV_SAMPLE_FMT_S16))
      throw FFMpegException("The loudness cannot be levelled: " + error);
    ost.Loudness = std::move(chain);
    // This one frame is reused for every push to and pull from the chain.
    ost.LoudnessFrame.reset(FF.av_frame_alloc());
    if (!ost.LoudnessFrame) throw FFMpegException("av_mallocz fail");
  }
}

void TCustomFFmpeg::LevelAudioSamples(AVFormatContext* os, TOutputStreamState& ost, const uint8_t* samples,
                                      int sampleCount) {
  AVCodecContext* enc = ost.Encoder;
  AVFrame* frame = ost.LoudnessFrame.get();
  int pushed;
  if (samples) {
    FF.av_frame_unref(frame);
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = enc->sample_rate;
    if (FF.av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout) < 0)
      throw FFMpegException("av_mallocz fail");
    frame->nb_samples = sampleCount;
    if (FF.av_frame_get_buffer(frame, 0) < 0) throw FFMpegException("av_mallocz fail");
    // Packed S16 takes 2 bytes per channel per sample, so 1024 stereo samples are 4096 bytes.
    std::memcpy(frame->data[0], samples, static_cast<size_t>(sampleCount) * enc->ch_layout.nb_channels * 2);
    // The pts counts samples; LoudnessIn minus LoudnessOut is how many samples the chain still
    // holds.
    frame->pts = ost.LoudnessIn;
    ost.LoudnessIn += sampleCount;
    pushed = ost.Loudness->Push(frame);
  } else {
    // A null frame ends the chain's stream, so it gives up whatever it held back.
    pushed = ost.Loudness->Push(nullptr);
  }
  if (pushed < 0) throw FFMpegException("The loudness filters failed");
  // Pulling goes on until the chain asks for more input or reaches its end, both of which return a
  // negative value.
  while (ost.Loudness->Pull(frame) >= 0) {
    ost.LoudnessOut += frame->nb_samples;
    QueueAudioSamples(os, ost, frame->data[0], frame->nb_samples);
    FF.av_frame_unref(frame);
  }
}
