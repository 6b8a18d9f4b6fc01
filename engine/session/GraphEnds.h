#pragma once
// The two ends of the session's small video filter graphs.
#include "engine/binding/FFmpegHeaders.h"

// The entry of a graph: pictures of that size and format, with times in
// microseconds; null when it cannot be made.
AVFilterContext* AddSource(AVFilterGraph* graph, const char* name, int width, int height, int format,
                           AVRational aspect);

// The exit of a graph; with a pixel format (>= 0), the only format it hands
// out (the library converts to it where the chain ends in another).
AVFilterContext* AddSink(AVFilterGraph* graph, const char* name, int format);
