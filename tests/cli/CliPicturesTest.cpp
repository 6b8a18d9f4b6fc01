// tovrin-convert with pictures as phones record them: a portrait video stored
// on its side comes out upright in the format's picture, and the
// deinterlacing choice of the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/fixtures/FixtureGenerator.h"
#include "tests/fixtures/MediaCheck.h"
#include "tests/support/TestSupport.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

using testsupport::CommandResult;
using testsupport::TempFolder;

// Runs tovrin-convert as a user whose settings live in the folder.
CommandResult RunConverter(const TempFolder& home, const std::string& arguments) {
  const std::string command = "HOME=" + home.Path() + " XDG_CONFIG_HOME=" + home.Path() + "/.config " +
                              testsupport::ProgramFolder() + "/tovrin-convert " + arguments + " 2>&1";
  return testsupport::RunCommand(command);
}

// One decoded picture of a file's video as 24-bit BGR rows (its width x 3
// bytes each), the tenth or the last before.
std::vector<uint8_t> TenthPicture(const std::string& path, int& width, int& height) {
  std::vector<uint8_t> bgr;
  fixtures_test::InputPtr input = fixtures_test::OpenMedia(path);
  if (!input) return bgr;
  const int index = fixtures_test::FirstStream(input.get(), AVMEDIA_TYPE_VIDEO);
  if (index < 0) return bgr;
  const AVCodecParameters* parameters = input->streams[index]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  fixtures_test::DecoderPtr decoder(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(decoder.get(), parameters);
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return bgr;
  fixtures_test::PacketPtr packet(av_packet_alloc());
  fixtures_test::FramePtr frame(av_frame_alloc());
  int decoded = 0;
  while (decoded < 10 && av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == index && avcodec_send_packet(decoder.get(), packet.get()) >= 0) {
      while (decoded < 10 && avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
        ++decoded;
        width = frame->width;
        height = frame->height;
        bgr.assign(static_cast<size_t>(width) * 3 * (height + 1), 0);
        fixtures_test::ScalerPtr scaler(
            sws_getContext(width, height, static_cast<AVPixelFormat>(frame->format), width, height,
                           AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr));
        uint8_t* target[] = {bgr.data()};
        const int stride[] = {3 * width};
        sws_scale(scaler.get(), frame->data, frame->linesize, 0, height, target, stride);
      }
    }
    av_packet_unref(packet.get());
  }
  return bgr;
}

TEST(CliPicturesTest, APortraitPhoneVideoComesOutUprightInTheFormatsPicture) {
  TempFolder temp;
  fixtures::MediaSpec recipe = fixtures::SmallRecipe("mp4", "libx264", "aac", 1.0);
  recipe.width = 160;
  recipe.height = 120;
  recipe.rotation = 90;
  const std::string source = temp.File("portrait.mp4");
  std::string error;
  ASSERT_TRUE(fixtures::WriteMedia(source, recipe, &error)) << error;

  const CommandResult result = RunConverter(temp, "-f flv -o " + temp.File("out") + " " + source);
  ASSERT_EQ(result.status, 0) << result.output;
  int width = 0, height = 0;
  const std::vector<uint8_t> picture = TenthPicture(temp.File("out/portrait_(new).flv"), width, height);
  ASSERT_EQ(width, 320);  // the format's picture, the upright 3:4 picture between bars
  ASSERT_EQ(height, 240);
  // 120 x 160 upright is 180 x 240 here: 70 columns of bar on each side.
  EXPECT_LT(fixtures::MeanLuma(picture.data(), 3 * width, 60, height), 25);
  EXPECT_LT(fixtures::MeanLuma(picture.data() + 3 * 260, 3 * width, 60, height), 25);
  // The middle, scaled back to the stored size and turned back a quarter
  // counter-clockwise, carries the generator's frame counter.
  std::vector<uint8_t> middle(static_cast<size_t>(120) * 3 * 161);
  fixtures_test::ScalerPtr scaler(sws_getContext(180, 240, AV_PIX_FMT_BGR24, 120, 160, AV_PIX_FMT_BGR24,
                                                 SWS_BICUBIC, nullptr, nullptr, nullptr));
  const uint8_t* from[] = {picture.data() + 3 * 70};
  const int fromStride[] = {3 * width};
  uint8_t* to[] = {middle.data()};
  const int toStride[] = {3 * 120};
  sws_scale(scaler.get(), from, fromStride, 0, 240, to, toStride);
  std::vector<uint8_t> stored(static_cast<size_t>(160) * 3 * 120);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x)  // stored (x, y) is shown at (119 - y, x)
      std::copy_n(&middle[static_cast<size_t>(x) * 3 * 120 + 3 * (119 - y)], 3, &stored[(y * 160 + x) * 3]);
  EXPECT_GE(fixtures::ReadFrameCounter(stored.data(), 3 * 160, 160, 120), 0);
}

TEST(CliPicturesTest, DeinterlacingTakesAutoOnOrOff) {
  TempFolder temp;
  const CommandResult bad = RunConverter(
      temp, "--deinterlace sometimes -o " + temp.File("out") + " " + testsupport::Fixture("tone.wav"));
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.Shows("--deinterlace wants auto, on or off")) << bad.output;
  const CommandResult good = RunConverter(temp, "-f mp4 --deinterlace ON -o " + temp.File("out") + " " +
                                                    testsupport::Fixture("mp4_h264_aac.mp4"));
  EXPECT_EQ(good.status, 0) << good.output;
}

}  // namespace
