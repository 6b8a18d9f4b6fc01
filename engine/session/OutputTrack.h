#pragma once
// One stream of an output taken from one stream of the (first) input: the
// plan of which source streams an output keeps and how each is written.
//
// Plain data: copied freely, no thread affinity.
#include <string>

struct TOutputTrack {
  enum TKind { tkVideo, tkAudio, tkSubtitle, tkPicture };
  TKind Kind = tkAudio;
  int SourceStream = -1;  // stream index in the input file
  // Encoder name, "copy", or empty for the output's own encoder of the kind
  // (the record's codec field). An attached picture is always copied.
  std::string Codec;
};
