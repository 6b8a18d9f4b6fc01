// Set-up of a transcode: the choice of sources, the mapping log, and every
// failure with its message.
#include "engine/binding/MyUtils.h"
#include "tests/transcode/TranscodeTesting.h"

using testsupport::Fixture;

namespace {

// Each case is one set-up that must throw. The test compares the caught FFMpegException text with
// message, after "{folder}" is filled in both the options and the message.
struct FailureCase {
  const char* name;
  std::vector<std::pair<std::string, Options>> inputs;  // file in the fixture set, options before it
  std::vector<std::pair<std::string, Options>> outputs;  // file name in the test folder, options before it
  std::string message;  // "{folder}" stands for the test folder
  // When true, the test also expects no encoder to be open after the failure. The two metadata-map
  // cases set it false, so their encoders are not checked.
  bool failsBeforeCodecs;
  // When true, an empty CustomHookHandler is installed before the run. Its presence alone is what
  // makes the video-copy case fail with the hook message.
  bool customHook = false;
};

TEST_F(TranscodeTest, SetUpFailuresRaiseTheirMessage) {
  const FailureCase cases[] = {
      {"output without streams",
       {{"video_only.avi", {}}},
       {{"a.avi", {}}, {"b.wav", {}}},
       "Output file does not contain any stream",
       true},
      {"map count",
       {{"avi_mpeg4_mp3.avi", {}}},
       {{"a.avi", {{"map", "0:0"}}}},
       "Number of stream maps must match number of output streams",
       true},
      {"map stream index",
       {{"avi_mpeg4_mp3.avi", {}}},
       {{"a.avi", {{"map", "0:5"}, {"map", "0:1"}}}},
       "Could not find input stream #0.5",
       true},
      {"map file index",
       {{"avi_mpeg4_mp3.avi", {}}},
       {{"a.avi", {{"map", "1:0"}, {"map", "0:1"}}}},
       "Could not find input stream #1.0",
       true},
      {"sync stream",
       {{"avi_mpeg4_mp3.avi", {}}},
       {{"a.avi", {{"map", "0:0:1:0"}, {"map", "0:1"}}}},
       "Could not find sync stream #1.0",
       true},
      {"type mismatch",
       {{"avi_mpeg4_mp3.avi", {}}},
       {{"a.avi", {{"map", "0:0"}, {"map", "0:0"}}}},
       "Codec type mismatch for mapping #0.0 -> #0.1",
       true},
      {"no stream of the program",
       {{"ts_two_programs.ts", {{"programid", "99"}}}},
       {{"a.mkv", {{"vcodec", "copy"}, {"acodec", "copy"}}}},
       "Could not find input stream matching output stream #0.0",
       true},
      {"audio copy with volume",
       {{"avi_mpeg4_mp3.avi", {}}},
       {{"a.mkv", {{"vcodec", "copy"}, {"acodec", "copy"}, {"vol", "300"}}}},
       "-acodec copy and -vol are incompatible (frames are not decoded)",
       true},
      {"video copy with a picture hook",
       {{"avi_mpeg4_mp3.avi", {}}},
       {{"a.mkv", {{"vcodec", "copy"}, {"acodec", "copy"}}}},
       "-vcodec copy and CustomHook are incompatible (frames are not decoded)",
       true,
       true},
      {"second pass without its log",
       {{"avi_mpeg4_mp3.avi", {}}},
       {{"a.avi", {{"pass", "2"}, {"passlogfile", "{folder}/stats"}}}},
       "creat open fail: {folder}/stats-0.log",
       true},
      {"metadata map to a missing output",
       {{"tagged.mp4", {}}},
       {{"a.mkv", {{"vcodec", "copy"}, {"acodec", "copy"}, {"map_meta_data", "1:0"}}}},
       "Invalid output file index 1 map_meta_data(1,0)",
       false},
      {"metadata map from a missing input",
       {{"tagged.mp4", {}}},
       {{"a.mkv", {{"vcodec", "copy"}, {"acodec", "copy"}, {"map_meta_data", "0:3"}}}},
       "Invalid input file index 3 map_meta_data(0,3)",
       false},
      {"bitstream filter that does not fit the stream",
       {{"avi_mpeg4_mp3.avi", {}}},
       {{"a.mkv", {{"vcodec", "copy"}, {"acodec", "copy"}, {"vbsf", "h264_mp4toannexb"}}}},
       "h264_mp4toannexb failed for stream 0, codec copy: Error while parsing header",
       true},
      {"encoder refuses its parameters",
       {{"tone.wav", {}}},
       {{"a.mp2", {{"ar", "12345"}}}},
       "Error while opening codec for output stream #0.0 - maybe incorrect parameters such as bit_rate, rate, "
       "width or height",
       true},
  };
  // fill replaces every "{folder}", searching again from the start after each replacement. For
  // example, "{folder}/stats" becomes the folder's path followed by "/stats".
  auto fill = [&](std::string text) {
    const std::string marker = "{folder}";
    for (size_t at; (at = text.find(marker)) != std::string::npos;) text.replace(at, marker.size(), folder.Path());
    return text;
  };
  // Each case gets its own TestSession, so no inputs, outputs or hooks carry over from one case to
  // the next.
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestSession run;
    for (const auto& [file, options] : c.inputs) run.Input(Fixture(file), options);
    for (const auto& [file, options] : c.outputs) {
      Options filled;
      // Only option values are filled in; option names pass through unchanged.
      for (const auto& [name, value] : options) filled.emplace_back(name, fill(value));
      run.Output(folder.File(file), filled);
    }
    if (c.customHook) run.session.CustomHookHandler = [](TCustomFFmpeg&, TBitmap&, int, int64_t, bool&, bool&) {};
    // message stays empty when RunTranscode returns without throwing, so the comparison below
    // reports a case that did not fail.
    std::string message;
    try {
      run.session.RunTranscode();
    } catch (const FFMpegException& e) {
      message = e.what();
    }
    EXPECT_EQ(message, fill(c.message));
    if (c.failsBeforeCodecs) {
      EXPECT_TRUE(run.session.OpenEncoders().empty());
    }
    // Decoders are checked in every case, including the metadata cases, which are not checked for
    // open encoders.
    EXPECT_TRUE(run.session.OpenDecoders().empty());  // released with the run tables
    // A set-up that throws must never leave CompletedNormally set.
    EXPECT_FALSE(run.session.CompletedNormally);
  }
}

TEST_F(TranscodeTest, StreamMappingIsLoggedWithItsSyncStreams) {
  TestSession run;
  run.Input(Fixture("avi_mpeg4_mp3.avi"));
  run.Output(folder.File("mapped.mkv"),
             {{"vcodec", "copy"}, {"acodec", "copy"}, {"map", "0:0:0:1"}, {"map", "0:1"}});
  ASSERT_EQ(run.Run(), "");
  std::vector<std::string> mapping;
  // From the "Stream mapping:" line onward, the first four log lines are collected, and each must
  // have been logged at level 1.
  bool inMapping = false;
  for (const auto& [level, text] : run.lines) {
    if (text == "Stream mapping:") inMapping = true;
    if (inMapping && mapping.size() < 4) {
      EXPECT_EQ(level, 1);
      mapping.push_back(text);
    }
  }
  // The map "0:0:0:1" gives stream #0.0 the sync stream #0.1. The sync note is logged as its own
  // line, directly after the stream's line.
  const std::vector<std::string> expected = {"Stream mapping:", "  Stream #0.0 -> #0.0", " [sync #0.1]",
                                             "  Stream #0.1 -> #0.1"};
  EXPECT_EQ(mapping, expected);
}

TEST_F(TranscodeTest, ProgramIdTakesTheStreamsOfThatProgram) {
  for (const int program : {1, 2}) {
    SCOPED_TRACE(program);
    const std::string output = folder.File("program.mkv");
    {
      TestSession run;
      run.Input(Fixture("ts_two_programs.ts"), {{"programid", std::to_string(program)}});
      run.Output(output, {{"vcodec", "copy"}, {"acodec", "copy"}});
      ASSERT_EQ(run.Run(), "");
      // The expectation treats each program as two consecutive input streams. Program 1 maps #0.0
      // and #0.1, and program 2 maps #0.2 and #0.3.
      const int first = 2 * (program - 1);
      const std::vector<std::string> expected = {FormatText("  Stream #0.%d -> #0.0", first),
                                                 FormatText("  Stream #0.%d -> #0.1", first + 1)};
      EXPECT_EQ(run.LinesStartingWith("  Stream #"), expected);
    }
    const MediaSummary out = Summarize(output);
    // Either program must give 75 video packets, and all 75 must decode to pictures.
    EXPECT_EQ(out.video.packets, 75);
    EXPECT_GT(out.audio.packets, 0);
    EXPECT_EQ(PictureCounters(output).size(), 75u);
  }
}

TEST_F(TranscodeTest, MetadataMapCopiesTheInputsTags) {
  for (const bool mapped : {true, false}) {
    SCOPED_TRACE(mapped ? "mapped" : "not mapped");
    const std::string output = folder.File(mapped ? "tagged.mkv" : "untagged.mkv");
    {
      TestSession run;
      run.Input(Fixture("tagged.mp4"));
      // Apply adds the option before the output. Following the order shown by the failure
      // messages, "0:0" copies input 0's tags to output 0.
      if (mapped) run.Apply({{"map_meta_data", "0:0"}});
      run.Output(output, {{"vcodec", "copy"}, {"acodec", "copy"}});
      ASSERT_EQ(run.Run(), "");
    }
    fixtures_test::InputPtr input = fixtures_test::OpenMedia(output);
    ASSERT_TRUE(input);
    // A missing key reads as "", so the unmapped run expects all four tags to be empty.
    auto tag = [&](const char* key) {
      const AVDictionaryEntry* entry = av_dict_get(input->metadata, key, nullptr, 0);
      return std::string(entry ? entry->value : "");
    };
    EXPECT_EQ(tag("title"), mapped ? "Fixture Title" : "");
    EXPECT_EQ(tag("artist"), mapped ? "Fixture Artist" : "");
    EXPECT_EQ(tag("album"), mapped ? "Fixture Album" : "");
    EXPECT_EQ(tag("genre"), mapped ? "Test" : "");
  }
}

TEST_F(TranscodeTest, OutputsWithoutMapsTakeFreeStreamsThenShareTheLastOne) {
  // Two audio outputs from one audio input: the first takes the stream, the
  // second finds none left and encodes from the same decoder.
  const std::string first = folder.File("first.wav");
  const std::string second = folder.File("second.wav");
  TestSession run;
  run.Input(Fixture("tone.wav"));
  run.Output(first);
  run.Output(second);
  ASSERT_EQ(run.Run(), "");
  // Both outputs name input stream #0.0 as their source, one in output 0 and one in output 1.
  const std::vector<std::string> expected = {"  Stream #0.0 -> #0.0", "  Stream #0.0 -> #1.0"};
  EXPECT_EQ(run.LinesStartingWith("  Stream #"), expected);
  for (const std::string& file : {first, second}) {
    const fixtures_test::DecodedAudio audio = FirstAudio(file);
    // Each output must hold the whole 3-second, 440 Hz tone.
    EXPECT_NEAR(audio.Seconds(), 3.0, 0.05) << file;
    EXPECT_NEAR(audio.ToneHz(), 440, 10) << file;
  }
}

}  // namespace
