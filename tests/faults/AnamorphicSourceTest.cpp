// A source whose pixels are not square: the probe reports its display shape
// and the options builder receives the shape of its pixels.
#include "app/SourceInfo.h"
#include "engine/probe/AVProbe.h"
#include "tests/faults/FaultsTesting.h"

namespace {

// The fixture supplies the temporary folder that Generated writes each source into.
class AnamorphicSourceTest : public TranscodeTest {};

TEST_F(AnamorphicSourceTest, TheProbeGivesTheDisplayShape) {
  struct Case {
    const char* muxer;
    const char* extension;
    AVRational sampleAspect;
    double displayAspect;
  } cases[] = {{"matroska", "mkv", {64, 45}, 16.0 / 9},
               {"mp4", "mp4", {16, 15}, 4.0 / 3},
               {"avi", "avi", {0, 1}, 1.25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.muxer);
    fixtures::MediaSpec recipe;
    recipe.muxer = c.muxer;
    recipe.videoCodec = "mpeg4";
    recipe.width = 720;
    recipe.height = 576;
    recipe.seconds = 0.2;
    // With 720x576 pixels, sample aspect 64:45 gives 720*64/(576*45) = 16/9, 16:15 gives 4/3, and
    // 0:1 (unknown) falls back to square pixels, 720/576 = 1.25.
    recipe.sampleAspect = c.sampleAspect;
    const std::string path = Generated(folder, std::string("dvd.") + c.extension, recipe);
    TAVProbe probe;
    ASSERT_TRUE(probe.OpenFile(path)) << probe.LastError();
    TVideoStreamInfo video;
    probe.GetVideoStreamInfo(-1, video);
    EXPECT_NEAR(video.DisplayAspect, c.displayAspect, 1e-3);
    const TSourceInfo source = SourceInfoFromProbe(probe);
    // The pixel shape is recovered as display aspect times height over width: 16/9*576/720 =
    // 64/45, about 1.422.
    EXPECT_NEAR(source.SampleAspect, c.displayAspect * 576 / 720, 1e-3);
  }
}

}  // namespace
