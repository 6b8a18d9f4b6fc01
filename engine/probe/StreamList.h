#pragma once
// What each stream of an opened file is (for choosing the tracks an output
// keeps and for the file information), whether a container can hold a codec
// as it is, and where a copy of a trimmed video must start.
//
// Threads: the thread that owns the probe; ContainerHoldsCodec any thread.
#include <cstdint>
#include <string>
#include <vector>

class TAVProbe;

struct TStreamDescription {
  enum TType { stVideo, stAudio, stSubtitle, stOther };
  int Index = -1;  // stream index in the file
  TType Type = stOther;
  std::string CodecName;  // the library's codec name: "h264", "aac", "subrip", "dvd_subtitle"
  std::string Language;   // as tagged ("eng", "deu"); empty when untagged
  std::string Title;
  bool Default = false;          // the file marks it as the default of its kind
  bool AttachedPicture = false;  // a cover picture stored as a video stream
  bool TextSubtitle = false;     // subtitles as text (converted between text formats)
  bool BitmapSubtitle = false;   // subtitles as pictures
  int Width = 0, Height = 0;     // video
  int Channels = 0, SampleRate = 0;
  int64_t BitRate = 0;
};

// The streams of the probe's open file, in file order; empty when none is open.
std::vector<TStreamDescription> DescribeStreams(const TAVProbe& probe);

// Whether the muxer named (or chosen by the extension: "mkv", "mp4", "flv")
// can hold codecName ("h264") without re-encoding. False for unknown names.
bool ContainerHoldsCodec(const std::string& muxerOrExtension, const std::string& codecName);

// The time (microseconds from the file's start, the trim's clock) of the last
// key frame of the stream at or before positionUs; -1 when it cannot be
// found. Moves the probe's read position.
int64_t KeyFrameAtOrBefore(TAVProbe& probe, int streamIndex, int64_t positionUs);
