// tovrin-convert converting files: outputs that decode, a failing file among
// good ones, trim and crop, several jobs at once, Ctrl-C, the settings
// files, and its usage errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "app/SavedList.h"
#include "tests/fixtures/FixtureGenerator.h"
#include "tests/fixtures/MediaCheck.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using fixtures_test::DecodeAudio;
using fixtures_test::FirstStream;
using fixtures_test::OpenMedia;
using fixtures_test::VideoReader;
using testsupport::Fixture;
using testsupport::TempFolder;

// status is the exit code, or -1 when the program did not exit normally, as when a signal killed
// it.
struct RunResult {
  int status = -1;
  std::string output;  // standard output and error together
  // A plain substring search over both streams, so the text may sit anywhere in the output.
  bool Shows(const std::string& text) const { return output.find(text) != std::string::npos; }
};

// Runs the program as a user whose home and configuration folders lie in
// the test's temporary folder, so that no real settings are read or written.
class Converter {
public:
  // The home folder is made at once, so the program finds an existing HOME even when it writes no
  // settings.
  explicit Converter(const TempFolder& home) : home_(home.File("home")) { fs::create_directories(home_); }

  // Starts the program; its output comes through Output().
  void Start(const std::vector<std::string>& arguments) {
    // O_CLOEXEC keeps both pipe ends out of the program after execve; dup2 gives the copies on 1
    // and 2 no such flag, so the program writes only through its standard output and error.
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const std::string program = testsupport::ProgramFolder() + "/tovrin-convert";
    // The environment is built from scratch, so nothing of the test's own environment, such as a
    // real HOME, reaches the program.
    std::vector<std::string> environment = {"HOME=" + home_, "XDG_CONFIG_HOME=" + home_ + "/.config",
                                            "PATH=/usr/bin:/bin"};
    // A sanitizer build's program reads its options (and the suppressions of
    // the system libraries' own memory) as the test program does.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    // A failed fork or pipe ends Start through the ASSERT, leaving output_ null.
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    // The child does nothing but redirect, build its arrays and exec.
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(out[1], 2);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
      envp.push_back(nullptr);
      execve(program.c_str(), argv.data(), envp.data());
      // Reached only when execve fails; 127 is then the status Finish reports.
      _exit(127);
    }
    // The parent must close its write end, or reading would never see the end of file after the
    // program exits.
    close(out[1]);
    // Wrapped in stdio so ReadLine and Finish can share one buffered stream.
    output_ = fdopen(out[0], "r");
  }

  // The next line of output (without its line feed); false at the end.
  bool ReadLine(std::string& line) {
    line.clear();
    for (int c; (c = std::fgetc(output_)) != EOF;) {
      if (c == '\n') return true;
      line += static_cast<char>(c);
    }
    // A last line without a line feed still returns true once; the call after that returns false.
    return !line.empty();
  }

  // Sends the signal to the started program only; no wait is made here.
  void Signal(int number) { kill(pid_, number); }

  // Reads the rest of the output and waits for the program's end.
  RunResult Finish(std::string before = "") {
    RunResult result;
    result.output = std::move(before);
    char buffer[4096];
    // Reads until end of file, which comes once the program and anything it started have closed
    // the pipe.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, output_)) > 0;) result.output.append(buffer, n);
    fclose(output_);
    int raw = 0;
    // Waits only after the pipe is drained, so a program blocked on a full pipe cannot stall the
    // wait.
    waitpid(pid_, &raw, 0);
    // A signal death gives -1, which the SIGKILL test expects.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
  }

  RunResult Run(const std::vector<std::string>& arguments) {
    Start(arguments);
    return Finish();
  }

  const std::string& Home() const { return home_; }

private:
  std::string home_;
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
};

// Lets a braced list of strings become an argument vector inside a Run call.
std::vector<std::string> Args(std::initializer_list<std::string> list) {
  return std::vector<std::string>(list);
}

// The whole file as bytes, for exact comparison; an unreadable file gives an empty string.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names are sorted so that results compare in a fixed order. A folder that was never made gives an
// empty list, so "nothing written" can be checked whether or not the program made the folder.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Three containers with different codecs, converted together in several tests.
const std::vector<std::string> kThreeSources = {"avi_mpeg4_mp3.avi", "mp4_h264_aac.mp4", "flv_flv1_mp3.flv"};

std::string BaseOf(const std::string& fixture) {
  // The name before its last dot: "mp4_h264_aac.mp4" gives "mp4_h264_aac". A name without a dot is
  // returned whole, since substr up to npos takes everything.
  return fixture.substr(0, fixture.rfind('.'));
}

TEST(CliConvertTest, ThreeFilesIntoEachFormatGiveOutputsThatDecode) {
  struct Case {
    const char* format;
    const char* extension;
    AVCodecID video;  // AV_CODEC_ID_NONE: no picture
    AVCodecID audio;
  } cases[] = {
      {"flv", "flv", AV_CODEC_ID_FLV1, AV_CODEC_ID_MP3},
      {"mp4", "mp4", AV_CODEC_ID_H264, AV_CODEC_ID_AAC},
      {"mp3", "mp3", AV_CODEC_ID_NONE, AV_CODEC_ID_MP3},
  };
  // Each format runs in its own temporary folder, so no output of one case can clash with another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    TempFolder temp;
    Converter converter(temp);
    std::vector<std::string> arguments = {"-f", c.format, "-o", temp.File("out")};
    // All three sources go in one run, and all three outputs go to the same folder.
    for (const std::string& source : kThreeSources) arguments.push_back(Fixture(source));
    const RunResult result = converter.Run(arguments);
    EXPECT_EQ(result.status, 0) << result.output;
    // The summary counts converted, failed and stopped files; here all three must convert.
    EXPECT_TRUE(result.Shows("3 files: 3 converted, 0 failed, 0 stopped")) << result.output;

    for (const std::string& source : kThreeSources) {
      // Outputs are named base_(new).extension in the -o folder.
      const std::string output = temp.File("out/" + BaseOf(source) + "_(new)." + c.extension);
      // The 1-based place in the batch comes from the pointer difference: the second source gives
      // "[2/3]".
      EXPECT_TRUE(result.Shows("[" + std::to_string(&source - kThreeSources.data() + 1) + "/3] done " +
                               Fixture(source) + " -> " + output))
          << result.output;
      int error = 0;
      auto media = OpenMedia(output, &error);
      ASSERT_TRUE(media) << output << ": " << error;
      const int video = FirstStream(media.get(), AVMEDIA_TYPE_VIDEO);
      const int audio = FirstStream(media.get(), AVMEDIA_TYPE_AUDIO);
      ASSERT_GE(audio, 0) << output;
      EXPECT_EQ(media->streams[audio]->codecpar->codec_id, c.audio) << output;
      if (c.video == AV_CODEC_ID_NONE) {
        EXPECT_LT(video, 0) << output;
      } else {
        ASSERT_GE(video, 0) << output;
        EXPECT_EQ(media->streams[video]->codecpar->codec_id, c.video) << output;
        // VideoReader decodes the video stream; the pictures' mean luma is summed for the check
        // below.
        VideoReader reader(media.get(), video);
        fixtures_test::DecodedPicture picture;
        int pictures = 0;
        double luma = 0;
        while (reader.Next(picture)) {
          ++pictures;
          luma += picture.meanLuma;
        }
        // At least 60 pictures for the 3 s source; a mean luma above 20 rules out all-black
        // output. The max keeps the division defined when no picture decodes.
        EXPECT_GE(pictures, 60) << output;
        EXPECT_GT(luma / std::max(pictures, 1), 20) << output << ": pictures are not black";
      }
      // Opened again so that audio decoding reads from the start, not from where the picture
      // reading stopped.
      auto again = OpenMedia(output);
      const fixtures_test::DecodedAudio sound = DecodeAudio(again.get(), audio);
      // About 3 s of sound, within 0.3 s, with an RMS above 0.05 so silence fails.
      EXPECT_NEAR(sound.Seconds(), 3.0, 0.3) << output;
      EXPECT_GT(sound.Rms(), 0.05) << output << ": audio is not silent";
    }
  }
}

// A format without sound (GIF) converts a file with sound: its picture only,
// the dropped sound named.
TEST(CliConvertTest, AFormatWithoutSoundConvertsAFileWithSound) {
  TempFolder temp;
  Converter converter(temp);
  const RunResult result =
      converter.Run(Args({"-f", "gif", "-o", temp.File("out"), Fixture("mp4_h264_aac.mp4")}));
  EXPECT_EQ(result.status, 0) << result.output;
  // The run succeeds, and the output names the dropped sound.
  EXPECT_TRUE(result.Shows("Audio not kept: GIF holds no sound")) << result.output;
  const std::string output = temp.File("out/mp4_h264_aac_(new).gif");
  int error = 0;
  auto media = OpenMedia(output, &error);
  ASSERT_TRUE(media) << output << ": " << error;
  // No audio stream at all in the GIF; only its pictures.
  EXPECT_LT(FirstStream(media.get(), AVMEDIA_TYPE_AUDIO), 0);
  const int video = FirstStream(media.get(), AVMEDIA_TYPE_VIDEO);
  ASSERT_GE(video, 0);
  EXPECT_EQ(media->streams[video]->codecpar->codec_id, AV_CODEC_ID_GIF);
  VideoReader reader(media.get(), video);
  fixtures_test::DecodedPicture picture;
  int pictures = 0;
  while (reader.Next(picture)) ++pictures;
  EXPECT_GE(pictures, 20) << "3 s at 10 pictures a second or more";

  // Cropped: the palette's filter graph takes the crop, and the picture
  // keeps the cropped shape (160x240 of the 320x240 source).
  const RunResult cropped = converter.Run(
      Args({"-f", "gif", "--crop", "0,0,80,80", "-o", temp.File("cropped"), Fixture("mp4_h264_aac.mp4")}));
  EXPECT_EQ(cropped.status, 0) << cropped.output;
  auto gif = OpenMedia(temp.File("cropped/mp4_h264_aac_(new).gif"), &error);
  ASSERT_TRUE(gif) << cropped.output;
  const AVCodecParameters* shape = gif->streams[FirstStream(gif.get(), AVMEDIA_TYPE_VIDEO)]->codecpar;
  // Crop numbers cut the height with the first two and the width with the last two, as the
  // expectations in this file show. So 0,0,80,80 leaves 320-80-80 = 160 by 240. Only the ratio is
  // checked, so a GIF that was scaled still passes.
  EXPECT_NEAR(static_cast<double>(shape->width) / shape->height, 160.0 / 240.0, 0.02);

  // A file of sound only has nothing for GIF: it fails with the reason, and
  // nothing is written.
  const RunResult sound = converter.Run(Args({"-f", "gif", "-o", temp.File("sound"), Fixture("tone.mp3")}));
  // Status 1 marks a file that failed; usage errors give 2.
  EXPECT_EQ(sound.status, 1) << sound.output;
  EXPECT_TRUE(sound.Shows("GIF holds pictures only, and this file has none")) << sound.output;
  // A file that fails leaves no output behind.
  EXPECT_FALSE(std::filesystem::exists(temp.File("sound/tone_(new).gif")));
}

TEST(CliConvertTest, ADamagedFileFailsWithItsMessageWhileTheOthersConvert) {
  TempFolder temp;
  Converter converter(temp);
  const RunResult result =
      converter.Run(Args({"-f", "flv", "-o", temp.File("out"), Fixture("avi_mpeg4_mp3.avi"),
                          Fixture("garbage.avi"), Fixture("tone.wav")}));
  EXPECT_EQ(result.status, 1) << result.output;
  // The damaged file fails at its place, 2 of 3, with the library's reason, while the files on
  // each side of it finish.
  EXPECT_TRUE(result.Shows("[2/3] failed " + Fixture("garbage.avi") + ": Unknown format")) << result.output;
  EXPECT_TRUE(result.Shows("[1/3] done ")) << result.output;
  EXPECT_TRUE(result.Shows("[3/3] done ")) << result.output;
  EXPECT_TRUE(result.Shows("3 files: 2 converted, 1 failed, 0 stopped")) << result.output;
  // Only the two good files have outputs.
  EXPECT_EQ(FilesIn(temp.File("out")),
            (std::vector<std::string>{"avi_mpeg4_mp3_(new).flv", "tone_(new).flv"}));
}

TEST(CliConvertTest, AMissingFileFailsAndAFileNamedTwiceConvertsOnce) {
  TempFolder temp;
  Converter converter(temp);
  // -q keeps only failures in the output. tone.wav is named twice, and a file that does not exist
  // sits between its two mentions.
  const RunResult result = converter.Run(Args({"-q", "-f", "mp3", "-o", temp.File("out"), Fixture("tone.wav"),
                                               temp.File("gone.wav"), Fixture("tone.wav")}));
  EXPECT_EQ(result.status, 1) << result.output;
  // The entry count stays 3, since the missing file is "[2/3]", yet the folder gets a single tone
  // output below.
  EXPECT_TRUE(result.Shows("[2/3] failed " + temp.File("gone.wav") + ": no such file or directory"))
      << result.output;
  EXPECT_FALSE(result.Shows("done")) << "quiet prints failures only: " << result.output;
  // The repeated name gives no second output, unlike two different sources with the same base
  // name, which get a _(new_1) suffix.
  EXPECT_EQ(FilesIn(temp.File("out")), (std::vector<std::string>{"tone_(new).mp3"}));
}

TEST(CliConvertTest, TrimAndCropShapeTheOutput) {
  // The fixture: 3 s of 320x240.
  TempFolder temp;
  Converter converter(temp);
  // --trim 1,1.5 starts at 1 s and keeps 1.5 s. The crop 20,40,60,40 leaves a width of 320-60-40 =
  // 220 and a height of 240-20-40 = 180.
  const RunResult result = converter.Run(Args({"-f", "mp4", "-o", temp.File("out"), "--trim", "1,1.5",
                                               "--crop", "20,40,60,40", Fixture("mp4_h264_aac.mp4")}));
  ASSERT_EQ(result.status, 0) << result.output;
  auto media = OpenMedia(temp.File("out/mp4_h264_aac_(new).mp4"));
  ASSERT_TRUE(media);
  const int video = FirstStream(media.get(), AVMEDIA_TYPE_VIDEO);
  ASSERT_GE(video, 0);
  const AVCodecParameters* picture = media->streams[video]->codecpar;
  EXPECT_EQ(picture->width, 320 - 60 - 40);
  EXPECT_EQ(picture->height, 240 - 20 - 40);
  // The cut picture keeps square pixels instead of being stretched back.
  const AVRational aspect = media->streams[video]->sample_aspect_ratio;
  // A ratio of 0 means unset, and num equal to den means 1:1; both count as square.
  EXPECT_TRUE(aspect.num == 0 || aspect.num == aspect.den) << aspect.num << ":" << aspect.den;
  // The container duration is in microseconds, so dividing by 1e6 gives seconds.
  EXPECT_NEAR(media->duration / 1e6, 1.5, 0.25);

  // The trim start in HH:MM:SS, to the end: 2 s remain.
  const RunResult rest = converter.Run(
      Args({"-f", "mp3", "-o", temp.File("out"), "--trim", "00:00:01", Fixture("mp4_h264_aac.mp4")}));
  ASSERT_EQ(rest.status, 0) << rest.output;
  auto audio = OpenMedia(temp.File("out/mp4_h264_aac_(new).mp3"));
  ASSERT_TRUE(audio);
  EXPECT_NEAR(DecodeAudio(audio.get(), FirstStream(audio.get(), AVMEDIA_TYPE_AUDIO)).Seconds(), 2.0, 0.25);
}

TEST(CliConvertTest, ATrimOutsideTheFileFailsItAndOneRunningPastTheEndConvertsToTheEnd) {
  // The fixture: 3 s. A start past the end wrote an empty MP4 (or an MP3
  // that does not decode) and said "done".
  for (const char* format : {"mp4", "mp3"}) {
    SCOPED_TRACE(format);
    TempFolder temp;
    Converter converter(temp);
    // "10" starts past the 3 s end, and "3,1" starts exactly at it; each must fail with status 1,
    // say no "done" and write no file.
    for (const char* trim : {"10", "3,1"}) {
      const RunResult outside = converter.Run(
          Args({"-f", format, "-o", temp.File("out"), "--trim", trim, Fixture("mp4_h264_aac.mp4")}));
      EXPECT_EQ(outside.status, 1) << outside.output;
      EXPECT_TRUE(outside.Shows("past the end of the file (3.00 s)")) << outside.output;
      EXPECT_FALSE(outside.Shows("done")) << outside.output;
      EXPECT_TRUE(FilesIn(temp.File("out")).empty());
    }

    const RunResult pastEnd = converter.Run(
        Args({"-f", format, "-o", temp.File("out"), "--trim", "1,10", Fixture("mp4_h264_aac.mp4")}));
    ASSERT_EQ(pastEnd.status, 0) << pastEnd.output;
    EXPECT_TRUE(pastEnd.Shows("runs past the end of the file: converting to its end at 3.00 s"))
        << pastEnd.output;
    auto media = OpenMedia(temp.File(std::string("out/mp4_h264_aac_(new).") + format));
    ASSERT_TRUE(media);
    EXPECT_NEAR(DecodeAudio(media.get(), FirstStream(media.get(), AVMEDIA_TYPE_AUDIO)).Seconds(), 2.0, 0.25);
  }
}

TEST(CliConvertTest, CropAndTextShapeTheVideoOnlyAndAudioFilesConvertBesideIt) {
  // A crop failed every audio-only file of a batch.
  TempFolder temp;
  Converter converter(temp);
  // tone.wav and tone.mp3 share a base name, so one output gets the _(new_1) suffix; the loop
  // checks both names without depending on which source took which.
  const RunResult result = converter.Run(
      Args({"-f", "mp4", "-o", temp.File("out"), "--crop", "40,0,80,0", "--text", "Holiday 2026",
            Fixture("tone.wav"), Fixture("mp4_h264_aac.mp4"), Fixture("tone.mp3")}));
  ASSERT_EQ(result.status, 0) << result.output;
  for (const char* name : {"tone_(new).mp4", "tone_(new_1).mp4"}) {
    SCOPED_TRACE(name);
    auto audio = OpenMedia(temp.File(std::string("out/") + name));
    ASSERT_TRUE(audio);
    // The audio-only outputs get no video stream despite the crop and text.
    EXPECT_LT(FirstStream(audio.get(), AVMEDIA_TYPE_VIDEO), 0);
    EXPECT_NEAR(DecodeAudio(audio.get(), FirstStream(audio.get(), AVMEDIA_TYPE_AUDIO)).Seconds(), 3.0, 0.25);
  }
  auto video = OpenMedia(temp.File("out/mp4_h264_aac_(new).mp4"));
  ASSERT_TRUE(video);
  const int stream = FirstStream(video.get(), AVMEDIA_TYPE_VIDEO);
  ASSERT_GE(stream, 0);
  // The crop 40,0,80,0 takes 80 from the width (240 left) and 40 from the height (200 left).
  EXPECT_EQ(video->streams[stream]->codecpar->width, 320 - 80);
  EXPECT_EQ(video->streams[stream]->codecpar->height, 240 - 40);
}

TEST(CliConvertTest, TwoJobsAtOnceGiveTheSameFilesAsOne) {
  for (const char* format : {"mp4", "flv"}) {
    SCOPED_TRACE(format);
    TempFolder temp;
    Converter converter(temp);
    std::vector<std::string> outputs[2];
    for (int jobs : {1, 2}) {
      // Each job count writes its own folder, so the two sets can be compared.
      const std::string folder = temp.File("jobs" + std::to_string(jobs));
      std::vector<std::string> arguments = {"-f", format, "-j", std::to_string(jobs), "-o", folder};
      for (const std::string& source : kThreeSources) arguments.push_back(Fixture(source));
      const RunResult result = converter.Run(arguments);
      ASSERT_EQ(result.status, 0) << result.output;
      // FilesIn sorts the names, so index i pairs the same source's output in both runs.
      for (const std::string& name : FilesIn(folder))
        outputs[jobs - 1].push_back(ReadBytes(folder + "/" + name));
    }
    ASSERT_EQ(outputs[0].size(), 3u);
    ASSERT_EQ(outputs[1].size(), 3u);
    // The outputs must match byte for byte: running files in parallel may not change what is
    // written.
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(outputs[0][i] == outputs[1][i]) << "file " << i << " differs";
  }
}

// Declared here because the signal test uses it; defined further down.
bool WaitForChange(const std::vector<std::string>& folders, const std::function<bool()>& done, int seconds);

TEST(CliConvertTest, CtrlCAndEveryOtherStopSignalStopTheBatchCleanly) {
  TempFolder temp;
  // Long enough that the first file is still converting when the signal
  // arrives.
  const fixtures::MediaSpec recipe = fixtures::SmallRecipe("avi", "mpeg4", "libmp3lame", 40);
  const std::string longFile = temp.File("long.avi");
  std::string error;
  ASSERT_TRUE(fixtures::WriteMedia(longFile, recipe, &error)) << error;

  // A closed terminal hangs up twice (the terminal, then the shell passing
  // it on to its jobs); a service manager may repeat its SIGTERM.
  const struct {
    int signal;
    int times;
  } cases[] = {{SIGINT, 1}, {SIGTERM, 2}, {SIGHUP, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    const std::string out = temp.File("out" + std::to_string(c.signal));
    // A fresh Converter for each case; all of them share the temporary home.
    Converter converter(temp);
    converter.Start(
        Args({"-f", "mp4", "-o", out, longFile, Fixture("avi_mpeg4_mp3.avi"), Fixture("tone.wav")}));
    std::string seen, line;
    // Reads only until the long file is announced, keeping the lines so Finish can add them to the
    // result.
    while (converter.ReadLine(line)) {
      seen += line + "\n";
      if (line.find("converting " + longFile) != std::string::npos) break;
    }
    // The stopped file must have begun: its header is in the unfinished
    // output (a job stopped before it wrote anything leaves no file).
    const std::string part = out + "/long_(new).mp4.part";
    EXPECT_TRUE(WaitForChange(
        {out},
        [&] {
          std::error_code missing;
          // With an error_code, file_size returns the largest unsigned value on failure, which is
          // above 0, so the missing check is needed.
          return fs::file_size(part, missing) > 0 && !missing;
        },
        60));
    for (int i = 0; i < c.times; ++i) converter.Signal(c.signal);
    const RunResult result = converter.Finish(seen);

    // A stopped batch exits with 1, and the files that never started are reported as stopped.
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_TRUE(result.Shows("interrupted: stopping")) << result.output;
    EXPECT_TRUE(result.Shows("[2/3] stopped")) << result.output;
    EXPECT_TRUE(result.Shows("[3/3] stopped")) << result.output;
    EXPECT_TRUE(result.Shows("(interrupted)")) << result.output;
    // The files that never started leave nothing behind; what was written
    // has its trailer (an MP4 without one does not open).
    EXPECT_EQ(FilesIn(out), std::vector<std::string>{"long_(new).mp4"});
    for (const std::string& name : FilesIn(out)) {
      EXPECT_GT(fs::file_size(out + "/" + name), 0u);
      EXPECT_TRUE(OpenMedia(out + "/" + name)) << "the stopped file's trailer is written";
    }
  }
}

TEST(CliConvertTest, TheStoredFormatAndFolderAreTheDefaults) {
  TempFolder temp;
  Converter converter(temp);
  // The stored format 16 gives an .mp3 output here, and OutPutDir replaces -o.
  const std::string settings = "[settings]\nOutPutFormat=16\nOutPutDir=" + temp.File("stored") + "\n";
  // The user's settings file, where the windows keep it.
  const std::string userFile =
      converter.Home() + "/.config/tovrinflvvideoconverter/tovrinflvvideoconverter.ini";
  fs::create_directories(fs::path(userFile).parent_path());
  std::ofstream(userFile) << settings;
  // Neither -f nor -o is given, so both come from the user's settings file.
  RunResult result = converter.Run(Args({Fixture("tone.wav")}));
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(FilesIn(temp.File("stored")), (std::vector<std::string>{"tone_(new).mp3"}));

  // --settings names another file; the user's file is read no more.
  std::ofstream(temp.File("other.ini"))
      << "[settings]\nOutPutFormat=10\nOutPutDir=" + temp.File("other") + "\n";
  // Format 10 from the other file gives a .wav output, and the user's file is ignored.
  result = converter.Run(Args({"--settings", temp.File("other.ini"), Fixture("tone.mp3")}));
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(FilesIn(temp.File("other")), (std::vector<std::string>{"tone_(new).wav"}));
  // The user's file is compared byte for byte with what the test wrote.
  EXPECT_EQ(ReadBytes(userFile), settings) << "the settings are read, never written";
}

TEST(CliConvertTest, ListsTheFormats) {
  TempFolder temp;
  Converter converter(temp);
  const RunResult result = converter.Run(Args({"--list-formats"}));
  EXPECT_EQ(result.status, 0);
  // 27 lines of output, and formats 0 to 26 are listed; -f 27 is therefore a usage error in the
  // test further down.
  EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 27);
  // Numbers are right-aligned in a column of two, and names are padded to a fixed width.
  EXPECT_TRUE(result.Shows(" 0  flv        FLV flash video format (*.flv)\n")) << result.output;
  EXPECT_TRUE(result.Shows(" 2  3gp-h263")) << result.output;
  EXPECT_TRUE(result.Shows("17  aac ")) << result.output;
  EXPECT_TRUE(result.Shows("18  mp4-h264   MP4 - H.264 / AAC, any size (*.mp4)\n")) << result.output;
  EXPECT_TRUE(result.Shows("23  gif ")) << result.output;
  EXPECT_TRUE(result.Shows("26  ogg ")) << result.output;
}

// The colour of one pixel of a picture of the file's video stream.
std::array<int, 3> PixelAt(const std::string& path, int pictureNumber, int x, int y) {
  auto media = OpenMedia(path);
  if (!media) return {-1, -1, -1};
  const int video = FirstStream(media.get(), AVMEDIA_TYPE_VIDEO);
  const AVCodecParameters* parameters = media->streams[video]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  fixtures_test::DecoderPtr decoder(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(decoder.get(), parameters);
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return {-1, -1, -1};
  fixtures_test::PacketPtr packet(av_packet_alloc());
  fixtures_test::FramePtr frame(av_frame_alloc());
  int seen = 0;
  while (av_read_frame(media.get(), packet.get()) >= 0) {
    // Packets of other streams are dropped without decoding; every packet is unreferenced either
    // way.
    if (packet->stream_index == video) avcodec_send_packet(decoder.get(), packet.get());
    av_packet_unref(packet.get());
    while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
      // seen counts decoded pictures; a pictureNumber of 20 returns the 21st picture.
      if (seen++ < pictureNumber) continue;
      // Point sampling at the same size converts the colour without blending neighbouring pixels.
      fixtures_test::ScalerPtr scaler(
          sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                         frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr));
      // A spare row: the scaler's vector code may store whole blocks.
      std::vector<uint8_t> rgb(static_cast<size_t>(frame->width) * 3 * (frame->height + 1));
      uint8_t* target[] = {rgb.data()};
      const int stride[] = {frame->width * 3};
      sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, target, stride);
      // Three bytes per pixel in rows of width pixels: for (120, 95) in a 320-wide picture, the
      // offset is (95 × 320 + 120) × 3 = 91560.
      const uint8_t* p = &rgb[(static_cast<size_t>(y) * frame->width + x) * 3];
      return {p[0], p[1], p[2]};
    }
  }
  return {-1, -1, -1};
}

TEST(CliConvertTest, TextAndImageAreDrawnOverTheVideo) {
  TempFolder temp;
  Converter converter(temp);
  // A 24-bit BMP of 40 x 30 red pixels.
  const std::string picture = temp.File("red.bmp");
  {
    std::ofstream bmp(picture, std::ios::binary);
    // 40 pixels of 3 bytes give 120 bytes per row, already a multiple of 4, so rows need no
    // padding; 30 rows give 3600 bytes of pixels.
    const uint32_t rowBytes = 120, data = rowBytes * 30;
    auto u16 = [&](uint16_t v) { bmp.write(reinterpret_cast<const char*>(&v), 2); };
    auto u32 = [&](uint32_t v) { bmp.write(reinterpret_cast<const char*>(&v), 4); };
    bmp.write("BM", 2);
    u32(54 + data), u16(0), u16(0), u32(54), u32(40), u32(40), u32(30), u16(1), u16(24), u32(0), u32(data);
    u32(2835), u32(2835), u32(0), u32(0);
    const std::string row = [] {
      std::string bytes;
      for (int x = 0; x < 40; ++x) bytes += std::string("\0\0\xff", 3);
      return bytes;
    }();
    // The same row is written 30 times.
    for (int y = 0; y < 30; ++y) bmp << row;
  }
  const RunResult plain = converter.Run(
      Args({"-f", "mp4", "-o", temp.File("plain"), "--crop", "0,0,0,0", Fixture("mp4_h264_aac.mp4")}));
  ASSERT_EQ(plain.status, 0) << plain.output;
  // The text holds commas: only the last two numbers are its position.
  const RunResult marked = converter.Run(
      Args({"-f", "mp4", "-o", temp.File("marked"), "--crop", "0,0,0,0", "--text",
            "Big, bold: \"mark\",20,150", "--image", picture + ",100,80", Fixture("mp4_h264_aac.mp4")}));
  ASSERT_EQ(marked.status, 0) << marked.output;
  const std::string plainFile = temp.File("plain/mp4_h264_aac_(new).mp4");
  const std::string markedFile = temp.File("marked/mp4_h264_aac_(new).mp4");
  const std::array<int, 3> red = PixelAt(markedFile, 20, 120, 95);
  EXPECT_GT(red[0], 200);
  EXPECT_LT(red[1], 60);
  EXPECT_LT(red[2], 60);
  // The plain output has no red at that spot, so the red comes from the image.
  EXPECT_NE(PixelAt(plainFile, 20, 120, 95), red);
  // Away from both, the video is as it was.
  const std::array<int, 3> far = PixelAt(markedFile, 20, 300, 20), before = PixelAt(plainFile, 20, 300, 20);
  // Far from the text and the image, each channel stays within 8 of the plain output, allowing for
  // encoder differences.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(far[c], before[c], 8);

  // A picture that is not there fails the file, with the picture's name.
  const RunResult missing = converter.Run(Args({"-f", "mp4", "-o", temp.File("missing"), "--image",
                                                temp.File("gone.bmp"), Fixture("mp4_h264_aac.mp4")}));
  // A missing image fails the file with status 1, not a usage error, and names the image in the
  // message.
  EXPECT_EQ(missing.status, 1) << missing.output;
  EXPECT_TRUE(missing.Shows("gone.bmp")) << missing.output;
  EXPECT_TRUE(FilesIn(temp.File("missing")).empty());
}

// Size, rate, quality and preset for one run: what the format offers, and
// never written to the user's settings.
TEST(CliConvertTest, PicksForOneRunAreCheckedAndNeverStored) {
  TempFolder temp;
  Converter converter(temp);
  // Stored format 18 is the one used below, where no -f is given.
  const std::string settings = "[settings]\nOutPutFormat=18\nOutPutDir=" + temp.File("stored") + "\n";
  const std::string userFile =
      converter.Home() + "/.config/tovrinflvvideoconverter/tovrinflvvideoconverter.ini";
  fs::create_directories(fs::path(userFile).parent_path());
  std::ofstream(userFile) << settings;
  const std::string out = temp.File("out");
  const std::string source = Fixture("mp4_h264_aac.mp4");

  struct Case {
    std::vector<std::string> arguments;
    std::string shown;  // in the message: the values offered
  } refused[] = {
      {{"--size", "4k"}, "offers Original, 2160p, 1440p, 1080p, 720p, 480p"},
      {{"--size", "640x480"}, "offers Original, 2160p"},
      {{"--fps", "23"}, "offers Original, 23.976, 24"},
      {{"--quality", "17"}, "offers 16, 18, 20"},
      {{"--preset", "placebo"}, "offers ultrafast, superfast"},
      {{"-f", "flv", "--preset", "fast"}, "offers no choice of it"},
      {{"-f", "mp3", "--size", "1080p"}, "offers no choice of it"},
      {{"-f", "gif", "--size", "1080p"}, "offers 320 wide, 480 wide, 640 wide"},
      {{"--size", ""}, "needs a value"},
  };
  // Each refusal must exit with 2 and show the values the format offers; the output folder stays
  // empty across all of them.
  for (const Case& c : refused) {
    std::vector<std::string> arguments = c.arguments;
    for (const std::string& more : {std::string("-o"), out, source}) arguments.push_back(more);
    const RunResult result = converter.Run(arguments);
    EXPECT_EQ(result.status, 2) << testing::PrintToString(arguments) << "\n" << result.output;
    EXPECT_TRUE(result.Shows(c.shown)) << result.output;
  }
  EXPECT_TRUE(FilesIn(out).empty());

  // Accepted in any letter case; the picture has the asked size and rate.
  const RunResult result = converter.Run(
      Args({"--size", "480P", "--fps", "25", "--quality", "28", "--preset", "ultrafast", "-o", out, source}));
  ASSERT_EQ(result.status, 0) << result.output;
  ASSERT_EQ(FilesIn(out), (std::vector<std::string>{"mp4_h264_aac_(new).mp4"}));
  const auto media = OpenMedia(out + "/mp4_h264_aac_(new).mp4");
  ASSERT_TRUE(media);
  const int video = FirstStream(media.get(), AVMEDIA_TYPE_VIDEO);
  ASSERT_GE(video, 0);
  EXPECT_EQ(media->streams[video]->codecpar->codec_id, AV_CODEC_ID_H264);
  EXPECT_EQ(media->streams[video]->codecpar->height, 480);
  EXPECT_EQ(ReadBytes(userFile), settings) << "the settings are read, never written";
}

// An encoder the installed libraries lack (a stored name no library has)
// is named once, before any file starts.
TEST(CliConvertTest, AMissingEncoderIsNamedBeforeAnyFileStarts) {
  TempFolder temp;
  Converter converter(temp);
  // The settings file names an audio encoder that no library provides.
  std::ofstream(temp.File("settings.ini"))
      << "[formatInfo18]\nparaVideoEncoder=libx264\nparaAudioEncoder=libnothere\nparaVideoSize=Original\n";
  const std::string out = temp.File("out");
  const RunResult result =
      converter.Run(Args({"--settings", temp.File("settings.ini"), "-f", "mp4-h264", "-o", out,
                          Fixture("mp4_h264_aac.mp4"), Fixture("avi_mpeg4_mp3.avi")}));
  // The run stops with 2 before any file: no "converting" line and no output.
  EXPECT_EQ(result.status, 2) << result.output;
  EXPECT_TRUE(
      result.Shows("cannot convert to mp4-h264: the installed media libraries lack the encoder libnothere"))
      << result.output;
  EXPECT_FALSE(result.Shows("converting")) << result.output;
  EXPECT_TRUE(FilesIn(out).empty());
}

TEST(CliConvertTest, UsageErrorsExitWithTwoAndConvertNothing) {
  TempFolder temp;
  Converter converter(temp);
  const std::string file = Fixture("tone.wav");
  const std::string out = temp.File("out");
  // Each argument list must exit with 2 and a message that begins with the program's name. After
  // all the lists, the output folder must still hold nothing.
  const std::vector<std::string> cases[] = {
      {"-f", "vorbis", "-o", out, file},
      {"-f", "27", "-o", out, file},
      {"--crop", "2,2,3,2", "-o", out, file},
      {"--crop", "2,2,2", "-o", out, file},
      {"--trim", "soon", "-o", out, file},
      {"--trim", "1,0", "-o", out, file},
      {"--trim", "1:75", "-o", out, file},
      {"--jobs", "0", "-o", out, file},
      {"-o", out},
      {"-o"},
      {"--settings", temp.File("missing.ini"), "-o", out, file},
      {"--text", "", "-o", out, file},
      {"--text", "mark,0,10", "-o", out, file},
      {"--image", "logo.png,10,-4", "-o", out, file},
  };
  for (const std::vector<std::string>& arguments : cases) {
    const RunResult result = converter.Run(arguments);
    EXPECT_EQ(result.status, 2) << testing::PrintToString(arguments) << "\n" << result.output;
    EXPECT_TRUE(result.Shows("tovrin-convert: ")) << result.output;
  }
  EXPECT_TRUE(FilesIn(out).empty());
}

// Waits on inotify for changes in the folders, until done() holds or the
// deadline passes; no sleeping: each wait ends with a change.
bool WaitForChange(const std::vector<std::string>& folders, const std::function<bool()>& done, int seconds) {
  // Non-blocking, so the drain loop below stops as soon as the queue of events is empty.
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  // Without inotify the wait gives up at once with false.
  if (watch < 0) return false;
  for (const std::string& folder : folders)
    inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // done() is checked before any wait, so a condition that already holds returns at once.
  bool reached = done();
  while (!reached && std::chrono::steady_clock::now() < deadline) {
    pollfd event{watch, POLLIN, 0};
    // The one-second poll timeout makes the deadline count even when no event arrives.
    if (poll(&event, 1, 1000) > 0) {
      char buffer[4096];
      // Events are drained and not inspected; done() alone decides.
      while (read(watch, buffer, sizeof buffer) > 0) {
      }
    }
    reached = done();
  }
  close(watch);
  return reached;
}

// Loads the saved list at path; the result of LoadSavedList is not checked here.
TSavedList ListAt(const std::string& path) {
  TSavedList list;
  LoadSavedList(path, list);
  return list;
}

// A run killed (SIGKILL) while the second file of its list converts: the
// next --queue run removes the unfinished output, converts that file and the
// one never started, and leaves the finished one as it was.
TEST(CliConvertTest, AQueueKilledMidBatchConvertsOnlyTheRestNextTime) {
  TempFolder temp;
  const std::string longFile = temp.File("long.avi");
  std::string error;
  ASSERT_TRUE(fixtures::WriteMedia(longFile, fixtures::SmallRecipe("avi", "mpeg4", "libmp3lame", 12), &error))
      << error;
  const std::string out = temp.File("out");
  const std::string state = temp.File("state");
  fs::create_directories(state);
  const std::string list = state + "/night.json";
  Converter converter(temp);
  // --save-queue only writes the list. Its trim of 0,10 is stored as a TrimLength of
  // TMediaTime(10000), so 10 s gives 10000.
  RunResult result = converter.Run(Args({"-f", "mp4", "-o", out, "--trim", "0,10", "--save-queue", list,
                                         Fixture("tone.wav"), longFile, Fixture("avi_mpeg4_mp3.avi")}));
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(FilesIn(out).empty()) << "--save-queue converts nothing";
  ASSERT_EQ(ListAt(list).Rows.size(), 3u);
  EXPECT_EQ(ListAt(list).Rows[1].Record.TrimLength, TMediaTime(10000));

  converter.Start(Args({"--queue", list}));
  const std::string part = out + "/long_(new).mp4.part";
  // Made ahead of the run so that inotify can watch it from the start.
  fs::create_directories(out);
  // Both the state folder and the output folder are watched, since the list's states and the .part
  // file change in different places.
  const bool midBatch = WaitForChange(
      {state, out},
      [&] {
        const TSavedList now = ListAt(list);
        return now.Rows.size() == 3 && now.Rows[0].State == TRowState::Done &&
               now.Rows[1].State == TRowState::Converting && fs::exists(part);
      },
      120);
  // SIGKILL cannot be caught, so the program leaves the .part file and a list that still shows the
  // batch as running.
  converter.Signal(SIGKILL);
  result = converter.Finish();
  ASSERT_TRUE(midBatch) << result.output;
  ASSERT_EQ(result.status, -1) << "killed";
  // The first file's bytes are kept to show that the next run leaves it alone.
  const std::string first = ReadBytes(out + "/tone_(new).mp4");
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(ListAt(list).BatchRunning);

  // The next run reports the interruption and converts only the two files that were not done.
  result = converter.Run(Args({"--queue", list}));
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(result.Shows("Interrupted")) << result.output;
  EXPECT_TRUE(result.Shows("2 files: 2 converted")) << result.output;
  EXPECT_EQ(FilesIn(out),
            (std::vector<std::string>{"avi_mpeg4_mp3_(new).mp4", "long_(new).mp4", "tone_(new).mp4"}));
  EXPECT_EQ(ReadBytes(out + "/tone_(new).mp4"), first) << "the finished file is left as it was";
  for (const std::string& name : FilesIn(out)) EXPECT_TRUE(OpenMedia(out + "/" + name)) << name;
  const TSavedList after = ListAt(list);
  EXPECT_FALSE(after.BatchRunning);
  for (const TFileRow& row : after.Rows) EXPECT_EQ(row.State, TRowState::Done) << row.Record.SourceFile;
  // The long file's row records its final output path.
  EXPECT_EQ(after.Rows[1].Record.DestFile, out + "/long_(new).mp4");

  // A third run finds every row done and converts nothing.
  result = converter.Run(Args({"--queue", list}));
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(result.Shows("nothing left to convert")) << result.output;
}

// --queue alone converts the window's list, and writes its states there.
TEST(CliConvertTest, QueueWithoutAListConvertsTheWindowsList) {
  TempFolder temp;
  Converter converter(temp);
  // The list the windows use, under the temporary home's .local/state.
  const std::string windows = converter.Home() + "/.local/state/tovrinflvvideoconverter/filelist.json";
  const std::string out = temp.File("out");
  RunResult result =
      converter.Run(Args({"-f", "wav", "-o", out, "--save-queue", windows, Fixture("tone.mp3")}));
  ASSERT_EQ(result.status, 0) << result.output;
  // --queue with no path converts that list and writes the states back into it.
  result = converter.Run(Args({"--queue"}));
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(FilesIn(out), std::vector<std::string>{"tone_(new).wav"});
  EXPECT_EQ(ListAt(windows).Rows.at(0).State, TRowState::Done);

  // A list that is not one: said, nothing converted, the file kept aside.
  std::ofstream(temp.File("bad.json")) << "{\"format\": \"tovrin-file-list\", \"version\": 1, \"rows\": [{";
  result = converter.Run(Args({"--queue", temp.File("bad.json")}));
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_TRUE(result.Shows("could not be restored")) << result.output;
  // The damaged list is moved aside under a .damaged suffix.
  EXPECT_TRUE(fs::exists(temp.File("bad.json.damaged")));
}

}  // namespace

namespace {

TEST(CliConvertTest, FitSizeAndLoudnessFromTheCommandLine) {
  TempFolder temp;
  Converter converter(temp);
  // Sizes and loudness that are none are usage errors, before any file.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--fit-size", "0"}, {"--fit-size", "big"}, {"--loudness", "-3"}}) {
    std::vector<std::string> arguments = bad;
    for (const std::string& more : {std::string("-f"), std::string("mp4"), std::string("-o"),
                                    temp.File("bad"), Fixture("mp4_h264_aac.mp4")})
      arguments.push_back(more);
    const RunResult result = converter.Run(arguments);
    EXPECT_EQ(result.status, 2) << result.output;
    // The message begins with the option's own name, followed by "wants".
    EXPECT_TRUE(result.Shows(bad[0] + " wants")) << result.output;
  }
  // The output folder is never made for these runs.
  EXPECT_FALSE(fs::exists(temp.File("bad")));

  // A 3 s file into 200 KB in two passes, its sound at -16 LUFS.
  const RunResult fitted = converter.Run(Args({"-f", "mp4-h264", "-o", temp.File("out"), "--fit-size", "200K",
                                               "--loudness", "-16", Fixture("mp4_h264_aac.mp4")}));
  EXPECT_EQ(fitted.status, 0) << fitted.output;
  const std::vector<std::string> files = FilesIn(temp.File("out"));
  // Two passes leave no statistics file beside the output.
  ASSERT_EQ(files, (std::vector<std::string>{"mp4_h264_aac_(new).mp4"})) << "no statistics file is left";
  // The test takes 200K as at most 200 × 1024 = 204800 bytes.
  EXPECT_LE(fs::file_size(temp.File("out/" + files[0])), 200u * 1024u);

  // Too small for the sound alone: refused, nothing written.
  const RunResult refused = converter.Run(
      Args({"-f", "mp4-h264", "-o", temp.File("small"), "--fit-size", "20K", Fixture("mp4_h264_aac.mp4")}));
  // 20K cannot hold the sound alone, so the file fails with 1 and nothing is written.
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_TRUE(refused.Shows("smallest sensible size is")) << refused.output;
  EXPECT_TRUE(FilesIn(temp.File("small")).empty());
}

}  // namespace
