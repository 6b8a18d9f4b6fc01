// Pictures as phones and cameras record them: stored on their side with a
// display matrix, tagged with their colours, high dynamic range, interlaced,
// at a variable frame rate. Each converted file is decoded back and looked at
// as a viewer would see it.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/SourceInfo.h"
#include "engine/probe/AVProbe.h"
#include "tests/faults/FaultsTesting.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

using fixtures_test::DecoderPtr;
using fixtures_test::FramePtr;
using fixtures_test::PacketPtr;
using fixtures_test::ScalerPtr;

// A decoded picture in 24-bit BGR, converted by the colour matrix and range
// the picture names (by its size when it names none, as players do), with
// what the file said of it.
struct Shown {
  int width = 0, height = 0, stride = 0;
  std::vector<uint8_t> bgr;
  double seconds = 0;
  int colorspace = AVCOL_SPC_UNSPECIFIED, primaries = AVCOL_PRI_UNSPECIFIED, transfer = AVCOL_TRC_UNSPECIFIED;
  int depth = 8;
  int range = AVCOL_RANGE_UNSPECIFIED;
  bool interlaced = false;
  const uint8_t* Row(int y) const { return bgr.data() + static_cast<ptrdiff_t>(y) * stride; }
  int Counter() const { return fixtures::ReadFrameCounter(bgr.data(), stride, width, height); }
};

Shown ToBgr(const AVFrame* frame, const AVStream* stream, int width = 0, int height = 0) {
  Shown shown;
  shown.width = width > 0 ? width : frame->width;
  shown.height = height > 0 ? height : frame->height;
  shown.stride = FFALIGN(3 * shown.width, 64);
  shown.bgr.resize(static_cast<size_t>(shown.stride) * (shown.height + 1));
  shown.colorspace = frame->colorspace;
  shown.primaries = frame->color_primaries;
  shown.transfer = frame->color_trc;
  shown.interlaced = frame->interlaced_frame;
  shown.range = frame->color_range;
  if (const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format)))
    shown.depth = desc->comp[0].depth;
  const int64_t time = frame->best_effort_timestamp;
  shown.seconds = time == AV_NOPTS_VALUE ? 0 : fixtures_test::StreamSeconds(stream, time);
  ScalerPtr scaler(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                  shown.width, shown.height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr,
                                  nullptr));
  int matrix = frame->colorspace;
  if (matrix == AVCOL_SPC_UNSPECIFIED)
    matrix = frame->width >= 1280 || frame->height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
  const bool full = frame->color_range == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ420P;
  sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(matrix), full, sws_getCoefficients(matrix), 1, 0,
                           1 << 16, 1 << 16);
  uint8_t* target[] = {shown.bgr.data()};
  const int targetStride[] = {shown.stride};
  sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, target, targetStride);
  return shown;
}

// The pictures of a file's first video stream, as shown (at that size when
// one is given), and the stream's display matrix rotation, if any.
std::vector<Shown> ShownPictures(const std::string& path, int width = 0, int height = 0,
                                 double* matrixRotation = nullptr) {
  std::vector<Shown> pictures;
  fixtures_test::InputPtr input = fixtures_test::OpenMedia(path);
  if (!input) {
    ADD_FAILURE() << "cannot open " << path;
    return pictures;
  }
  const int index = fixtures_test::FirstStream(input.get(), AVMEDIA_TYPE_VIDEO);
  if (index < 0) {
    ADD_FAILURE() << "no video in " << path;
    return pictures;
  }
  AVStream* stream = input->streams[index];
  if (matrixRotation) {
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    *matrixRotation = matrix ? -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix)) : 0;
  }
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  DecoderPtr decoder(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(decoder.get(), stream->codecpar);
  decoder->pkt_timebase = stream->time_base;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
    ADD_FAILURE() << "cannot decode " << path;
    return pictures;
  }
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  auto receive = [&] {
    while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
      pictures.push_back(ToBgr(frame.get(), stream, width, height));
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == index) avcodec_send_packet(decoder.get(), packet.get());
    av_packet_unref(packet.get());
    receive();
  }
  avcodec_send_packet(decoder.get(), nullptr);
  receive();
  return pictures;
}

// The stored picture an upright one was turned from: the upright picture
// turned back by `rotation` degrees (counter-clockwise).
Shown TurnedBack(const Shown& upright, int rotation) {
  const bool sideways = rotation == 90 || rotation == 270;
  Shown stored = upright;
  stored.width = sideways ? upright.height : upright.width;
  stored.height = sideways ? upright.width : upright.height;
  stored.stride = FFALIGN(3 * stored.width, 64);
  stored.bgr.assign(static_cast<size_t>(stored.stride) * (stored.height + 1), 0);
  for (int y = 0; y < stored.height; ++y) {
    for (int x = 0; x < stored.width; ++x) {
      // Where the stored pixel (x, y) is shown.
      int toX = x, toY = y;
      if (rotation == 90) {
        toX = stored.height - 1 - y;
        toY = x;
      } else if (rotation == 180) {
        toX = stored.width - 1 - x;
        toY = stored.height - 1 - y;
      } else if (rotation == 270) {
        toX = y;
        toY = stored.width - 1 - x;
      }
      std::copy_n(upright.Row(toY) + 3 * toX, 3,
                  stored.bgr.data() + static_cast<ptrdiff_t>(y) * stored.stride + 3 * x);
    }
  }
  return stored;
}

// Mean difference per colour sample between two pictures of one size.
double MeanDifference(const Shown& a, const Shown& b) {
  if (a.width != b.width || a.height != b.height || a.width == 0) return 1e9;
  double sum = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < 3 * a.width; ++x) sum += std::abs(a.Row(y)[x] - b.Row(y)[x]);
  return sum / (3.0 * a.width * a.height);
}

// The generator's picture of that frame number at that size.
Shown TestPicture(int width, int height, int frameNumber) {
  Shown picture;
  picture.width = width;
  picture.height = height;
  picture.stride = FFALIGN(3 * width, 64);
  picture.bgr.assign(static_cast<size_t>(picture.stride) * (height + 1), 0);
  fixtures::DrawTestPicture(picture.bgr.data(), picture.stride, width, height, frameNumber);
  return picture;
}

// How strongly the rows of a picture alternate (combing): the mean distance of
// each row's luma from the mean of its two neighbours.
double Combing(const Shown& picture) {
  double sum = 0;
  for (int y = 1; y + 1 < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      auto luma = [&](int row) {
        const uint8_t* p = picture.Row(row) + 3 * x;
        return 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
      };
      sum += std::fabs(luma(y) - (luma(y - 1) + luma(y + 1)) / 2);
    }
  return sum / ((picture.height - 2.0) * picture.width);
}

class RecordedPicturesTest : public TranscodeTest {
protected:
  fixtures::MediaSpec Turned(const char* muxer, double rotation) {
    fixtures::MediaSpec recipe;
    recipe.muxer = muxer;
    recipe.videoCodec = "mpeg4";
    recipe.width = 160;
    recipe.height = 120;
    recipe.seconds = 0.6;
    recipe.rotation = rotation;
    return recipe;
  }

  // Converts with a fresh session; the run's failure text, empty on success.
  std::string Convert(const std::string& source, const std::string& target, const Options& options,
                      std::vector<std::string>* log = nullptr) {
    TestSession run;
    run.Input(source);
    run.Output(target, options);
    const std::string failure = run.Run();
    if (log)
      for (const auto& line : run.lines) log->push_back(line.second);
    return failure;
  }
};

TEST_F(RecordedPicturesTest, TurnedPicturesComeOutUprightInEveryFormat) {
  struct Target {
    const char* extension;
    Options options;
  } targets[] = {{"mp4", {{"vcodec", "mpeg4"}, {"qscale", "2"}}}, {"flv", {{"qscale", "2"}}}};
  for (const char* muxer : {"mp4", "mov"}) {
    for (int rotation : {90, 180, 270}) {
      const std::string name = std::string("turned") + std::to_string(rotation) + "." + muxer;
      const std::string source = Generated(folder, name, Turned(muxer, rotation));
      for (const Target& target : targets) {
        SCOPED_TRACE(name + " -> " + target.extension);
        const std::string output = folder.File(name + "." + target.extension);
        ASSERT_EQ(Convert(source, output, target.options), "");
        double matrixRotation = -1;
        const std::vector<Shown> pictures = ShownPictures(output, 0, 0, &matrixRotation);
        ASSERT_GE(pictures.size(), 10u);
        // The pictures themselves are upright: no turn is left for a player.
        EXPECT_EQ(matrixRotation, 0);
        const Shown& upright = pictures[pictures.size() / 2];
        EXPECT_EQ(upright.width, rotation == 180 ? 160 : 120);
        EXPECT_EQ(upright.height, rotation == 180 ? 120 : 160);
        // Turned back, it is the generator's picture of its frame.
        const Shown stored = TurnedBack(upright, rotation);
        const int counter = stored.Counter();
        ASSERT_GE(counter, 0);
        EXPECT_LT(MeanDifference(stored, TestPicture(160, 120, counter)), 8.0);
      }
    }
  }
}

TEST_F(RecordedPicturesTest, CopiedPicturesKeepTheirTurn) {
  const std::string source = Generated(folder, "copied.mp4", Turned("mp4", 270));
  const std::string output = folder.File("copied.mov");
  ASSERT_EQ(Convert(source, output, {{"vcodec", "copy"}}), "");
  double matrixRotation = 0;
  const std::vector<Shown> pictures = ShownPictures(output, 0, 0, &matrixRotation);
  ASSERT_FALSE(pictures.empty());
  EXPECT_EQ(pictures[0].width, 160);  // stored as it was
  EXPECT_NEAR(matrixRotation, 270 - 360, 0.01);

  // A container that cannot record the turn: said in the log.
  std::vector<std::string> log;
  ASSERT_EQ(Convert(source, folder.File("copied.avi"), {{"vcodec", "copy"}}, &log), "");
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line.find("stored turned by 270 degrees, which avi files cannot record") != std::string::npos;
  }));
}

TEST_F(RecordedPicturesTest, TheProbeAndTheSourceInfoSeeTheUprightPicture) {
  const std::string source = Generated(folder, "phone.mov", Turned("mov", 90));
  TAVProbe probe;
  ASSERT_TRUE(probe.OpenFile(source)) << probe.LastError();
  TVideoStreamInfo video;
  probe.GetVideoStreamInfo(-1, video);
  EXPECT_EQ(video.Rotation, 90);
  EXPECT_EQ(video.Width, 120);
  EXPECT_EQ(video.Height, 160);
  EXPECT_NEAR(video.DisplayAspect, 0.75, 1e-3);
  EXPECT_NE(probe.GetInfoText().find("160x120"), std::string::npos);
  EXPECT_NE(probe.GetInfoText().find("shown turned by 90 degrees"), std::string::npos) << probe.GetInfoText();

  // The preview's, the crop dialog's and the snapshots' picture.
  ASSERT_TRUE(probe.SeekTo(-1, 200000));
  const TBitmap& bitmap = probe.DecodeFrame(-1);
  ASSERT_EQ(bitmap.Width(), 120);
  ASSERT_EQ(bitmap.Height(), 160);
  Shown upright;
  upright.width = bitmap.Width();
  upright.height = bitmap.Height();
  upright.stride = bitmap.Stride();
  upright.bgr.assign(bitmap.Bits(), bitmap.Bits() + static_cast<size_t>(bitmap.Stride()) * bitmap.Height());
  const Shown stored = TurnedBack(upright, 90);
  const int counter = stored.Counter();
  ASSERT_GE(counter, 0);
  EXPECT_LT(MeanDifference(stored, TestPicture(160, 120, counter)), 8.0);

  const TSourceInfo info = SourceInfoFromProbe(probe);
  EXPECT_EQ(info.Rotation, 90);
  EXPECT_EQ(info.Width, 160);
  EXPECT_EQ(info.Height, 120);
  EXPECT_EQ(UprightPictureSize(info).Width, 120);
  EXPECT_EQ(UprightDisplaySize(info).Height, 160);
}

TEST_F(RecordedPicturesTest, CropsAreSidesOfTheUprightPicture) {
  // 120 x 160 upright: a crop of 130 from the top leaves 30 rows, more than
  // the stored picture's 120 rows would allow.
  const std::string source = Generated(folder, "phone.mp4", Turned("mp4", 90));
  const std::string output = folder.File("cropped.mp4");
  ASSERT_EQ(Convert(source, output, {{"croptop", "130"}, {"cropleft", "20"}, {"vcodec", "mpeg4"}}), "");
  const MediaSummary summary = Summarize(output);
  EXPECT_EQ(summary.video.width, 100);
  EXPECT_EQ(summary.video.height, 30);
}

TEST_F(RecordedPicturesTest, AnAngleThatIsNoQuarterTurnTakesTheNearestAndSaysSo) {
  const std::string source = Generated(folder, "tilted.mp4", Turned("mp4", 100));
  const std::string output = folder.File("tilted_out.mp4");
  std::vector<std::string> log;
  ASSERT_EQ(Convert(source, output, {{"vcodec", "mpeg4"}, {"qscale", "2"}}, &log), "");
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line.find("no quarter turn: it is turned by 90") != std::string::npos;
  }));
  const std::vector<Shown> pictures = ShownPictures(output);
  ASSERT_FALSE(pictures.empty());
  EXPECT_EQ(pictures[0].width, 120);
  EXPECT_EQ(pictures[0].height, 160);
}

TEST_F(RecordedPicturesTest, ScalingBetweenHdAndSdKeepsTheColours) {
  struct Case {
    const char* name;
    const char* muxer;
    const char* codec;
    int width, height, colorSpace, colorRange;
    const char* size;
    int outWidth, outHeight;
  } cases[] = {
      // BT.709 HD into SD, which players show by BT.601 when untagged.
      {"hd709", "mp4", "libx264", 1280, 720, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, "320x180", 320, 180},
      // Full-range pictures that only say so in their tags, kept at their size.
      {"full601", "matroska", "ffv1", 320, 240, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_JPEG, "320x240", 320, 240},
      // A BT.601 SD picture raised to HD.
      {"sd601", "mp4", "libx264", 320, 180, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, "1280x720", 1280, 720},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::MediaSpec recipe;
    recipe.muxer = c.muxer;
    recipe.videoCodec = c.codec;
    recipe.width = c.width;
    recipe.height = c.height;
    recipe.seconds = 0.4;
    recipe.colorSpace = c.colorSpace;
    recipe.colorPrimaries = c.colorSpace == AVCOL_SPC_BT709 ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
    recipe.colorTransfer = c.colorSpace == AVCOL_SPC_BT709 ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
    recipe.colorRange = c.colorRange;
    const std::string source = Generated(folder, std::string(c.name) + "." + c.muxer, recipe);
    // MPEG-4 part 2 carries no colour tags: the player goes by the size.
    const std::string output = folder.File(std::string(c.name) + "_out.avi");
    ASSERT_EQ(Convert(source, output, {{"vcodec", "mpeg4"}, {"qscale", "1"}, {"s", c.size}}), "");
    const std::vector<Shown> expected = ShownPictures(source, c.outWidth, c.outHeight);
    const std::vector<Shown> shown = ShownPictures(output);
    ASSERT_GE(shown.size(), 5u);
    ASSERT_GE(expected.size(), 5u);
    EXPECT_EQ(shown[4].width, c.outWidth);
    EXPECT_LT(MeanDifference(shown[4], expected[4]), 3.5);

    // The preview, the crop dialog and the snapshots show the same colours.
    TAVProbe probe;
    ASSERT_TRUE(probe.OpenFile(source)) << probe.LastError();
    const TBitmap& bitmap = probe.DecodeFrame(-1);
    const std::vector<Shown> original = ShownPictures(source);
    ASSERT_FALSE(original.empty());
    Shown previewed = original[0];
    for (int y = 0; y < previewed.height; ++y)
      std::copy_n(bitmap.ScanLine(y), 3 * previewed.width,
                  previewed.bgr.data() + static_cast<ptrdiff_t>(y) * previewed.stride);
    EXPECT_LT(MeanDifference(previewed, original[0]), 1.0);
  }
}

TEST_F(RecordedPicturesTest, HighDynamicRangeIsToneMappedForEightBitFormats) {
  fixtures::MediaSpec recipe;
  recipe.muxer = "matroska";
  recipe.videoCodec = "ffv1";
  recipe.pixelFormat = "yuv420p10le";
  recipe.width = 320;
  recipe.height = 180;
  recipe.seconds = 0.4;
  recipe.colorSpace = AVCOL_SPC_BT2020_NCL;
  recipe.colorPrimaries = AVCOL_PRI_BT2020;
  recipe.colorTransfer = AVCOL_TRC_SMPTE2084;
  const std::string source = Generated(folder, "pq.mkv", recipe);
  const std::string output = folder.File("pq.mp4");
  std::vector<std::string> log;
  ASSERT_EQ(Convert(source, output, {{"vcodec", "libx264"}}, &log), "");
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line.find("tone-mapped to BT.709") != std::string::npos;
  }));
  const std::vector<Shown> original = ShownPictures(source);
  const std::vector<Shown> shown = ShownPictures(output);
  ASSERT_GE(shown.size(), 5u);
  ASSERT_GE(original.size(), 5u);
  EXPECT_EQ(shown[2].depth, 8);
  EXPECT_EQ(shown[2].transfer, AVCOL_TRC_BT709);
  EXPECT_EQ(shown[2].primaries, AVCOL_PRI_BT709);
  EXPECT_EQ(shown[2].colorspace, AVCOL_SPC_SMPTE170M);
  // PQ code values read as ordinary video come out flat and grey; mapped,
  // the bright bars keep their brightness and the black stays black.
  const double mapped = fixtures::MeanLuma(shown[2].bgr.data(), shown[2].stride, 320, 180);
  const double flat = fixtures::MeanLuma(original[2].bgr.data(), original[2].stride, 320, 180);
  EXPECT_GT(mapped, flat + 10) << "mapped " << mapped << ", read as it is " << flat;
}

TEST_F(RecordedPicturesTest, ContradictoryColourTagsStillConvert) {
  struct Case {
    const char* name;
    const char* pixelFormat;
    int colorSpace, colorPrimaries, colorTransfer;
  } cases[] = {
      {"pq_with_sd_matrix", "yuv420p10le", AVCOL_SPC_BT709, AVCOL_PRI_SMPTE170M, AVCOL_TRC_SMPTE2084},
      {"pq_in_8_bits", "yuv420p", AVCOL_SPC_BT2020_NCL, AVCOL_PRI_BT2020, AVCOL_TRC_ARIB_STD_B67},
      {"yuv_tagged_rgb", "yuv420p", AVCOL_SPC_RGB, AVCOL_PRI_BT709, AVCOL_TRC_BT709},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::MediaSpec recipe;
    recipe.muxer = "matroska";
    recipe.videoCodec = "ffv1";
    recipe.pixelFormat = c.pixelFormat;
    recipe.width = 320;
    recipe.height = 180;
    recipe.seconds = 0.3;
    recipe.colorSpace = c.colorSpace;
    recipe.colorPrimaries = c.colorPrimaries;
    recipe.colorTransfer = c.colorTransfer;
    const std::string source = Generated(folder, std::string(c.name) + ".mkv", recipe);
    const std::string output = folder.File(std::string(c.name) + ".avi");
    std::vector<std::string> log;
    ASSERT_EQ(Convert(source, output, {{"vcodec", "mpeg4"}, {"qscale", "2"}}, &log), "");
    for (const std::string& line : log) EXPECT_EQ(line.find("failed"), std::string::npos) << line;
    const std::vector<Shown> shown = ShownPictures(output);
    ASSERT_GE(shown.size(), 5u);
    EXPECT_GT(fixtures::MeanLuma(shown[3].bgr.data(), shown[3].stride, 320, 180), 40);
  }
}

TEST_F(RecordedPicturesTest, InterlacedPicturesAreDeinterlacedForProgressiveOutputs) {
  fixtures::MediaSpec recipe;
  recipe.muxer = "mpeg";
  recipe.videoCodec = "mpeg2video";
  recipe.width = 320;
  recipe.height = 240;
  recipe.seconds = 0.6;
  recipe.interlaced = true;
  const std::string interlaced = Generated(folder, "camcorder.mpg", recipe);
  recipe.interlaced = false;
  const std::string progressive = Generated(folder, "progressive.mpg", recipe);
  ASSERT_TRUE(ShownPictures(interlaced).at(2).interlaced);

  auto combing = [&](const std::string& source, const char* mode) {
    const std::string output = folder.File(std::string(mode) + "_" + std::to_string(std::rand()) + ".mp4");
    Options options{{"vcodec", "mpeg4"}, {"qscale", "2"}};
    if (*mode) options.insert(options.begin(), {"deinterlace", mode});
    EXPECT_EQ(Convert(source, output, options), "");
    const std::vector<Shown> pictures = ShownPictures(output);
    double sum = 0;
    for (const Shown& picture : pictures) sum += Combing(picture);
    return pictures.empty() ? 0.0 : sum / pictures.size();
  };
  const double off = combing(interlaced, "off");
  const double automatic = combing(interlaced, "auto");
  const double always = combing(interlaced, "on");
  EXPECT_LT(automatic, off * 0.6) << "auto " << automatic << ", off " << off;
  EXPECT_LT(always, off * 0.6);
  // Progressive pictures pass untouched unless deinterlacing is forced.
  EXPECT_DOUBLE_EQ(combing(progressive, "auto"), combing(progressive, "off"));
}

}  // namespace

namespace {

// A phone's variable rate: a second at 30 pictures a second, then half a
// second at 20 (less light), over and over.
fixtures::MediaSpec PhoneRecording(double seconds) {
  fixtures::MediaSpec recipe;
  recipe.muxer = "mp4";
  recipe.videoCodec = "libx264";
  recipe.audioCodec = "aac";
  recipe.width = 160;
  recipe.height = 120;
  recipe.seconds = seconds;
  recipe.frameRate = AVRational{30, 1};
  recipe.frameIntervals.assign(30, 1.0 / 30);
  recipe.frameIntervals.insert(recipe.frameIntervals.end(), 10, 1.0 / 20);
  return recipe;
}

TEST_F(RecordedPicturesTest, VariableRatePicturesStayWithTheirSound) {
  const fixtures::MediaSpec recipe = PhoneRecording(15);
  const std::string source = Generated(folder, "phone_vfr.mp4", recipe);
  // The source's own rate (its average, 26.67), and fixed rates.
  const struct {
    const char* rate;
    double perSecond;
  } cases[] = {{"", 80.0 / 3}, {"25", 25}, {"30", 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("rate ") + c.rate);
    const std::string output = folder.File(std::string("vfr") + c.rate + ".mp4");
    Options options{{"vcodec", "mpeg4"}, {"qscale", "3"}};
    if (*c.rate) options.insert(options.begin(), {"r", c.rate});
    ASSERT_EQ(Convert(source, output, options), "");
    const std::vector<Shown> pictures = ShownPictures(output);
    EXPECT_NEAR(pictures.size(), 15 * c.perSecond, 3);
    ASSERT_GT(pictures.size(), 100u);
    // Each picture shows the source's picture of its time: at most one
    // source interval (50 ms) and half an output picture away.
    const double start = pictures.front().seconds;
    std::vector<double> offsets;
    int run = 1, longestRun = 1;
    for (size_t i = 0; i < pictures.size(); ++i) {
      const int counter = pictures[i].Counter();
      ASSERT_GE(counter, 0) << "picture " << i;
      offsets.push_back(pictures[i].seconds - start - fixtures::PictureSeconds(recipe, counter));
      run = i > 0 && counter == pictures[i - 1].Counter() ? run + 1 : 1;
      longestRun = std::max(longestRun, run);
    }
    const double worst = std::max(-*std::min_element(offsets.begin(), offsets.end()),
                                  *std::max_element(offsets.begin(), offsets.end()));
    EXPECT_LE(worst, 0.05 + 0.5 / c.perSecond + 0.002);
    // A picture repeats only where the source slows down, never in runs.
    EXPECT_LE(longestRun, 2);
    // No drift: the offsets at the end are those at the start (40 ms over
    // ten minutes is 1 ms over these 15 s; the bound leaves room for the
    // picture grid).
    // The mean offset over whole rate cycles (1.5 s).
    auto meanOffset = [&](double from, double to) {
      double sum = 0;
      int count = 0;
      for (size_t i = 0; i < pictures.size(); ++i) {
        const double at = pictures[i].seconds - start;
        if (at < from || at >= to) continue;
        sum += offsets[i];
        ++count;
      }
      return count ? sum / count : 1e9;
    };
    // No drift (40 ms over ten minutes is 1 ms over these 15 s): after the
    // first cycle the pictures keep one offset, at most 40 ms.
    EXPECT_NEAR(meanOffset(12, 15), meanOffset(3, 6), 0.003);
    EXPECT_LE(std::fabs(meanOffset(12, 15)), 0.040);
    // The sound ends with the pictures.
    const fixtures_test::DecodedAudio audio = FirstAudio(output);
    EXPECT_NEAR(pictures.back().seconds - start + 1 / c.perSecond, audio.firstSeconds + audio.Seconds(),
                0.06);
  }
}

}  // namespace
