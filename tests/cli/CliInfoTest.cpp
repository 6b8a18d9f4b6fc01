/*
 * Checks tovrin-convert's --info mode and its exit statuses by running the built program as a
 * shell command and searching its combined output for fixed text. Each test builds one command
 * line through RunConverter. The tests then match per-file lines such as the file name and format
 * name, the message for a file that does not open, and the status for good and bad usage.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/TestSupport.h"

namespace {

using testsupport::CommandResult;

// Runs tovrin-convert from the program folder with the arguments; output holds
// stdout and stderr together.
CommandResult RunConverter(const std::string& arguments) {
  const std::string command = testsupport::ProgramFolder() + "/tovrin-convert " + arguments + " 2>&1";
  return testsupport::RunCommand(command);
}

TEST(CliInfoTest, PrintsTheInformationTextOfEachFile) {
  const CommandResult result = RunConverter("--info " + testsupport::Fixture("avi_mpeg4_mp3.avi") + " " +
                                            testsupport::Fixture("tone.wav"));
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("File Name: " + testsupport::Fixture("avi_mpeg4_mp3.avi") + "\n"),
            std::string::npos);
  EXPECT_NE(result.output.find("Format Name: avi\n"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("Format Name: wav\n"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find('\r'), std::string::npos) << "terminal output uses plain line feeds";
}

TEST(CliInfoTest, AFileThatDoesNotOpenFailsWithItsMessageAfterTheOthers) {
  testsupport::TempFolder folder;
  // The file is named inside a fresh temporary folder but never created, so opening it fails.
  const std::string missing = folder.File("gone.avi");
  // The missing file comes first, so the wav's info appearing in the output shows that one failed
  // file does not stop the rest, while the status still becomes 1.
  const CommandResult result = RunConverter("--info " + missing + " " + testsupport::Fixture("tone.wav"));
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find(missing + ": no such file or directory"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("Format Name: wav"), std::string::npos) << result.output;
}

TEST(CliInfoTest, UsageErrorsExitWithTwo) {
  EXPECT_EQ(RunConverter("").status, 2);
  EXPECT_EQ(RunConverter("--no-such-option x").status, 2);
  // --help has no input files yet exits with 0, so status 2 is tied to bad usage rather than to a
  // missing file list.
  EXPECT_EQ(RunConverter("--help").status, 0);
}

}  // namespace
