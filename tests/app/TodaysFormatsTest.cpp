// Today's formats in the options builder: sizes that follow the source's
// shape, "Original" size and rate, constant quality and speed presets, the
// container-specific needs (H.265 tag, GIF palette, no sound); and the
// classic formats' stored settings keeping their meaning.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "app/ConversionOptions.h"
#include "app/FormatProfiles.h"

namespace {

std::string ProfilePath() {
  const char* folder = std::getenv("TOVRIN_PROGRAM_DIR");
  return std::string(folder ? folder : TOVRIN_BUILT_PROGRAM_DIR) + "/tovrinflvformat.ini";
}

const TIniFile& Profiles() {
  static const TIniFile file(ProfilePath());
  return file;
}

constexpr int kMp4H264 = kClassicFormatCount;
constexpr int kMp4H265 = kClassicFormatCount + 1;
constexpr int kWebmVp9 = kClassicFormatCount + 2;
constexpr int kWebmAv1 = kClassicFormatCount + 3;
constexpr int kMkv = kClassicFormatCount + 4;
constexpr int kGif = kClassicFormatCount + 5;
constexpr int kFlac = kClassicFormatCount + 7;
constexpr int kVorbis = kClassicFormatCount + 8;

bool HasLine(const std::string& lines, const std::string& line) {
  return ("\n" + lines + "\n").find("\n" + line + "\n") != std::string::npos;
}

TEST(ShapeFollowingSizeTest, OriginalShortSideAndWidth) {
  struct Case {
    const char* text;
    TPictureSize shown;
    int width, height;  // 0: not such a size
  } cases[] = {
      {"Original", {1920, 1080}, 1920, 1080},
      {"original", {1080, 1920}, 1080, 1920},
      {"1080p", {3840, 2160}, 1920, 1080},
      {"1080p", {2160, 3840}, 1080, 1920},  // portrait stays portrait
      {"720p", {640, 480}, 960, 720},       // 4:3 keeps 4:3, no bars
      {"480p", {1920, 1080}, 854, 480},     // 853.3 rounded to even
      {"2160p", {1280, 720}, 3840, 2160},
      {"1440p", {1080, 1080}, 1440, 1440},
      {"320 wide", {1920, 1080}, 320, 180},
      {"320 wide", {1080, 1920}, 320, 568},
      {"640 WIDE", {160, 120}, 640, 480},
      {"Original", {0, 0}, 0, 0},
      {"1080p", {0, 1080}, 0, 0},
      {"320x240", {640, 480}, 0, 0},
      {"as source", {640, 480}, 0, 0},
      {"p", {640, 480}, 0, 0},
      {"0p", {640, 480}, 0, 0},
      {"-720p", {640, 480}, 0, 0},
      {"wide", {640, 480}, 0, 0},
      {"1080", {640, 480}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " of " + std::to_string(c.shown.Width) + "x" +
                 std::to_string(c.shown.Height));
    const std::optional<TPictureSize> size = ShapeFollowingSize(c.text, c.shown);
    if (c.width == 0) {
      EXPECT_FALSE(size);
      continue;
    }
    ASSERT_TRUE(size);
    EXPECT_EQ(size->Width, c.width);
    EXPECT_EQ(size->Height, c.height);
  }
}

// The shipped profiles, the user's settings in memory.
class TodaysFormatsTest : public ::testing::Test {
protected:
  void SetUp() override {
    source_.Width = 1920;
    source_.Height = 1080;
    source_.VideoBitRate = 8000000;
    source_.HasVideo = source_.HasAudio = true;
  }

  // The format's default picks saved as the dialog's OK saves them, with
  // some items replaced.
  void Save(int format, std::initializer_list<std::pair<TFormatList, std::string>> picks = {}) {
    const TFormatProfile profile = ReadFormatProfile(Profiles(), format);
    TFormatChoices choices = DefaultFormatChoices(profile);
    for (const auto& [list, text] : picks) {
      const auto& items = profile.List(list).Items;
      const auto found = std::find(items.begin(), items.end(), text);
      ASSERT_NE(found, items.end()) << text << " is not offered";
      choices[list] = ChooseItem(items, static_cast<int>(found - items.begin()));
    }
    SaveFormatChoices(main_, Profiles(), choices);
  }
  void Build(int format, const std::string& zoom = kZoomLetterBox) {
    output_ = {};
    input_ = {};
    output_.FileName = "/out/a_(new)." + ReadFormatKey(Profiles(), format, profilekeys::FileExt);
    BuildConversionOptions(main_, Profiles(), format, zoom, source_, output_, input_);
  }

  TIniFile main_{""};
  TSourceInfo source_;
  TOutputOptions output_;
  TInputOptions input_;
};

TEST_F(TodaysFormatsTest, OriginalKeepsTheShownSizeAndTheRate) {
  // Never saved: the defaults, Original size and rate.
  Build(kMp4H264);
  EXPECT_EQ(output_.VideoCodec, "libx264");
  EXPECT_EQ(output_.FrameSize, "1920x1080");
  EXPECT_EQ(output_.AspectRatio, "1920:1080");
  EXPECT_EQ(output_.FrameRateText, "");  // the source's pictures pass unchanged
  EXPECT_EQ(output_.PadTop + output_.PadBottom + output_.PadLeft + output_.PadRight, -4);  // no pads
  EXPECT_EQ(output_.FileFormat, "");
  EXPECT_TRUE(HasLine(output_.ExtOptions, "pix_fmt=yuv420p"));
  EXPECT_FALSE(HasLine(output_.ExtOptions, "level=13"));  // no classic tuning
  EXPECT_EQ(output_.MaxRate, -1);

  // A phone's portrait recording, stored landscape and turned on display.
  source_.Rotation = 90;
  Build(kMp4H264);
  EXPECT_EQ(output_.FrameSize, "1080x1920");
  // Pixels wider than high widen the picture; odd sizes become even.
  source_ = {};
  source_.Width = 720;
  source_.Height = 575;
  source_.SampleAspect = 64.0 / 45.0;
  source_.HasVideo = true;
  Build(kMp4H264);
  EXPECT_EQ(output_.FrameSize, "1024x574");

  // The crop is kept off: the frame size carries it for the converter.
  source_ = {};
  source_.Width = 1920;
  source_.Height = 1080;
  source_.HasVideo = true;
  output_ = {};
  Save(kMp4H264, {{flVideoSize, "720p"}});
  output_.CropLeft = 240;
  output_.CropRight = 240;
  BuildConversionOptions(main_, Profiles(), kMp4H264, "orig", source_, output_, input_);
  EXPECT_EQ(output_.FrameSize, "1440x720");  // 960 x 720 kept, plus the 480 cut off
  EXPECT_EQ(output_.AspectRatio, "960:720");

  // A fixed rate is still a rate.
  Save(kMp4H264, {{flFrameRate, "25"}, {flVideoSize, "1080p"}});
  source_.Rotation = 270;
  Build(kMp4H264);
  EXPECT_EQ(output_.FrameRateText, "25");
  EXPECT_EQ(output_.FrameSize, "1080x1920");
}

TEST_F(TodaysFormatsTest, ASourceAboveTheEncodersLimitIsBroughtWithinItInItsShape) {
  source_.Width = 12000;
  source_.Height = 6000;
  Build(kMp4H264);
  EXPECT_EQ(output_.FrameSize, "8192x4096");
  Build(kWebmAv1);
  EXPECT_EQ(output_.FrameSize, "12000x6000");
  source_.Width = 9000;
  source_.Height = 16000;  // portrait: the height is the AV1 encoder's limit
  Build(kWebmAv1);
  EXPECT_EQ(output_.FrameSize, "4896x8704");
  // The classic MPEG-1 format's Original.
  main_.WriteString(FormatSection(8), "paraVideoEncoder", "mpeg1video");
  main_.WriteString(FormatSection(8), "paraVideoSize", "Original");
  source_.Width = 5000;
  source_.Height = 2500;
  Build(8);
  EXPECT_EQ(output_.FrameSize, "4094x2048");
}

TEST_F(TodaysFormatsTest, ConstantQualityOrBitRateAndThePreset) {
  Save(kMp4H264, {{flQuality, "20"}, {flPreset, "fast"}});
  Build(kMp4H264);
  EXPECT_TRUE(HasLine(output_.ExtOptions, "crf=20"));
  EXPECT_TRUE(HasLine(output_.ExtOptions, "preset=fast"));
  EXPECT_EQ(output_.VideoBitrate, -1);

  Save(kMp4H264, {{flRateControl, "Bit rate"}, {flVideoBitRate, "3000"}, {flPreset, "veryfast"}});
  Build(kMp4H264);
  EXPECT_FALSE(HasLine(output_.ExtOptions, "crf=20"));
  EXPECT_TRUE(HasLine(output_.ExtOptions, "preset=veryfast"));
  EXPECT_EQ(output_.VideoBitrate, 3000000);

  // Each encoder's own scale and speed.
  struct Case {
    int format;
    const char* codec;
    std::vector<std::string> lines;
    const char* tag;
  } cases[] = {
      // On two or three processors x265 codes two pictures at once.
      {kMp4H265,
       "libx265",
       {"crf=24", "preset=fast",
        std::thread::hardware_concurrency() >= 2 && std::thread::hardware_concurrency() < 4
            ? "x265-params=log-level=error:frame-threads=2"
            : "x265-params=log-level=error"},
       "hvc1"},
      {kWebmVp9, "libvpx-vp9", {"crf=31", "deadline=good", "row-mt=1", "cpu-used=4"}, ""},
      {kWebmAv1, "libsvtav1", {"crf=32", "preset=10"}, ""},
      // Matroska copies by default, with its H.264 settings for a row that
      // must be encoded.
      {kMkv, "copy", {"crf=21", "preset=medium"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatText(c.format));
    Build(c.format);
    EXPECT_EQ(output_.VideoCodec, c.codec);
    for (const std::string& line : c.lines)
      EXPECT_TRUE(HasLine(output_.ExtOptions, line)) << output_.ExtOptions;
    EXPECT_EQ(output_.VideoTag, c.tag);
    EXPECT_EQ(output_.VideoBitrate, -1);
  }
  // Opus takes 48 kHz.
  Build(kWebmVp9);
  EXPECT_EQ(output_.AudioCodec, "libopus");
  EXPECT_EQ(output_.AudioSampleRate, 48000);
}

TEST_F(TodaysFormatsTest, GifDrawsWithAPaletteOfTheClipAndHasNoSound) {
  Build(kGif);
  EXPECT_EQ(output_.VideoCodec, "gif");
  EXPECT_TRUE(output_.DisableAudio);
  EXPECT_EQ(output_.FrameSize, "320x180");
  EXPECT_EQ(output_.FrameRateText, "10");
  EXPECT_TRUE(HasLine(output_.ExtOptions, "pix_fmt=pal8"));
  EXPECT_NE(output_.VideoFilters.find("palettegen"), std::string::npos);
  EXPECT_NE(output_.VideoFilters.find("paletteuse"), std::string::npos);
  EXPECT_EQ(output_.VideoBitrate, -1);
}

TEST_F(TodaysFormatsTest, AudioFormatsQualityLevels) {
  Save(kFlac, {{flQuality, "8"}});
  Build(kFlac);
  EXPECT_EQ(input_.ExtOptions, "vn=1");
  EXPECT_EQ(output_.AudioCodec, "flac");
  EXPECT_EQ(output_.AudioSampleRate, -1);  // as source
  EXPECT_EQ(output_.AudioChannels, -1);
  EXPECT_TRUE(HasLine(output_.ExtOptions, "compression_level=8"));
  Build(kVorbis);
  EXPECT_EQ(output_.AudioCodec, "libvorbis");
  EXPECT_TRUE(HasLine(output_.ExtOptions, "aq=5"));
}

// Sections as the settings dialog stored them before today's formats
// existed: they build exactly the jobs they built then.
TEST_F(TodaysFormatsTest, SettingsWrittenBeforeMeanTheSame) {
  const std::pair<const char*, const char*> mp4Keys[] = {
      {"Description", "MPEG-4 H.264/AVC Video (*.mp4)"},
      {"iVideoSize", "2"},
      {"iVideoBitRate", "6"},
      {"iVideoEncoder", "0"},
      {"iFrameRate", "4"},
      {"iSampleRate", "0"},
      {"iAudioBitRate", "4"},
      {"iChannel", "1"},
      {"iVolume", "3"},
      {"iAudioEncoder", "0"},
      {"paraVideoSize", "640x480"},
      {"paraVideoBitRate", "1200"},
      {"paraFrameRate", "29.97"},
      {"paraVideoEncoder", "libx264"},
      {"paraBitExact", "True"},
      {"paraMaxBitrate", "1500"},
      {"paraBufferSize", "128"},
      {"paraLevel", "13"},
      {"paraQscale", "25"},
      {"paraGop", "250"},
      {"paraCoder", "1"},
      {"paraSampleRate", "44100"},
      {"paraAudioBitRate", "128"},
      {"paraChannel", "2"},
      {"paraVolume", "256"},
      {"paraAudioEncoder", "libfaac"},
  };
  for (const auto& [key, value] : mp4Keys) main_.WriteString(FormatSection(9), key, value);
  source_.Width = 640;
  source_.Height = 360;
  Build(9);
  EXPECT_EQ(output_.VideoCodec, "libx264");
  EXPECT_EQ(output_.FrameSize, "640x360");
  EXPECT_EQ(output_.AspectRatio, "640:480");
  EXPECT_EQ(output_.PadTop, 60);
  EXPECT_EQ(output_.PadBottom, 60);
  EXPECT_EQ(output_.FrameRateText, "29.97");
  EXPECT_EQ(output_.VideoBitrate, 1200000);
  EXPECT_EQ(output_.ExtOptions, "flags=+bitexact\nlevel=13\ncrf=25\ncoder=1");
  EXPECT_EQ(output_.MaxRate, 1500000);
  EXPECT_EQ(output_.BufSize, 128000);
  EXPECT_EQ(output_.GOP, 250);
  EXPECT_EQ(output_.AudioCodec, "aac");
  EXPECT_EQ(output_.AudioBitrate, 128000);
  EXPECT_EQ(output_.AudioSampleRate, 44100);
  EXPECT_EQ(output_.AudioChannels, 2);
  EXPECT_FALSE(output_.DisableAudio);

  // The dialog's OK on a classic format writes the keys it wrote before and
  // none of today's.
  TIniFile saved("");
  SaveFormatChoices(saved, Profiles(), SavedFormatChoices(ReadFormatProfile(Profiles(), 9), main_));
  for (const auto& [key, value] : mp4Keys) EXPECT_TRUE(saved.ValueExists(FormatSection(9), key)) << key;
  for (const char* key : {"iVideoSize", "iVideoEncoder", "iFrameRate", "iAudioBitRate", "iVolume"})
    EXPECT_EQ(saved.ReadString(FormatSection(9), key, ""), main_.ReadString(FormatSection(9), key, ""))
        << key;
  EXPECT_EQ(saved.KeyNames(FormatSection(9)).size(), std::size(mp4Keys));

  // The eighteen keep their indices and texts.
  EXPECT_EQ(FormatText(0), "FLV flash video format (*.flv)");
  EXPECT_EQ(FormatText(17), "AAC Advenced Audio Codec (*.aac)");
  // Their rate control, where offered, defaults to the bit rate, as before.
  for (int n = 0; n < kClassicFormatCount; ++n) {
    const TFormatProfile profile = ReadFormatProfile(Profiles(), n);
    EXPECT_FALSE(profile.List(flPreset).Offered()) << n;
    if (!profile.List(flRateControl).Offered()) continue;
    EXPECT_EQ(profile.List(flRateControl).Items[profile.List(flRateControl).DefaultIndex], kRateBitRate) << n;
  }
  // Constant quality in the MPEG-4 family is its fixed quantiser.
  main_.WriteString(FormatSection(6), "paraVideoEncoder", "mpeg4");
  main_.WriteString(FormatSection(6), "paraRateControl", "quality");
  main_.WriteString(FormatSection(6), "paraQuality", "4");
  Build(6);
  EXPECT_TRUE(HasLine(output_.ExtOptions, "qscale=4"));
  EXPECT_EQ(output_.VideoBitrate, -1);
}

}  // namespace
