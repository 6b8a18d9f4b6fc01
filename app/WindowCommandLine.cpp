/*
 * Describes the window program's name, usage, options and manual sections for the shared help and
 * version builders, and answers --help or --version by scanning the raw arguments before any
 * window opens.
 */
#include "app/WindowCommandLine.h"

#include <cstdio>
#include <cstring>

namespace {
// Help's id is its short letter; version has no short letter, so its id of 256 lies past every
// single-byte character and cannot match one.
enum : int { kOptHelp = 'h', kOptVersion = 256 };
}

const TProgramOptions& WindowProgram() {
  // Built once, on the first call, and kept for the program's life, so the returned reference
  // stays valid.
  static const TProgramOptions program{
      "tovrin-flv-video-converter",
      "convert video and audio files in batches",
      "[FILE...]",
      "tovrin-flv-video-converter opens the converter's main window with the list of its last run, "
      "as it was (a run cut short by a crash says so, and Start converts what is left). Each FILE "
      "given is added after those rows in order, as Add adds them; a folder gives the media files "
      "directly inside it, in name order; files that cannot be read are skipped, and files that do "
      "not open are named in the log below the list.\n\n"
      "In the window: add files, tick the ones to convert, choose the output format and folder, and "
      "press Start. Settings tunes the chosen format's encoder values; Edit trims, crops, letter-boxes "
      "and marks the selected rows; Tools > Preference sets the snapshot folder and the work priority.\n\n"
      "The window also takes the toolkit's own options (for example -platform offscreen).",
      {
          {kOptHelp, "help", 'h', nullptr, "show this help and exit"},
          {kOptVersion, "version", 0, nullptr, "show the version and exit"},
      },
      "",
      {
          {"FILES",
           "~/.config/tovrinflvvideoconverter/tovrinflvvideoconverter.ini (under $XDG_CONFIG_HOME when set): "
           "the chosen format, folders, encoder settings and the window's preferences.\n\n"
           "~/.local/state/tovrinflvvideoconverter/filelist.json (under $XDG_STATE_HOME when set): the "
           "file list, saved as it changes.\n\n"
           "/usr/share/tovrinflvvideoconverter/: the format profiles, skin pictures and the help page."},
          {"SEE ALSO", "tovrin-convert(1)"},
      },
  };
  return program;
}

int AnswerInformationOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // Arguments after "--" are left to the file list, so a file named "--help" there is added
    // rather than answered.
    if (std::strcmp(argv[i], "--") == 0) break;
    // The first information option wins: "--version --help" prints only the version.
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(HelpText(WindowProgram()).c_str(), stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fputs(VersionText(WindowProgram()).c_str(), stdout);
      return 0;
    }
  }
  // -1 tells the caller to open the window; nothing was printed.
  return -1;
}
