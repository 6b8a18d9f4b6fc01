#pragma once
// A chain of the filter library's audio filters between a source that takes
// decoded frames of one format and a sink: used to measure the loudness of a
// sound and to bring it to a target loudness.
//
// Threads: one thread at a time (the one that opened it).
#include <string>

#include "engine/binding/MediaPtr.h"

class TAudioChain {
public:
  // Frames of that sample format, rate and layout go in; chain is the
  // filters' text ("ebur128=peak=true", "volume=3dB", ...). When outFormat
  // is given the frames come out in it at the same rate and layout. False
  // with the reason in error.
  bool Open(const std::string& chain, AVSampleFormat format, int rate, const AVChannelLayout& layout,
            std::string& error, AVSampleFormat outFormat = AV_SAMPLE_FMT_NONE);
  bool Opened() const { return graph_ != nullptr; }
  // Hands a frame to the chain (its reference is taken); null ends the
  // stream. Negative on failure.
  int Push(AVFrame* frame);
  // The next frame out: 0 with a frame, AVERROR(EAGAIN) when the chain wants
  // more, AVERROR_EOF at the end.
  int Pull(AVFrame* frame);

private:
  FilterGraphPtr graph_;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
};
