/*
 * Checks the command line's size, frame rate, quality and preset against the lists a format's
 * profile offers, and writes each match into the run file's section for that format. It also tells
 * why a format cannot convert when the loaded media libraries lack its encoders.
 * ApplyChoiceOverrides reads the profile, seeds a missing section with the profile's default
 * choices, then writes an index and a text for each override. FormatUnavailableReason builds the
 * options a sample source would get and looks up their encoders.
 */
#include "app/FormatOverrides.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "app/ConversionOptions.h"
#include "app/FormatProfiles.h"
#include "engine/binding/CodecAliases.h"
#include "engine/binding/MediaLibraries.h"

namespace {

std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// Given refers into the caller's overrides, so these entries are for use only within the call.
struct TOverride {
  const std::string& Given;
  TFormatList List;
  const char* Option;
  std::string_view StoredKey;
};

}  // namespace

bool ApplyChoiceOverrides(const TIniFile& profileFile, int formatIndex, const TChoiceOverrides& overrides,
                          TIniFile& runFile, std::string& error) {
  const TFormatProfile profile = ReadFormatProfile(profileFile, formatIndex);
  const std::string section = FormatSection(formatIndex);
  // Seeded first, so the writes below change only the overridden keys in a section that already
  // holds the default choices.
  if (!runFile.SectionExists(section)) SaveFormatChoices(runFile, profileFile, DefaultFormatChoices(profile));

  const TOverride all[] = {
      {overrides.Size, flVideoSize, "--size", formatkeys::ParaVideoSize.Key},
      {overrides.FrameRate, flFrameRate, "--fps", formatkeys::ParaFrameRate.Key},
      {overrides.Quality, flQuality, "--quality", formatkeys::ParaQuality.Key},
      {overrides.Preset, flPreset, "--preset", formatkeys::ParaPreset.Key},
  };
  const std::string formatName(FormatText(formatIndex));
  for (const TOverride& entry : all) {
    // An empty text leaves that choice as stored.
    if (entry.Given.empty()) continue;
    const std::vector<std::string>& items = profile.List(entry.List).Items;
    // A format with no such list refuses the option, and so does an audio-only format for anything
    // but quality. An error returns at once, and overrides written before it stay in runFile.
    if (items.empty() || (profile.AudioOnly() && entry.List != flQuality)) {
      error = std::string(entry.Option) + " " + entry.Given + ": " + formatName + " offers no choice of it";
      return false;
    }
    // The match ignores case, and the list's own spelling is stored: "720P" matching an item
    // "720p" writes "720p".
    const auto found = std::find_if(items.begin(), items.end(), [&](const std::string& item) {
      return LowerCase(item) == LowerCase(entry.Given);
    });
    if (found == items.end()) {
      error = std::string(entry.Option) + " " + entry.Given + ": " + formatName + " offers " + Joined(items);
      return false;
    }
    runFile.WriteInteger(section, std::string(IndexKey(entry.List)), static_cast<int>(found - items.begin()));
    runFile.WriteString(section, std::string(entry.StoredKey), *found);
    if (entry.List == flQuality) {
      // A quality is asked for: constant quality, where the format has it.
      const std::vector<std::string>& rates = profile.List(flRateControl).Items;
      // Without a constant-quality entry, the rate control stays as stored.
      const auto quality = std::find(rates.begin(), rates.end(), std::string(kRateQuality));
      if (quality != rates.end()) {
        runFile.WriteInteger(section, std::string(IndexKey(flRateControl)),
                             static_cast<int>(quality - rates.begin()));
        runFile.WriteString(section, std::string(formatkeys::ParaRateControl.Key), "quality");
      }
    }
  }
  return true;
}

std::string FormatUnavailableReason(const TIniFile& mainFile, const TIniFile& profileFile, int formatIndex) {
  // Without loaded libraries no encoder can be looked up, so no reason is given.
  if (!MediaLibrariesLoaded()) return {};
  // The job a typical source with picture and sound would get.
  TSourceInfo source;
  // A 640x480 source with picture and sound, so the options name both a video and an audio codec.
  source.Width = 640;
  source.Height = 480;
  source.HasVideo = source.HasAudio = true;
  TOutputOptions output;
  TInputOptions input;
  try {
    BuildConversionOptions(mainFile, profileFile, formatIndex, kZoomLetterBox, source, output, input);
  } catch (const std::exception&) {
    return {};  // the stored values are reported when the files are converted
  }
  auto exists = [](const std::string& name) {
    return FF.avcodec_find_encoder_by_name(name.c_str()) != nullptr;
  };
  std::vector<std::string> missing;
  for (const std::string* name : {&output.VideoCodec, &output.AudioCodec}) {
    // Skipped: no codec, a stream copy, or audio that the options disable.
    if (name->empty() || *name == "copy" || (name == &output.AudioCodec && output.DisableAudio)) continue;
    // ResolveEncoderName is given exists to test candidate names; the name it returns is checked
    // once more.
    const std::string resolved = ResolveEncoderName(*name, exists);
    if (!exists(resolved)) missing.push_back(resolved);
  }
  if (missing.empty()) return {};
  std::string text = "the installed media libraries lack the encoder ";
  bool inExtra = false;
  for (size_t i = 0; i < missing.size(); ++i) {
    text += (i ? ", " : "") + missing[i];
    // Debian builds these encoders into its extra codec libraries only.
    inExtra = inExtra || missing[i] == "libopencore_amrnb" || missing[i] == "libvo_amrwbenc";
  }
  if (inExtra) text += " (install the Debian package libavcodec-extra)";
  return text;
}

std::string FormatUnavailableReason(const TGlobalObject& global, int formatIndex) {
  // Both INI files are opened anew on each call, from the paths global gives.
  const TIniFile mainFile(global.MainIniFile());
  const TIniFile profileFile(global.FormatIniFile());
  return FormatUnavailableReason(mainFile, profileFile, formatIndex);
}
