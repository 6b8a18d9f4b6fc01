#pragma once
// Picks given for one run only (the command line's --size, --fps, --quality,
// --preset), checked against what the format offers, and whether the
// installed media libraries have the encoders a format needs.
//
// Threads: the caller's; the settings files are read and written in full.
#include <string>

#include "app/GlobalUnit.h"
#include "app/IniFile.h"

struct TChoiceOverrides {
  std::string Size;       // an item of the format's size list ("1080p", "640x480", "Original")
  std::string FrameRate;  // an item of its frame rate list
  std::string Quality;    // an item of its quality list; constant quality with it
  std::string Preset;     // an item of its speed preset list
  bool Empty() const { return Size.empty() && FrameRate.empty() && Quality.empty() && Preset.empty(); }
};

// Writes the overrides into runFile's section of the format: the picks
// stored there (or, for a section never saved, the profile's defaults) with
// the given items in their place, as the settings dialog would store them.
// Items match without regard to letter case. False, with a message naming
// the values the format offers, when one is not offered; runFile may then
// hold some of the picks.
bool ApplyChoiceOverrides(const TIniFile& profileFile, int formatIndex, const TChoiceOverrides& overrides,
                          TIniFile& runFile, std::string& error);

// Why the format cannot convert with these libraries: an encoder its stored
// choices (or defaults) need that the loaded media libraries lack, as
// "the encoder libx265 (H.265) is not installed". Empty when every encoder
// is there, or when the libraries are not loaded yet.
std::string FormatUnavailableReason(const TIniFile& mainFile, const TIniFile& profileFile, int formatIndex);
std::string FormatUnavailableReason(const TGlobalObject& global, int formatIndex);
