// The video and subtitle output paths: video sync (drop and duplicate),
// cropping, scaling and padding into the encoder's picture, encoding; and the
// encoding of decoded subtitles.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/binding/MediaLibraries.h"
#include "engine/binding/MyUtils.h"
#include "engine/binding/PictureGeometry.h"
#include "engine/binding/ScalerGuard.h"
#include "engine/session/CustomFFmpeg.h"
#include "engine/session/VideoPipeline.h"

namespace {

constexpr AVRational kMicroseconds{1, AV_TIME_BASE};
constexpr AVRational kMilliseconds{1, 1000};

int64_t RoundHalfEven(double value) {
  return static_cast<int64_t>(std::nearbyint(value));
}

// How one plane of a pixel format is laid out along a row: the component
// that sets its geometry is the least subsampled one (the luma of packed
// 4:2:2, where one chroma sample covers two luma samples).
struct TPlaneLayout {
  bool Used = false;
  int ShiftW = 0, ShiftH = 0;  // subsampling of the plane's rows and columns
  int Step = 0;                // bytes from one column of the plane to the next
  int Align = 1;               // columns a crop or pad start must be a multiple of
};

int ComponentShift(const AVPixFmtDescriptor* desc, int component, bool vertical) {
  if ((component != 1 && component != 2) || (desc->flags & AV_PIX_FMT_FLAG_RGB)) return 0;
  return vertical ? desc->log2_chroma_h : desc->log2_chroma_w;
}

std::array<TPlaneLayout, 4> PlaneLayouts(const AVPixFmtDescriptor* desc) {
  std::array<TPlaneLayout, 4> planes{};
  for (int c = 0; c < desc->nb_components; ++c) {
    TPlaneLayout& plane = planes[desc->comp[c].plane];
    const int shiftW = ComponentShift(desc, c, false);
    if (!plane.Used || shiftW < plane.ShiftW) {
      plane.ShiftW = shiftW;
      plane.ShiftH = ComponentShift(desc, c, true);
      plane.Step = desc->comp[c].step;
    }
    plane.Used = true;
  }
  // A plane that holds a component more subsampled than its geometry
  // (Y and U/V of packed 4:2:2) only starts cleanly at a whole group.
  for (int c = 0; c < desc->nb_components; ++c) {
    TPlaneLayout& plane = planes[desc->comp[c].plane];
    plane.Align = std::max(plane.Align, 1 << (ComponentShift(desc, c, false) - plane.ShiftW));
  }
  // The palette of a paletted format is no picture plane.
  if (desc->flags & AV_PIX_FMT_FLAG_PAL) planes[1] = TPlaneLayout{};
  return planes;
}

// The column a crop or pad at `left` can start at in every plane.
int AlignedLeft(const std::array<TPlaneLayout, 4>& planes, int left) {
  int align = 1;
  for (const TPlaneLayout& plane : planes)
    if (plane.Used) align = std::max(align, plane.Align << plane.ShiftW);
  return left - left % align;
}

// Plane pointers of a picture moved to the pixel at (top, left); left is a
// column AlignedLeft gives.
void OffsetPlanes(const AVPixFmtDescriptor* desc, uint8_t* const data[4], const int lines[4], int top,
                  int left, uint8_t* out[4]) {
  const std::array<TPlaneLayout, 4> planes = PlaneLayouts(desc);
  for (int p = 0; p < 4; ++p) {
    out[p] = data[p];
    if (!data[p] || !planes[p].Used) continue;
    out[p] = data[p] + static_cast<ptrdiff_t>(top >> planes[p].ShiftH) * lines[p] +
             static_cast<ptrdiff_t>(left >> planes[p].ShiftW) * planes[p].Step;
  }
}

// One row of every plane of a picture in the pad colour, as wide as the
// picture; the borders are copied from it. 8 to 16-bit components take the
// colour (turned into RGB for RGB formats, alpha opaque); float formats and
// components the layout does not describe in whole bytes stay zero.
void BuildPadRows(const AVPixFmtDescriptor* desc, int width, const std::array<int, 3>& color,
                  std::array<std::vector<uint8_t>, 4>& rows) {
  const std::array<TPlaneLayout, 4> planes = PlaneLayouts(desc);
  for (int p = 0; p < 4; ++p) {
    rows[p].clear();
    if (!planes[p].Used) continue;
    size_t bytes = 0;
    for (int c = 0; c < desc->nb_components; ++c)
      if (desc->comp[c].plane == p)
        bytes = std::max(bytes, static_cast<size_t>(AV_CEIL_RSHIFT(width, ComponentShift(desc, c, false))) *
                                    static_cast<size_t>(desc->comp[c].step));
    rows[p].assign(bytes, 0);
  }
  if (desc->flags & (AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)) return;
  int values[4] = {color[0], color[1], color[2], 255};
  if (desc->flags & AV_PIX_FMT_FLAG_RGB) {
    const double y = color[0], u = color[1] - 128.0, v = color[2] - 128.0;
    values[0] = static_cast<int>(std::clamp(y + 1.402 * v, 0.0, 255.0));
    values[1] = static_cast<int>(std::clamp(y - 0.344 * u - 0.714 * v, 0.0, 255.0));
    values[2] = static_cast<int>(std::clamp(y + 1.772 * u, 0.0, 255.0));
  }
  const bool bigEndian = desc->flags & AV_PIX_FMT_FLAG_BE;
  for (int c = 0; c < desc->nb_components; ++c) {
    const AVComponentDescriptor& comp = desc->comp[c];
    const int bits = comp.depth + comp.shift;
    const int size = bits <= 8 ? 1 : bits <= 16 ? 2 : 0;
    if (size == 0 || comp.step < size || (desc->flags & AV_PIX_FMT_FLAG_PAL)) continue;
    // The alpha of a gray picture is opaque.
    const int value8 = desc->nb_components <= 2 && c == 1 ? 255 : values[c];
    const uint32_t value = (comp.depth >= 8 ? static_cast<uint32_t>(value8) << (comp.depth - 8)
                                            : static_cast<uint32_t>(value8) >> (8 - comp.depth))
                           << comp.shift;
    std::vector<uint8_t>& row = rows[comp.plane];
    const int columns = AV_CEIL_RSHIFT(width, ComponentShift(desc, c, false));
    for (int x = 0; x < columns; ++x) {
      const size_t at = static_cast<size_t>(x) * comp.step + comp.offset;
      if (at + size > row.size()) break;
      if (size == 1) {
        row[at] |= static_cast<uint8_t>(value);
      } else {
        row[at + (bigEndian ? 1 : 0)] |= static_cast<uint8_t>(value);
        row[at + (bigEndian ? 0 : 1)] |= static_cast<uint8_t>(value >> 8);
      }
    }
  }
}

// Paints the border around the inner area of a picture from the pad rows.
void FillBorders(AVFrame* picture, const AVPixFmtDescriptor* desc, int top, int bottom, int left, int right,
                 const std::array<std::vector<uint8_t>, 4>& rows) {
  const std::array<TPlaneLayout, 4> planes = PlaneLayouts(desc);
  for (int p = 0; p < 4; ++p) {
    if (!picture->data[p] || !planes[p].Used || rows[p].empty()) continue;
    const TPlaneLayout& plane = planes[p];
    const int height = AV_CEIL_RSHIFT(picture->height, plane.ShiftH);
    const int innerTop = top >> plane.ShiftH;
    const int innerBottom = (picture->height - bottom) >> plane.ShiftH;
    const size_t widthBytes = rows[p].size();
    const size_t leftBytes = std::min(static_cast<size_t>(left >> plane.ShiftW) * plane.Step, widthBytes);
    const size_t rightStart =
        std::min(static_cast<size_t>((picture->width - right) >> plane.ShiftW) * plane.Step, widthBytes);
    for (int y = 0; y < height; ++y) {
      uint8_t* row = picture->data[p] + static_cast<ptrdiff_t>(y) * picture->linesize[p];
      if (y < innerTop || y >= innerBottom) {
        std::memcpy(row, rows[p].data(), widthBytes);
      } else {
        std::memcpy(row, rows[p].data(), leftBytes);
        std::memcpy(row + rightStart, rows[p].data() + rightStart, widthBytes - rightStart);
      }
    }
  }
}

// A picture of the pool that the encoder no longer holds; the pool grows
// to the number of pictures the encoder keeps at once. Pictures of another
// size or format than the encoder's (made before a filter graph set the
// size) are dropped.
AVFrame* WritablePicture(TOutputStreamState& ost) {
  const AVCodecContext* enc = ost.Encoder;
  std::erase_if(ost.Pictures, [enc](const FramePtr& picture) {
    return picture->width != enc->width || picture->height != enc->height || picture->format != enc->pix_fmt;
  });
  for (FramePtr& picture : ost.Pictures)
    if (FF.av_frame_is_writable(picture.get())) return picture.get();
  FramePtr picture(FF.av_frame_alloc());
  if (!picture) throw FFMpegException("av_mallocz fail");
  picture->format = enc->pix_fmt;
  picture->width = enc->width;
  picture->height = enc->height;
  if (FF.av_frame_get_buffer(picture.get(), 0) < 0)
    throw FFMpegException("Cannot allocate temp picture, check pix fmt");
  ost.Pictures.push_back(std::move(picture));
  return ost.Pictures.back().get();
}

// A picture of that format and size kept for reuse; made again only when
// the shape changes.
AVFrame* ScratchPicture(FramePtr& holder, int format, int width, int height) {
  AVFrame* picture = holder.get();
  if (picture && picture->format == format && picture->width == width && picture->height == height)
    return picture;
  holder.reset(FF.av_frame_alloc());
  picture = holder.get();
  if (!picture) throw FFMpegException("av_mallocz fail");
  picture->format = format;
  picture->width = width;
  picture->height = height;
  if (FF.av_frame_get_buffer(picture, 0) < 0)
    throw FFMpegException("Cannot allocate temp picture, check pix fmt");
  return picture;
}

void CopyRows(const uint8_t* from, int fromStride, uint8_t* to, int toStride, int rowBytes, int rows) {
  for (int y = 0; y < rows; ++y)
    std::memcpy(to + static_cast<ptrdiff_t>(y) * toStride, from + static_cast<ptrdiff_t>(y) * fromStride,
                static_cast<size_t>(rowBytes));
}

// What the later steps read of a picture besides its pixels.
void CopyPictureProperties(AVFrame* to, const AVFrame* from) {
  to->pts = from->pts;
  to->best_effort_timestamp = from->best_effort_timestamp;
  to->sample_aspect_ratio = from->sample_aspect_ratio;
  to->interlaced_frame = from->interlaced_frame;
  to->top_field_first = from->top_field_first;
  to->quality = from->quality;
  to->pict_type = from->pict_type;
  to->key_frame = from->key_frame;
  to->color_range = from->color_range;
  to->color_primaries = from->color_primaries;
  to->color_trc = from->color_trc;
  to->colorspace = from->colorspace;
  to->chroma_location = from->chroma_location;
}

// Whether a picture's samples are already in the encoder's colour matrix and
// range. Matrices with the same coefficients (BT.601 under its two names)
// are the same; RGB pictures have none, and a format change converts them.
bool SameColour(const AVFrame* picture, int matrix, int range, const TOutputStreamState& ost) {
  const AVPixFmtDescriptor* desc = FF.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture->format));
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) ||
      ost.TargetMatrix == AVCOL_SPC_RGB)
    return true;
  return range == ost.TargetRange &&
         FF.sws_getCoefficients(matrix) == FF.sws_getCoefficients(ost.TargetMatrix);
}

// A scaler between those pictures that converts their colour too: the cached
// one when it fits. A change of range alone at one size and format takes the
// library's plain copy unless the scaler was made knowing both ranges, so
// such a scaler is made that way.
SwsContext* ColourScaler(SwsContext* scaler, int fromWidth, int fromHeight, int fromFormat, int toWidth,
                         int toHeight, int toFormat, int flags, int fromMatrix, int fromRange, int toMatrix,
                         int toRange) {
  scaler = FF.sws_getCachedContext(scaler, fromWidth, fromHeight, static_cast<AVPixelFormat>(fromFormat),
                                   toWidth, toHeight, static_cast<AVPixelFormat>(toFormat), flags, nullptr,
                                   nullptr, nullptr);
  if (!scaler) return nullptr;
  const bool fromFull = fromRange == AVCOL_RANGE_JPEG, toFull = toRange == AVCOL_RANGE_JPEG;
  int64_t madeFrom = 0, madeTo = 0;
  if (fromFull != toFull && (FF.av_opt_get_int(scaler, "src_range", 0, &madeFrom) < 0 ||
                             FF.av_opt_get_int(scaler, "dst_range", 0, &madeTo) < 0 ||
                             (madeFrom != 0) != fromFull || (madeTo != 0) != toFull)) {
    FF.sws_freeContext(scaler);
    scaler = FF.sws_alloc_context();
    if (!scaler) return nullptr;
    const std::pair<const char*, int64_t> options[] = {
        {"srcw", fromWidth},  {"srch", fromHeight},    {"src_format", fromFormat},
        {"dstw", toWidth},    {"dsth", toHeight},      {"dst_format", toFormat},
        {"sws_flags", flags}, {"src_range", fromFull}, {"dst_range", toFull}};
    for (const auto& [name, value] : options) FF.av_opt_set_int(scaler, name, value, 0);
    if (FF.sws_init_context(scaler, nullptr, nullptr) < 0) {
      FF.sws_freeContext(scaler);
      return nullptr;
    }
  }
  SetScalerColour(scaler, fromMatrix, fromRange, toMatrix, toRange);
  return scaler;
}

}  // namespace

// Where a picture's crop starts and what size its inner area has in the
// encoder's picture. Returns the failure text of a picture the crop or pad
// cannot take, null when it can; Known is false when the pixel formats have
// no description (the picture is then skipped without a word).
static const char* MeasurePicture(const TCustomFFmpeg& session, const TOutputStreamState& ost,
                                  const AVFrame* picture, TPictureGeometry& geometry) {
  const AVCodecContext* enc = ost.Encoder;
  geometry = TPictureGeometry{};
  geometry.SourceDesc = FF.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture->format));
  geometry.TargetDesc = FF.av_pix_fmt_desc_get(enc->pix_fmt);
  if (!geometry.SourceDesc || !geometry.TargetDesc) return "";
  geometry.Known = true;
  // With filters the graph has cut and scaled the picture already.
  const bool crop = ost.VideoCrop && !session.UseFilters;
  geometry.Crop = crop;
  geometry.CropTop = crop ? ost.CropTop : 0;
  // A crop that starts inside a group of packed 4:2:2 samples starts at the
  // group (the width stays, so nothing is read past the row).
  geometry.CropLeft = crop ? AlignedLeft(PlaneLayouts(geometry.SourceDesc), ost.CropLeft) : 0;
  geometry.CropRight = crop ? session.CropRight : 0;
  geometry.CropBottom = crop ? session.CropBottom : 0;
  geometry.SourceWidth = picture->width - (crop ? ost.CropLeft : 0) - geometry.CropRight;
  geometry.SourceHeight = picture->height - geometry.CropTop - geometry.CropBottom;
  if (geometry.SourceWidth <= 0 || geometry.SourceHeight <= 0 || geometry.CropTop < 0 ||
      geometry.CropLeft < 0 ||
      (crop && (geometry.SourceDesc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL))))
    return "error cropping picture";
  geometry.InnerWidth = enc->width - ost.PadLeft - ost.PadRight;
  geometry.InnerHeight = enc->height - ost.PadTop - ost.PadBottom;
  if (geometry.InnerWidth <= 0 || geometry.InnerHeight <= 0 || ost.PadTop < 0 || ost.PadLeft < 0)
    return "error padding picture";
  return nullptr;
}

void TCustomFFmpeg::OutputDecodedPicture(TInputStreamState& ist, int istIndex, AVFrame* picture) {
  if (picture && ist.DeinterlaceMode == 2 && picture->interlaced_frame) ist.InterlacedSeen = true;
  const bool deinterlace = ist.DeinterlaceMode == 1 || (ist.DeinterlaceMode == 2 && ist.InterlacedSeen);
  const bool sourceGraph = ist.Rotation != 0 || ist.ToneMap || deinterlace;
  if (sourceGraph && !ist.SourceGraphFailed) {
    // A deinterlacer looks one picture ahead: what comes out is the picture
    // before, at its own time. At the end the graph hands out the last.
    auto serveGraphPictures = [&] {
      AVFrame* corrected = ist.SourceGraphPicture.get();
      const AVRational timeBase = FF.av_buffersink_get_time_base(ist.SourceGraphSink);
      while (FF.av_buffersink_get_frame(ist.SourceGraphSink, corrected) >= 0) {
        if (corrected->pts != AV_NOPTS_VALUE)
          ist.Pts = FF.av_rescale_q(corrected->pts, timeBase, kMicroseconds);
        FilterAndServe(ist, istIndex, PrepareVideoFrame(ist, corrected));
        FF.av_frame_unref(corrected);
      }
    };
    auto endOfPictures = [&] {
      return ist.SourceGraph && FF.av_buffersrc_add_frame_flags(ist.SourceGraphSource, nullptr, 0) >= 0;
    };
    bool fed = false;
    if (!picture) {
      fed = endOfPictures();
    } else {
      if (!ist.SourceGraph || picture->width != ist.SourceGraphWidth ||
          picture->height != ist.SourceGraphHeight || picture->format != ist.SourceGraphFormat ||
          deinterlace != ist.SourceGraphDeinterlaces) {
        // Pictures still in a graph of the old shape go out first.
        const int64_t pts = ist.Pts;
        if (endOfPictures()) serveGraphPictures();
        ist.Pts = pts;
        CreateSourceGraph(ist, picture, deinterlace);
      }
      if (ist.SourceGraph) {
        picture->pts = ist.Pts;
        fed =
            FF.av_buffersrc_add_frame_flags(ist.SourceGraphSource, picture, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0;
      }
    }
    if (fed) {
      serveGraphPictures();
      if (picture) return;
    } else if (picture || ist.SourceGraph) {
      // Pictures pass as decoded from here on.
      Log(0, "%s failed.",
          deinterlace   ? "Deinterlacing"
          : ist.ToneMap ? "Tone mapping"
                        : "Turning the picture");
      ist.SourceGraphFailed = true;
      ist.SourceGraph.reset();
      ist.SourceGraphSource = ist.SourceGraphSink = nullptr;
    }
  }
  if (picture) {
    FilterAndServe(ist, istIndex, PrepareVideoFrame(ist, picture));
    return;
  }
  // End of stream: what the filter graph still holds.
  if (UseFilters && ist.FilterGraph && FeedFilterGraph(ist, nullptr) == 0) {
    AVFrame* filtered = nullptr;
    while (PullFilteredPicture(ist, filtered, ist.Pts) == 1) ServeVideoOutputs(ist, istIndex, filtered);
    FF.av_frame_unref(ist.FilteredPicture.get());
  }
}

void TCustomFFmpeg::FilterAndServe(TInputStreamState& ist, int istIndex, AVFrame* picture) {
  if (StartTime != 0 && ist.Pts < StartTime) return;
  picture = BurnSubtitles(ist, picture);
  if (!UseFilters || !ist.FilterGraph) {
    ServeVideoOutputs(ist, istIndex, picture);
    return;
  }
  if (FeedFilterGraph(ist, picture) < 0) {
    const std::string message = "Error while feeding the filter graph";
    if (ExitOnError) throw FFMpegException(message);
    Log(0, "%s", message.c_str());
    return;
  }
  // Every picture the graph has ready goes out, each at its own time.
  AVFrame* filtered = picture;
  while (PullFilteredPicture(ist, filtered, ist.Pts) == 1) ServeVideoOutputs(ist, istIndex, filtered);
  FF.av_frame_unref(ist.FilteredPicture.get());
}

void TCustomFFmpeg::ServeVideoOutputs(TInputStreamState& ist, int istIndex, AVFrame* picture) {
  for (TOutputStreamState& ost : runTables_->OutputStreams) {
    if (ost.SourceIndex != istIndex || !ost.EncodingNeeded) continue;
    if (ost.Encoder->codec_type != AVMEDIA_TYPE_VIDEO) throw FFMpegException("invalid codec_type");
    AVFormatContext* os = OutputFiles[ost.FileIndex];
    int frameSize = 0;
    OutputVideo(os, ost, ist, picture, frameSize);
    if (!VStatsFileName.empty() && frameSize != 0) WriteVideoStats(os, ost, frameSize);
  }
}

AVFrame* TCustomFFmpeg::PrepareVideoFrame(TInputStreamState& ist, AVFrame* picture) {
  ++HookFrameCount;
  const int64_t pts = ist.Pts;

  // Whether the plug-in chain runs for this picture: the before-hook
  // handler decides, else the hook time ranges.
  if (!CustomHookHandler && UsingVHook) {
    if (BeforeHookHandler) {
      try {
        BeforeHookHandler(*this, pts, HookAction);
      } catch (const std::exception& e) {
        Log(0, "Error occurs OnBeforeHook: %s", e.what());
        HookAction = haStop;
      } catch (...) {
        Log(0, "Error occurs OnBeforeHook: %s", "unknown exception");
        HookAction = haStop;
      }
      if (HookAction == haStop) UsingVHook = false;
    } else if (!HookRanges.empty()) {
      HookAction = haIgnore;
      const int last = static_cast<int>(HookRanges.size()) - 1;
      if (HookRangeIndex < 0 || HookRangeIndex > last) HookRangeIndex = 0;
      for (int i = HookRangeIndex; i <= last; ++i) {
        const THookRange& range = HookRanges[i];
        if (range.Start <= pts && pts <= range.End) {
          HookRangeIndex = i;
          HookAction = haContinue;
          break;
        }
        if (i == last && range.End < pts) {
          HookAction = haStop;
          UsingVHook = false;
        }
      }
    }
  }

  const bool customHook = static_cast<bool>(CustomHookHandler);
  const bool pluginChain = !customHook && UsingVHook && HookAction == haContinue;
  if (!customHook && !pluginChain) return picture;
  if (customHook && CustomHookOnlyLooks) {
    // A handler that only looks gets the first picture and then at most one
    // per interval, and no private copy: the picture is not changed.
    const int64_t now = FF.av_gettime_relative();
    int64_t& last = runTables_->LastCustomHookUs;
    if (last != AV_NOPTS_VALUE && now - last < CustomHookIntervalUs) return picture;
    last = now;
    RunCustomHook(picture, pts);
    return picture;
  }

  // The hooks paint on a private copy: the decoder may still read the
  // decoded picture as a reference for the next ones.
  AVFrame* work = HookCopy(picture);
  if (!work) {
    Log(0, "hook buf malloc error.");
    return picture;
  }
  if (customHook) {
    RunCustomHook(work, pts);
  } else {
    FrameHookPicture hooked{};
    for (int p = 0; p < 4; ++p) {
      hooked.data[p] = work->data[p];
      hooked.linesize[p] = work->linesize[p];
    }
    ProcessFrameHooks(FrameHooks, &hooked, work->format, work->width, work->height, pts);
  }
  return work;
}

AVFrame* TCustomFFmpeg::HookCopy(const AVFrame* picture) {
  // A copy of that shape that no encoder or filter still holds, else a new
  // one for the pool.
  AVFrame* copy = nullptr;
  for (FramePtr& candidate : HookPictures) {
    if (candidate->width == picture->width && candidate->height == picture->height &&
        candidate->format == picture->format && FF.av_frame_is_writable(candidate.get())) {
      copy = candidate.get();
      break;
    }
  }
  if (!copy) {
    std::erase_if(HookPictures, [picture](const FramePtr& candidate) {
      return candidate->width != picture->width || candidate->height != picture->height ||
             candidate->format != picture->format;
    });
    FramePtr made(FF.av_frame_alloc());
    if (!made) return nullptr;
    made->format = picture->format;
    made->width = picture->width;
    made->height = picture->height;
    if (FF.av_frame_get_buffer(made.get(), 0) < 0) return nullptr;
    HookPictures.push_back(std::move(made));
    copy = HookPictures.back().get();
  }
  FF.av_image_copy(copy->data, copy->linesize, const_cast<const uint8_t**>(picture->data), picture->linesize,
                   static_cast<AVPixelFormat>(picture->format), picture->width, picture->height);
  CopyPictureProperties(copy, picture);
  return copy;
}

bool TCustomFFmpeg::RunCustomHook(AVFrame* picture, int64_t pts) {
  const int width = picture->width;
  const int height = picture->height;
  const AVPixelFormat format = static_cast<AVPixelFormat>(picture->format);
  if (HookBitmap.Width() != width || HookBitmap.Height() != height) HookBitmap.SetSize(width, height);
  uint8_t* rows[4] = {HookBitmap.Bits(), nullptr, nullptr, nullptr};
  int strides[4] = {HookBitmap.Stride(), 0, 0, 0};

  bool stop = false;
  bool update = false;
  if (format == AV_PIX_FMT_BGR24) {
    CopyRows(picture->data[0], picture->linesize[0], rows[0], strides[0], width * 3, height);
  } else {
    if (!ScalablePixelFormat(format, true) || !UsablePictureSize(width, height))
      ToRgbContext.reset();
    else
      ToRgbContext.reset(FF.sws_getCachedContext(ToRgbContext.release(), width, height, format, width, height,
                                                 AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!ToRgbContext) {
      Log(0, "Cannot initialize the toRGB conversion context");
      stop = true;
    } else {
      FF.sws_scale(ToRgbContext.get(), picture->data, picture->linesize, 0, height, rows, strides);
    }
  }

  if (!stop) {
    update = true;
    try {
      CustomHookHandler(*this, HookBitmap, HookFrameCount, pts, update, stop);
    } catch (const std::exception& e) {
      Log(0, "Error occurs OnCustomHook: %s", e.what());
      update = false;
    } catch (...) {
      Log(0, "Error occurs OnCustomHook: %s", "unknown exception");
      update = false;
    }
    // A bitmap the handler gave another size cannot go back into the picture,
    // nor anything into a picture the handler was only shown.
    if (HookBitmap.Width() != width || HookBitmap.Height() != height || CustomHookOnlyLooks) update = false;
  }

  if (update) {
    rows[0] = HookBitmap.Bits();
    strides[0] = HookBitmap.Stride();
    if (format == AV_PIX_FMT_BGR24) {
      CopyRows(rows[0], strides[0], picture->data[0], picture->linesize[0], width * 3, height);
    } else {
      if (!ScalablePixelFormat(format, false))
        FromRgbContext.reset();
      else
        FromRgbContext.reset(FF.sws_getCachedContext(FromRgbContext.release(), width, height,
                                                     AV_PIX_FMT_BGR24, width, height, format, SWS_BICUBIC,
                                                     nullptr, nullptr, nullptr));
      if (!FromRgbContext) {
        Log(0, "Cannot initialize the fromRGB conversion context");
        stop = true;
      } else {
        FF.sws_scale(FromRgbContext.get(), rows, strides, 0, height, picture->data, picture->linesize);
      }
    }
  }

  if (stop) {
    // No more pictures for the hook in this session.
    CustomHookHandler = nullptr;
    HookAction = haStop;
    UsingVHook = false;
  }
  return update;
}

void TCustomFFmpeg::OutputVideo(AVFormatContext* os, TOutputStreamState& ost, TInputStreamState& ist,
                                AVFrame* picture, int& frameSize) {
  AVCodecContext* enc = ost.Encoder;
  frameSize = 0;
  int64_t frames = 1;
  const double timeBase = RationalToReal(enc->time_base);
  if (timeBase <= 0) return;
  // Pictures past the frame limit (still coming out of the decoder at the
  // end) are neither written nor counted as drops or duplicates.
  const int64_t room = static_cast<int64_t>(MaxFrames[0]) - ost.FrameNumber;
  if (room <= 0) return;
  if (VideoSyncMethod > 0 || (VideoSyncMethod < 0 && timeBase > 0.001)) {
    const double vdelta = SyncInputSeconds(ost) / timeBase - static_cast<double>(ost.SyncPosition);
    if (vdelta < -1.1)
      frames = 0;
    else if (VideoSyncMethod == 2)
      // The clock follows the input, but never back onto a tick already
      // written: the encoder takes one picture per tick.
      ost.SyncPosition = std::max(RoundHalfEven(SyncInputSeconds(ost) / timeBase), ost.SyncPosition);
    else if (vdelta > 1.1)
      frames = RoundHalfEven(vdelta);
    frames = std::min(frames, room);
  } else {
    // Pictures keep their own time; one that falls on a tick already
    // written takes the next, one more than a frame behind is left out.
    const double position = SyncInputSeconds(ost) / timeBase;
    const int64_t tick = RoundHalfEven(position);
    if (tick >= ost.SyncPosition)
      ost.SyncPosition = tick;
    else if (position < static_cast<double>(ost.SyncPosition) - 1.1)
      frames = 0;
  }
  if (RecordingTime != INT64_MAX && frames > 0) {
    // A picture on or past the end of the recording time is not written:
    // the main loop stops reading there, but the decoder still hands out
    // the pictures it holds.
    const int64_t endTick = RoundHalfEven(static_cast<double>(RecordingTime) / 1000000.0 / timeBase);
    frames = std::min(frames, endTick - ost.SyncPosition);
    if (frames <= 0) return;
  }
  if (frames == 0) {
    ++DropFrames;
    if (Verbose > 2) Log(1, "*** drop!");
    return;
  }
  if (frames > 1) {
    DupFrames += static_cast<int>(frames - 1);
    if (Verbose > 2) Log(1, "*** %d dup!", static_cast<int>(frames - 1));
  }

  // A picture the crop or pad cannot take is skipped, or ends the run with
  // ExitOnError; decided here, on the job's thread, for every way the
  // picture then takes.
  TPictureGeometry geometry;
  if (const char* failure = MeasurePicture(*this, ost, picture, geometry)) {
    if (!geometry.Known) return;
    if (ExitOnError) throw FFMpegException(failure);
    Log(0, "%s", failure);
    return;
  }
  const AVCodecContext* videoOptions = CodecOptions[AVMEDIA_TYPE_VIDEO];
  const bool interlacedCoding = (enc->flags | (videoOptions ? videoOptions->flags : 0)) &
                                (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME);
  const int topFieldFirst = !interlacedCoding     ? -1
                            : TopFieldFirst == -1 ? picture->top_field_first
                                                  : TopFieldFirst;
  const int quality = static_cast<int>(std::nearbyint(SameQuality ? ist.Quality : ost.Record->Quality));

  if (TVideoPipeline* pipeline = runTables_->VideoPipeline.get()) {
    // The same copies as below are counted here; the pipeline's threads
    // prepare the picture once and encode each copy at its tick.
    const int64_t firstTick = ost.SyncPosition;
    int copies = 0;
    for (int64_t i = 0; i < frames && !StopRequested; ++i) {
      if (i > 0 && PauseGate) PauseGate();
      if (StopRequested) break;
      ++ost.SyncPosition;
      ++ost.FrameNumber;
      ++copies;
    }
    if (copies > 0 && !pipeline->Push(picture, geometry, firstTick, copies, quality, topFieldFirst)) {
      // The run stopped while the queue was full: the picture is not written.
      ost.SyncPosition = firstTick;
      ost.FrameNumber -= copies;
    }
    pipeline->WriteReady();
    return;
  }

  bool overlaysFailed = false;
  AVFrame* final;
  {
    TStageScope stage(runTables_->StageClock, rsPrepare);
    final = PreparePicture(ost, picture, geometry, ost.SyncPosition, topFieldFirst, overlaysFailed);
  }
  if (overlaysFailed) Log(0, "The overlays could not be laid over a picture.");
  for (int64_t i = 0; i < frames && !StopRequested; ++i) {
    if (i > 0 && PauseGate) PauseGate();
    if (StopRequested) break;
    final->pts = ost.SyncPosition;
    // A decoded picture's type would force the encoder's choice.
    if (MeThreshold == 0) final->pict_type = AV_PICTURE_TYPE_NONE;
    final->quality = quality;
    const int size = EncodeFrame(os, ost, final);
    if (size > 0) frameSize = size;
    ++ost.SyncPosition;
    ++ost.FrameNumber;
  }
  ReleasePreparedPicture(ost);
}

void TCustomFFmpeg::ReleasePreparedPicture(TOutputStreamState& ost) {
  if (ost.CroppedView) FF.av_frame_unref(ost.CroppedView.get());
  if (ost.Overlaid) FF.av_frame_unref(ost.Overlaid.get());
}

AVFrame* TCustomFFmpeg::PreparePicture(TOutputStreamState& ost, AVFrame* picture,
                                       const TPictureGeometry& geometry, int64_t syncPosition,
                                       int topFieldFirst, bool& overlaysFailed) {
  // The picture the encoder gets: the decoded one, a cropped view of it, or
  // a picture of the pool scaled, converted or padded into.
  AVCodecContext* enc = ost.Encoder;
  const AVPixFmtDescriptor* targetDesc = geometry.TargetDesc;
  const bool crop = geometry.Crop;
  const int cropTop = geometry.CropTop, cropLeft = geometry.CropLeft;
  const int cropRight = geometry.CropRight, cropBottom = geometry.CropBottom;
  const int sourceWidth = geometry.SourceWidth, sourceHeight = geometry.SourceHeight;
  const int innerWidth = geometry.InnerWidth, innerHeight = geometry.InnerHeight;
  uint8_t* source[4];
  OffsetPlanes(geometry.SourceDesc, picture->data, picture->linesize, cropTop, cropLeft, source);
  int sourceMatrix = 0, sourceRange = 0;
  PictureColour(picture, sourceMatrix, sourceRange);
  const bool scale = sourceWidth != innerWidth || sourceHeight != innerHeight ||
                     picture->format != enc->pix_fmt || !SameColour(picture, sourceMatrix, sourceRange, ost);

  AVFrame* final = picture;
  if (!scale && !ost.VideoPad) {
    if (crop) {
      if (!ost.CroppedView) ost.CroppedView.reset(FF.av_frame_alloc());
      final = ost.CroppedView.get();
      FF.av_frame_unref(final);
      if (!final || FF.av_frame_ref(final, picture) < 0) throw FFMpegException("av_mallocz fail");
      for (int p = 0; p < 4; ++p) final->data[p] = source[p];
      final->width = sourceWidth;
      final->height = sourceHeight;
    }
  } else {
    final = WritablePicture(ost);
    uint8_t* target[4];
    const int padLeft = AlignedLeft(PlaneLayouts(targetDesc), ost.PadLeft);
    OffsetPlanes(targetDesc, final->data, final->linesize, ost.PadTop, padLeft, target);
    if (ost.VideoPad) {
      if (ost.PadRowsFormat != final->format || ost.PadRowsWidth != final->width) {
        BuildPadRows(targetDesc, final->width, PadColor, ost.PadRows);
        ost.PadRowsFormat = final->format;
        ost.PadRowsWidth = final->width;
      }
      FillBorders(final, targetDesc, ost.PadTop, ost.PadBottom, padLeft, ost.PadRight, ost.PadRows);
    }
    if (scale) {
      if (!CanScale(sourceWidth, sourceHeight, picture->format, innerWidth, innerHeight, enc->pix_fmt))
        throw FFMpegException("Cannot get resampling context");
      ost.Scaler.reset(ColourScaler(ost.Scaler.release(), sourceWidth, sourceHeight, picture->format,
                                    innerWidth, innerHeight, enc->pix_fmt, SwsFlags, sourceMatrix,
                                    sourceRange, ost.TargetMatrix, ost.TargetRange));
      if (!ost.Scaler) throw FFMpegException("Cannot get resampling context");
      // The library's conversions without a size change may copy whole
      // rows of the line size, past the picture's width: from a cropped
      // picture they would read past its rows, into a padded one write over
      // its borders. Such a conversion goes between pictures of their own.
      const bool sameSize = sourceWidth == innerWidth && sourceHeight == innerHeight;
      uint8_t* const* from = source;
      const int* fromLines = picture->linesize;
      if (sameSize && (cropLeft || cropTop || cropRight || cropBottom)) {
        AVFrame* copy = ScratchPicture(ost.CropCopy, picture->format, sourceWidth, sourceHeight);
        FF.av_image_copy(copy->data, copy->linesize, const_cast<const uint8_t**>(source), picture->linesize,
                         static_cast<AVPixelFormat>(picture->format), sourceWidth, sourceHeight);
        from = copy->data;
        fromLines = copy->linesize;
      }
      AVFrame* inner = sameSize && ost.VideoPad
                           ? ScratchPicture(ost.InnerPicture, enc->pix_fmt, innerWidth, innerHeight)
                           : nullptr;
      FF.sws_scale(ost.Scaler.get(), from, fromLines, 0, sourceHeight, inner ? inner->data : target,
                   inner ? inner->linesize : final->linesize);
      if (inner)
        FF.av_image_copy(target, final->linesize, const_cast<const uint8_t**>(inner->data), inner->linesize,
                         enc->pix_fmt, innerWidth, innerHeight);
    } else {
      FF.av_image_copy(target, final->linesize, const_cast<const uint8_t**>(source), picture->linesize,
                       enc->pix_fmt, sourceWidth, sourceHeight);
    }
    final->interlaced_frame = picture->interlaced_frame;
    final->top_field_first = picture->top_field_first;
  }
  final->colorspace = static_cast<AVColorSpace>(ost.TargetMatrix);
  final->color_range = static_cast<AVColorRange>(ost.TargetRange);

  overlaysFailed = false;
  if (ost.OverlayGraph) {
    // The overlays move with the output clock.
    final->pts = syncPosition;
    AVFrame* overlaid = ApplyOverlays(ost, final);
    overlaysFailed = overlaid == final;
    final = overlaid;
  }
  if (topFieldFirst != -1) final->top_field_first = topFieldFirst;
  return final;
}

void TCustomFFmpeg::OutputSubtitle(AVFormatContext* os, TOutputStreamState& ost, TInputStreamState& ist,
                                   AVSubtitle* subtitle, int64_t pts) {
  AVCodecContext* enc = ost.Encoder;
  if (pts == AV_NOPTS_VALUE) {
    if (ExitOnError) throw FFMpegException("Subtitle packets must have a pts");
    Log(0, "Subtitle packets must have a pts");
    return;
  }
  if (SubtitleBuffer.empty()) SubtitleBuffer.resize(65536);
  const bool dvb = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
  const AVRational from = ist.Stream->time_base;
  const AVRational to = ost.Stream->time_base;
  // The encoders take subtitles that show from their pts on: a later start
  // moves into the pts.
  const uint32_t start = subtitle->start_display_time;
  const uint32_t end = subtitle->end_display_time;
  const unsigned rects = subtitle->num_rects;
  subtitle->pts =
      FF.av_rescale_q(pts, from, kMicroseconds) + FF.av_rescale_q(start, kMilliseconds, kMicroseconds);
  subtitle->start_display_time = 0;
  subtitle->end_display_time = end > start ? end - start : 0;
  struct TRestore {
    AVSubtitle* Subtitle;
    uint32_t Start, End;
    unsigned Rects;
    ~TRestore() {
      Subtitle->start_display_time = Start;
      Subtitle->end_display_time = End;
      Subtitle->num_rects = Rects;
    }
  } restore{subtitle, start, end, rects};

  // DVB subtitles take two packets: the page at its start, and an empty
  // page that clears it at its end. The clearing waits for the next page:
  // when that page comes first it replaces the old one anyway, and the
  // clearing is dropped (written, it would put the stream's time back).
  if (dvb && !ost.HeldClear) {
    ost.HeldClear.reset(FF.av_packet_alloc());
    if (!ost.HeldClear) throw FFMpegException("av_mallocz fail");
  }
  for (int i = 0; i < (dvb ? 2 : 1); ++i) {
    if (i == 1) subtitle->num_rects = 0;
    const int size = FF.avcodec_encode_subtitle(enc, SubtitleBuffer.data(),
                                                static_cast<int>(SubtitleBuffer.size()), subtitle);
    if (size < 0) {
      if (ExitOnError) throw FFMpegException("Subtitle encoding failed");
      Log(0, "Subtitle encoding failed");
      return;
    }
    const int64_t at =
        FF.av_rescale_q(pts, from, to) + FF.av_rescale_q(i == 0 ? start : end, kMilliseconds, to);
    if (i == 0 && dvb && ost.HeldClear->data) {
      if (ost.HeldClear->pts <= at) WritePacket(os, ost.HeldClear.get(), ost);
      FF.av_packet_unref(ost.HeldClear.get());
    }
    AVPacket* packet = i == 0 ? ost.Packet.get() : ost.HeldClear.get();
    if (FF.av_new_packet(packet, size) < 0) throw FFMpegException("av_mallocz fail");
    std::memcpy(packet->data, SubtitleBuffer.data(), static_cast<size_t>(size));
    packet->stream_index = ost.StreamIndex;
    packet->pts = packet->dts = at;
    if (!dvb && end > start) packet->duration = FF.av_rescale_q(end - start, kMilliseconds, to);
    if (i == 1) break;  // held for its time
    WritePacket(os, packet, ost);
    FF.av_packet_unref(packet);
  }
}
