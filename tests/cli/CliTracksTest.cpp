// tovrin-convert's track options: --audio, --subs and --copy on a film with
// two audio tracks and two kinds of subtitles, what it prints about them,
// and its usage errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/FixtureGenerator.h"
#include "tests/fixtures/MediaCheck.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempFolder;

// Result of one run of the program: Status is the exit code (0 to 255), or -1 when popen fails or
// the program did not exit normally, for example when a signal ended it; Output holds standard
// output and standard error together, and Shows is a plain substring test on it.
struct Ran {
  int Status = -1;
  std::string Output;
  bool Shows(const std::string& text) const { return Output.find(text) != std::string::npos; }
};

// Runs the program with its home and settings in the test's folder.
Ran RunConvert(const TempFolder& temp, const std::vector<std::string>& arguments) {
  // The home folder is created before the run, so HOME and XDG_CONFIG_HOME point at a folder that
  // exists, inside the test's own folder.
  const std::string home = temp.File("home");
  fs::create_directories(home);
  // Each path and argument is wrapped in single quotes, so spaces and shell characters reach the
  // program as one word, and an empty argument still arrives as an empty word ('').
  std::string command = "HOME='" + home + "' XDG_CONFIG_HOME='" + home + "/.config' '" +
                        testsupport::ProgramFolder() + "/tovrin-convert'";
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  // Error messages go to the same pipe, so the Shows checks and the usage-error texts can be read
  // from Output.
  command += " 2>&1";
  Ran ran;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return ran;
  char buffer[4096];
  // Reads until fread returns 0 and appends exactly n bytes each time, so the output is never
  // treated as a NUL-terminated string.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) ran.Output.append(buffer, n);
  const int status = pclose(pipe);
  // pclose gives a wait status; only a normal exit is decoded, so a usage error shows as 2.
  ran.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

// Writes a 2-second 160x120 Matroska film with H.264 video, AAC audio and subtitles. EXPECT_TRUE
// is used because gtest's ASSERT macros only work in functions returning void; if writing fails,
// the test goes on and its run fails on a missing file.
std::string MakeFilm(const TempFolder& temp) {
  const std::string path = temp.File("film.mkv");
  fixtures::MultiTrackRecipe recipe;
  recipe.base = fixtures::SmallRecipe("matroska", "libx264", "aac", 2.0);
  recipe.base.width = 160;
  recipe.base.height = 120;
  recipe.base.subtitles = true;
  std::string error;
  EXPECT_TRUE(fixtures::WriteMultiTrackMedia(path, recipe, &error)) << error;
  return path;
}

// Lists each stream of one type as "codec/language" in file order, with nothing after the slash
// when there is no language tag, for example "aac/deu". A file that does not open gives the single
// entry "(does not open)", so an empty() check cannot pass by accident.
std::vector<std::string> Streams(const std::string& path, AVMediaType type) {
  std::vector<std::string> seen;
  const fixtures_test::InputPtr media = fixtures_test::OpenMedia(path);
  if (!media) return {"(does not open)"};
  for (unsigned i = 0; i < media->nb_streams; ++i) {
    const AVStream* stream = media->streams[i];
    if (stream->codecpar->codec_type != type) continue;
    const AVDictionaryEntry* language = av_dict_get(stream->metadata, "language", nullptr, 0);
    seen.push_back(std::string(avcodec_get_name(stream->codecpar->codec_id)) + "/" +
                   (language ? language->value : ""));
  }
  return seen;
}

// --audio deu keeps only the German track. The run must name both the English audio it dropped and
// the subtitles MP4 cannot hold, while the one subtitle track left arrives as mov_text.
TEST(CliTracksTest, ChosenTracksArriveAndWhatIsLeftOutIsNamed) {
  TempFolder temp;
  const std::string film = MakeFilm(temp);
  const Ran ran = RunConvert(temp, {"-f", "mp4", "-o", temp.File("out"), "--audio", "deu", film});
  ASSERT_EQ(ran.Status, 0) << ran.Output;
  EXPECT_TRUE(ran.Shows("film.mkv: Subtitles not kept: MP4 cannot hold them")) << ran.Output;
  EXPECT_TRUE(ran.Shows("film.mkv: Audio track not kept: #1 aac eng")) << ran.Output;
  const std::string output = temp.File("out/film_(new).mp4");
  EXPECT_EQ(Streams(output, AVMEDIA_TYPE_AUDIO), std::vector<std::string>{"aac/deu"});
  EXPECT_EQ(Streams(output, AVMEDIA_TYPE_SUBTITLE), std::vector<std::string>{"mov_text/eng"});
}

// --copy passes the H.264 packets through unchanged, so only the codec name is compared and the
// language part is ignored. Both audio tracks stay in their input order.
TEST(CliTracksTest, CopyKeepsThePacketsAndNoneMeansNoSubtitles) {
  TempFolder temp;
  const std::string film = MakeFilm(temp);
  const Ran ran = RunConvert(temp, {"-f", "mp4", "-o", temp.File("out"), "--copy", "--subs", "none", film});
  ASSERT_EQ(ran.Status, 0) << ran.Output;
  EXPECT_TRUE(ran.Shows("Video copied (h264)")) << ran.Output;
  const std::string output = temp.File("out/film_(new).mp4");
  const std::vector<std::string> video = Streams(output, AVMEDIA_TYPE_VIDEO);
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video[0].substr(0, 5), "h264/");
  EXPECT_EQ(Streams(output, AVMEDIA_TYPE_AUDIO), (std::vector<std::string>{"aac/eng", "aac/deu"}));
  EXPECT_TRUE(Streams(output, AVMEDIA_TYPE_SUBTITLE).empty());
}

TEST(CliTracksTest, ACopiedTrimSaysWhereItStarts) {
  TempFolder temp;
  const std::string film = MakeFilm(temp);
  const Ran ran =
      RunConvert(temp, {"-f", "mp4", "-o", temp.File("out"), "--copy", "--trim", "1.1,0.5", film});
  ASSERT_EQ(ran.Status, 0) << ran.Output;
  // Key frames every 12 pictures at 25 per second: the one before 1.1 s is
  // at 0.96 s.
  EXPECT_TRUE(ran.Shows("film.mkv: starts at key frame 00:00:00.9")) << ran.Output;
  // The container's duration is in microseconds (AV_TIME_BASE), so dividing by 1e6 gives seconds.
  const fixtures_test::InputPtr media = fixtures_test::OpenMedia(temp.File("out/film_(new).mp4"));
  ASSERT_TRUE(media);
  // The asked end stays: 1.6 s less the key frame's 0.96 s.
  EXPECT_NEAR(media->duration / 1e6, 0.64, 0.15);
}

// Each argument list must make the program exit with 2, the usage-error status. The empty value
// after --burn-subs really reaches the program as an empty argument, because of the quoting in
// RunConvert.
TEST(CliTracksTest, BadTrackValuesAreUsageErrors) {
  TempFolder temp;
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--audio", "e;g", "x.mkv"},
                                                    {"--subs", "2", "x.mkv"},
                                                    {"--burn-subs", "", "x.mkv"},
                                                    {"--copy=yes", "x.mkv"}}) {
    const Ran ran = RunConvert(temp, arguments);
    EXPECT_EQ(ran.Status, 2) << arguments[0] << ": " << ran.Output;
  }
}

}  // namespace
