// The per-file options builder and its letter box.
#include <gtest/gtest.h>

#include "app/ConversionOptions.h"
#include "app/FormatProfiles.h"

namespace {

// The four paddings compared as one value, so a failing case reports all of them at once; -1 is
// what the tests expect for a side that gets no padding, and the size check below counts it as
// zero.
struct Pads {
  int top, bottom, left, right;
  bool operator==(const Pads&) const = default;
};
// Aggregate initialization fills Pads in field order, so the arguments must stay in the order top,
// bottom, left, right.
Pads PadsOf(const TOutputOptions& output) {
  return {output.PadTop, output.PadBottom, output.PadLeft, output.PadRight};
}
// Lets gtest print a Pads in an EXPECT_EQ failure; it sits in the same namespace as Pads so that
// argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, const Pads& p) {
  return out << "top " << p.top << " bottom " << p.bottom << " left " << p.left << " right " << p.right;
}

// Each case gives the source size, the target size, the crop (-1 unset), and the expected frame
// size, aspect and pads. Worked example: 640x480 is narrower than 320x180, so it is fitted to the
// height: 180 * 640 / 480 = 240 wide, and (320 - 240) / 2 = 40 columns pad each side while top and
// bottom stay unset. The aspect is always the target's w:h.
TEST(LetterBoxTest, FitsTheSourceIntoTheChosenSize) {
  struct Case {
    const char* name;
    int sw, sh, w, h;
    int ct, cb, cl, cr;
    const char* frameSize;
    const char* aspect;
    Pads pads;
  } cases[] = {
      // The worked example: narrower target shape, fit to height.
      {"640x480 into 320x180", 640, 480, 320, 180, -1, -1, -1, -1, "240x180", "320:180", {-1, -1, 40, 40}},
      {"same shape smaller", 640, 480, 320, 240, -1, -1, -1, -1, "320x240", "320:240", {-1, -1, -1, -1}},
      {"same shape larger", 320, 240, 640, 480, -1, -1, -1, -1, "640x480", "640:480", {-1, -1, -1, -1}},
      {"wide source, fit to width",
       640,
       360,
       320,
       240,
       -1,
       -1,
       -1,
       -1,
       "320x180",
       "320:240",
       {30, 30, -1, -1}},
      {"upscale, fit to height", 320, 240, 640, 360, -1, -1, -1, -1, "480x360", "640:360", {-1, -1, 80, 80}},
      {"PAL into CIF", 720, 576, 352, 288, -1, -1, -1, -1, "352x280", "352:288", {4, 4, -1, -1}},
      // An odd remainder of the padding goes to the picture: 36 + 248 + 36 = 320.
      {"remainder to the picture",
       640,
       480,
       320,
       185,
       -1,
       -1,
       -1,
       -1,
       "248x185",
       "320:185",
       {-1, -1, 36, 36}},
      // The frame size carries the crop, which the converter subtracts again.
      {"crop carried", 640, 480, 320, 180, 10, 10, 0, 0, "240x200", "320:180", {-1, -1, 40, 40}},
      {"crop carried sideways", 640, 360, 320, 240, -1, -1, 8, 4, "332x180", "320:240", {30, 30, -1, -1}},
      // Same size: the crop becomes padding, shared evenly between the sides.
      {"same size, left crop 20", 640, 480, 640, 480, 0, 0, 20, 0, "640x480", "640:480", {0, 0, 10, 10}},
      {"same size, crop top 10 bottom 6",
       640,
       480,
       640,
       480,
       10,
       6,
       -1,
       -1,
       "640x480",
       "640:480",
       {8, 8, 0, 0}},
      {"same size, no crop", 640, 480, 640, 480, -1, -1, -1, -1, "640x480", "640:480", {0, 0, 0, 0}},
      // Half the crop is odd: the bottom takes the extra two rows, the height stays 480.
      {"same size, crop top 2", 640, 480, 640, 480, 2, 0, 0, 0, "640x480", "640:480", {0, 2, 0, 0}},
      {"same size, crop left 6 right 8", 640, 480, 640, 480, 0, 0, 6, 8, "640x480", "640:480", {0, 0, 6, 8}},
      {"same shape with crop", 640, 480, 320, 240, 0, 0, 8, 0, "328x240", "320:240", {-1, -1, -1, -1}},
      // Narrower and taller than the source: fit to width.
      {"taller target", 640, 480, 320, 480, -1, -1, -1, -1, "320x240", "320:480", {120, 120, -1, -1}},
  };
  // SCOPED_TRACE tags every failure with the case name, since all cases share one test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOutputOptions output;
    // The crop is set before the call because it changes the result: with top and bottom crop 10,
    // the 240x180 picture is reported as 240x200, and with left 8 and right 4 the 320x180 picture
    // becomes 332x180.
    output.CropTop = c.ct;
    output.CropBottom = c.cb;
    output.CropLeft = c.cl;
    output.CropRight = c.cr;
    ApplyLetterBox(c.sw, c.sh, c.w, c.h, output);
    EXPECT_EQ(output.FrameSize, c.frameSize);
    EXPECT_EQ(output.AspectRatio, c.aspect);
    EXPECT_EQ(PadsOf(output), c.pads);
  }
}

// 7 x 9 x 5 = 315 shapes. Only left and top are cropped (4 and 2), so only those are subtracted
// below; right and bottom stay unset.
TEST(LetterBoxTest, EncodedPictureAlwaysHasTheChosenSize) {
  // Frame size less crop plus padding must give the target for every shape.
  for (int sw : {176, 320, 352, 640, 720, 1280, 1920}) {
    for (int sh : {96, 144, 240, 288, 360, 480, 576, 720, 1080}) {
      for (auto [w, h] : {std::pair{320, 240}, {352, 288}, {176, 144}, {640, 360}, {1280, 720}}) {
        TOutputOptions output;
        output.CropLeft = 4;
        output.CropTop = 2;
        ApplyLetterBox(sw, sh, w, h, output);
        int fw = 0, fh = 0;
        // ASSERT returns from the whole test, so the first frame size that does not parse as two
        // numbers ends every remaining shape.
        ASSERT_EQ(sscanf(output.FrameSize.c_str(), "%dx%d", &fw, &fh), 2);
        // max(pad, 0) turns an unset side (-1) into no padding, so a fit to height adds only left
        // and right.
        const int width = fw - 4 + std::max(output.PadLeft, 0) + std::max(output.PadRight, 0);
        const int height = fh - 2 + std::max(output.PadTop, 0) + std::max(output.PadBottom, 0);
        EXPECT_EQ(width, w) << sw << "x" << sh << " -> " << w << "x" << h;
        EXPECT_EQ(height, h) << sw << "x" << sh << " -> " << w << "x" << h;
        for (int pad : {output.PadTop, output.PadBottom, output.PadLeft, output.PadRight}) {
          // A padding is either unset or even and non-negative; odd or negative values fail here.
          EXPECT_TRUE(pad == -1 || (pad >= 0 && pad % 2 == 0)) << pad;
        }
      }
    }
  }
}

// A zero in either the source or the target size, including just the source height, leaves frame
// size and aspect empty and all four pads at -1.
TEST(LetterBoxTest, NothingToFitWithoutBothSizes) {
  for (auto [sw, sh, w, h] : {std::tuple{0, 0, 320, 240}, {640, 480, 0, 0}, {640, 0, 320, 240}}) {
    TOutputOptions output;
    ApplyLetterBox(sw, sh, w, h, output);
    EXPECT_EQ(output.FrameSize, "");
    EXPECT_EQ(output.AspectRatio, "");
    EXPECT_EQ(PadsOf(output), (Pads{-1, -1, -1, -1}));
  }
}

// The settings and profile files in memory, and a 640x480 source.
class BuilderTest : public ::testing::Test {
protected:
  // Every key of these tests is written to, and read from, the section that FormatSection gives
  // for this format number.
  static constexpr int kFormat = 6;
  const std::string section_ = FormatSection(kFormat);

  // The profile names the avi extension and container. The source's 777000 video bit rate is what
  // "as source" resolves to in BitRatesFrameRateAndContainer.
  void SetUp() override {
    profile_.WriteString(section_, "FileExt", "avi");
    profile_.WriteString(section_, "Format", "avi");
    source_.Width = 640;
    source_.Height = 480;
    source_.VideoBitRate = 777000;
    source_.HasVideo = source_.HasAudio = true;
  }

  // Stores a key of the format's section; the section then counts as saved.
  void Set(const std::string& key, const std::string& value) { main_.WriteString(section_, key, value); }
  // Builds into the fixture's output_ and input_, which keep their values between calls; the tests
  // reset them with `= {}` before a rebuild so that nothing from the last build is read back.
  void Build(const std::string& zoom = kZoomLetterBox) {
    BuildConversionOptions(main_, profile_, kFormat, zoom, source_, output_, input_);
  }

  // main_ holds the saved para keys, profile_ the format's defaults; the builder reads both.
  TIniFile main_{""};
  TIniFile profile_{""};
  TSourceInfo source_;
  TOutputOptions output_;
  TInputOptions input_;
};

// Only a size and a description are saved, with no encoder: the job drops the video (vn=1), leaves
// every video field empty or -1, and takes the audio defaults of 2 channels, 44100 Hz and 128000
// bit/s.
TEST_F(BuilderTest, NoVideoEncoderMakesAnAudioOnlyJob) {
  Set("Description", "saved once, without a video encoder");
  Set("paraVideoSize", "320x240");
  Build();
  EXPECT_EQ(input_.ExtOptions, "vn=1");
  EXPECT_EQ(output_.AudioCodec, "aac");  // the stored default libfaac, renamed
  EXPECT_EQ(output_.AudioChannels, 2);
  EXPECT_EQ(output_.AudioSampleRate, 44100);
  EXPECT_EQ(output_.AudioBitrate, 128000);
  EXPECT_EQ(output_.AudioVolume, -1);  // 256: unchanged
  EXPECT_EQ(output_.FileFormat, "");
  EXPECT_EQ(output_.VideoCodec, "");
  EXPECT_EQ(output_.FrameSize, "");
  EXPECT_EQ(output_.FrameRateText, "");
  EXPECT_EQ(output_.VideoBitrate, -1);

  output_ = {};
  input_ = {};
  // A blank encoder still means none, while the audio keys saved here still apply: volume 3 is
  // kept and "as source" channels become -1.
  Set("paraVideoEncoder", "   ");  // blank counts as none
  Set("paraVolume", "3");
  Set("paraChannel", "as source");
  Build();
  EXPECT_EQ(input_.ExtOptions, "vn=1");
  EXPECT_EQ(output_.AudioVolume, 3);
  EXPECT_EQ(output_.AudioChannels, -1);
}

// Nothing is saved, so each value comes from the profile, with a list picked by its i-key: index 1
// of "FLV,MPEG-4" gives mpeg4, tagged DIVX in avi. Bit rates are in kbit/s: 800 becomes 800000 and
// 64 becomes 64000.
TEST_F(BuilderTest, AFormatNeverSavedConvertsWithTheProfileDefaults) {
  profile_.WriteString(section_, "VideoEncoder", "FLV,MPEG-4");
  profile_.WriteString(section_, "iVideoEncoder", "1");
  profile_.WriteString(section_, "VideoSize", "320x240");
  profile_.WriteString(section_, "VideoBitRate", "800");
  profile_.WriteString(section_, "FrameRate", "25");
  profile_.WriteString(section_, "AudioEncoder", "MP3");
  profile_.WriteString(section_, "SampleRate", "22050");
  profile_.WriteString(section_, "AudioBitRate", "64");
  profile_.WriteString(section_, "Channel", "mono 1 channel");
  profile_.WriteString(section_, "Volume", "50%,100%");
  profile_.WriteString(section_, "iVolume", "1");
  Build();
  EXPECT_EQ(output_.VideoCodec, "mpeg4");
  EXPECT_EQ(output_.VideoTag, "DIVX");
  EXPECT_EQ(output_.FileFormat, "avi");
  EXPECT_EQ(output_.VideoBitrate, 800000);
  EXPECT_EQ(output_.FrameRateText, "25");
  EXPECT_EQ(output_.FrameSize, "320x240");
  EXPECT_EQ(output_.AudioCodec, "libmp3lame");
  EXPECT_EQ(output_.AudioSampleRate, 22050);
  EXPECT_EQ(output_.AudioBitrate, 64000);
  EXPECT_EQ(output_.AudioChannels, 1);
  EXPECT_EQ(output_.AudioVolume, -1);  // 100% is unchanged, not nearly silent
  EXPECT_EQ(input_.ExtOptions, "");
  EXPECT_FALSE(main_.SectionExists(section_));  // worked out without writing the settings

  // Only output_ is reset; with index 0 the volume list gives 50%, which is 128 on the scale where
  // 256 leaves the volume unchanged.
  output_ = {};
  profile_.WriteString(section_, "iVolume", "0");
  Build();
  EXPECT_EQ(output_.AudioVolume, 128);
}

// Each case maps a stored encoder name, the profile's container and the output file name to the
// codec and the fourcc tag. An empty codec means the container's own encoder is used.
TEST_F(BuilderTest, VideoEncoderTable) {
  struct Case {
    const char* stored;
    const char* container;  // the profile's Format
    const char* fileName;
    const char* codec;
    const char* tag;
  } cases[] = {
      {"mpeg4", "avi", "", "mpeg4", "DIVX"},
      {"mpeg4", "AVI", "", "mpeg4", "DIVX"},
      {"mpeg4", "null", "/out/a_(new).avi", "mpeg4", "DIVX"},
      {"mpeg4", "null", "", "mpeg4", "DIVX"},  // the profile's extension: avi
      // MPEG-4 family containers reject the AVI fourcc.
      {"mpeg4", "3gp", "/out/a.avi.d/b_(new).3gp", "mpeg4", ""},
      {"mpeg4", "3g2", "", "mpeg4", ""},
      {"mpeg4", "ipod", "", "mpeg4", ""},
      {"mpeg4", "mov", "", "mpeg4", ""},
      {"mpeg4", "null", "/out/b_(new).mp4", "mpeg4", ""},
      {"libxvid", "avi", "", "libxvid", ""},
      {"h263", "3gp", "", "h263", ""},
      {"mpeg1video", "null", "", "mpeg1video", ""},
      {"wmv2", "null", "", "wmv2", ""},
      {"wmv1", "null", "", "wmv1", ""},
      // The container's own encoder.
      {"flv", "flv", "", "", ""},
      {"swf", "null", "", "", ""},
      {"3gp", "3gp", "", "", ""},
      {"mov", "mov", "", "", ""},
      {"wmv3", "null", "", "", ""},
      {"MPEG4", "avi", "", "", ""},  // exact names only
  };
  // The container is rewritten for each case, and FileName is set before Build because with a
  // "null" container the file's extension decides the tag. For "/out/a.avi.d/b_(new).3gp" only the
  // last extension counts.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " in " + c.container);
    profile_.WriteString(section_, "Format", c.container);
    Set("paraVideoEncoder", c.stored);
    output_ = {};
    output_.FileName = c.fileName;
    input_ = {};
    Build();
    EXPECT_EQ(output_.VideoCodec, c.codec);
    EXPECT_EQ(output_.VideoTag, c.tag);
    EXPECT_EQ(input_.ExtOptions, "");
    EXPECT_EQ(output_.PadColor, 0);
  }
}

// libx264 defaults: GOP 250, four encoder options joined by newlines, a 128000 buffer and a
// 1500000 maximum rate.
TEST_F(BuilderTest, H264TuningReachesTheEncoderAsItsOwnOptions) {
  Set("paraVideoEncoder", "libx264");
  Build();
  EXPECT_EQ(output_.VideoCodec, "libx264");
  EXPECT_EQ(output_.GOP, 250);
  EXPECT_EQ(output_.ExtOptions, "flags=+bitexact\nlevel=13\ncrf=25\ncoder=0");
  EXPECT_EQ(output_.BufSize, 128000);
  EXPECT_EQ(output_.MaxRate, 1500000);

  // A "false" bit-exact flag, a zero qscale and a -1 coder each drop their option line, and level
  // 31 replaces 13. "title=kept" shows that the options are appended after what ExtOptions already
  // held. The 4000 kbit/s maximum becomes 4000000.
  output_ = {};
  output_.ExtOptions = "title=kept";
  Set("paraBitExact", "false");
  Set("paraLevel", "31");
  Set("paraQscale", "0");
  Set("paraBufferSize", "-1");
  Set("paraMaxBitrate", "4000");
  Set("paraCoder", "-1");
  Set("paraGop", "12");
  Build();
  EXPECT_EQ(output_.ExtOptions, "title=kept\nlevel=31");
  EXPECT_EQ(output_.GOP, 12);
  EXPECT_EQ(output_.BufSize, -1);
  EXPECT_EQ(output_.MaxRate, 4000000);

  // No tuning for other encoders.
  output_ = {};
  // The libx264 keys saved above remain in the section, yet mpeg4 gets no options, GOP or rate
  // limit from them.
  Set("paraVideoEncoder", "mpeg4");
  Build();
  EXPECT_EQ(output_.ExtOptions, "");
  EXPECT_EQ(output_.GOP, -1);
  EXPECT_EQ(output_.MaxRate, -1);
}

// With only the encoder saved, the video rate is 512000 and the frame rate 29.97.
TEST_F(BuilderTest, BitRatesFrameRateAndContainer) {
  Set("paraVideoEncoder", "mpeg4");
  Build();
  EXPECT_EQ(output_.VideoBitrate, 512000);  // defaults
  EXPECT_EQ(output_.FrameRateText, "29.97");

  // "as source" takes the source's 777000 video rate and leaves the frame rate and sample rate
  // unset. 96.5 kbit/s keeps its fraction: 96500. The "AVI" container is passed on in its own
  // case.
  output_ = {};
  Set("paraVideoBitRate", "as source");
  Set("paraFrameRate", "as source");
  Set("paraAudioBitRate", "96.5");
  Set("paraSampleRate", "as source");
  profile_.WriteString(section_, "Format", "AVI");
  Build();
  EXPECT_EQ(output_.VideoBitrate, 777000);
  EXPECT_EQ(output_.FrameRateText, "");
  EXPECT_EQ(output_.AudioBitrate, 96500);
  EXPECT_EQ(output_.AudioSampleRate, -1);
  EXPECT_EQ(output_.FileFormat, "AVI");

  output_ = {};
  // An unknown source rate stays -1 through "as source"; 12.2 gives 12200, and the mp4 container
  // leaves FileFormat empty.
  source_.VideoBitRate = -1;  // unknown: the encoder's own default
  Set("paraAudioBitRate", "12.2");
  profile_.WriteString(section_, "Format", "mp4");
  Build();
  EXPECT_EQ(output_.VideoBitrate, -1);
  EXPECT_EQ(output_.AudioBitrate, 12200);
  EXPECT_EQ(output_.FileFormat, "");

  output_ = {};
  Set("paraAudioBitRate", "as source");
  Set("paraVideoBitRate", "");  // a list the profile did not offer
  Set("paraSampleRate", "");
  Build();
  EXPECT_EQ(output_.AudioBitrate, -1);
  EXPECT_EQ(output_.VideoBitrate, -1);
  EXPECT_EQ(output_.AudioSampleRate, -1);
}

// A fresh settings file for each value, so exactly one bad key is present when the builder is
// expected to throw EConvertError.
TEST_F(BuilderTest, ValuesThatDoNotConvertStopTheBuilder) {
  Set("paraVideoEncoder", "mpeg4");
  for (auto [key, value] : {std::pair{"paraVideoBitRate", "fast"},
                            {"paraVideoSize", "axb"},
                            {"paraVideoSize", "320x"},
                            {"paraAudioBitRate", "high"},
                            {"paraChannel", "two"},
                            {"paraSampleRate", "44.1k"}}) {
    SCOPED_TRACE(std::string(key) + "=" + value);
    TIniFile saved("");
    saved.WriteString(section_, "paraVideoEncoder", "mpeg4");
    saved.WriteString(section_, key, value);
    TOutputOptions output;
    TInputOptions input;
    EXPECT_THROW(BuildConversionOptions(saved, profile_, kFormat, kZoomLetterBox, source_, output, input),
                 EConvertError);
  }
}

// The aspect shows the target the letter box fits into: 400x300 and 700x500 become 704x576, and
// 200x150 becomes 352x288. Sizes that already match, and 160x100, stay as stored.
TEST_F(BuilderTest, H263SizesAreRaisedToTheNextStandardSize) {
  struct Case {
    const char* stored;
    const char* aspect;  // the target size the letter box fits into
  } cases[] = {
      {"400x300", "704:576"}, {"352x288", "352:288"}, {"160x100", "160:100"}, {"200x150", "352:288"},
      {"800x600", "704:576"}, {"176x144", "176:144"}, {"704x576", "704:576"}, {"700x500", "704:576"},
  };
  profile_.WriteString(section_, "Format", "3gp");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Set("paraVideoEncoder", "h263");
    Set("paraVideoSize", c.stored);
    output_ = {};
    Build();
    EXPECT_EQ(output_.AspectRatio, c.aspect);
  }
  // Only for H.263.
  Set("paraVideoEncoder", "mpeg4");
  Set("paraVideoSize", "400x300");
  output_ = {};
  Build();
  EXPECT_EQ(output_.AspectRatio, "400:300");
}

// The stored 320x180 and the fixture's 640x480 source reproduce the first LetterBoxTest case
// through the builder.
TEST_F(BuilderTest, LetterBoxOnlyWithBothSizesAndInLetterBoxMode) {
  Set("paraVideoEncoder", "mpeg4");
  Set("paraVideoSize", "320x180");
  Build();
  EXPECT_EQ(output_.FrameSize, "240x180");  // the worked example through the builder
  EXPECT_EQ(output_.AspectRatio, "320:180");
  EXPECT_EQ(PadsOf(output_), (Pads{-1, -1, 40, 40}));
  // A crop not given stays unset: a zero crop would be checked against a
  // picture the source may not have.
  EXPECT_EQ(output_.CropTop, -1);
  EXPECT_EQ(output_.CropLeft, -1);

  // In the other zoom modes there is no letter box, and a crop the caller gave (20) passes through
  // unchanged.
  for (const char* zoom : {"cent", "full", "orig"}) {
    SCOPED_TRACE(zoom);
    output_ = {};
    output_.CropLeft = 20;
    Build(zoom);
    EXPECT_EQ(output_.FrameSize, "");
    EXPECT_EQ(output_.AspectRatio, "");
    EXPECT_EQ(PadsOf(output_), (Pads{-1, -1, -1, -1}));
    EXPECT_EQ(output_.CropLeft, 20);
  }

  // A stored size without "x" (the default "null" included), or "x" first.
  for (const char* size : {"null", "x240", "320", ""}) {
    SCOPED_TRACE(size);
    Set("paraVideoSize", size);
    output_ = {};
    Build();
    EXPECT_EQ(output_.FrameSize, "");
    EXPECT_EQ(output_.AspectRatio, "");
    EXPECT_EQ(output_.VideoCodec, "mpeg4");
  }

  // A file without a picture keeps what it has.
  Set("paraVideoSize", "320x240");
  // A source reset to audio only has a zero size, so nothing is fitted, while both codecs are
  // still set.
  source_ = {};
  source_.HasAudio = true;
  output_ = {};
  Build();
  EXPECT_EQ(output_.FrameSize, "");
  EXPECT_EQ(PadsOf(output_), (Pads{-1, -1, -1, -1}));
  EXPECT_EQ(output_.VideoCodec, "mpeg4");
  EXPECT_EQ(output_.AudioCodec, "aac");
}

// "as source" at 640x480 is the same-size case: the left crop of 20 turns into 10 columns of
// padding on each side.
TEST_F(BuilderTest, SourceSizeIsMadeEven) {
  Set("paraVideoEncoder", "mpeg4");
  Set("paraVideoSize", "as source");
  source_.Width = 640;
  source_.Height = 480;
  output_.CropLeft = 20;
  Build();
  EXPECT_EQ(output_.FrameSize, "640x480");
  EXPECT_EQ(PadsOf(output_), (Pads{0, 0, 10, 10}));

  // An odd source is rounded down to even: 175x99 gives 174:98.
  source_.Width = 175;
  source_.Height = 99;
  output_ = {};
  Build();
  EXPECT_EQ(output_.AspectRatio, "174:98");
  int width = 0, height = 0;
  ASSERT_EQ(sscanf(output_.FrameSize.c_str(), "%dx%d", &width, &height), 2);
  EXPECT_EQ(width % 2, 0);
  EXPECT_EQ(height % 2, 0);
}

}  // namespace

// Sources whose pixels are not square are fitted by the shape they are shown
// in; the output's pixels are square, its aspect the chosen size.
TEST_F(BuilderTest, LetterBoxFitsByTheDisplayShape) {
  // Each case gives a source, its sample aspect, and the expected frame size and pads for the
  // fixed 320x240 target.
  struct Case {
    int width, height;
    double sampleAspect;
    const char* frameSize;
    Pads pads;
  } cases[] = {
      {720, 576, 64.0 / 45, "320x180", {30, 30, -1, -1}},  // 16:9 DVD picture: shown 1024x576
      {720, 404, 16.0 / 15, "320x168", {36, 36, -1, -1}},  // shown 768x404
      {720, 576, 16.0 / 15, "320x240", {-1, -1, -1, -1}},  // 4:3 DVD picture: shown 768x576
      {640, 480, 1.0, "320x240", {-1, -1, -1, -1}},        // square pixels, same shape
  };
  Set("paraVideoEncoder", "mpeg4");
  Set("paraVideoSize", "320x240");
  // Example: 720x576 at 64/45 is shown as 1024x576. Fitted to the 320 width, 320 * 576 / 1024 =
  // 180 rows, so (240 - 180) / 2 = 30 rows pad the top and bottom.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    source_.Width = c.width;
    source_.Height = c.height;
    source_.SampleAspect = c.sampleAspect;
    output_ = {};
    Build();
    EXPECT_EQ(output_.FrameSize, c.frameSize);
    EXPECT_EQ(PadsOf(output_), c.pads);
    EXPECT_EQ(output_.AspectRatio, "320:240");
  }
}

namespace {

// Each position is given in the source and expected in the encoded picture. Example: the
// letter-boxed 640x480 is scaled by 240 / 640 = 0.375, so 320,240 becomes 120,90 and then 160,90
// after the 40-column left pad. With a crop of 20,10, 100,80 becomes 80,70.
TEST(WatermarkOverlaysTest, PositionsFollowTheCropScaleAndPads) {
  struct Case {
    const char* name;
    int sw, sh;
    const char* frameSize;
    int cropLeft, cropTop, padLeft, padTop;
    int x, y;            // in the source picture
    int ox, oy;          // in the encoded picture
    bool moved = false;  // cut away by the crop: placed inside, with a note
  } cases[] = {
      {"kept as it is", 320, 240, "", -1, -1, -1, -1, 100, 80, 100, 80},
      {"cropped", 320, 240, "", 20, 10, -1, -1, 100, 80, 80, 70},
      {"scaled up", 320, 240, "640x480", -1, -1, -1, -1, 100, 80, 200, 160},
      // The worked letter box: 640x480 into 320x180 is 240x180 with 40 at each side.
      {"letter-boxed", 640, 480, "240x180", -1, -1, 40, -1, 320, 240, 160, 90},
      // The frame size carries the crop, which the converter takes off again.
      {"cropped and scaled", 340, 240, "340x240", 20, -1, -1, -1, 120, 80, 100, 80},
      {"no source size", 0, 0, "640x480", -1, -1, -1, -1, 100, 80, 100, 80},
      // The default 10,10 with 31 columns and 24 rows cut: drawn in the
      // letter box's bar, and half cut off, before.
      {"cut away, letter-boxed", 320, 240, "", 31, 24, 40, 20, 10, 10, 40, 20, true},
      {"cut away on one side", 320, 240, "", 80, 0, -1, -1, 10, 100, 0, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOutputOptions output;
    output.FrameSize = c.frameSize;
    output.CropLeft = c.cropLeft;
    output.CropTop = c.cropTop;
    output.PadLeft = c.padLeft;
    output.PadTop = c.padTop;
    // Text and image share one position, so both overlays must land on the same point.
    TWatermark mark;
    mark.AddText = true;
    mark.Text = "t";
    mark.TextX = c.x;
    mark.TextY = c.y;
    mark.AddImage = true;
    mark.ImageFile = "logo.png";
    mark.ImageX = c.x;
    mark.ImageY = c.y;
    std::vector<std::string> notes;
    const std::vector<TVideoOverlay> overlays = WatermarkOverlays(mark, c.sw, c.sh, output, &notes);
    ASSERT_EQ(overlays.size(), 2u);
    for (const TVideoOverlay& overlay : overlays) {
      EXPECT_EQ(overlay.X, c.ox);
      EXPECT_EQ(overlay.Y, c.oy);
    }
    // A moved position adds one note per overlay, so the two groups give two notes, and the first
    // must name the crop as the cause.
    EXPECT_EQ(notes.size(), c.moved ? 2u : 0u);
    if (c.moved && !notes.empty())
      EXPECT_NE(notes[0].find("the crop cuts away"), std::string::npos) << notes[0];
  }
}

// A position must lie strictly inside the picture: x equal to the width (320 in 320x240) is
// refused and 319,239 is accepted. The error text quotes the position and the size.
TEST(WatermarkOverlaysTest, APositionOutsideThePictureIsRefusedWithItsReason) {
  TWatermark mark;
  mark.AddText = true;
  mark.Text = "t";
  mark.TextX = 320;
  mark.TextY = 10;
  EXPECT_EQ(WatermarkPlacementError(mark, 320, 240),
            "the text position 320,10 lies outside the 320x240 picture");
  mark.TextX = 319;
  mark.TextY = 239;
  EXPECT_EQ(WatermarkPlacementError(mark, 320, 240), "");
  // With an unknown size (0x0) no position is checked.
  EXPECT_EQ(WatermarkPlacementError(mark, 0, 0), "") << "an unknown size is not checked";
  mark.AddImage = true;
  mark.ImageX = 10;
  mark.ImageY = 5000;
  EXPECT_EQ(WatermarkPlacementError(mark, 320, 240),
            "the picture position 10,5000 lies outside the 320x240 picture");
  mark.AddText = mark.AddImage = false;
  EXPECT_EQ(WatermarkPlacementError(mark, 320, 240), "") << "switched off: not checked";
}

// A default watermark draws nothing, and a text group with no text adds nothing either. The order
// is text, image, then watermark image. Moving follows ImageDancing for the image and
// TextScrolling for the text.
TEST(WatermarkOverlaysTest, OnlyTheSwitchedOnGroupsInOrder) {
  TWatermark mark;
  EXPECT_TRUE(WatermarkOverlays(mark, 320, 240, TOutputOptions{}).empty());
  mark.AddText = true;  // without a text: nothing to draw
  mark.AddWatermarkImage = true;
  mark.WatermarkFile = "corner.png";
  mark.AddImage = true;
  mark.ImageFile = "logo.png";
  mark.ImageDancing = true;
  std::vector<TVideoOverlay> overlays = WatermarkOverlays(mark, 320, 240, TOutputOptions{});
  ASSERT_EQ(overlays.size(), 2u);
  EXPECT_EQ(overlays[0].Kind, okImage);
  EXPECT_EQ(overlays[0].ImageFile, "logo.png");
  EXPECT_TRUE(overlays[0].Moving);
  EXPECT_EQ(overlays[1].Kind, okWatermarkImage);
  EXPECT_EQ(overlays[1].ImageFile, "corner.png");
  mark.Text = "mark";
  mark.TextScrolling = true;
  overlays = WatermarkOverlays(mark, 320, 240, TOutputOptions{});
  ASSERT_EQ(overlays.size(), 3u);
  EXPECT_EQ(overlays[0].Kind, okText);
  EXPECT_TRUE(overlays[0].Moving);
}

}  // namespace
