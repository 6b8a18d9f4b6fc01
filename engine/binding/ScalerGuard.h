#pragma once
// Checks made before a picture scaler is built. The scaler library asserts
// (and so aborts the process) on a pixel format it has no description of,
// such as the "none" format of a stream whose pictures were never seen; a
// damaged or cut file hands out exactly such streams.
//
// Threads: any; the checks read only the library's constant tables.
#include "engine/binding/MediaLibraries.h"

// A picture size the scaler takes.
inline bool UsablePictureSize(int width, int height) {
  return width > 0 && height > 0 && width <= 16384 && height <= 16384;
}

// A pixel format the scaler reads (input) or writes (output).
inline bool ScalablePixelFormat(int format, bool input) {
  if (format < 0 || !FF.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format))) return false;
  const AVPixelFormat pixelFormat = static_cast<AVPixelFormat>(format);
  return (input ? FF.sws_isSupportedInput(pixelFormat) : FF.sws_isSupportedOutput(pixelFormat)) > 0;
}

// Both ends of a scaler are usable.
inline bool CanScale(int fromWidth, int fromHeight, int fromFormat, int toWidth, int toHeight, int toFormat) {
  return UsablePictureSize(fromWidth, fromHeight) && UsablePictureSize(toWidth, toHeight) &&
         ScalablePixelFormat(fromFormat, true) && ScalablePixelFormat(toFormat, false);
}
