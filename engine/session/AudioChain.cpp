/*
 * Builds a filter graph that runs from an abuffer source named "in", through the parsed chain
 * text, to an abuffersink named "out"; Push feeds frames to the source and Pull drains the sink.
 * Open has to succeed before Push or Pull is used. A failed Open resets the graph, so Opened()
 * then reports false, and a later Open replaces any earlier graph.
 */
#include "engine/session/AudioChain.h"

#include "engine/binding/MyUtils.h"

bool TAudioChain::Open(const std::string& chain, AVSampleFormat format, int rate,
                       const AVChannelLayout& layout, std::string& error, AVSampleFormat outFormat) {
  graph_.reset(FF.avfilter_graph_alloc());
  if (!graph_) {
    error = "no memory for the audio filters";
    return false;
  }
  // One thread: the chains are short, and the job's threads are busy enough.
  FF.av_opt_set_int(graph_.get(), "threads", 1, 0);
  char layoutName[128] = {0};
  // A layout with unspecified order, or one that cannot be named, falls back to the default layout
  // for its channel count (1 when the count is 0), so two unnamed channels are described as
  // "stereo".
  if (layout.order == AV_CHANNEL_ORDER_UNSPEC ||
      FF.av_channel_layout_describe(&layout, layoutName, sizeof layoutName) < 0) {
    AVChannelLayout usual{};
    FF.av_channel_layout_default(&usual, layout.nb_channels > 0 ? layout.nb_channels : 1);
    FF.av_channel_layout_describe(&usual, layoutName, sizeof layoutName);
    FF.av_channel_layout_uninit(&usual);
  }
  const std::string sourceArguments = FormatText("sample_rate=%d:sample_fmt=%s:channel_layout=%s", rate,
                                                 FF.av_get_sample_fmt_name(format), layoutName);
  if (FF.avfilter_graph_create_filter(&source_, FF.avfilter_get_by_name("abuffer"), "in",
                                      sourceArguments.c_str(), nullptr, graph_.get()) < 0 ||
      FF.avfilter_graph_create_filter(&sink_, FF.avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                      graph_.get()) < 0) {
    error = "the audio filters cannot be set up";
    graph_.reset();
    return false;
  }
  // The appended resample and format stage pins the output to outFormat at the input's rate and
  // layout; for example, "volume=3dB" at 48000 Hz gets ",aresample=48000,aformat=..." added.
  std::string text = chain;
  if (outFormat != AV_SAMPLE_FMT_NONE)
    text += FormatText(",aresample=%d,aformat=sample_fmts=%s:sample_rates=%d:channel_layouts=%s", rate,
                       FF.av_get_sample_fmt_name(outFormat), rate, layoutName);
  // "in" names the source's open output, which the first filter of the text attaches to, and "out"
  // names the sink's open input, which the last filter attaches to.
  AVFilterInOut* outputs = FF.avfilter_inout_alloc();
  AVFilterInOut* inputs = FF.avfilter_inout_alloc();
  bool made = outputs && inputs;
  if (made) {
    outputs->name = FF.av_strdup("in");
    outputs->filter_ctx = source_;
    inputs->name = FF.av_strdup("out");
    inputs->filter_ctx = sink_;
    made = FF.avfilter_graph_parse_ptr(graph_.get(), text.c_str(), &inputs, &outputs, nullptr) >= 0 &&
           FF.avfilter_graph_config(graph_.get(), nullptr) >= 0;
  }
  // Both lists are freed on success and on failure alike.
  FF.avfilter_inout_free(&inputs);
  FF.avfilter_inout_free(&outputs);
  if (!made) {
    error = "the audio filters \"" + chain + "\" cannot be set up";
    graph_.reset();
    return false;
  }
  return true;
}

int TAudioChain::Push(AVFrame* frame) {
  return FF.av_buffersrc_add_frame_flags(source_, frame, 0);
}

int TAudioChain::Pull(AVFrame* frame) {
  return FF.av_buffersink_get_frame(sink_, frame);
}
