// Today's formats converted for real: "Original" keeps every picture of the
// source, its size and its rate; a portrait source stays portrait; constant
// quality and bit rate give different bit rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "app/ConversionOptions.h"
#include "app/FormatProfiles.h"
#include "app/GlobalUnit.h"
#include "app/IniFile.h"
#include "app/SourceInfo.h"
#include "tests/component/ComponentTesting.h"
#include "tests/fixtures/FixtureGenerator.h"
#include "tests/fixtures/MediaCheck.h"
#include "tests/support/TestSupport.h"

namespace {

using componenttest::EventRecorder;
using componenttest::Kind;

// Format indexes counted from the end of the classic list in the profile file: the first format
// after it, and the one four places further on.
constexpr int kMp4H264 = kClassicFormatCount;
constexpr int kMkv = kClassicFormatCount + 4;
// Source() turns this into a length of 50 / 25.0 = 2.0 seconds, so the count is what a conversion
// that keeps every picture should decode.
constexpr int kSourcePictures = 50;  // 2 s at 25 fps

// The profile file installed next to the test program, the same file each test's global object
// reads its format profiles from.
std::string ProfilePath() {
  return testsupport::ProgramFolder() + "/tovrinflvformat.ini";
}

class TodaysFormatsConvertTest : public ::testing::Test {
protected:
  // The main settings file lives in the test's own temporary folder, so each test starts with no
  // saved choices and a format it never picks converts at its profile's defaults.
  void SetUp() override {
    testsupport::LoadLibrariesOrFail();
    av_log_set_level(AV_LOG_ERROR);
    global_.SetMainIniFile(folder_.File("config/tovrinflvvideoconverter.ini"));
    global_.SetFormatIniFile(ProfilePath());
  }

  // An empty pixel format is passed on to the generator as is; a failed write is reported but the
  // path is still returned, so the conversion of it fails later with its own message.
  std::string Source(const std::string& name, int width, int height, const std::string& pixelFormat = "") {
    const std::string file = folder_.File(name);
    fixtures::MediaSpec recipe;
    recipe.pixelFormat = pixelFormat;
    recipe.muxer = "mp4";
    recipe.videoCodec = "libx264";
    recipe.audioCodec = "aac";
    recipe.width = width;
    recipe.height = height;
    recipe.seconds = kSourcePictures / 25.0;
    std::string error;
    EXPECT_TRUE(fixtures::WriteMedia(file, recipe, &error)) << error;
    return file;
  }

  // The format's default picks with some items replaced, saved as the
  // settings dialog's OK saves them.
  void Pick(int format, std::initializer_list<std::pair<TFormatList, std::string>> picks) {
    // Starts from the defaults every time, so a later Pick of the same format replaces all earlier
    // picks rather than adding to them.
    const TIniFile profiles(ProfilePath());
    const TFormatProfile profile = ReadFormatProfile(profiles, format);
    TFormatChoices choices = DefaultFormatChoices(profile);
    for (const auto& [list, text] : picks) {
      const auto& items = profile.List(list).Items;
      // Items are matched by their exact display text, and the item's position in the list is what
      // ChooseItem takes.
      const auto found = std::find(items.begin(), items.end(), text);
      ASSERT_NE(found, items.end()) << text;
      choices[list] = ChooseItem(items, static_cast<int>(found - items.begin()));
    }
    // Written into the main settings file that BuildConversionOptions reads in Convert.
    SaveFormatChoices(global_, choices);
  }

  // Converts as Start does; the written file's name.
  std::string Convert(const std::string& source, int format, const std::string& name) {
    // A new converter for each conversion, with one job, so its events belong to that job alone.
    DIZAVUrevadado converter;
    EventRecorder recorder(converter);
    EXPECT_TRUE(converter.LoadAVLib("", true)) << converter.LastErrMsg();
    converter.SetLogLevel(llError);
    // The source is probed and closed before the job is added, and the facts found feed
    // BuildConversionOptions as they do for a newly added row.
    TAVProbe& probe = converter.ConverterProbe();
    EXPECT_TRUE(probe.OpenFile(source, "")) << probe.LastError();
    const TSourceInfo info = SourceInfoFromProbe(probe);
    probe.CloseFile();
    TInputOptions input;
    input.FileName = source;
    TOutputOptions output;
    output.FileName =
        folder_.File(name + "." + ReadFormatKey(TIniFile(ProfilePath()), format, profilekeys::FileExt));
    // Fills both option sets from the choices stored for this format, letterboxing when the
    // picture shape changes.
    BuildConversionOptions(global_, format, kZoomLetterBox, info, output, input);
    const int job = converter.AddInputFile(input.FileName, &input);
    EXPECT_GE(job, 0) << converter.LastErrMsg();
    EXPECT_TRUE(converter.AddOutputFile(job, output.FileName, &output)) << converter.LastErrMsg();
    converter.StartConvert(1);
    // The wait guards against a hung conversion; a batch that never ends is stopped so the
    // converter is not left running.
    const bool ended = recorder.WaitForBatchEnd(std::chrono::seconds(120));
    if (!ended) converter.StopConvert();
    EXPECT_TRUE(ended);
    // With a single job, the last end event is this job's.
    const auto ends = recorder.Of(Kind::Terminate);
    EXPECT_TRUE(!ends.empty() && ends.back().finished && !ends.back().exception)
        << (ends.empty() ? std::string("no end") : ends.back().text);
    // The path is returned even when the conversion failed; ReadVideo then finds no file and
    // leaves every fact at zero.
    return output.FileName;
  }

  testsupport::TempFolder folder_;
  TGlobalObject global_;
};

struct VideoFacts {
  int width = 0, height = 0, pictures = 0;
  int pixelFormat = -1;
  double rate = 0;
  AVCodecID codec = AV_CODEC_ID_NONE;
  int64_t bytes = 0;  // of the video stream's packets
};

// Two passes over the file: the first sums the video packets' sizes to the end, the second opens
// it afresh, takes the stream's parameters and counts decoded pictures.
VideoFacts ReadVideo(const std::string& path) {
  VideoFacts facts;
  {
    const fixtures_test::InputPtr media = fixtures_test::OpenMedia(path);
    if (!media) return facts;
    const int index = fixtures_test::FirstStream(media.get(), AVMEDIA_TYPE_VIDEO);
    fixtures_test::PacketPtr packet(av_packet_alloc());
    while (av_read_frame(media.get(), packet.get()) >= 0) {
      // Without a video stream the index is negative, no packet matches, and the byte count stays
      // 0.
      if (packet->stream_index == index) facts.bytes += packet->size;
      av_packet_unref(packet.get());
    }
  }
  const fixtures_test::InputPtr media = fixtures_test::OpenMedia(path);
  if (!media) return facts;
  const int index = fixtures_test::FirstStream(media.get(), AVMEDIA_TYPE_VIDEO);
  if (index < 0) return facts;
  const AVStream* stream = media->streams[index];
  facts.width = stream->codecpar->width;
  facts.height = stream->codecpar->height;
  facts.codec = stream->codecpar->codec_id;
  facts.pixelFormat = stream->codecpar->format;
  facts.rate = av_q2d(stream->avg_frame_rate);
  fixtures_test::VideoReader reader(media.get(), index, 25.0);
  fixtures_test::DecodedPicture picture;
  while (reader.Next(picture)) ++facts.pictures;
  return facts;
}

// Neither format is picked, so both convert at their stored defaults.
TEST_F(TodaysFormatsConvertTest, OriginalGivesExactlyTheSourcesPicturesAtItsSizeAndRate) {
  const std::string source = Source("landscape.mp4", 176, 144);
  for (int format : {kMp4H264, kMkv}) {
    SCOPED_TRACE(FormatText(format));
    // Never saved: the defaults, Original size and rate.
    const VideoFacts facts = ReadVideo(Convert(source, format, "original" + std::to_string(format)));
    EXPECT_EQ(facts.codec, AV_CODEC_ID_H264);
    EXPECT_EQ(facts.width, 176);
    EXPECT_EQ(facts.height, 144);
    EXPECT_EQ(facts.pictures, kSourcePictures);  // none doubled, none dropped
    EXPECT_NEAR(facts.rate, 25.0, 0.01);
  }
}

TEST_F(TodaysFormatsConvertTest, APortraitSourceStaysPortraitAtTheShortSide) {
  const std::string source = Source("portrait.mp4", 120, 160);
  // At 480p the short side becomes 480: the 120 x 160 source is scaled by 4, which gives 480 x
  // 640, not a landscape picture.
  Pick(kMp4H264, {{flVideoSize, "480p"}, {flPreset, "ultrafast"}});
  const VideoFacts facts = ReadVideo(Convert(source, kMp4H264, "portrait"));
  EXPECT_EQ(facts.width, 480);
  EXPECT_EQ(facts.height, 640);
  EXPECT_EQ(facts.pictures, kSourcePictures);
}

// 10-bit and 4:4:4 sources (phones, screen recordings) come out as the
// 8-bit 4:2:0 every player plays; an odd size loses its last row and column.
TEST_F(TodaysFormatsConvertTest, DeepAndFullColourSourcesComeOutAsEightBitFourTwoZero) {
  struct Case {
    const char* pixelFormat;
    int width, height;
  } cases[] = {{"yuv420p10le", 176, 144}, {"yuv444p", 176, 144}, {"yuv444p", 175, 143}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixelFormat);
    const std::string source = Source(std::string("deep_") + c.pixelFormat + std::to_string(c.width) + ".mp4",
                                      c.width, c.height, c.pixelFormat);
    for (int format : {kMp4H264, kClassicFormatCount + 2 /* WebM VP9 */}) {
      SCOPED_TRACE(FormatText(format));
      const VideoFacts facts = ReadVideo(Convert(
          source, format,
          std::string("deep") + c.pixelFormat + std::to_string(c.width) + "_" + std::to_string(format)));
      EXPECT_EQ(facts.pixelFormat, AV_PIX_FMT_YUV420P);
      // Integer halving and doubling drops one from an odd size: 175 / 2 * 2 is 174, while 176
      // stays 176.
      EXPECT_EQ(facts.width, c.width / 2 * 2);
      EXPECT_EQ(facts.height, c.height / 2 * 2);
      EXPECT_EQ(facts.pictures, kSourcePictures);
    }
  }
}

TEST_F(TodaysFormatsConvertTest, ConstantQualityAndBitRateGiveDifferentRates) {
  const std::string source = Source("rates.mp4", 320, 240);
  // Each Pick replaces the previous one, so the three conversions differ only in rate control,
  // quality or bit rate, all at the fastest preset.
  Pick(kMp4H264, {{flRateControl, "Constant quality"}, {flQuality, "28"}, {flPreset, "ultrafast"}});
  const VideoFacts quality = ReadVideo(Convert(source, kMp4H264, "quality"));
  Pick(kMp4H264, {{flRateControl, "Bit rate"}, {flVideoBitRate, "3000"}, {flPreset, "ultrafast"}});
  const VideoFacts bitRate = ReadVideo(Convert(source, kMp4H264, "bitrate"));
  Pick(kMp4H264, {{flRateControl, "Constant quality"}, {flQuality, "16"}, {flPreset, "ultrafast"}});
  const VideoFacts finer = ReadVideo(Convert(source, kMp4H264, "finer"));
  // The simple test pattern needs few bits at CRF 28; the bit rate asked for
  // makes the encoder spend several times more, and a finer quality more
  // than a coarser one.
  EXPECT_GT(bitRate.bytes, 3 * quality.bytes) << bitRate.bytes << " " << quality.bytes;
  // Integer arithmetic: the finer setting must spend more than one and a half times the bytes of
  // the coarser one, for example more than 15 000 bytes when quality.bytes is 10 000.
  EXPECT_GT(finer.bytes, quality.bytes * 3 / 2) << finer.bytes << " " << quality.bytes;
  // None of the three settings may drop or repeat pictures: each output decodes to the source's
  // 50.
  for (const VideoFacts* facts : {&quality, &bitRate, &finer}) EXPECT_EQ(facts->pictures, kSourcePictures);
}

}  // namespace
