#pragma once
// The time texts of the preview and the trim dialog.
//
// Threads: any thread (pure functions).
#include <QString>
#include <cstdint>

#include "engine/component/MediaTime.h"

// "%d.%.3d": whole seconds and the milliseconds within them, both truncated
// toward zero; 83456789 us give "83.456".
QString FormatSeconds(int64_t microseconds);

// Six digits HHMMSS (hours, minutes within the hour, seconds within the
// minute, two digits each) for a time field with the mask 99:99:99. Hours
// past 99 keep their digits; a negative time gives "000000". Takes any
// media time (milliseconds convert on their own).
QString FormatHMS(TMediaTimeUs time);
// The same for a time the preview's decoder gives in microseconds.
inline QString FormatHMS(int64_t microseconds) {
  return FormatHMS(TMediaTimeUs(microseconds));
}

struct THMS {
  TMediaTime Time{0};  // hours * 3600 + minutes * 60 + seconds
  int Minutes = 0;     // as read: may be 60 or more
  int Seconds = 0;
};

// Reads a time field's text (its digits, with or without the colons): right
// aligned to six characters, pairs of hours, minutes and seconds; a character
// that is not a digit counts as 0.
THMS ParseHMS(const QString& text);

// The source name label of the dialogs: the full path when it has at most 50
// characters, else its first 44 characters, "..", the extension with its dot
// and two spaces.
QString ShortSourceName(const QString& path);
