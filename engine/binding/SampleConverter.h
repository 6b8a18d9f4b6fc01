#pragma once
// A resampler (libswresample) from one sample format, rate and channel
// layout to another, for the session's audio path and the loudness probe.
#include "engine/binding/FFmpegHeaders.h"

// A converter ready to use, or nullptr when the library refuses the pair.
// A layout that only gives a channel count is taken as the usual layout of
// that count. The caller owns the result (SwrContextPtr).
SwrContext* MakeConverter(const AVChannelLayout& outLayout, AVSampleFormat outFormat, int outRate,
                          const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate);
