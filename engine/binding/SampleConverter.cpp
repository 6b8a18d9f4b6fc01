// The resampler shared by the session's audio path and the loudness probe.
#include "engine/binding/SampleConverter.h"

#include "engine/binding/MediaLibraries.h"

namespace {

// The layout to hand the resampler: a layout that only gives a channel
// count becomes the usual layout of that count.
void UsableLayout(const AVChannelLayout& given, AVChannelLayout& layout) {
  if (given.order == AV_CHANNEL_ORDER_UNSPEC || given.nb_channels <= 0) {
    FF.av_channel_layout_default(&layout, given.nb_channels > 0 ? given.nb_channels : 1);
    return;
  }
  if (FF.av_channel_layout_copy(&layout, &given) < 0)
    FF.av_channel_layout_default(&layout, given.nb_channels);
}

}  // namespace

SwrContext* MakeConverter(const AVChannelLayout& outLayout, AVSampleFormat outFormat, int outRate,
                          const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate) {
  AVChannelLayout out{}, in{};
  UsableLayout(outLayout, out);
  UsableLayout(inLayout, in);
  SwrContext* context = nullptr;
  const int made =
      FF.swr_alloc_set_opts2(&context, &out, outFormat, outRate, &in, inFormat, inRate, 0, nullptr);
  FF.av_channel_layout_uninit(&out);
  FF.av_channel_layout_uninit(&in);
  if (made < 0 || !context) return nullptr;
  if (FF.swr_init(context) < 0) {
    FF.swr_free(&context);
    return nullptr;
  }
  return context;
}
