#include "engine/probe/HevcPictures.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr int kSequenceParameterSet = 33;
constexpr int kFirstNonSliceType = 32;
// The non-reference slice types are the even ones below this (TRAIL_N 0 up to
// the reserved RSV_VCL_N14); the odd ones are their reference twins, and the
// types from 16 on (key frames, reserved key frames and reserved slices)
// always count as referred to.
constexpr int kNonReferenceTypesEnd = 16;

// The other NAL units a left-out picture may carry: access unit delimiter,
// filler data, prefix and suffix SEI.
bool PassesWithPicture(int type) {
  return type == 35 || type == 38 || type == 39 || type == 40;
}

struct TNalHeader {
  int Type;
  int LayerId;
  int TemporalId;
};

// The two-byte header of a NAL unit; false when it is damaged (forbidden bit
// set, temporal id missing).
bool ReadHeader(const uint8_t* nal, size_t size, TNalHeader& header) {
  if (size < 2 || (nal[0] & 0x80)) return false;
  header.Type = (nal[0] >> 1) & 0x3f;
  header.LayerId = ((nal[0] & 1) << 5) | (nal[1] >> 3);
  header.TemporalId = (nal[1] & 7) - 1;
  return header.TemporalId >= 0;
}

// Calls visit(nal, size) for every NAL unit of the data, length-prefixed or
// behind start codes. False when the data does not split into NAL units or
// visit answered false.
template <typename Visit>
bool ForEachNal(const uint8_t* data, size_t size, int lengthSize, Visit visit) {
  if (!data) return false;
  if (lengthSize > 0) {
    size_t at = 0;
    while (at < size) {
      if (size - at < static_cast<size_t>(lengthSize)) return false;
      size_t length = 0;
      for (int i = 0; i < lengthSize; ++i) length = (length << 8) | data[at + i];
      at += lengthSize;
      if (length > size - at) return false;
      if (!visit(data + at, length)) return false;
      at += length;
    }
    return true;
  }
  // Start codes: 00 00 01 (a fourth leading zero belongs to the one before).
  auto nextStart = [&](size_t from) {
    for (size_t i = from; i + 3 <= size; ++i)
      if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
    return size;
  };
  size_t start = nextStart(0);
  if (start == size) return false;
  while (start < size) {
    const size_t begin = start + 3;
    const size_t end = nextStart(begin);
    if (!visit(data + begin, end - begin)) return false;
    start = end;
  }
  return true;
}

void NoteSequenceParameterSet(const uint8_t* nal, size_t size, THevcLayout& layout) {
  TNalHeader header{};
  if (!ReadHeader(nal, size, header) || header.Type != kSequenceParameterSet || header.LayerId != 0 ||
      size < 3)
    return;
  // sps_video_parameter_set_id (4 bits), sps_max_sub_layers_minus1 (3 bits).
  layout.HighestTemporalId = std::max(layout.HighestTemporalId, (nal[2] >> 1) & 7);
}

}  // namespace

THevcLayout HevcLayoutOf(const uint8_t* extradata, int size) {
  THevcLayout layout;
  if (!extradata || size <= 0) return layout;
  const size_t bytes = static_cast<size_t>(size);
  // An hvcC record starts with its version (1); start codes with zeros.
  if (bytes > 3 && (extradata[0] || extradata[1] || extradata[2] > 1)) {
    if (bytes < 23) return layout;
    layout.LengthSize = (extradata[21] & 3) + 1;
    const int arrays = extradata[22];
    size_t at = 23;
    for (int a = 0; a < arrays; ++a) {
      if (bytes - at < 3) break;
      const int count = (extradata[at + 1] << 8) | extradata[at + 2];
      at += 3;
      for (int n = 0; n < count; ++n) {
        if (bytes - at < 2) return layout;
        const size_t length = static_cast<size_t>((extradata[at] << 8) | extradata[at + 1]);
        at += 2;
        if (length > bytes - at) return layout;
        NoteSequenceParameterSet(extradata + at, length, layout);
        at += length;
      }
    }
    return layout;
  }
  HevcNoteParameterSets(extradata, size, layout);
  return layout;
}

void HevcNoteParameterSets(const uint8_t* data, int size, THevcLayout& layout) {
  if (size <= 0) return;
  ForEachNal(data, static_cast<size_t>(size), layout.LengthSize, [&](const uint8_t* nal, size_t length) {
    NoteSequenceParameterSet(nal, length, layout);
    return true;
  });
}

bool HevcUnreferencedPicture(const uint8_t* data, int size, const THevcLayout& layout) {
  if (layout.HighestTemporalId < 0 || size <= 0) return false;
  bool anySlice = false;
  const bool readable =
      ForEachNal(data, static_cast<size_t>(size), layout.LengthSize, [&](const uint8_t* nal, size_t length) {
        TNalHeader header{};
        if (!ReadHeader(nal, length, header)) return false;
        // Delimiters, filler and SEI go with the picture; a packet that also
        // carries parameter sets or an end of sequence is always decoded.
        if (header.Type >= kFirstNonSliceType) return PassesWithPicture(header.Type);
        anySlice = true;
        return header.Type < kNonReferenceTypesEnd && header.Type % 2 == 0 &&
               header.TemporalId == layout.HighestTemporalId;
      });
  return readable && anySlice;
}
