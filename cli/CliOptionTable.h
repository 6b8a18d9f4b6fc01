#pragma once
// tovrin-convert's options, each once: the parser, --help and the manual
// page are written from this table.
#include "app/CommandLineHelp.h"

// What getopt_long returns for each option: the short letter where there is
// one, else a number of its own.
enum TCliOptionId : int {
  kOptFormat = 'f',
  kOptOutput = 'o',
  kOptJobs = 'j',
  kOptQuiet = 'q',
  kOptHelp = 'h',
  kOptTrim = 256,
  kOptCrop,
  kOptText,
  kOptImage,
  kOptSize,
  kOptFps,
  kOptQuality,
  kOptPreset,
  kOptDeinterlace,
  kOptAudio,
  kOptSubs,
  kOptBurnSubs,
  kOptCopy,
  kOptSettings,
  kOptInfo,
  kOptListFormats,
  kOptVersion,
  kOptQueue,
  kOptSaveQueue,
  kOptFitSize,
  kOptLoudness,
};

const TProgramOptions& ConverterProgram();
