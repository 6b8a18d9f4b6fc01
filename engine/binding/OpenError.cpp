/*
 * Turns library error codes into message text. ErrorCodeText asks the library for its own wording,
 * while FormatOpenError appends a fixed sentence to the file name.
 */
#include "engine/binding/OpenError.h"

#include <cerrno>

#include <cstdio>

#include "engine/binding/FFmpegHeaders.h"
#include "engine/binding/MediaLibraries.h"

std::string ErrorCodeText(int errorCode) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  // Falls back to "error N" when av_strerror is not bound yet or has no text for the code.
  if (!FF.av_strerror || FF.av_strerror(errorCode, text, sizeof text) < 0)
    std::snprintf(text, sizeof text, "error %d", errorCode);
  return text;
}

std::string FormatOpenError(const std::string& fileName, int errorCode) {
  // Codes without a case of their own keep this generic sentence.
  const char* tail = ": Error while opening file";
  switch (errorCode) {
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR(EILSEQ):
      tail = ": Unknown format";
      break;
    case AVERROR(EDOM):
      tail =
          ": Incorrect image filename syntax.\r\n"
          "Use '%d' to specify the image number:\r\n"
          "  for img1.jpg, img2.jpg, ..., use 'img%d.jpg';\r\n"
          "  for img001.jpg, img002.jpg, ..., use 'img%03d.jpg'.";
      break;
    case AVERROR_INVALIDDATA:
    case AVERROR(EINVAL):
      tail = ": Error while parsing header";
      break;
    case AVERROR(ENOMEM):
      tail = ": memory allocation error occurred";
      break;
    case AVERROR(EIO):
    // An early end of file is treated as the same I/O failure as EIO.
    case AVERROR_EOF:
      tail = ": I/O error occurred\r\nUsually that means that input file is truncated and/or corrupted.";
      break;
    case AVERROR(ENOENT):
      tail = ": no such file or directory";
      break;
    default:
      break;
  }
  return fileName + tail;
}
