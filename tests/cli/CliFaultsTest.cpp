// tovrin-convert on a full disk and on a source that ends early: clear
// messages, no partial files, the batch goes on, and no clean success.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CommandResult;
using testsupport::Fixture;
using testsupport::TempFolder;

// Runs the program through the shell, after the shell commands in prefix
// (limits), with a private home; standard output and error together.
CommandResult RunShell(const TempFolder& temp, const std::string& prefix, const std::string& arguments) {
  const std::string home = temp.File("home");
  fs::create_directories(home);
  const std::string command = "HOME='" + home + "' XDG_CONFIG_HOME='" + home + "/.config' /bin/sh -c '" +
                              prefix + " exec \"$0\" \"$@\"' '" + testsupport::ProgramFolder() +
                              "/tovrin-convert' " + arguments + " 2>&1";
  return testsupport::RunCommand(command);
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// Files may grow to 12 KB (24 blocks of 512 bytes) only, like a disk that
// is all but full: both conversions fail with the reason, leave nothing, and
// the second one is still tried.
TEST(CliFaultsTest, AFullDiskFailsEachFileWithItsReasonAndLeavesNoFiles) {
  TempFolder temp;
  const std::string out = temp.File("out");
  fs::create_directories(out);
  const CommandResult result = RunShell(
      temp, "trap \"\" XFSZ; ulimit -f 24;",
      "-f flv -o '" + out + "' '" + Fixture("mp4_h264_aac.mp4") + "' '" + Fixture("avi_mpeg4_mp3.avi") + "'");
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_TRUE(result.Shows("[1/2] failed ")) << result.output;
  EXPECT_TRUE(result.Shows("[2/2] failed ")) << result.output;
  EXPECT_TRUE(result.Shows("File too large")) << result.output;
  EXPECT_TRUE(result.Shows("2 files: 0 converted, 2 failed, 0 stopped")) << result.output;
  EXPECT_TRUE(FilesIn(out).empty());
}

// A file cut in half still converts as far as it goes, but is reported as
// incomplete, counted apart and makes the exit status 1.
TEST(CliFaultsTest, ASourceThatEndsEarlyIsReportedIncomplete) {
  TempFolder temp;
  const std::string out = temp.File("out");
  const CommandResult result = RunShell(
      temp, "", "-f flv -o '" + out + "' '" + Fixture("truncated.avi") + "' '" + Fixture("tone.wav") + "'");
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_TRUE(result.Shows("[1/2] incomplete " + Fixture("truncated.avi") + " -> " + out +
                           "/truncated_(new).flv: "
                           "Input #0 is incomplete: its data ends at "))
      << result.output;
  EXPECT_TRUE(result.Shows("[2/2] done ")) << result.output;
  EXPECT_TRUE(result.Shows("2 files: 1 converted, 0 failed, 0 stopped, 1 incomplete")) << result.output;
  EXPECT_TRUE(fs::file_size(out + "/truncated_(new).flv") > 0);
}

}  // namespace
