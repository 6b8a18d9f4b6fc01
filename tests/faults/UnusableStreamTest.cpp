// A file cut before its first picture hands out a video stream without a
// pixel format (and sometimes without a size). Such a stream fails its job
// with a message; it must never reach the picture scaler, which aborts the
// process on a format it has no description of.
#include <filesystem>

#include "tests/faults/FaultsTesting.h"

namespace {

namespace fs = std::filesystem;

class UnusableStreamTest : public TranscodeTest {};

TEST_F(UnusableStreamTest, CutMatroskaFilesFailWithAMessageOrConvert) {
  fixtures::MediaSpec recipe;
  recipe.muxer = "matroska";
  recipe.videoCodec = "libx264";
  recipe.audioCodec = "libvorbis";
  recipe.width = 320;
  recipe.height = 240;
  recipe.subtitles = true;
  recipe.seconds = 2;
  const std::string source = Generated(folder, "source.mkv", recipe);
  int unusable = 0;
  for (size_t bytes = 1000; bytes <= 16000; bytes += 500) {
    SCOPED_TRACE(bytes);
    const std::string cut = CutCopy(source, folder.File("cut.mkv"), bytes);
    const std::string output = folder.File("out.flv");
    std::string failure;
    {
      TestSession run;
      if (!run.session.OpenInputFile(cut)) continue;
      run.Output(output);
      failure = run.Run();
    }
    if (failure.find("has no usable picture size or pixel format") != std::string::npos) {
      ++unusable;
      EXPECT_EQ(failure.rfind("Input stream #0.0 ", 0), 0u) << failure;
    } else {
      EXPECT_EQ(failure, "");
    }
    // A failed job leaves nothing behind, a converted one its file.
    EXPECT_EQ(fs::exists(output), failure.empty());
    EXPECT_FALSE(fs::exists(output + ".part"));
    fs::remove(output);
  }
  // The cuts include files whose video stream has no pixel format yet.
  EXPECT_GT(unusable, 0);
}

}  // namespace
