// Filter graphs of the video path: the user's filter chain between a
// stream's decoder and its encoder (buffer source, an optional scale to the
// encoder's size, the chain of VideoFilters, a buffer sink that hands out the
// encoder's pixel format), and the small source graph that deinterlaces, turns
// upright and tone-maps decoded pictures.
#include <cstring>

#include "engine/binding/MediaLibraries.h"
#include "engine/binding/MyUtils.h"
#include "engine/binding/PictureGeometry.h"
#include "engine/session/CustomFFmpeg.h"
#include "engine/session/GraphEnds.h"

namespace {

constexpr AVRational kMicroseconds{1, AV_TIME_BASE};

struct InOutDeleter {
  void operator()(AVFilterInOut* entry) const { FF.avfilter_inout_free(&entry); }
};
using InOutPtr = std::unique_ptr<AVFilterInOut, InOutDeleter>;

InOutPtr Endpoint(const char* name, AVFilterContext* filter) {
  InOutPtr entry(FF.avfilter_inout_alloc());
  if (!entry) return nullptr;
  entry->name = FF.av_strdup(name);
  entry->filter_ctx = filter;
  entry->pad_idx = 0;
  entry->next = nullptr;
  if (!entry->name) return nullptr;
  return entry;
}

// The tone mapping's names of a picture's primaries and matrix; BT.2020
// for anything else.
const char* ZimgPrimaries(int primaries) {
  switch (primaries) {
    case AVCOL_PRI_BT709:
      return "bt709";
    case AVCOL_PRI_SMPTE170M:
      return "smpte170m";
    case AVCOL_PRI_BT470BG:
      return "bt470bg";
    default:
      return "bt2020";
  }
}

const char* ZimgMatrix(int matrix) {
  switch (matrix) {
    case AVCOL_SPC_BT709:
      return "bt709";
    case AVCOL_SPC_SMPTE170M:
      return "smpte170m";
    case AVCOL_SPC_BT470BG:
      return "bt470bg";
    case AVCOL_SPC_BT2020_CL:
      return "2020_cl";
    default:
      return "2020_ncl";
  }
}

}  // namespace

AVFilterContext* AddSource(AVFilterGraph* graph, const char* name, int width, int height, int format,
                           AVRational aspect) {
  if (aspect.num <= 0 || aspect.den <= 0) aspect = AVRational{0, 1};
  const std::string arguments = FormatText("video_size=%dx%d:pix_fmt=%d:time_base=1/%d:pixel_aspect=%d/%d",
                                           width, height, format, AV_TIME_BASE, aspect.num, aspect.den);
  AVFilterContext* source = nullptr;
  if (FF.avfilter_graph_create_filter(&source, FF.avfilter_get_by_name("buffer"), name, arguments.c_str(),
                                      nullptr, graph) < 0)
    return nullptr;
  return source;
}

AVFilterContext* AddSink(AVFilterGraph* graph, const char* name, int format) {
  AVFilterContext* sink = nullptr;
  if (FF.avfilter_graph_create_filter(&sink, FF.avfilter_get_by_name("buffersink"), name, nullptr, nullptr,
                                      graph) < 0)
    return nullptr;
  if (format >= 0) {
    const AVPixelFormat only = static_cast<AVPixelFormat>(format);
    if (FF.av_opt_set_bin(sink, "pix_fmts", reinterpret_cast<const uint8_t*>(&only), sizeof(only),
                          AV_OPT_SEARCH_CHILDREN) < 0)
      return nullptr;
  }
  return sink;
}

int TCustomFFmpeg::BuildVideoFilterGraph(TInputStreamState& ist, TOutputStreamState& ost) {
  if (!CropInFilterGraph && CropLeft + CropRight + CropTop + CropBottom != 0) {
    LastError = "Cannot enable crop options and filters at the same time.";
    return -1;
  }
  AVCodecContext* enc = ost.Encoder;
  // The decoder is not open yet: the stream's parameters describe its
  // pictures. A picture that turns out different rebuilds the graph.
  const AVCodecParameters* dec = ist.Stream->codecpar;
  // They come out of the source graph upright (and tone-mapped to 8 bits).
  const int format = ist.ToneMap ? AV_PIX_FMT_YUV420P : dec->format >= 0 ? dec->format : AV_PIX_FMT_YUV420P;
  const bool sideways = ist.Rotation == 90 || ist.Rotation == 270;
  AVRational aspect = dec->sample_aspect_ratio;
  if (sideways && aspect.num > 0 && aspect.den > 0) aspect = AVRational{aspect.den, aspect.num};
  ist.FilterTargetWidth = enc->width;
  ist.FilterTargetHeight = enc->height;
  ist.FilterTargetFormat = enc->pix_fmt;
  if (CreateVideoFilterGraph(ist, sideways ? dec->height : dec->width, sideways ? dec->width : dec->height,
                             format, aspect) < 0)
    return -1;

  const int width = FF.av_buffersink_get_w(ist.FilterSink);
  const int height = FF.av_buffersink_get_h(ist.FilterSink);
  if (PadLeft + PadRight + PadTop + PadBottom == 0 || (width == FrameWidth && height == FrameHeight)) {
    // The encoder takes what the graph gives, with the padding around it.
    enc->width = width + PadLeft + PadRight;
    enc->height = height + PadTop + PadBottom;
    ist.FilterTargetWidth = enc->width;
    ist.FilterTargetHeight = enc->height;
    // Pictures made for the size chosen before the graph existed are of no use.
    for (const FramePtr& picture : ost.Pictures) {
      if (picture->width != enc->width || picture->height != enc->height) {
        ost.Pictures.clear();
        break;
      }
    }
    return 0;
  }
  LastError =
      "Cannot enable pad options and the filters which resize frame at the same time. (crop, rotate, scale, "
      "transpose, etc.)";
  ist.FilterGraph.reset();
  ist.FilterSource = ist.FilterSink = nullptr;
  return -1;
}

int TCustomFFmpeg::CreateVideoFilterGraph(TInputStreamState& ist, int width, int height, int format,
                                          AVRational aspect) {
  ist.FilterGraph.reset(FF.avfilter_graph_alloc());
  ist.FilterSource = ist.FilterSink = nullptr;
  ist.HasFilterFrame = false;
  AVFilterGraph* graph = ist.FilterGraph.get();
  if (!graph) return -1;
  auto fail = [&] {
    ist.FilterGraph.reset();
    ist.FilterSource = ist.FilterSink = nullptr;
    return -1;
  };
  if (ThreadCount > 0) graph->nb_threads = ThreadCount;

  AVFilterContext* source = AddSource(graph, "src", width, height, format, aspect);
  AVFilterContext* sink = AddSink(graph, "out", ist.FilterTargetFormat);
  if (!source || !sink) return fail();
  AVFilterContext* last = source;

  if (CropInFilterGraph && CropLeft + CropRight + CropTop + CropBottom != 0) {
    const int croppedWidth = width - CropLeft - CropRight, croppedHeight = height - CropTop - CropBottom;
    if (croppedWidth <= 0 || croppedHeight <= 0) return fail();
    const std::string area = FormatText("%d:%d:%d:%d", croppedWidth, croppedHeight, CropLeft, CropTop);
    AVFilterContext* crop = nullptr;
    if (FF.avfilter_graph_create_filter(&crop, FF.avfilter_get_by_name("crop"), "crop", area.c_str(), nullptr,
                                        graph) < 0 ||
        FF.avfilter_link(last, 0, crop, 0) != 0)
      return fail();
    last = crop;
  }

  // A scale to the encoder's inner size comes first when the decoded
  // picture, padded, is not the encoder's picture.
  const int innerWidth = ist.FilterTargetWidth - PadLeft - PadRight;
  const int innerHeight = ist.FilterTargetHeight - PadTop - PadBottom;
  if (width + PadLeft + PadRight - CropLeft - CropRight != ist.FilterTargetWidth ||
      height + PadTop + PadBottom - CropTop - CropBottom != ist.FilterTargetHeight) {
    const std::string size = FormatText("%d:%d", innerWidth, innerHeight);
    AVFilterContext* scale = nullptr;
    if (FF.avfilter_graph_create_filter(&scale, FF.avfilter_get_by_name("scale"), "scale", size.c_str(),
                                        nullptr, graph) < 0)
      return fail();
    if (FF.avfilter_link(last, 0, scale, 0) != 0) return fail();
    last = scale;
  }

  if (!VideoFilters.empty()) {
    // The chain's open input is named "in" (fed by the last filter so far),
    // its open output "out" (feeding the sink).
    InOutPtr outputs = Endpoint("in", last);
    InOutPtr inputs = Endpoint("out", sink);
    if (!outputs || !inputs) return fail();
    AVFilterInOut* inputList = inputs.release();
    AVFilterInOut* outputList = outputs.release();
    const int parsed =
        FF.avfilter_graph_parse_ptr(graph, VideoFilters.c_str(), &inputList, &outputList, nullptr);
    FF.avfilter_inout_free(&inputList);
    FF.avfilter_inout_free(&outputList);
    if (parsed < 0) return fail();
  } else if (FF.avfilter_link(last, 0, sink, 0) < 0) {
    return fail();
  }
  if (FF.avfilter_graph_config(graph, nullptr) < 0) return fail();

  ist.FilterSource = source;
  ist.FilterSink = sink;
  ist.FilterWidth = width;
  ist.FilterHeight = height;
  ist.FilterFormat = format;
  if (!ist.FilteredPicture) ist.FilteredPicture.reset(FF.av_frame_alloc());
  if (!ist.FilteredPicture) return fail();
  return 0;
}

int TCustomFFmpeg::FeedFilterGraph(TInputStreamState& ist, AVFrame* picture) {
  if (!ist.FilterGraph) return -1;
  if (!picture) {
    // End of stream: the graph hands out what it still holds.
    return FF.av_buffersrc_add_frame_flags(ist.FilterSource, nullptr, 0) < 0 ? -1 : 0;
  }
  if (picture->width != ist.FilterWidth || picture->height != ist.FilterHeight ||
      picture->format != ist.FilterFormat) {
    // A picture of another size or format than the graph was built for:
    // the same chain again for the new pictures, to the same encoder.
    if (CreateVideoFilterGraph(ist, picture->width, picture->height, picture->format,
                               picture->sample_aspect_ratio) < 0)
      return -1;
  }
  picture->pts = ist.Pts;
  // The graph takes a reference: the decoded picture's memory, no copy.
  if (FF.av_buffersrc_add_frame_flags(ist.FilterSource, picture, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return -1;
  ist.HasFilterFrame = true;
  return 0;
}

int TCustomFFmpeg::PullFilteredPicture(TInputStreamState& ist, AVFrame*& picture, int64_t& pts) {
  if (!ist.FilterSink) return -1;
  AVFrame* filtered = ist.FilteredPicture.get();
  FF.av_frame_unref(filtered);
  if (FF.av_buffersink_get_frame(ist.FilterSink, filtered) < 0) {
    ist.HasFilterFrame = false;
    return -1;
  }
  if (filtered->pts != AV_NOPTS_VALUE)
    pts = FF.av_rescale_q(filtered->pts, FF.av_buffersink_get_time_base(ist.FilterSink), kMicroseconds);
  picture = filtered;
  return 1;
}

int TCustomFFmpeg::CreateSourceGraph(TInputStreamState& ist, const AVFrame* picture, bool deinterlace) {
  ist.SourceGraph.reset(FF.avfilter_graph_alloc());
  ist.SourceGraphSource = ist.SourceGraphSink = nullptr;
  AVFilterGraph* graph = ist.SourceGraph.get();
  if (!graph) return -1;
  auto fail = [&] {
    ist.SourceGraph.reset();
    ist.SourceGraphSource = ist.SourceGraphSink = nullptr;
    return -1;
  };
  if (ThreadCount > 0) graph->nb_threads = ThreadCount;
  AVFilterContext* source =
      AddSource(graph, "src", picture->width, picture->height, picture->format, picture->sample_aspect_ratio);
  // Tone mapping ends in 8-bit pictures; everything else keeps the format.
  AVFilterContext* sink = AddSink(graph, "out", ist.ToneMap ? -1 : picture->format);
  if (!source || !sink) return fail();
  // The buffer source takes no colour description: the tone mapping names
  // the source's own.
  std::string chain;
  auto add = [&chain](const std::string& filter) {
    if (filter.empty()) return;
    if (!chain.empty()) chain += ',';
    chain += filter;
  };
  // One picture out per picture in; deinterlacing comes first, on the
  // fields as they were recorded.
  if (deinterlace)
    add(FormatText("bwdif=mode=send_frame:parity=auto:deint=%s",
                   ist.DeinterlaceMode == 1 ? "all" : "interlaced"));
  add(RotationFilters(ist.Rotation));
  if (ist.ToneMap) {
    // The source's description as the tone mapping reads it; a tag it
    // cannot take, or one that contradicts the high dynamic range the
    // stream states, gives way to the usual BT.2020 values.
    const int transfer =
        IsHdrTransfer(picture->color_trc) ? picture->color_trc : ist.Stream->codecpar->color_trc;
    add(
        FormatText("zscale=tin=%s:pin=%s:min=%s:rin=%s:t=linear:npl=100,format=gbrpf32le,zscale=p=709,"
                   "tonemap=tonemap=hable:desat=0,zscale=t=709:m=709:r=limited,format=yuv420p",
                   transfer == AVCOL_TRC_ARIB_STD_B67 ? "arib-std-b67" : "smpte2084",
                   ZimgPrimaries(picture->color_primaries), ZimgMatrix(picture->colorspace),
                   picture->color_range == AVCOL_RANGE_JPEG ? "full" : "limited"));
  }
  if (chain.empty()) chain = "null";
  InOutPtr outputs = Endpoint("in", source);
  InOutPtr inputs = Endpoint("out", sink);
  if (!outputs || !inputs) return fail();
  AVFilterInOut* inputList = inputs.release();
  AVFilterInOut* outputList = outputs.release();
  const int parsed = FF.avfilter_graph_parse_ptr(graph, chain.c_str(), &inputList, &outputList, nullptr);
  FF.avfilter_inout_free(&inputList);
  FF.avfilter_inout_free(&outputList);
  if (parsed < 0 || FF.avfilter_graph_config(graph, nullptr) < 0) return fail();
  ist.SourceGraphSource = source;
  ist.SourceGraphSink = sink;
  ist.SourceGraphWidth = picture->width;
  ist.SourceGraphHeight = picture->height;
  ist.SourceGraphFormat = picture->format;
  ist.SourceGraphDeinterlaces = deinterlace;
  if (!ist.SourceGraphPicture) ist.SourceGraphPicture.reset(FF.av_frame_alloc());
  if (!ist.SourceGraphPicture) return fail();
  return 0;
}
