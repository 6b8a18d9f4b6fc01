// Picture subtitles burnt into the encoded video. The chosen subtitle track is
// decoded along with the video; each page is painted once into a transparent
// picture of the subtitle canvas (the size the track was authored for, the
// video's own when the track names none). A decoded picture shown while a page
// is up goes through a small graph that scales the page to the picture and
// lays it over, before any crop, scale or letter box: the subtitles sit where
// they sat in the source picture, and are cut and scaled with it.
#include <cstring>
#include <mutex>

#include "engine/binding/CodecLock.h"
#include "engine/binding/LocalInput.h"
#include "engine/binding/MediaLibraries.h"
#include "engine/binding/MyUtils.h"
#include "engine/session/CustomFFmpeg.h"
#include "engine/session/GraphEnds.h"

namespace {

constexpr AVRational kMicroseconds{1, AV_TIME_BASE};

// A display time of a page (milliseconds after its packet) that says
// nothing: the page then lasts until the next one.
bool OpenEnded(uint32_t startMs, uint32_t endMs) {
  return endMs <= startMs || endMs >= UINT32_MAX / 2;
}

// How far before a trim's start pages are looked for: a page shown longer is
// rare, and the file is read from there to the start a second time.
constexpr int64_t kPagesBeforeStartUs = 60 * AV_TIME_BASE;

// Closes a decoder under the codec lock.
struct LockedDecoderDeleter {
  void operator()(AVCodecContext* context) const {
    std::lock_guard<std::mutex> lock(CodecLock());
    FF.avcodec_free_context(&context);
  }
};

}  // namespace

FramePtr PaintSubtitlePage(const AVSubtitle& subtitle, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  FramePtr canvas(FF.av_frame_alloc());
  if (!canvas) return nullptr;
  canvas->format = AV_PIX_FMT_RGBA;
  canvas->width = width;
  canvas->height = height;
  if (FF.av_frame_get_buffer(canvas.get(), 0) < 0) return nullptr;
  for (int y = 0; y < height; ++y) std::memset(canvas->data[0] + y * canvas->linesize[0], 0, width * 4);
  for (unsigned r = 0; r < subtitle.num_rects; ++r) {
    const AVSubtitleRect* rect = subtitle.rects[r];
    if (!rect || rect->type != SUBTITLE_BITMAP || !rect->data[0] || !rect->data[1] || rect->w <= 0 ||
        rect->h <= 0)
      continue;
    const auto* palette = reinterpret_cast<const uint32_t*>(rect->data[1]);
    const int colours = std::min(rect->nb_colors, 256);
    for (int y = std::max(0, -rect->y); y < rect->h && rect->y + y < height; ++y) {
      const uint8_t* indices = rect->data[0] + static_cast<ptrdiff_t>(y) * rect->linesize[0];
      uint8_t* row = canvas->data[0] + static_cast<ptrdiff_t>(rect->y + y) * canvas->linesize[0];
      for (int x = std::max(0, -rect->x); x < rect->w && rect->x + x < width; ++x) {
        if (indices[x] >= colours) continue;
        // The palette holds 0xAARRGGBB words.
        const uint32_t colour = palette[indices[x]];
        uint8_t* pixel = row + (rect->x + x) * 4;
        pixel[0] = static_cast<uint8_t>(colour >> 16);
        pixel[1] = static_cast<uint8_t>(colour >> 8);
        pixel[2] = static_cast<uint8_t>(colour);
        pixel[3] = static_cast<uint8_t>(colour >> 24);
      }
    }
  }
  return canvas;
}

void TCustomFFmpeg::PrepareBurntSubtitles(TRunTables& tables) {
  tables.Burnt = TBurntSubtitles{};
  if (BurnSubtitleStream < 0) return;
  if (tables.InputFiles.empty() || BurnSubtitleStream >= tables.InputFiles[0].StreamCount)
    throw FFMpegException(FormatText("Could not find input stream #0.%d", BurnSubtitleStream));
  const int index = tables.InputFiles[0].FirstStream + BurnSubtitleStream;
  TInputStreamState& ist = tables.InputStreams[index];
  if (ist.Stream->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE)
    throw FFMpegException(FormatText("Input stream #0.%d holds no subtitles", BurnSubtitleStream));
  // The track is read and decoded though no output keeps it.
  ist.Discard = false;
  ist.DecodingNeeded = true;
  ist.Stream->discard = AVDISCARD_DEFAULT;
  tables.Burnt.InputStream = index;
  // A trim's start was sought in the input: pages that came up before it
  // and are still up at it were passed over, so they are read on their own.
  if (InputStartGiven) ReadPagesBeforeStart(ist);
}

void TCustomFFmpeg::ReadPagesBeforeStart(TInputStreamState& ist) {
  // The run's times are the source's moved by the file's offset; the start
  // sought is where the run's time 0 lies.
  const int64_t offset = InputTsOffsets[0];
  const int64_t start = -offset;
  AVFormatContext* raw = nullptr;
  if (OpenLocalInput(&raw, InputFiles[0]->url, InputFiles[0]->iformat, nullptr) < 0) return;
  InputContextPtr input(raw);
  const int index = ist.Stream->index;
  if (index >= static_cast<int>(input->nb_streams)) return;
  for (unsigned i = 0; i < input->nb_streams; ++i)
    input->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  const AVCodec* codec = FF.avcodec_find_decoder(ist.Stream->codecpar->codec_id);
  if (!codec) return;
  std::unique_ptr<AVCodecContext, LockedDecoderDeleter> decoder(FF.avcodec_alloc_context3(codec));
  if (!decoder || FF.avcodec_parameters_to_context(decoder.get(), ist.Stream->codecpar) < 0) return;
  decoder->pkt_timebase = ist.Stream->time_base;
  {
    AVDictionary* options = nullptr;
    AddDecoderLimits(&options);
    std::lock_guard<std::mutex> lock(CodecLock());
    const int opened = FF.avcodec_open2(decoder.get(), codec, &options);
    FF.av_dict_free(&options);
    if (opened < 0) return;
  }
  if (start > kPagesBeforeStartUs)
    FF.av_seek_frame(input.get(), -1, start - kPagesBeforeStartUs, AVSEEK_FLAG_BACKWARD);
  PacketPtr packet(FF.av_packet_alloc());
  if (!packet) return;
  while (!StopRequested && FF.av_read_frame(input.get(), packet.get()) >= 0) {
    const AVStream* stream = input->streams[packet->stream_index];
    const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    const bool ours = packet->stream_index == index && time != AV_NOPTS_VALUE;
    const int64_t us = ours ? FF.av_rescale_q(time, stream->time_base, AVRational{1, AV_TIME_BASE}) : 0;
    if (ours && us >= start) {
      FF.av_packet_unref(packet.get());
      break;
    }
    AVSubtitle subtitle{};
    int got = 0;
    if (ours && FF.avcodec_decode_subtitle2(decoder.get(), &subtitle, &got, packet.get()) >= 0 && got) {
      QueuePage(subtitle, decoder.get(), us + offset);
      FF.avsubtitle_free(&subtitle);
    }
    FF.av_packet_unref(packet.get());
  }
}

void TCustomFFmpeg::QueuePage(const AVSubtitle& subtitle, const AVCodecContext* decoder, int64_t packetUs) {
  TBurntSubtitles& burnt = runTables_->Burnt;
  // The canvas: the track's own size, else the video's, grown to hold
  // every rectangle.
  int width = decoder->width, height = decoder->height;
  if (width <= 0 || height <= 0) {
    for (const TInputStreamState& other : runTables_->InputStreams)
      if (other.DecodingNeeded && other.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        width = other.Stream->codecpar->width;
        height = other.Stream->codecpar->height;
        break;
      }
  }
  for (unsigned r = 0; r < subtitle.num_rects; ++r) {
    const AVSubtitleRect* rect = subtitle.rects[r];
    if (rect && rect->type == SUBTITLE_BITMAP) {
      width = std::max(width, rect->x + rect->w);
      height = std::max(height, rect->y + rect->h);
    }
  }
  TSubtitlePage page;
  page.StartUs = packetUs + int64_t{subtitle.start_display_time} * 1000;
  if (!OpenEnded(subtitle.start_display_time, subtitle.end_display_time))
    page.EndUs = packetUs + int64_t{subtitle.end_display_time} * 1000;
  // A page read twice (before a trim's start and again by the run) is kept once.
  for (const TSubtitlePage& kept : burnt.Pages)
    if (kept.StartUs == page.StartUs) return;
  page.Serial = burnt.NextSerial++;
  if (subtitle.num_rects > 0) {
    page.Canvas = PaintSubtitlePage(subtitle, width, height);
    if (!page.Canvas) Log(0, "A subtitle page could not be painted: it is left out.");
  }
  // Pages come in their order; one that does not goes to its place.
  auto at = burnt.Pages.end();
  while (at != burnt.Pages.begin() && std::prev(at)->StartUs > page.StartUs) --at;
  burnt.Pages.insert(at, std::move(page));
}

AVFrame* TCustomFFmpeg::BurnSubtitles(TInputStreamState& ist, AVFrame* picture) {
  TBurntSubtitles& burnt = runTables_->Burnt;
  if (burnt.InputStream < 0 || !picture) return picture;
  const int64_t now = ist.Pts;
  // The page shown now: the last that has started, unless it has ended.
  while (burnt.Pages.size() >= 2 && burnt.Pages[1].StartUs <= now) burnt.Pages.pop_front();
  if (burnt.Pages.empty()) return picture;
  const TSubtitlePage& page = burnt.Pages.front();
  if (!page.Canvas || page.StartUs > now || (page.EndUs != AV_NOPTS_VALUE && now >= page.EndUs))
    return picture;

  if (!burnt.Graph || burnt.GraphSerial != page.Serial || burnt.GraphWidth != picture->width ||
      burnt.GraphHeight != picture->height || burnt.GraphFormat != picture->format) {
    if (!BuildBurnGraph(burnt, page, picture)) {
      if (!burnt.FailureLogged)
        Log(0, "Subtitles could not be laid into the picture: pictures go out without them.");
      burnt.FailureLogged = true;
      return picture;
    }
  }
  const int64_t pts = picture->pts;
  picture->pts = now;
  const int added = FF.av_buffersrc_add_frame_flags(burnt.Source, picture, AV_BUFFERSRC_FLAG_KEEP_REF);
  picture->pts = pts;
  AVFrame* out = burnt.Burnt.get();
  FF.av_frame_unref(out);
  if (added < 0 || FF.av_buffersink_get_frame(burnt.Sink, out) < 0) return picture;
  out->pts = pts;
  return out;
}

bool TCustomFFmpeg::BuildBurnGraph(TBurntSubtitles& burnt, const TSubtitlePage& page,
                                   const AVFrame* picture) {
  burnt.Graph.reset(FF.avfilter_graph_alloc());
  burnt.Source = burnt.Sink = nullptr;
  AVFilterGraph* graph = burnt.Graph.get();
  if (!graph) return false;
  auto fail = [&] {
    burnt.Graph.reset();
    burnt.Source = burnt.Sink = nullptr;
    return false;
  };
  if (ThreadCount > 0) graph->nb_threads = ThreadCount;
  auto make = [graph](const char* filter, const char* name, const std::string& arguments) {
    AVFilterContext* context = nullptr;
    if (FF.avfilter_graph_create_filter(&context, FF.avfilter_get_by_name(filter), name, arguments.c_str(),
                                        nullptr, graph) < 0)
      return static_cast<AVFilterContext*>(nullptr);
    return context;
  };
  AVFilterContext* main = AddSource(graph, "picture", picture->width, picture->height, picture->format,
                                    picture->sample_aspect_ratio);
  const AVFrame* canvas = page.Canvas.get();
  AVFilterContext* pageSource =
      AddSource(graph, "page", canvas->width, canvas->height, AV_PIX_FMT_RGBA, AVRational{1, 1});
  // The page is stretched over the whole picture, as a player shows it.
  AVFilterContext* fit = make("scale", "fit", FormatText("%d:%d", picture->width, picture->height));
  AVFilterContext* over = make("overlay", "lay", "x=0:y=0:eof_action=repeat:format=auto");
  AVFilterContext* sink = AddSink(graph, "out", picture->format);
  if (!main || !pageSource || !fit || !over || !sink) return fail();
  if (FF.avfilter_link(main, 0, over, 0) < 0 || FF.avfilter_link(pageSource, 0, fit, 0) < 0 ||
      FF.avfilter_link(fit, 0, over, 1) < 0 || FF.avfilter_link(over, 0, sink, 0) < 0 ||
      FF.avfilter_graph_config(graph, nullptr) < 0)
    return fail();
  // The page goes in once and its source ends: the overlay repeats it on
  // every picture.
  FramePtr copy(FF.av_frame_alloc());
  if (!copy || FF.av_frame_ref(copy.get(), canvas) < 0) return fail();
  copy->pts = 0;
  if (FF.av_buffersrc_add_frame_flags(pageSource, copy.get(), 0) < 0 ||
      FF.av_buffersrc_add_frame_flags(pageSource, nullptr, 0) < 0)
    return fail();
  if (!burnt.Burnt) burnt.Burnt.reset(FF.av_frame_alloc());
  if (!burnt.Burnt) return fail();
  burnt.Source = main;
  burnt.Sink = sink;
  burnt.GraphSerial = page.Serial;
  burnt.GraphWidth = picture->width;
  burnt.GraphHeight = picture->height;
  burnt.GraphFormat = picture->format;
  return true;
}
