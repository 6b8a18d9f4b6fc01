// Shaping a decoded picture into the encoder's picture: the crop, the
// scaling and colour conversion, the letter-box borders and the overlays,
// with the pool of pictures the encoder is handed.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "engine/binding/MediaLibraries.h"
#include "engine/binding/MyUtils.h"
#include "engine/binding/PictureGeometry.h"
#include "engine/binding/ScalerGuard.h"
#include "engine/session/CustomFFmpeg.h"
#include "engine/session/VideoPipeline.h"

namespace {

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
const char* TCustomFFmpeg::MeasurePicture(const TOutputStreamState& ost, const AVFrame* picture,
                                          TPictureGeometry& geometry) const {
  const AVCodecContext* enc = ost.Encoder;
  geometry = TPictureGeometry{};
  geometry.SourceDesc = FF.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture->format));
  geometry.TargetDesc = FF.av_pix_fmt_desc_get(enc->pix_fmt);
  if (!geometry.SourceDesc || !geometry.TargetDesc) return "";
  geometry.Known = true;
  // With filters the graph has cut and scaled the picture already.
  const bool crop = ost.VideoCrop && !UseFilters;
  geometry.Crop = crop;
  geometry.CropTop = crop ? ost.CropTop : 0;
  // A crop that starts inside a group of packed 4:2:2 samples starts at the
  // group (the width stays, so nothing is read past the row).
  geometry.CropLeft = crop ? AlignedLeft(PlaneLayouts(geometry.SourceDesc), ost.CropLeft) : 0;
  geometry.CropRight = crop ? CropRight : 0;
  geometry.CropBottom = crop ? CropBottom : 0;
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
