/*
 * Works out how a stream's pictures must be turned and which colour matrix and range they carry.
 * StreamRotation gives the degrees that RotationFilters turns into a filter chain. PictureColour
 * fills a missing matrix from the picture size and a missing range from the pixel format, and
 * SetScalerColour applies them, touching the scaler only when something changed.
 */
#include "engine/binding/PictureGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/binding/MediaLibraries.h"
#include "engine/binding/MyUtils.h"

int StreamRotation(const AVStream* stream, std::string* note) {
  if (note) note->clear();
  if (!stream) return 0;
  size_t size = 0;
  const uint8_t* data = FF.av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  // A display matrix is nine 32-bit entries, so side data under 36 bytes is ignored.
  if (!data || size < 9 * sizeof(int32_t)) return 0;
  // The matrix gives the angle counter-clockwise; upright needs the turn back.
  const double angle = FF.av_display_rotation_get(reinterpret_cast<const int32_t*>(data));
  if (!std::isfinite(angle)) return 0;
  double clockwise = std::fmod(-angle, 360.0);
  if (clockwise < 0) clockwise += 360.0;
  // Example: an angle of 90 gives clockwise 270, and lround(3) % 4 = 3, so the result is 270. An
  // angle giving 359.6 rounds to 4, which wraps to 0, and its rest of 0.4 gives no note. An angle
  // of -45 gives 45, which is rounded up to 90 with a note.
  const int rotation = static_cast<int>(std::lround(clockwise / 90.0)) % 4 * 90;
  const double rest = std::fabs(std::remainder(clockwise - rotation, 360.0));
  if (rest > 0.5 && note)
    *note = FormatText("The picture is stored turned by %.1f degrees, no quarter turn: it is turned by %d.",
                       clockwise, rotation);
  return rotation;
}

std::string RotationFilters(int rotation) {
  switch (rotation) {
    case 90:
      return "transpose=clock";
    case 180:
      return "hflip,vflip";
    case 270:
      return "transpose=cclock";
    default:
      return "";
  }
}

bool IsHdrTransfer(int transfer) {
  return transfer == AVCOL_TRC_SMPTE2084 || transfer == AVCOL_TRC_ARIB_STD_B67;
}

int GuessedColourMatrix(int width, int height) {
  // Either side alone is enough: 1280 x 480 and 960 x 720 both get BT.709.
  return width >= 1280 || height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

bool FullRangePixelFormat(int format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
      return true;
    default:
      break;
  }
  // Gray, RGB and paletted pictures are full range, as the scaler takes them.
  const AVPixFmtDescriptor* desc = FF.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  // Up to two components covers gray with or without alpha. A format the library cannot describe
  // returns false, so it is treated as limited range.
  return desc && (desc->nb_components <= 2 || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)));
}

void PictureColour(const AVFrame* picture, int& matrix, int& range) {
  matrix = picture->colorspace;
  // A YUV picture tagged RGB (or with no valid matrix) says nothing usable.
  const AVPixFmtDescriptor* desc = FF.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture->format));
  const bool yuv = desc && !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
  if (matrix == AVCOL_SPC_UNSPECIFIED || matrix == AVCOL_SPC_RESERVED || matrix < 0 ||
      matrix >= AVCOL_SPC_NB || (matrix == AVCOL_SPC_RGB && yuv))
    matrix = GuessedColourMatrix(picture->width, picture->height);
  range = picture->color_range;
  if (range != AVCOL_RANGE_MPEG && range != AVCOL_RANGE_JPEG)
    range = FullRangePixelFormat(picture->format) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
}

void SetScalerColour(SwsContext* scaler, int fromMatrix, int fromRange, int toMatrix, int toRange) {
  const int* from = FF.sws_getCoefficients(fromMatrix);
  const int* to = FF.sws_getCoefficients(toMatrix);
  const bool fromFull = fromRange == AVCOL_RANGE_JPEG, toFull = toRange == AVCOL_RANGE_JPEG;
  int* currentFrom = nullptr;
  int* currentTo = nullptr;
  int currentFromFull = 0, currentToFull = 0, brightness = 0, contrast = 0, saturation = 0;
  // If the scaler cannot report its details, nothing is set. Otherwise its brightness, contrast
  // and saturation are passed back as read.
  if (FF.sws_getColorspaceDetails(scaler, &currentFrom, &currentFromFull, &currentTo, &currentToFull,
                                  &brightness, &contrast, &saturation) < 0)
    return;
  // The scaler keeps copies of the four coefficients.
  if (std::equal(from, from + 4, currentFrom) && std::equal(to, to + 4, currentTo) &&
      (currentFromFull != 0) == fromFull && (currentToFull != 0) == toFull)
    return;
  FF.sws_setColorspaceDetails(scaler, from, fromFull, to, toFull, brightness, contrast, saturation);
}
