// H.265 on the way to a seek target: the reader leaves out the packets of
// pictures nothing refers to (read from their NAL unit headers). Which packets
// qualify, checked on hand-made NAL units; and on H.265 files with
// non-reference B-pictures (length-prefixed in MP4 and Matroska, with start
// codes in MPEG-TS), every target shows its own picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "engine/probe/AVProbe.h"
#include "engine/probe/HevcPictures.h"
#include "tests/fixtures/FixtureGenerator.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr int64_t kFrameUs = 1000000 / 25;

// NAL unit types used below.
enum : int {
  kTrailN = 0,
  kTrailR = 1,
  kTsaN = 2,
  kStsaN = 4,
  kRadlN = 6,
  kRaslN = 8,
  kRaslR = 9,
  kReservedN14 = 14,
  kIdrWRadl = 19,
  kCra = 21,
  kReservedVcl24 = 24,
  kVps = 32,
  kSps = 33,
  kPps = 34,
  kDelimiter = 35,
  kEndOfSequence = 36,
  kPrefixSei = 39,
};

struct TNal {
  int Type;
  int TemporalId = 0;
  int MaxSubLayersMinus1 = 0;  // parameter sets only
};

std::vector<uint8_t> NalBytes(const TNal& nal) {
  std::vector<uint8_t> bytes{static_cast<uint8_t>(nal.Type << 1), static_cast<uint8_t>(nal.TemporalId + 1)};
  if (nal.Type == kSps)
    bytes.push_back(static_cast<uint8_t>(nal.MaxSubLayersMinus1 << 1 | 1));  // vps id 0, nesting
  // A few bytes of payload.
  for (uint8_t b : {0xAF, 0x00, 0x00, 0x03, 0x01, 0x80}) bytes.push_back(b);
  return bytes;
}

// The NAL units with 4-byte lengths in front (lengthSize 4) or behind start
// codes (lengthSize 0).
std::vector<uint8_t> Packet(std::initializer_list<TNal> nals, int lengthSize) {
  std::vector<uint8_t> packet;
  for (const TNal& nal : nals) {
    const std::vector<uint8_t> bytes = NalBytes(nal);
    if (lengthSize == 0) {
      packet.insert(packet.end(), {0, 0, 0, 1});
    } else {
      for (int i = lengthSize - 1; i >= 0; --i)
        packet.push_back(static_cast<uint8_t>(bytes.size() >> (8 * i)));
    }
    packet.insert(packet.end(), bytes.begin(), bytes.end());
  }
  return packet;
}

bool Unreferenced(const std::vector<uint8_t>& packet, const THevcLayout& layout) {
  return HevcUnreferencedPicture(packet.data(), static_cast<int>(packet.size()), layout);
}

TEST(HevcPicturesTest, OnlyNonReferenceSlicesOnTheHighestSubLayerAreLeftOut) {
  struct Case {
    const char* what;
    std::initializer_list<TNal> nals;
    int highest;  // the layout's HighestTemporalId
    bool unreferenced;
  };
  const Case cases[] = {
      {"TRAIL_N", {{kTrailN}}, 0, true},
      {"TSA_N", {{kTsaN}}, 0, true},
      {"STSA_N", {{kStsaN}}, 0, true},
      {"RADL_N", {{kRadlN}}, 0, true},
      {"RASL_N", {{kRaslN}}, 0, true},
      {"reserved non-reference 14", {{kReservedN14}}, 0, true},
      {"TRAIL_R", {{kTrailR}}, 0, false},
      {"RASL_R", {{kRaslR}}, 0, false},
      {"IDR", {{kIdrWRadl}}, 0, false},
      {"CRA", {{kCra}}, 0, false},
      {"reserved slice 24", {{kReservedVcl24}}, 0, false},
      {"delimiter, SEI and TRAIL_N", {{kDelimiter}, {kPrefixSei}, {kTrailN}}, 0, true},
      {"two TRAIL_N slices", {{kTrailN}, {kTrailN}}, 0, true},
      {"TRAIL_N and a TRAIL_R slice", {{kTrailN}, {kTrailR}}, 0, false},
      {"picture parameter set with TRAIL_N", {{kPps}, {kTrailN}}, 0, false},
      {"TRAIL_N and an end of sequence", {{kTrailN}, {kEndOfSequence}}, 0, false},
      {"SEI alone", {{kPrefixSei}}, 0, false},
      {"TRAIL_N below the highest sub-layer", {{kTrailN, 0}}, 1, false},
      {"TRAIL_N on the highest of two sub-layers", {{kTrailN, 1}}, 1, true},
      {"sub-layers not known", {{kTrailN}}, -1, false},
  };
  for (const Case& c : cases) {
    for (int lengthSize : {4, 0}) {
      SCOPED_TRACE(testing::Message() << c.what << ", length size " << lengthSize);
      THevcLayout layout;
      layout.LengthSize = lengthSize;
      layout.HighestTemporalId = c.highest;
      EXPECT_EQ(Unreferenced(Packet(c.nals, lengthSize), layout), c.unreferenced);
    }
  }
}

TEST(HevcPicturesTest, DamagedPacketsAreAlwaysDecoded) {
  THevcLayout layout;
  layout.LengthSize = 4;
  layout.HighestTemporalId = 0;
  std::vector<uint8_t> packet = Packet({{kTrailN}}, 4);
  ASSERT_TRUE(Unreferenced(packet, layout));
  // A length running past the end, a few bytes left over, a forbidden bit,
  // a missing temporal id, no start code, nothing at all.
  std::vector<uint8_t> tooLong = packet;
  tooLong[3] += 1;
  EXPECT_FALSE(Unreferenced(tooLong, layout));
  std::vector<uint8_t> leftOver = packet;
  leftOver.insert(leftOver.end(), {0, 0});
  EXPECT_FALSE(Unreferenced(leftOver, layout));
  std::vector<uint8_t> forbidden = packet;
  forbidden[4] |= 0x80;
  EXPECT_FALSE(Unreferenced(forbidden, layout));
  std::vector<uint8_t> noTemporalId = packet;
  noTemporalId[5] &= ~7;
  EXPECT_FALSE(Unreferenced(noTemporalId, layout));
  layout.LengthSize = 0;
  EXPECT_FALSE(Unreferenced(std::vector<uint8_t>(packet.begin() + 4, packet.end()), layout));
  EXPECT_FALSE(HevcUnreferencedPicture(nullptr, 0, layout));
}

TEST(HevcPicturesTest, TheLayoutComesFromTheHvcCRecordOrTheParameterSetsBehindStartCodes) {
  // An hvcC record: version 1, lengthSizeMinusOne 3 in byte 21, then arrays
  // of VPS, SPS (three sub-layers) and PPS.
  std::vector<uint8_t> record(23, 0);
  record[0] = 1;
  record[21] = 0x0f;
  record[22] = 3;
  for (const TNal& nal : {TNal{kVps}, TNal{kSps, 0, 2}, TNal{kPps}}) {
    const std::vector<uint8_t> bytes = NalBytes(nal);
    record.insert(record.end(),
                  {static_cast<uint8_t>(0x80 | nal.Type), 0, 1, 0, static_cast<uint8_t>(bytes.size())});
    record.insert(record.end(), bytes.begin(), bytes.end());
  }
  THevcLayout layout = HevcLayoutOf(record.data(), static_cast<int>(record.size()));
  EXPECT_EQ(layout.LengthSize, 4);
  EXPECT_EQ(layout.HighestTemporalId, 2);
  EXPECT_TRUE(Unreferenced(Packet({{kTrailN, 2}}, 4), layout));
  EXPECT_FALSE(Unreferenced(Packet({{kTrailN, 1}}, 4), layout));
  // Two-byte lengths.
  record[21] = 0x0d;
  EXPECT_EQ(HevcLayoutOf(record.data(), static_cast<int>(record.size())).LengthSize, 2);
  // A record cut short says nothing about the sub-layers.
  EXPECT_EQ(HevcLayoutOf(record.data(), 30).HighestTemporalId, -1);

  const std::vector<uint8_t> annexB = Packet({{kVps}, {kSps, 0, 1}, {kPps}}, 0);
  layout = HevcLayoutOf(annexB.data(), static_cast<int>(annexB.size()));
  EXPECT_EQ(layout.LengthSize, 0);
  EXPECT_EQ(layout.HighestTemporalId, 1);

  // No extradata: the sequence parameter set in front of a key frame tells;
  // a later one with more sub-layers raises the highest.
  layout = HevcLayoutOf(nullptr, 0);
  EXPECT_EQ(layout.HighestTemporalId, -1);
  EXPECT_FALSE(Unreferenced(Packet({{kTrailN}}, 0), layout));
  const std::vector<uint8_t> key = Packet({{kVps}, {kSps, 0, 0}, {kPps}, {kIdrWRadl}}, 0);
  HevcNoteParameterSets(key.data(), static_cast<int>(key.size()), layout);
  EXPECT_EQ(layout.HighestTemporalId, 0);
  EXPECT_TRUE(Unreferenced(Packet({{kTrailN}}, 0), layout));
  const std::vector<uint8_t> more = Packet({{kSps, 0, 2}, {kCra}}, 0);
  HevcNoteParameterSets(more.data(), static_cast<int>(more.size()), layout);
  EXPECT_EQ(layout.HighestTemporalId, 2);
  EXPECT_FALSE(Unreferenced(Packet({{kTrailN}}, 0), layout));
}

int Counter(const TBitmap& picture) {
  return fixtures::ReadFrameCounter(picture.Bits(), picture.Stride(), picture.Width(), picture.Height());
}

// 4 s of 320x240 H.265 at 25 fps, a key frame every 50 pictures, three
// B-frames (two of each three nothing refers to), in each container.
class ScrubHevcTest : public ::testing::Test {
protected:
  static constexpr int kFrames = 100;
  static void SetUpTestSuite() {
    folder_ = new testsupport::TempFolder;
    for (const char* muxer : {"mp4", "matroska", "mpegts"}) {
      fixtures::MediaSpec recipe;
      recipe.muxer = muxer;
      recipe.videoCodec = "libx265";
      recipe.width = 320;
      recipe.height = 240;
      recipe.gopSize = 50;
      recipe.maxBFrames = 3;
      recipe.seconds = 4;
      std::string error;
      const std::string path = folder_->File(std::string("hevc.") + muxer);
      if (!fixtures::WriteMedia(path, recipe, &error)) {
        ADD_FAILURE() << "cannot write " << path << ": " << error;
        continue;
      }
      files_.push_back(path);
    }
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
    files_.clear();
  }
  void SetUp() override {
    testsupport::LoadLibrariesOrFail();
    ASSERT_EQ(files_.size(), 3u);
  }

  static testsupport::TempFolder* folder_;
  static std::vector<std::string> files_;
};

testsupport::TempFolder* ScrubHevcTest::folder_ = nullptr;
std::vector<std::string> ScrubHevcTest::files_;

// The fixtures hold what the reader leaves out: about a third of each group's
// packets, never a key frame.
TEST_F(ScrubHevcTest, TheFilesHoldPicturesNothingRefersTo) {
  for (const std::string& file : files_) {
    SCOPED_TRACE(file);
    AVFormatContext* context = nullptr;
    ASSERT_EQ(avformat_open_input(&context, file.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(context, nullptr), 0);
    const int stream = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(stream, 0);
    const AVCodecParameters* parameters = context->streams[stream]->codecpar;
    THevcLayout layout = HevcLayoutOf(parameters->extradata, parameters->extradata_size);
    AVPacket* packet = av_packet_alloc();
    int pictures = 0, unreferenced = 0, keys = 0;
    while (av_read_frame(context, packet) >= 0) {
      if (packet->stream_index == stream) {
        HevcNoteParameterSets(packet->data, packet->size, layout);
        const bool left = HevcUnreferencedPicture(packet->data, packet->size, layout);
        ++pictures;
        unreferenced += left;
        if (packet->flags & AV_PKT_FLAG_KEY) {
          ++keys;
          EXPECT_FALSE(left);
        }
      }
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    EXPECT_EQ(layout.HighestTemporalId, 0);
    EXPECT_EQ(pictures, kFrames);
    EXPECT_EQ(keys, 2);
    EXPECT_GT(unreferenced, kFrames / 4);
  }
}

// Every picture of the files, each from a seek that decodes from its key frame
// (a picture of the other group is shown before it), with one decoder thread
// and with the library's choice: the exact picture every time.
TEST_F(ScrubHevcTest, EveryTargetShowsItsOwnPictureAfterASeek) {
  for (const std::string& file : files_) {
    for (const int threads : {1, 0}) {
      SCOPED_TRACE(testing::Message() << file << ", decoder threads " << threads);
      TAVProbe probe;
      probe.SetDecoderThreads(threads);
      ASSERT_TRUE(probe.OpenFile(file)) << probe.LastError();
      const int stream = probe.FirstVideoStream();
      for (int target = 0; target < kFrames; ++target) {
        const int elsewhere = (target + kFrames / 2) % kFrames;
        probe.SeekTo(stream, elsewhere * kFrameUs);
        ASSERT_EQ(Counter(probe.DecodeFrame(stream)), elsewhere);
        // A little after the picture's own time, as a track bar asks.
        probe.SeekTo(stream, target * kFrameUs + 7000);
        EXPECT_EQ(Counter(probe.DecodeFrame(stream)), target) << "picture " << target;
      }
    }
  }
}

// A decode towards a far picture, stopped after some packets (some of them
// left out), then a nearer target: whether the reader decodes on from where
// it stopped or seeks again, the picture is exact; so is the picture after
// the target, played on.
TEST_F(ScrubHevcTest, AStopOnTheWayToAFarPictureLeavesEveryEarlierPictureExact) {
  for (const std::string& file : files_) {
    SCOPED_TRACE(file);
    TAVProbe probe;
    ASSERT_TRUE(probe.OpenFile(file)) << probe.LastError();
    const int stream = probe.FirstVideoStream();
    int stopped = 0;
    for (const int far : {49, 98}) {
      for (const int packets : {2, 7, 12, 19, 30}) {
        for (int target = far - 48; target < far; target += 3) {
          int left = packets;
          probe.SetInterrupt([&left] { return left-- <= 0; });
          probe.SeekTo(stream, far * kFrameUs);
          probe.DecodeFrame(stream);
          probe.SetInterrupt(nullptr);
          stopped += probe.Interrupted();
          probe.SeekTo(stream, target * kFrameUs);
          EXPECT_EQ(Counter(probe.DecodeFrame(stream)), target) << packets << " packets, then " << target;
          EXPECT_EQ(Counter(probe.DecodeFrame(stream)), target + 1)
              << packets << " packets, after " << target << " of " << far;
        }
      }
    }
    EXPECT_GT(stopped, 100);
  }
}

}  // namespace
