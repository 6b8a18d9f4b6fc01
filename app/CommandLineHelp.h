#pragma once
// A program's command line described once: its options with their help, from
// which the --help text, the getopt_long tables and the manual page are all
// written, so that they cannot disagree.
#include <getopt.h>

#include <string>
#include <vector>

struct TCommandOption {
  int Id;                 // what getopt_long returns: the short letter, or a number above 255
  const char* LongName;   // without "--"
  char ShortName;         // 0: none
  const char* ValueName;  // nullptr: a flag that takes no value
  const char* Help;       // sentences, wrapped by the writers; "\n" starts a new line
  // What the shell completes for the value: "@dir", "@file", "@file:png|jpg"
  // (names ending so), "@formats" (the output formats' short names), words
  // separated by spaces, or nothing (nullptr).
  const char* Complete = nullptr;
};

struct TManSection {
  const char* Title;  // "EXIT STATUS", "FILES", ...
  const char* Text;   // paragraphs separated by a blank line; lines starting "  " are kept as written
};

struct TProgramOptions {
  const char* Name;       // "tovrin-convert"
  const char* Summary;    // the manual page's one line after the name
  const char* Arguments;  // after "[options]": "FILE..."
  const char* Description;
  std::vector<TCommandOption> Options;
  const char* HelpFooter;             // the help text's last lines; may be empty
  std::vector<TManSection> Sections;  // after OPTIONS in the manual page
};

// "Usage: NAME [options] ARGS" and one entry per option, wrapped at 100 columns.
std::string HelpText(const TProgramOptions& program);
// "NAME VERSION\n".
std::string VersionText(const TProgramOptions& program);
// The manual page in section 1, in the man macros.
std::string ManPage(const TProgramOptions& program, const std::string& date);
// A bash completion script for the program (bash-completion's helpers);
// formatNames stands for "@formats".
std::string BashCompletion(const TProgramOptions& program, const std::string& formatNames);

// getopt_long's tables for the options; the long table ends with the zero entry.
std::string ShortOptionString(const TProgramOptions& program);
std::vector<option> LongOptionTable(const TProgramOptions& program);
// "-f" or "--format" (the short form when the option has one) as the user
// reads it in messages; "--format" when longForm is set.
std::string OptionName(const TProgramOptions& program, int id, bool longForm);
const TCommandOption* FindOption(const TProgramOptions& program, int id);
