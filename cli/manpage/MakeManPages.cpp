// Writes the manual pages of both programs and tovrin-convert's bash
// completion from their option tables: make-manpages FOLDER DATE.
#include <cstdio>
#include <fstream>
#include <string>

#include "app/FormatProfiles.h"
#include "app/WindowCommandLine.h"
#include "cli/CliOptionTable.h"
#include "cli/CliOptions.h"

int main(int argc, char** argv) {
  // Exactly two arguments: the output folder and the date text passed to ManPage for each page.
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FOLDER DATE\n", argv[0]);
    return 2;
  }
  for (const TProgramOptions* program : {&ConverterProgram(), &WindowProgram()}) {
    // One page per program, named after its Name with ".1" added, in FOLDER.
    const std::string path = std::string(argv[1]) + "/" + program->Name + ".1";
    std::ofstream out(path, std::ios::binary);
    out << ManPage(*program, argv[2]);
    // The stream state catches a failed open as well as a failed write; the first failure stops
    // before any later file is written.
    if (!out.flush()) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
      return 1;
    }
  }
  std::string formatNames;
  // The completion gets the format short names as one space-separated list in index order, with no
  // leading space.
  for (int i = 0; i < kFormatCount; ++i) formatNames += (i ? " " : "") + std::string(FormatShortName(i));
  const std::string path = std::string(argv[1]) + "/tovrin-convert.bash";
  std::ofstream out(path, std::ios::binary);
  out << BashCompletion(ConverterProgram(), formatNames);
  if (!out.flush()) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
    return 1;
  }
  return 0;
}
