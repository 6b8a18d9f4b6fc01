// Timestamps and lengths: a damaged timestamp never makes a job write more
// than the source holds, a gap filled with silence always ends, and a trim
// gives the asked length.
#include <cmath>
#include <filesystem>

#include "tests/faults/FaultsTesting.h"

namespace {

class TimingFaultTest : public TranscodeTest {};

// One picture of an MPEG-TS file claims to show an hour later (its
// decoding time stays right): filling that hour with copies of the picture
// before would write 90000 pictures.
TEST_F(TimingFaultTest, APictureTimeThatJumpsAnHourIsADiscontinuity) {
  fixtures::MediaSpec recipe;
  recipe.muxer = "mpegts";
  recipe.videoCodec = "mpeg2video";
  recipe.audioCodec = "mp2";
  const std::string clean = Generated(folder, "clean.ts", recipe);
  const std::string damaged = folder.File("damaged.ts");
  int videoPackets = 0;
  Remux(clean, damaged, [&](AVPacket& packet, const AVStream& stream) {
    if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && ++videoPackets == 30 &&
        packet.pts != AV_NOPTS_VALUE) {
      if (packet.dts == AV_NOPTS_VALUE) packet.dts = packet.pts;
      packet.pts += 3600LL * stream.time_base.den / stream.time_base.num;
    }
    return true;
  });
  for (const char* vsync : {"-1", "1"}) {
    SCOPED_TRACE(vsync);
    TestSession run;
    run.Input(damaged);
    run.Output(folder.File("out.flv"), {{"vsync", vsync}});
    EXPECT_EQ(run.Run(), "");
    const MediaSummary summary = Summarize(folder.File("out.flv"));
    EXPECT_GE(summary.video.packets, 70);
    EXPECT_LE(summary.video.packets, 80);
    EXPECT_LT(summary.video.seconds, 3.5);
    EXPECT_FALSE(run.LinesStartingWith("Picture time of stream #0.0 jumps by 36").empty());
  }
}

// One damaged byte of an FLV puts its first picture 805306 s after the
// pictures that follow: filling those days with copies of it filled the
// memory and never ended. The same with every picture, or every sound, that
// far from the other stream. Each far time is taken for what it is, a
// discontinuity, on the job thread's video path and the pipelined one.
TEST_F(TimingFaultTest, TimesDaysFromTheRestAreDiscontinuities) {
  fixtures::MediaSpec recipe = fixtures::SmallRecipe("flv", "flv", "libmp3lame", 3.0);
  recipe.sampleRate = 22050;
  const std::string clean = Generated(folder, "clean.flv", recipe);
  const struct {
    const char* name;
    int tagType;
    bool everyTag;
    const char* logged;
  } cases[] = {
      {"first picture", 9, false, "The first timestamp of stream #0."},
      {"every picture", 9, true, "Stream #0."},
      {"every sound", 8, true, "Stream #0."},
  };
  for (const auto& c : cases) {
    const std::string damaged = folder.File("damaged.flv");
    ASSERT_TRUE(fixtures::WriteFlvTimeJump(clean, damaged, c.tagType, c.everyTag));
    for (bool pipeline : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (pipeline ? ", pipelined" : ", job thread"));
      const std::string output = folder.File(pipeline ? "pipelined.mp4" : "plain.mp4");
      TestSession run;
      run.session.PipelineVideo = pipeline;
      run.Input(damaged);
      run.Output(output);
      ASSERT_EQ(run.Run(), "");
      const MediaSummary summary = Summarize(output);
      EXPECT_GE(summary.video.packets, 70);
      EXPECT_LE(summary.video.packets, 80);
      EXPECT_NEAR(summary.video.seconds, 3.0, 0.3);
      EXPECT_NEAR(summary.audio.seconds, 3.0, 0.3);
      EXPECT_LE(run.session.DuplicatedFrames(), 3);
      EXPECT_FALSE(run.LinesStartingWith(c.logged).empty());
    }
  }
}

// A raw H.264 stream states no length, so a start past its end cannot be
// refused when it opens: the run that then finds nothing to convert fails
// rather than leaving an empty file that says it converted.
TEST_F(TimingFaultTest, AStartPastTheEndOfAFileOfUnknownLengthFailsTheRun) {
  fixtures::MediaSpec recipe = fixtures::SmallRecipe("h264", "libx264", "", 2.0);
  const std::string source = Generated(folder, "raw.h264", recipe);
  const std::string output = folder.File("out.mp4");
  TestSession run;
  run.Input(source, {{"ss", "10"}});
  ASSERT_EQ(run.session.InputFiles[0]->duration, AV_NOPTS_VALUE) << "the length is known";
  run.Output(output);
  EXPECT_EQ(run.Run(), "Nothing was converted: the input holds no data after its start time");
  EXPECT_FALSE(std::filesystem::exists(output));

  // Without a start the same stream converts.
  TestSession whole;
  whole.Input(source);
  whole.Output(output);
  EXPECT_EQ(whole.Run(), "");
  EXPECT_GT(Summarize(output).video.packets, 40);
}

// Audio that starts half a second late, from a decoder whose units are over
// 128 KiB (TTA: 46080 stereo samples), with audio sync on: the silence in
// front of the first unit goes out and the conversion ends.
TEST_F(TimingFaultTest, SilenceBeforeALargeAudioUnitEnds) {
  fixtures::MediaSpec recipe;
  recipe.muxer = "matroska";
  recipe.videoCodec = "mpeg4";
  recipe.audioCodec = "tta";
  recipe.audioStartOffset = 0.5;
  const std::string source = Generated(folder, "late_audio.mkv", recipe);
  const double sourceSeconds = FirstAudio(source).Seconds();
  ASSERT_GT(sourceSeconds, 2.0);
  TestSession run;
  run.Input(source);
  run.Output(folder.File("out.flv"), {{"async", "1"}});
  EXPECT_EQ(run.Run(), "");
  const fixtures_test::DecodedAudio audio = FirstAudio(folder.File("out.flv"));
  // The half second of silence, then the tone to its end.
  EXPECT_NEAR(audio.Seconds(), 0.5 + sourceSeconds, 0.1);
  EXPECT_NEAR(audio.OnsetSeconds(0.05), 0.5, 0.06);
}

// A trim of 3 s from 2 s of a 25 fps source: 75 pictures, the first the
// source's picture 50, and 3 s of audio (within one audio frame). Without a
// limit per stream the decoder's held pictures and the wait for the audio
// made it 82 pictures.
TEST_F(TimingFaultTest, ATrimGivesTheAskedLength) {
  const fixtures::MediaSpec recipe = fixtures::SmallRecipe("mp4", "libx264", "aac", 7);
  const std::string source = Generated(folder, "seven.mp4", recipe);
  for (const char* format : {"flv", "mp4"}) {
    SCOPED_TRACE(format);
    const std::string output = folder.File(std::string("trimmed.") + format);
    TestSession run;
    run.Input(source, {{"ss", "2"}});
    run.Output(output, {{"t", "3"}});
    EXPECT_EQ(run.Run(), "");
    const std::vector<int> counters = PictureCounters(output);
    ASSERT_FALSE(counters.empty());
    EXPECT_NEAR(static_cast<int>(counters.size()), 75, 1);
    EXPECT_NEAR(counters.front(), 50, 1);
    // MP4 marks the encoder's priming samples, so its audio length is what
    // was encoded (FLV has no place for it).
    if (std::string(format) == "mp4") {
      EXPECT_NEAR(Summarize(output).audio.seconds, 3.0, 1024.0 / 44100 + 0.001);
    }
  }
}

}  // namespace
