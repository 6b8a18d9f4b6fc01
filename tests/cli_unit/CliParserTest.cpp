// tovrin-convert's command line by the shell's conventions, and the help text
// and manual page written from the same option table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLineHelp.h"
#include "app/WindowCommandLine.h"
#include "cli/CliOptionTable.h"
#include "cli/CliOptions.h"

namespace {

// Outcome of one ParseCommandLine call: whether it succeeded, the options it filled in, and its
// error text.
struct Parsed {
  bool good = false;
  TCliOptions options;
  std::string error;
};

// Puts the program name first as argv[0], then builds char pointers into the vector's own strings
// and ends them with nullptr, like main's argv. argc counts the strings but not the terminator,
// and the strings live as long as the call.
Parsed Parse(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "tovrin-convert");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  Parsed parsed;
  parsed.good =
      ParseCommandLine(static_cast<int>(arguments.size()), argv.data(), parsed.options, parsed.error);
  return parsed;
}

// All five spellings must mean the same as -q -j 2 -f mp4 a.avi. They cover short flags bundled
// with an attached value, separate words, long options with =, options after the file, and unique
// prefixes of long names with the format name in upper case. FormatIndex 9 is the value the parser
// gives for mp4.
TEST(CliParserTest, CombinedShortOptionsAndAttachedValues) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-qj2", "-fmp4", "a.avi"},
                                                    {"-q", "-j", "2", "-f", "mp4", "a.avi"},
                                                    {"--quiet", "--jobs=2", "--format=mp4", "a.avi"},
                                                    {"a.avi", "--format", "mp4", "-qj", "2"},
                                                    {"--qui", "--jo=2", "--form=MP4", "a.avi"}}) {
    const Parsed parsed = Parse(arguments);
    ASSERT_TRUE(parsed.good) << testing::PrintToString(arguments) << ": " << parsed.error;
    EXPECT_TRUE(parsed.options.Quiet);
    EXPECT_EQ(parsed.options.Jobs, 2);
    EXPECT_EQ(parsed.options.FormatIndex, 9);
    EXPECT_EQ(parsed.options.Files, std::vector<std::string>{"a.avi"});
  }
}

// A value that starts with a dash is taken as a value when it is attached with =. Its commas split
// it into the text and its numbers, so "-5 degrees,20,30" gives text "-5 degrees" and TextX 20.
// After "--", every word is a file, even "-q", "--help" and "-".
TEST(CliParserTest, ValuesMayStartWithADashAndDoubleDashEndsTheOptions) {
  const Parsed parsed =
      Parse({"--text=-5 degrees,20,30", "--crop", "0,0,2,2", "--", "-q", "--help", "-", "b"});
  ASSERT_TRUE(parsed.good) << parsed.error;
  EXPECT_EQ(parsed.options.Watermark.Text, "-5 degrees");
  EXPECT_EQ(parsed.options.Watermark.TextX, 20);
  EXPECT_TRUE(parsed.options.Crop);
  EXPECT_FALSE(parsed.options.Quiet);
  EXPECT_FALSE(parsed.options.Help);
  EXPECT_EQ(parsed.options.Files, (std::vector<std::string>{"-q", "--help", "-", "b"}));
  // A file is still a file when it comes before the options.
  const Parsed before = Parse({"x.mkv", "--copy", "-o", "out"});
  ASSERT_TRUE(before.good) << before.error;
  EXPECT_TRUE(before.options.Copy);
  EXPECT_EQ(before.options.OutputFolder, "out");
  EXPECT_EQ(before.options.Files, std::vector<std::string>{"x.mkv"});
}

// Each error names the option as it was typed. For example, in -qo the missing value belongs to
// -o, and in --no-such=3 only the part before = is named. An empty value after = gets its own
// message, and -q without any file reports no input file.
TEST(CliParserTest, UsageErrorsNameTheOptionAsTyped) {
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"-o"}, "-o needs a value"},
      {{"a", "--output"}, "--output needs a value"},
      {{"a", "-qo"}, "-o needs a value"},
      {{"--output=", "a"}, "--output needs a folder"},
      {{"--size=", "a"}, "--size needs a value"},
      {{"--copy=yes", "a"}, "--copy takes no value"},
      {{"--no-such-option", "a"}, "unknown option --no-such-option"},
      {{"--no-such=3", "a"}, "unknown option --no-such"},
      {{"-qz", "a"}, "unknown option -z"},
      // An abbreviation of two options names neither.
      {{"--s", "x", "a"}, "unknown option --s"},
      {{"-f", "vorbis", "a"}, "unknown format vorbis (see --list-formats)"},
      {{"-j0", "a"}, "--jobs wants a number from 1 to 64"},
      {{"-q"}, "no input file"},
  };
  // Every case must fail, and its message must match exactly.
  for (const auto& c : cases) {
    const Parsed parsed = Parse(c.arguments);
    EXPECT_FALSE(parsed.good) << testing::PrintToString(c.arguments);
    EXPECT_EQ(parsed.error, c.error) << testing::PrintToString(c.arguments);
  }
}

// --help and -h set Help with no file given. The version text is the program name, a space, the
// expected version and a newline, for both programs.
TEST(CliParserTest, HelpAndVersionNeedNoFile) {
  EXPECT_TRUE(Parse({"--help"}).options.Help);
  EXPECT_TRUE(Parse({"-h"}).options.Help);
  const Parsed version = Parse({"--version"});
  ASSERT_TRUE(version.good) << version.error;
  EXPECT_TRUE(version.options.Version);
  EXPECT_EQ(VersionText(ConverterProgram()), std::string("tovrin-convert ") + TOVRIN_EXPECTED_VERSION + "\n");
  EXPECT_EQ(VersionText(WindowProgram()),
            std::string("tovrin-flv-video-converter ") + TOVRIN_EXPECTED_VERSION + "\n");
}

// Every option of the table is in the help text and in the manual page, each
// with its value name; the help keeps to 100 columns.
TEST(CliParserTest, HelpAndManualPageComeFromTheTable) {
  // Both the converter's table and the window program's table are checked the same way.
  for (const TProgramOptions* program : {&ConverterProgram(), &WindowProgram()}) {
    const std::string help = HelpText(*program);
    const std::string page = ManPage(*program, "2026-01-01");
    EXPECT_EQ(help.rfind(std::string("Usage: ") + program->Name + " [options] ", 0), 0u) << help;
    EXPECT_NE(page.find(std::string(".TH \"")), std::string::npos);
    for (const TCommandOption& option : program->Options) {
      // Builds the option as the help lists it: the short form and a comma when there is one, then
      // the long form, then the value name when it takes one.
      std::string typed = std::string("--") + option.LongName;
      if (option.ShortName) typed = std::string("-") + option.ShortName + ", " + typed;
      if (option.ValueName) typed += std::string(" ") + option.ValueName;
      // The form must start an indented line (a newline and two spaces) and be followed by a space
      // or a newline, so a longer option that begins with the same text does not count.
      const bool listed = help.find("\n  " + typed + " ") != std::string::npos ||
                          help.find("\n  " + typed + "\n") != std::string::npos;
      EXPECT_TRUE(listed) << typed << "\n" << help;
      // The manual page writes each hyphen as \- inside bold (\fB ... \fR), so "list-formats" must
      // appear as \fB\-\-list\-formats\fR.
      std::string manName = "\\fB\\-\\-";
      for (const char* c = option.LongName; *c; ++c)
        manName += *c == '-' ? std::string("\\-") : std::string(1, *c);
      EXPECT_NE(page.find(manName + "\\fR"), std::string::npos) << option.LongName << "\n" << page;
    }
    size_t start = 0;
    // Each line is measured between two newlines; any text after the last newline is not checked.
    for (size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
      EXPECT_LE(end - start, 100u) << help.substr(start, end - start);
    // No line of the page can be taken for a request it is not.
    start = 0;
    for (size_t end; (end = page.find('\n', start)) != std::string::npos; start = end + 1)
      if (page[start] == '\'') ADD_FAILURE() << page.substr(start, end - start);
  }
  // The table's short and long forms are what getopt_long is given.
  EXPECT_EQ(ShortOptionString(ConverterProgram()), ":f:o:j:qh");
}

}  // namespace
