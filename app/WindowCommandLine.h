#pragma once
// The window program's command line: files to add, and the two options that
// answer without opening a window.
#include "app/CommandLineHelp.h"

const TProgramOptions& WindowProgram();

// --help and --version (before any "--") print to standard output; the exit
// status to end with, or -1 when the window should open. Every other
// argument is left to the toolkit and the file list.
int AnswerInformationOptions(int argc, char** argv);
