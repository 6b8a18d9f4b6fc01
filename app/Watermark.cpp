/*
 * Gives the list's "W" mark and checks a watermark position against the video size, returning a
 * note or empty.
 */
#include "app/Watermark.h"

std::string WatermarkMark(const TWatermark& watermark) {
  return watermark.Any() ? "W" : "";
}

std::string CheckWatermarkPosition(int x, int y, int videoWidth, int videoHeight) {
  if (x <= 0 || (videoWidth > 0 && x >= videoWidth)) return kWatermarkXNote;
  if (y <= 0 || (videoHeight > 0 && y >= videoHeight)) return kWatermarkYNote;
  return {};
}
