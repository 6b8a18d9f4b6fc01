#pragma once
// Which H.265 packets hold only pictures that no later picture refers to, read
// from the NAL unit headers alone. On the way from a key frame to a seek
// target the frame reader leaves such packets out when they show well before
// the target, instead of handing them to the decoder only for it to drop them
// (skip_frame) after parsing them on one of its frame threads.
//
// A picture is left out only when every slice of it is of a sub-layer
// non-reference type (TRAIL_N, TSA_N, STSA_N, RADL_N, RASL_N and the reserved
// non-reference types) on the highest temporal sub-layer the stream's sequence
// parameter sets allow: a lower sub-layer's non-reference picture may still be
// referred to by pictures of a higher one.
//
// Plain functions on bytes, no library call; any thread.
#include <cstdint>

struct THevcLayout {
  // Bytes of the length in front of every NAL unit (1 to 4: an hvcC record,
  // as MP4 and Matroska store H.265), 0 for start codes (MPEG-TS, raw
  // streams).
  int LengthSize = 0;
  // The highest temporal sub-layer the stream's sequence parameter sets
  // allow (the largest seen), -1 while none has been seen: nothing is left
  // out then.
  int HighestTemporalId = -1;
};

// The layout the decoder's extradata describes: an hvcC record (its length
// size and the parameter sets it carries) or parameter sets behind start
// codes.
THevcLayout HevcLayoutOf(const uint8_t* extradata, int size);

// Takes up the sequence parameter sets a packet carries, as streams with
// start codes send them in front of their key frames.
void HevcNoteParameterSets(const uint8_t* data, int size, THevcLayout& layout);

// True when the packet holds at least one slice and every slice in it belongs
// to a sub-layer non-reference picture on the highest sub-layer, so that no
// picture decoded after it refers to it. False when the packet cannot be read,
// the highest sub-layer is not known, or it carries more than the picture
// (parameter sets, an end of sequence): those must reach the decoder.
bool HevcUnreferencedPicture(const uint8_t* data, int size, const THevcLayout& layout);
