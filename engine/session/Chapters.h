#pragma once
// Chapters written into an output: the session's own (on the output's clock)
// and those a joined file takes over from its first part.
#include <cstdint>

#include "engine/binding/FFmpegHeaders.h"

// Appends a chapter to the output with `from`'s time base and tags and the
// given id, start and end. Raises when memory runs out.
void AppendChapter(AVFormatContext* output, int64_t id, const AVChapter& from, int64_t start, int64_t end);
