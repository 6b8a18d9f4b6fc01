// The overlay graph of an encoded video stream: the encoder's picture goes in
// through a buffer source, every overlay of the session is laid over it in
// order, and a buffer sink hands the result to the encoder in its own format.
//
// User input never becomes filter-description text: each filter is created by
// name and its options are set one by one, the text of a text overlay as a
// plain option value (no expansion), and each picture is decoded here from the
// one file chosen and enters the graph through a buffer source of its own.
#include <fontconfig/fontconfig.h>

#include <mutex>

#include "engine/binding/CodecLock.h"
#include "engine/binding/LocalInput.h"
#include "engine/binding/MediaLibraries.h"
#include "engine/binding/MyUtils.h"
#include "engine/session/CustomFFmpeg.h"

namespace {

constexpr AVRational kMicroseconds{1, AV_TIME_BASE};

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  FF.av_strerror(code, text, sizeof text);
  return text;
}

[[noreturn]] void PictureFailure(const std::string& file, const std::string& reason) {
  throw FFMpegException("Cannot read the overlay picture \"" + file + "\": " + reason);
}

// The demuxer that recognises the file's content, when it is one that reads a
// single picture from a single file (the "_pipe" picture demuxers): never a
// file-name pattern, a sequence or anything the file refers to.
const AVInputFormat* SinglePictureDemuxer(const std::string& file) {
  AVIOContext* io = nullptr;
  AVDictionary* ioOptions = nullptr;
  FF.av_dict_set(&ioOptions, "protocol_whitelist", "file", 0);
  const int opened = FF.avio_open2(&io, ("file:" + file).c_str(), AVIO_FLAG_READ, nullptr, &ioOptions);
  FF.av_dict_free(&ioOptions);
  if (opened < 0) PictureFailure(file, ErrorText(opened));
  const AVInputFormat* format = nullptr;
  const int score = FF.av_probe_input_buffer2(io, &format, "", nullptr, 0, 0);
  FF.avio_closep(&io);
  const std::string name = format && score > AVPROBE_SCORE_RETRY ? format->name : "";
  const std::string suffix = "_pipe";
  if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    PictureFailure(file, "not a picture file (PNG, JPEG or BMP)");
  return format;
}

// Closes a decoder under the codec lock, on every path out.
struct LockedCodecDeleter {
  void operator()(AVCodecContext* context) const {
    std::lock_guard<std::mutex> lock(CodecLock());
    FF.avcodec_free_context(&context);
  }
};

// Decodes the one picture of a picture file.
FramePtr ReadPicture(const std::string& file) {
  if (file.empty()) throw FFMpegException("No overlay picture was chosen.");
  const AVInputFormat* format = SinglePictureDemuxer(file);
  AVFormatContext* raw = nullptr;
  const int opened = OpenLocalInput(&raw, "file:" + file, format, nullptr);
  if (opened < 0) PictureFailure(file, ErrorText(opened));
  InputContextPtr input(raw);
  if (input->nb_streams < 1 || input->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
    PictureFailure(file, "no picture in the file");
  const AVCodecParameters* parameters = input->streams[0]->codecpar;
  const AVCodec* codec = FF.avcodec_find_decoder(parameters->codec_id);
  if (!codec) PictureFailure(file, "no decoder for its picture");
  std::unique_ptr<AVCodecContext, LockedCodecDeleter> decoder(FF.avcodec_alloc_context3(codec));
  if (!decoder || FF.avcodec_parameters_to_context(decoder.get(), parameters) < 0)
    PictureFailure(file, "out of memory");
  {
    AVDictionary* options = nullptr;
    AddDecoderLimits(&options);
    std::lock_guard<std::mutex> lock(CodecLock());
    const int result = FF.avcodec_open2(decoder.get(), codec, &options);
    FF.av_dict_free(&options);
    if (result < 0) PictureFailure(file, ErrorText(result));
  }
  PacketPtr packet(FF.av_packet_alloc());
  FramePtr picture(FF.av_frame_alloc());
  if (!packet || !picture) PictureFailure(file, "out of memory");
  bool ended = false;
  while (true) {
    const int received = FF.avcodec_receive_frame(decoder.get(), picture.get());
    if (received >= 0) break;
    if (received != AVERROR(EAGAIN) || ended) PictureFailure(file, "the picture does not decode");
    const int read = FF.av_read_frame(input.get(), packet.get());
    if (read < 0) {
      ended = true;
      FF.avcodec_send_packet(decoder.get(), nullptr);
      continue;
    }
    const int sent = FF.avcodec_send_packet(decoder.get(), packet.get());
    FF.av_packet_unref(packet.get());
    if (sent < 0 && sent != AVERROR(EAGAIN)) PictureFailure(file, ErrorText(sent));
  }
  if (picture->width <= 0 || picture->height <= 0) PictureFailure(file, "the picture is empty");
  picture->pts = 0;
  return picture;
}

// A filter created by name with its options set one by one (never parsed
// from a description), then initialised.
class TFilterMaker {
public:
  explicit TFilterMaker(AVFilterGraph* graph) : graph_(graph) {}

  AVFilterContext* Make(const char* filter, const char* name,
                        std::initializer_list<std::pair<const char*, std::string>> options) {
    const AVFilter* definition = FF.avfilter_get_by_name(filter);
    if (!definition) throw FFMpegException(std::string("The overlay needs the filter ") + filter + ".");
    AVFilterContext* context = FF.avfilter_graph_alloc_filter(graph_, definition, name);
    if (!context) throw FFMpegException("av_mallocz fail");
    for (const auto& [key, value] : options) {
      const int result = FF.av_opt_set(context, key, value.c_str(), AV_OPT_SEARCH_CHILDREN);
      if (result < 0)
        throw FFMpegException(
            FormatText("Cannot set %s of the %s filter: %s", key, filter, ErrorText(result).c_str()));
    }
    const int result = FF.avfilter_init_str(context, nullptr);
    if (result < 0)
      throw FFMpegException(FormatText("Cannot set up the %s filter: %s", filter, ErrorText(result).c_str()));
    return context;
  }

  void Link(AVFilterContext* from, AVFilterContext* to, unsigned pad = 0) {
    if (FF.avfilter_link(from, 0, to, pad) < 0) throw FFMpegException("Cannot link the overlay filters");
  }

private:
  AVFilterGraph* graph_;
};

// A font family as a font-matching pattern that names only the family: the
// characters that would start another part of the pattern are escaped.
std::string FontPattern(const std::string& family) {
  if (family.empty()) return "Sans";
  std::string pattern;
  for (char c : family) {
    if (c == '\\' || c == '-' || c == ':' || c == ',') pattern += '\\';
    pattern += c;
  }
  return pattern;
}

// The code points of a UTF-8 text; bytes that start no character are left.
std::vector<uint32_t> CodePoints(const std::string& text) {
  std::vector<uint32_t> points;
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const int length = byte < 0x80         ? 1
                       : (byte >> 5) == 6  ? 2
                       : (byte >> 4) == 14 ? 3
                       : (byte >> 3) == 30 ? 4
                                           : 0;
    if (length == 0 || i + length > text.size()) {
      ++i;
      continue;
    }
    uint32_t point = length == 1 ? byte : byte & (0x7f >> length);
    bool valid = true;
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = valid && (next >> 6) == 2;
      point = (point << 6) | (next & 0x3f);
    }
    if (valid) points.push_back(point);
    i += valid ? length : 1;
  }
  return points;
}

// The file of the font that draws the text: of the fonts the system's font
// matching offers for the family (the default sans font when none is
// named), the one that has the text's letters, so that Chinese, Japanese,
// Korean, Arabic or Cyrillic text never comes out as empty boxes. Empty when
// the matching finds no file.
std::string FontFileFor(const std::string& family, const std::string& text) {
  static std::mutex matching;
  std::lock_guard<std::mutex> lock(matching);
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* letters = FcCharSetCreate();
  if (!pattern || !letters) {
    if (pattern) FcPatternDestroy(pattern);
    if (letters) FcCharSetDestroy(letters);
    return {};
  }
  FcPatternAddString(pattern, FC_FAMILY,
                     reinterpret_cast<const FcChar8*>(family.empty() ? "Sans" : family.c_str()));
  for (uint32_t point : CodePoints(text))
    if (point > 0x20) FcCharSetAddChar(letters, point);
  // The letters weigh more than the family in the matching.
  FcPatternAddCharSet(pattern, FC_CHARSET, letters);
  FcCharSetDestroy(letters);
  std::string file;
  if (FcConfigSubstitute(nullptr, pattern, FcMatchPattern)) {
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
      FcChar8* path = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
        file = reinterpret_cast<const char*>(path);
      FcPatternDestroy(match);
    }
  }
  FcPatternDestroy(pattern);
  return file;
}

std::string Number(int value) {
  return std::to_string(value);
}

// A position expression that keeps a box of size `size` inside the picture
// of size `whole` less the pads on either side: at `at` where it fits, moved
// in from the far edge where it would run over it, and at the near edge
// where it is wider than the picture.
std::string Inside(int at, const char* whole, const char* size, int padBefore, int padAfter) {
  padBefore = std::max(padBefore, 0);
  padAfter = std::max(padAfter, 0);
  return FormatText("max(%d,min(%d,%s-%d-%s))", padBefore, at, whole, padAfter, size);
}

// A picture's buffer source: the decoded picture's own size and format.
AVFilterContext* PictureSource(TFilterMaker& maker, const AVFrame* picture, const std::string& name) {
  AVRational aspect = picture->sample_aspect_ratio;
  if (aspect.num <= 0 || aspect.den <= 0) aspect = AVRational{1, 1};
  return maker.Make("buffer", name.c_str(),
                    {{"width", Number(picture->width)},
                     {"height", Number(picture->height)},
                     {"pix_fmt", Number(picture->format)},
                     {"time_base", FormatText("1/%d", AV_TIME_BASE)},
                     {"sar", FormatText("%d/%d", aspect.num, aspect.den)}});
}

}  // namespace

void TCustomFFmpeg::BuildOverlayGraph(TOutputStreamState& ost) {
  AVCodecContext* enc = ost.Encoder;
  // Every picture is read before anything else is made: a picture that
  // cannot be read ends the job before its output is written.
  std::vector<FramePtr> pictures;
  for (const TVideoOverlay& overlay : VideoOverlays) {
    if (overlay.Kind == okImage || overlay.Kind == okWatermarkImage)
      pictures.push_back(ReadPicture(overlay.ImageFile));
  }

  ost.OverlayGraph.reset(FF.avfilter_graph_alloc());
  if (!ost.OverlayGraph) throw FFMpegException("av_mallocz fail");
  AVFilterGraph* graph = ost.OverlayGraph.get();
  if (ThreadCount > 0) graph->nb_threads = ThreadCount;
  TFilterMaker maker(graph);

  AVFilterContext* source = maker.Make("buffer", "main",
                                       {{"width", Number(enc->width)},
                                        {"height", Number(enc->height)},
                                        {"pix_fmt", Number(enc->pix_fmt)},
                                        {"time_base", FormatText("1/%d", AV_TIME_BASE)},
                                        {"sar", "1/1"}});
  AVFilterContext* last = source;
  std::vector<std::pair<AVFilterContext*, AVFrame*>> pictureSources;
  // Text about a twentieth of the picture's height, readable on small videos.
  const int fontSize = std::max(12, enc->height / 20);
  size_t pictureIndex = 0;
  int index = 0;
  for (const TVideoOverlay& overlay : VideoOverlays) {
    const std::string name = "overlay" + std::to_string(index++);
    if (overlay.Kind == okText) {
      if (overlay.Text.empty()) continue;
      // Scrolling: enters at the right edge and leaves at the left, crossing
      // the picture in about eight seconds, then again.
      // A text stays inside the picture (the pads of a letter box are no
      // part of it): one that would run over an edge moves in from it.
      const std::string x =
          overlay.Moving ? "w-mod(t*w/8,w+tw)" : Inside(overlay.X, "w", "tw", ost.PadLeft, ost.PadRight);
      const std::string y = Inside(overlay.Y, "h", "th", ost.PadTop, ost.PadBottom);
      const std::string fontFile = FontFileFor(overlay.FontFamily, overlay.Text);
      const std::pair<const char*, std::string> font =
          fontFile.empty() ? std::pair<const char*, std::string>{"font", FontPattern(overlay.FontFamily)}
                           : std::pair<const char*, std::string>{"fontfile", fontFile};
      AVFilterContext* text = maker.Make("drawtext", name.c_str(),
                                         {{"text", overlay.Text},
                                          {"expansion", "none"},
                                          font,
                                          {"fontsize", Number(fontSize)},
                                          {"fontcolor", "white"},
                                          {"borderw", "2"},
                                          {"bordercolor", "black"},
                                          {"x", x},
                                          {"y", y}});
      maker.Link(last, text);
      last = text;
      continue;
    }
    AVFrame* picture = pictures[pictureIndex++].get();
    AVFilterContext* input = PictureSource(maker, picture, name + "_picture");
    pictureSources.emplace_back(input, picture);
    AVFilterContext* laid = input;
    std::string x = Inside(overlay.X, "W", "w", ost.PadLeft, ost.PadRight);
    std::string y = Inside(overlay.Y, "H", "h", ost.PadTop, ost.PadBottom);
    if (overlay.Kind == okWatermarkImage) {
      // Half transparent, ten pixels from the lower-right corner.
      AVFilterContext* rgba = maker.Make("format", (name + "_rgba").c_str(), {{"pix_fmts", "rgba"}});
      AVFilterContext* fade = maker.Make("colorchannelmixer", (name + "_fade").c_str(), {{"aa", "0.5"}});
      maker.Link(input, rgba);
      maker.Link(rgba, fade);
      laid = fade;
      x = "W-w-10";
      y = "H-h-10";
    } else if (overlay.Moving) {
      // Bounces between the edges: a triangle wave on each axis, at
      // different speeds so the path covers the picture.
      x = "abs(mod(t*97,2*max(W-w,1))-max(W-w,1))";
      y = "abs(mod(t*61,2*max(H-h,1))-max(H-h,1))";
    }
    AVFilterContext* over = maker.Make("overlay", name.c_str(),
                                       {{"x", x},
                                        {"y", y},
                                        {"eval", overlay.Moving ? "frame" : "init"},
                                        {"eof_action", "repeat"},
                                        {"format", "auto"}});
    maker.Link(last, over, 0);
    maker.Link(laid, over, 1);
    last = over;
  }

  AVFilterContext* sink = maker.Make("buffersink", "out", {});
  const AVPixelFormat only = enc->pix_fmt;
  if (FF.av_opt_set_bin(sink, "pix_fmts", reinterpret_cast<const uint8_t*>(&only), sizeof(only),
                        AV_OPT_SEARCH_CHILDREN) < 0)
    throw FFMpegException("Cannot set up the overlay graph");
  maker.Link(last, sink);
  if (const int result = FF.avfilter_graph_config(graph, nullptr); result < 0)
    throw FFMpegException("Cannot set up the overlay graph: " + ErrorText(result));

  // Each picture goes in once and stays: its source then ends, and the
  // overlay repeats the last picture it had.
  for (const auto& [input, picture] : pictureSources) {
    if (FF.av_buffersrc_add_frame_flags(input, picture, AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
        FF.av_buffersrc_add_frame_flags(input, nullptr, 0) < 0)
      throw FFMpegException("Cannot set up the overlay graph");
  }
  ost.OverlaySource = source;
  ost.OverlaySink = sink;
  ost.Overlaid.reset(FF.av_frame_alloc());
  if (!ost.Overlaid) throw FFMpegException("av_mallocz fail");
}

AVFrame* TCustomFFmpeg::ApplyOverlays(TOutputStreamState& ost, AVFrame* picture) {
  if (!ost.OverlayGraph) return picture;
  const AVRational timeBase = ost.Encoder->time_base;
  const int64_t pts = picture->pts;
  picture->pts = FF.av_rescale_q(pts, timeBase, kMicroseconds);
  const int added = FF.av_buffersrc_add_frame_flags(ost.OverlaySource, picture, AV_BUFFERSRC_FLAG_KEEP_REF);
  picture->pts = pts;
  AVFrame* overlaid = ost.Overlaid.get();
  FF.av_frame_unref(overlaid);
  if (added < 0 || FF.av_buffersink_get_frame(ost.OverlaySink, overlaid) < 0) {
    // The picture goes out without its overlays rather than not at all.
    return picture;
  }
  overlaid->pts = pts;
  overlaid->interlaced_frame = picture->interlaced_frame;
  overlaid->top_field_first = picture->top_field_first;
  return overlaid;
}
