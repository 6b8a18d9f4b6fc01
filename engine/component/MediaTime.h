#pragma once
// Times within a media file and lengths of a part of it, as they travel from
// the windows and the command line through the file list and the job options
// to the converter: one type, so that nobody converts seconds, milliseconds
// and microseconds by hand. Lists and job options hold milliseconds; the
// session counts microseconds, to which milliseconds convert exactly and
// implicitly; the other way needs a duration_cast, which says it truncates.
//
// Plain values: no thread affinity.
#include <chrono>
#include <cstdint>

// A time or a length in milliseconds (64 bits: no length a file can have
// narrows).
using TMediaTime = std::chrono::milliseconds;
// The session's and the media libraries' unit.
using TMediaTimeUs = std::chrono::microseconds;

// The whole seconds of a time, truncated toward zero.
constexpr int64_t WholeSeconds(TMediaTime time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time).count();
}
