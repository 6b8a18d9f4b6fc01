// A VP9 video coded in two parts at once and joined (AV1 stays whole): every picture of
// the source exactly once, in order, with the second part starting on a key
// frame at the cut; the sound whole; a stop or a failing part leaves no file.
#include <filesystem>
#include <memory>

#include "tests/component/ConverterMedia.h"
#include "tests/fixtures/MediaCheck.h"

namespace {

using namespace componenttest;

// Six seconds of 320x240 H.264 with a key frame every two seconds (the
// second part starts decoding before its cut), with a tone; with B-frames
// when asked.
std::string SplitInput(bool bFrames) {
  static testsupport::TempFolder folder;
  const std::string file = folder.File(bFrames ? "counter-b.mkv" : "counter.mkv");
  if (std::filesystem::exists(file)) return file;
  fixtures::MediaSpec recipe = fixtures::SmallRecipe("matroska", "libx264", "aac", 6);
  recipe.gopSize = 50;
  recipe.maxBFrames = bFrames ? 2 : 0;
  std::string error;
  if (!fixtures::WriteMedia(file, recipe, &error)) ADD_FAILURE() << "cannot write " << file << ": " << error;
  return file;
}

std::vector<fixtures_test::DecodedPicture> Pictures(const std::string& path) {
  std::vector<fixtures_test::DecodedPicture> pictures;
  fixtures_test::InputPtr input = fixtures_test::OpenMedia(path);
  if (!input) return pictures;
  const int stream = fixtures_test::FirstStream(input.get(), AVMEDIA_TYPE_VIDEO);
  if (stream < 0) return pictures;
  fixtures_test::VideoReader reader(input.get(), stream);
  for (fixtures_test::DecodedPicture picture; reader.Next(picture);) pictures.push_back(picture);
  return pictures;
}

fixtures_test::DecodedAudio Sound(const std::string& path) {
  fixtures_test::InputPtr input = fixtures_test::OpenMedia(path);
  if (!input) return {};
  const int stream = fixtures_test::FirstStream(input.get(), AVMEDIA_TYPE_AUDIO);
  return stream < 0 ? fixtures_test::DecodedAudio{} : fixtures_test::DecodeAudio(input.get(), stream);
}

// The names in the folder besides the ones given.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

bool HasEncoder(const char* name) {
  return FF.avcodec_find_encoder_by_name(name) != nullptr;
}

TOutputOptions WebmOutput(const std::string& encoder) {
  TOutputOptions output;
  output.FileFormat = "webm";
  output.VideoCodec = encoder;
  output.AudioCodec = "libopus";
  output.AudioSampleRate = 48000;
  output.ExtOptions = encoder == "libvpx-vp9" ? "crf=40\ndeadline=realtime\ncpu-used=8" : "crf=50\npreset=12";
  return output;
}

bool SaidSplit(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    if (line.find("two parts at once") != std::string::npos) return true;
  return false;
}

class SplitVideoTest : public ConverterTest {
protected:
  // Adds the job with the minimum length to split at (0: the default).
  int AddSplitJob(const std::string& name, TOutputOptions output, int64_t minimumUs, TMediaTime start = {},
                  TMediaTime length = {}, bool bFrames = false) {
    TInputOptions in;
    if (start > TMediaTime::zero()) in.StartTime = start;
    if (length > TMediaTime::zero()) output.Duration = length;
    const int index = converter->AddInputFile(SplitInput(bFrames), &in);
    EXPECT_GE(index, 0) << converter->LastErrMsg();
    if (index < 0) return index;
    EXPECT_TRUE(converter->AddOutputFile(index, folder.File(name), &output)) << converter->LastErrMsg();
    if (minimumUs > 0) converter->Job(index)->SplitMinimumUs = minimumUs;
    return index;
  }
};

TEST_F(SplitVideoTest, EveryPictureOnceAndTheSoundWhole) {
  struct Case {
    const char* name;
    const char* encoder;
    int64_t minimumUs;
    int startMs, lengthMs;
    bool bFrames;
    bool split;
  };
  const Case cases[] = {
      {"vp9.webm", "libvpx-vp9", 2000000, 0, 0, false, true},
      {"vp9-trimmed.webm", "libvpx-vp9", 2000000, 1000, 4000, false, true},
      // AV1 is never cut (see IsSplitEncoder).
      {"av1.webm", "libsvtav1", 2000000, 0, 0, false, false},
      // Six seconds are shorter than the default minimum: one part.
      {"vp9-whole.webm", "libvpx-vp9", 0, 0, 0, false, false},
      // A source with B-frames is not cut (see SplitPoint).
      {"vp9-bframes.webm", "libvpx-vp9", 2000000, 0, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!HasEncoder(c.encoder)) {
      ADD_FAILURE() << c.encoder << " is not installed";
      continue;
    }
    TearDown();
    recorder.reset();
    SetUp();
    ASSERT_EQ(AddSplitJob(c.name, WebmOutput(c.encoder), c.minimumUs, TMediaTime{c.startMs},
                          TMediaTime{c.lengthMs}, c.bFrames),
              0);
    converter->StartConvert(1);
    ASSERT_TRUE(recorder->WaitForBatchEnd());
    const std::vector<Event> ends = recorder->Of(Kind::Terminate);
    ASSERT_FALSE(ends.empty());
    ASSERT_TRUE(ends[0].finished) << ends[0].text;
    EXPECT_EQ(SaidSplit(LogLinesOf(0)), c.split);

    const int first = c.startMs * 25 / 1000;
    const int count = (c.lengthMs > 0 ? c.lengthMs : 6000 - c.startMs) * 25 / 1000;
    const std::vector<fixtures_test::DecodedPicture> pictures = Pictures(folder.File(c.name));
    std::string seen;
    for (const fixtures_test::DecodedPicture& picture : pictures)
      seen += std::to_string(picture.counter) + (picture.keyFrame ? "k " : " ");
    if (static_cast<int>(pictures.size()) != count) {
      ADD_FAILURE() << pictures.size() << " pictures instead of " << count << ": " << seen;
      continue;
    }
    int keyFrames = 0;
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(pictures[i].counter, first + i) << "picture " << i;
      EXPECT_NEAR(pictures[i].seconds - pictures[0].seconds, i / 25.0, 0.002) << "picture " << i;
      keyFrames += pictures[i].keyFrame;
    }
    // The second part starts on a key frame of its own, at the cut.
    if (c.split) {
      EXPECT_TRUE(pictures[count / 2].keyFrame);
      EXPECT_GE(keyFrames, 2);
    }

    const OutputCheck check = CheckOutput(folder.File(c.name));
    EXPECT_NEAR(check.Seconds, count / 25.0, 0.1);
    const fixtures_test::DecodedAudio sound = Sound(folder.File(c.name));
    EXPECT_NEAR(sound.Seconds(), count / 25.0, 0.1);
    EXPECT_GT(sound.Rms(), 0.1);
    EXPECT_NEAR(sound.ToneHz(), 440.0, 10.0);

    // The job's progress adds both parts up to the whole.
    const std::vector<Event> progress = recorder->Of(Kind::Progress);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().frameNumber, count);
    EXPECT_NEAR(progress.back().currentDuration, count * 40, 100);
    for (size_t i = 1; i < progress.size(); ++i)
      EXPECT_GE(progress[i].currentDuration, progress[i - 1].currentDuration);
    // Nothing but the output is left beside it.
    EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::string>{c.name});
    std::filesystem::remove(folder.File(c.name));
  }
}

TEST_F(SplitVideoTest, AStoppedJobLeavesNoFile) {
  ASSERT_EQ(AddSplitJob("stopped.webm", WebmOutput("libvpx-vp9"), 2000000), 0);
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  recorder->Reaction = [this, stopped](const Event& event) {
    if (event.kind == Kind::Progress && event.index == 0 && !stopped->exchange(true))
      converter->StopConvert();
  };
  converter->StartConvert(1);
  ASSERT_TRUE(recorder->WaitForBatchEnd());
  EXPECT_TRUE(*stopped);
  const std::vector<Event> ends = recorder->Of(Kind::Terminate);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_FALSE(ends[0].finished);
  EXPECT_FALSE(ends[0].exception);
  EXPECT_TRUE(SaidSplit(LogLinesOf(0)));
  EXPECT_TRUE(FilesIn(folder.Path()).empty());
}

TEST_F(SplitVideoTest, AFailingSecondPartFailsTheJob) {
  // The second part cannot take its name at its end: a folder holds it.
  const std::string blocked = folder.File("failed.webm.2.part");
  std::filesystem::create_directory(blocked);
  std::filesystem::create_directory(blocked + "/inside");
  ASSERT_EQ(AddSplitJob("failed.webm", WebmOutput("libvpx-vp9"), 2000000), 0);
  converter->StartConvert(1);
  ASSERT_TRUE(recorder->WaitForBatchEnd());
  const std::vector<Event> ends = recorder->Of(Kind::Terminate);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_FALSE(ends[0].finished);
  EXPECT_TRUE(ends[0].exception);
  EXPECT_NE(ends[0].text.find("failed.webm.2.part"), std::string::npos) << ends[0].text;
  EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::string>{"failed.webm.2.part"});
}

}  // namespace
