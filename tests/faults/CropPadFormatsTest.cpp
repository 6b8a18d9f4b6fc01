// Cropping and padding in pixel formats whose rows are not one byte per
// pixel: packed 4:2:2 (two bytes a pixel, chroma shared by pixel pairs) and
// semi-planar NV12 (U and V interleaved in one plane). The pictures are
// written uncoded, so every byte can be compared with the source.
#include "tests/faults/FaultsTesting.h"

namespace {

using fixtures_test::FramePtr;

// The first decoded picture of a file.
FramePtr FirstPicture(const std::string& path) {
  fixtures_test::InputPtr input = fixtures_test::OpenMedia(path);
  if (!input) return nullptr;
  const int index = fixtures_test::FirstStream(input.get(), AVMEDIA_TYPE_VIDEO);
  if (index < 0) return nullptr;
  const AVCodecParameters* parameters = input->streams[index]->codecpar;
  fixtures_test::DecoderPtr decoder(avcodec_alloc_context3(avcodec_find_decoder(parameters->codec_id)));
  avcodec_parameters_to_context(decoder.get(), parameters);
  if (avcodec_open2(decoder.get(), decoder->codec, nullptr) < 0) return nullptr;
  fixtures_test::PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    const bool ours = packet->stream_index == index;
    if (ours) avcodec_send_packet(decoder.get(), packet.get());
    av_packet_unref(packet.get());
    if (ours && avcodec_receive_frame(decoder.get(), frame.get()) == 0) return frame;
  }
  return nullptr;
}

// `count` bytes of a picture's plane from (row, byte).
std::vector<uint8_t> Bytes(const AVFrame* frame, int plane, int row, int byte, int count) {
  const uint8_t* start = frame->data[plane] + static_cast<ptrdiff_t>(row) * frame->linesize[plane] + byte;
  return std::vector<uint8_t>(start, start + count);
}

// `count` bytes of a repeated pattern.
std::vector<uint8_t> Pattern(std::vector<uint8_t> unit, int count) {
  std::vector<uint8_t> bytes;
  while (static_cast<int>(bytes.size()) < count) bytes.insert(bytes.end(), unit.begin(), unit.end());
  bytes.resize(count);
  return bytes;
}

class CropPadFormatsTest : public TranscodeTest {
protected:
  // A 160x120 source of uncoded pictures in that pixel format.
  std::string Source(const std::string& pixelFormat) {
    fixtures::MediaSpec recipe;
    recipe.muxer = "nut";
    recipe.videoCodec = "rawvideo";
    recipe.pixelFormat = pixelFormat;
    recipe.seconds = 0.4;
    return Generated(folder, "source_" + pixelFormat + ".nut", recipe);
  }
  // Converts into uncoded pictures of that format with the options.
  FramePtr Convert(const std::string& source, const std::string& pixelFormat, const Options& options) {
    const std::string output = folder.File("out_" + pixelFormat + ".nut");
    TestSession run;
    run.Input(source);
    Options all = {{"vcodec", "rawvideo"}, {"pix_fmt", pixelFormat}};
    all.insert(all.end(), options.begin(), options.end());
    run.Output(output, all);
    EXPECT_EQ(run.Run(), "");
    return FirstPicture(output);
  }
};

TEST_F(CropPadFormatsTest, APackedPictureIsCroppedAtTheRightPlace) {
  const std::string source = Source("yuyv422");
  const FramePtr original = FirstPicture(source);
  ASSERT_TRUE(original);
  for (int left : {16, 6}) {
    SCOPED_TRACE(left);
    const FramePtr cropped = Convert(
        source, "yuyv422",
        {{"croptop", "8"}, {"cropbottom", "8"}, {"cropleft", std::to_string(left)}, {"cropright", "16"}});
    ASSERT_TRUE(cropped);
    const int width = 160 - left - 16;
    ASSERT_EQ(cropped->width, width);
    ASSERT_EQ(cropped->height, 104);
    for (int y : {0, 50, 103})
      EXPECT_EQ(Bytes(cropped.get(), 0, y, 0, width * 2),
                Bytes(original.get(), 0, y + 8, left * 2, width * 2))
          << "row " << y;
  }
}

TEST_F(CropPadFormatsTest, PaddingFillsEveryBorderByteInTheFormatsLayout) {
  const Options pads = {{"padtop", "8"}, {"padbottom", "8"}, {"padleft", "16"}, {"padright", "16"}};
  {
    SCOPED_TRACE("packed 4:2:2");
    const std::string source = Source("yuyv422");
    const FramePtr original = FirstPicture(source);
    const FramePtr padded = Convert(source, "yuyv422", pads);
    ASSERT_TRUE(original && padded);
    ASSERT_EQ(padded->width, 192);
    ASSERT_EQ(padded->height, 136);
    const std::vector<uint8_t> black = {16, 128, 16, 128};  // Y U Y V of the default pad colour
    for (int y : {0, 7, 128, 135}) EXPECT_EQ(Bytes(padded.get(), 0, y, 0, 384), Pattern(black, 384)) << y;
    for (int y : {8, 70, 127}) {
      EXPECT_EQ(Bytes(padded.get(), 0, y, 0, 32), Pattern(black, 32)) << y;
      EXPECT_EQ(Bytes(padded.get(), 0, y, 32, 320), Bytes(original.get(), 0, y - 8, 0, 320)) << y;
      EXPECT_EQ(Bytes(padded.get(), 0, y, 352, 32), Pattern(black, 32)) << y;
    }
  }
  {
    SCOPED_TRACE("semi-planar");
    const std::string source = Source("nv12");
    const FramePtr original = FirstPicture(source);
    const FramePtr padded = Convert(source, "nv12", pads);
    ASSERT_TRUE(original && padded);
    // Chroma rows are half as many and hold U and V for pixel pairs.
    for (int y : {0, 3, 64, 67}) EXPECT_EQ(Bytes(padded.get(), 1, y, 0, 192), Pattern({128}, 192)) << y;
    for (int y : {4, 30, 63}) {
      EXPECT_EQ(Bytes(padded.get(), 1, y, 0, 16), Pattern({128}, 16)) << y;
      EXPECT_EQ(Bytes(padded.get(), 1, y, 16, 160), Bytes(original.get(), 1, y - 4, 0, 160)) << y;
      EXPECT_EQ(Bytes(padded.get(), 1, y, 176, 16), Pattern({128}, 16)) << y;
    }
    for (int y : {0, 70}) EXPECT_EQ(Bytes(padded.get(), 0, y, 0, 16), Pattern({16}, 16)) << y;
  }
}

}  // namespace
