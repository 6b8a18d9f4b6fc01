/*
 * Names the output formats by index, reads each format's lists and default picks from the profile
 * file, turns a profile into the dialog's default or saved choices, and writes the choices back
 * into the main settings file. The display names the dialog lists pass through the encoder,
 * channel, volume and rate control tables here to become the stored values. The enum's order is
 * the index into kListKeys and into each profile's and choices' Lists array, so those three must
 * stay in step. SaveFormatChoices is the only writer, and reads the profile file only for the
 * H.264 parameters.
 */
#include "app/FormatProfiles.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "app/Settings.h"

namespace {

// The typos are the texts users know.
constexpr std::string_view kFormatTexts[kFormatCount] = {
    "FLV flash video format (*.flv)",
    "SWF SWF format (*.swf)",
    "3GPP  -h263 - 3rd Generation Partnership Project (*.3gp)",
    "3GPP  -mpeg4- 3rd Generation Partnership Project (*.3gp)",
    "3GPP2 -h263 - 3rd Generation Partnership Project2 (*.3g2)",
    "3GPP2 -mpeg4- 3rd Generation Partnership Project2 (*.3g2)",
    "DivX Movie (*.avi)",
    "MOV - QuickTime (*.mov)",
    "MPEG-1 Moive (*.mpg)",
    "MPEG-4 H.264/AVC Video (*.mp4)",
    "WAV - Waveform Audio (*.wav)",
    "WMA - Windows Meida Audio (*.wma)",
    "WMV - Windows Media Video (*.wmv)",
    "Xvid Movie (*.avi)",
    "M4A MPEG-4 Audio (*.m4a)",
    "M4V MPEG-4 Video (*.m4v)",
    "MP3 MPEG Layer-3 Audio (*.mp3)",
    "AAC Advenced Audio Codec (*.aac)",
    "MP4 - H.264 / AAC, any size (*.mp4)",
    "MP4 - H.265 / AAC, any size (*.mp4)",
    "WebM - VP9 / Opus, for the web (*.webm)",
    "WebM - AV1 / Opus, smallest files (*.webm)",
    "MKV - Matroska, H.264 / AAC (*.mkv)",
    "GIF - Animated picture (*.gif)",
    "Opus - Ogg Opus Audio (*.opus)",
    "FLAC - Lossless Audio (*.flac)",
    "OGG - Ogg Vorbis Audio (*.ogg)",
};

// The two keys one list uses in a format section: the list's comma-separated items and the index
// of the picked item.
struct TListKeys {
  std::string_view List;
  std::string_view Index;
};
// Indexed by TFormatList, so this must follow the enum's order entry for entry.
constexpr TListKeys kListKeys[kFormatListCount] = {
    {"VideoSize", "iVideoSize"},       {"VideoBitRate", "iVideoBitRate"}, {"FrameRate", "iFrameRate"},
    {"VideoEncoder", "iVideoEncoder"}, {"AudioBitRate", "iAudioBitRate"}, {"SampleRate", "iSampleRate"},
    {"AudioEncoder", "iAudioEncoder"}, {"Channel", "iChannel"},           {"Volume", "iVolume"},
    {"RateControl", "iRateControl"},   {"Quality", "iQuality"},           {"Preset", "iPreset"},
};

// Ties a display name the dialog lists to the encoder name that is stored.
struct TNamePair {
  std::string_view DisplayName;  // lower case
  std::string_view Encoder;
};

// Matched against the display name in lower case, so every DisplayName must be lower case to be
// found.
constexpr TNamePair kVideoEncoders[] = {
    {"copy (no re-encoding)", "copy"},
    {"mpeg-4", "mpeg4"},
    {"xvid", "libxvid"},
    {"h264", "libx264"},
    {"3gp", "3gp"},
    {"3g2", "3g2"},
    {"mov", "mov"},
    {"wmv1", "wmv1"},
    {"wmv2", "wmv2"},
    {"wmv3", "wmv3"},
    {"flv", "flv"},
    {"swf", "swf"},
    {"msmpeg4", "msmpeg4"},
    {"msmpeg4v1", "msmpeg4v1"},
    {"msmpeg4v2", "msmpeg4v2"},
    {"mpeg1video", "mpeg1video"},
    {"mpeg2video", "mpeg2video"},
    {"h263", "h263"},
    {"h263p", "h263p"},
    {"rawvideo", "rawvideo"},
    {"rv10", "rv10"},
    {"rv20", "rv20"},
    {"dvvideo", "dvvideo"},
    {"huffyuv", "huffyuv"},
    {"ljpeg", "ljpeg"},
    {"mjpeg", "mjpeg"},
    {"svq1", "svq1"},
    {"zlib", "zlib"},
    {"h265", "libx265"},
    {"vp9", "libvpx-vp9"},
    {"av1", "libsvtav1"},
    {"gif", "gif"},
};

constexpr TNamePair kAudioEncoders[] = {
    {"copy (no re-encoding)", "copy"},
    {"mp3", "libmp3lame"},
    {"mp2", "mp2"},
    {"aac", "libfaac"},
    {"ac-3", "ac3"},
    {"flac", "flac"},
    {"amr_nb", "libamr_nb"},
    {"pcm_s16", "pcm_s16le"},
    {"pcm_u16", "pcm_u16le"},
    {"pcm_alaw", "pcm_alaw"},
    {"pcm_mulaw ", "pcm_mulaw"},  // the display name has a trailing blank
    {"adpcm_ms", "adpcm_ms"},
    {"adpcm_ima_wav", "adpcm_ima_wav"},
    {"wma1", "wmav1"},
    {"wma2", "wmav2"},
    {"opus", "libopus"},
    {"vorbis", "libvorbis"},
};

// One listed volume percentage and its stored 256-based value.
struct TVolumeStep {
  int Percent;
  std::string_view Value;  // Percent * 256 / 100
};
constexpr TVolumeStep kVolumes[] = {
    {25, "64"},   {50, "128"},  {75, "192"},  {100, "256"}, {125, "320"}, {150, "384"},
    {175, "448"}, {200, "512"}, {250, "640"}, {300, "768"}, {350, "896"}, {400, "1024"},
};

// Compared against the lower-cased "Format" text, so the names must be lower case.
constexpr std::string_view kForcedContainers[] = {"ipod", "3gp", "3g2", "avi", "psp", "mov", "vcd", "flv"};

std::string Text(std::string_view view) {
  return std::string(view);
}

// Lower-cases byte by byte through unsigned char, so bytes outside ASCII pass through unchanged
// rather than reaching tolower as negative values.
std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Linear search of one encoder table; the first entry whose display name equals the lower-cased
// input wins, so "H264" finds "libx264".
template <size_t N>
std::optional<std::string> LookUpEncoder(const TNamePair (&table)[N], const std::string& displayName) {
  const std::string lower = LowerCase(displayName);
  for (const TNamePair& pair : table) {
    if (pair.DisplayName == lower) return Text(pair.Encoder);
  }
  return std::nullopt;
}

// Writes under the key's name only; the key's Default plays no part in writing.
void WriteKey(TIniFile& ini, const std::string& section, const TFormatKey& key, const std::string& value) {
  ini.WriteString(section, Text(key.Key), value);
}

}  // namespace

// Checks the index before touching the array, so an index of kFormatCount or more raises instead
// of reading past the end.
std::string_view FormatText(int formatIndex) {
  if (formatIndex < 0 || formatIndex >= kFormatCount) throw std::out_of_range("format index out of range");
  return kFormatTexts[formatIndex];
}

// Appends without clearing, so items already in the vector stay in front.
void FillFormatList(std::vector<std::string>& items) {
  for (std::string_view text : kFormatTexts) items.emplace_back(text);
}

std::string FormatSection(int formatIndex) {
  return "formatInfo" + std::to_string(formatIndex);
}

// Each comma closes the current item, and the text after the last comma is always pushed. For
// example "a,b," gives "a", "b" and "" (three items).
std::vector<std::string> DecodeList(const std::string& text) {
  std::vector<std::string> items;
  if (text.empty()) return items;
  std::string current;
  for (char c : text) {
    if (c == ',') {
      items.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  items.push_back(current);
  return items;
}

std::string_view ListKey(TFormatList list) {
  return kListKeys[list].List;
}
std::string_view IndexKey(TFormatList list) {
  return kListKeys[list].Index;
}

// The section comes from the format index, so the same key reads each format's own value.
std::string ReadFormatKey(const TIniFile& ini, int formatIndex, const TFormatKey& key) {
  return ini.ReadString(FormatSection(formatIndex), Text(key.Key), Text(key.Default));
}

// A list absent from the profile reads as "null" and keeps Items empty, while an empty stored text
// also gives no item through DecodeList. An absent index key reads 0.
TFormatProfile ReadFormatProfile(const TIniFile& profileFile, int formatIndex) {
  const std::string section = FormatSection(formatIndex);
  TFormatProfile profile;
  profile.FormatIndex = formatIndex;
  profile.FileExt = ReadFormatKey(profileFile, formatIndex, profilekeys::FileExt);
  profile.Format = ReadFormatKey(profileFile, formatIndex, profilekeys::Format);
  for (int i = 0; i < kFormatListCount; ++i) {
    const auto list = static_cast<TFormatList>(i);
    TProfileList& entry = profile.Lists[i];
    entry.Text = profileFile.ReadString(section, Text(ListKey(list)), Text(profilekeys::kListDefault));
    // The "null" check is needed: without it, DecodeList would make the single item "null" and the
    // dialog would offer it.
    if (!entry.IsNull()) entry.Items = DecodeList(entry.Text);
    entry.DefaultIndex = profileFile.ReadInteger(section, Text(IndexKey(list)), 0);
  }
  return profile;
}

// Returns the text in its original case, so "AVI" yields "AVI", not "avi".
std::string ForcedContainer(const std::string& format) {
  const std::string lower = LowerCase(format);
  for (std::string_view name : kForcedContainers) {
    if (name == lower) return format;
  }
  return {};
}

// Covers both a negative index and an empty list: both give Index -1 and empty Text.
TListChoice ChooseItem(const std::vector<std::string>& items, int index) {
  if (index < 0 || static_cast<size_t>(index) >= items.size()) return {};
  return {index, items[static_cast<size_t>(index)]};
}

// A list that offers no item gets no selection, since ChooseItem rejects every index into an empty
// list.
TFormatChoices DefaultFormatChoices(const TFormatProfile& profile) {
  TFormatChoices choices;
  choices.FormatIndex = profile.FormatIndex;
  for (int i = 0; i < kFormatListCount; ++i) {
    choices.Lists[i] = ChooseItem(profile.Lists[i].Items, profile.Lists[i].DefaultIndex);
  }
  return choices;
}

// An index key missing from the main file reads 0, so a section never saved opens on the first
// item of each offered list. A stored index past the end of the list gives no selection.
TFormatChoices SavedFormatChoices(const TFormatProfile& profile, const TIniFile& mainFile) {
  const std::string section = FormatSection(profile.FormatIndex);
  TFormatChoices choices;
  choices.FormatIndex = profile.FormatIndex;
  for (int i = 0; i < kFormatListCount; ++i) {
    const int index = mainFile.ReadInteger(section, Text(IndexKey(static_cast<TFormatList>(i))), 0);
    choices.Lists[i] = ChooseItem(profile.Lists[i].Items, index);
  }
  return choices;
}

std::optional<std::string> VideoEncoderForDisplayName(const std::string& displayName) {
  return LookUpEncoder(kVideoEncoders, displayName);
}

std::optional<std::string> AudioEncoderForDisplayName(const std::string& displayName) {
  return LookUpEncoder(kAudioEncoders, displayName);
}

// Items that are not in the table are skipped as well as "copy". Any list other than
// flVideoEncoder is looked up in the audio table.
std::string FirstEncoderBesidesCopy(const TFormatProfile& profile, TFormatList list) {
  for (const std::string& item : profile.List(list).Items) {
    const auto encoder =
        list == flVideoEncoder ? VideoEncoderForDisplayName(item) : AudioEncoderForDisplayName(item);
    if (encoder && *encoder != "copy") return *encoder;
  }
  return "";
}

// Exact, case-sensitive match against the two display names.
std::optional<std::string> RateControlValueFor(const std::string& displayName) {
  if (displayName == kRateQuality) return std::string("quality");
  if (displayName == kRateBitRate) return std::string("bitrate");
  return std::nullopt;
}

// Only the twelve listed percentages map, so a value such as 60 yields none.
std::optional<std::string> VolumeForPercent(int percent) {
  for (const TVolumeStep& step : kVolumes) {
    if (step.Percent == percent) return Text(step.Value);
  }
  return std::nullopt;
}

// Exact match; the texts must be spelled and cased as the dialog lists them.
std::optional<std::string> ChannelValueFor(const std::string& channelText) {
  if (channelText == "as source") return std::string("as source");
  if (channelText == "mono 1 channel") return std::string("1");
  if (channelText == "stereo 2 channels") return std::string("2");
  return std::nullopt;
}

// The bit-exact flag is written only when it reads "true" in any letter case, keeping its original
// spelling. Any other value leaves the main file's earlier value.
void CopyH264Parameters(TIniFile& mainFile, const TIniFile& profileFile, int formatIndex) {
  const std::string section = FormatSection(formatIndex);
  const std::string bitExact = ReadFormatKey(profileFile, formatIndex, profilekeys::ParaBitExact);
  if (LowerCase(bitExact) == "true") WriteKey(mainFile, section, formatkeys::ParaBitExact, bitExact);

  // Each is written only when it is a positive integer; otherwise the value
  // saved earlier stays.
  const TFormatKey positiveKeys[] = {profilekeys::ParaMaxBitrate, profilekeys::ParaBufferSize,
                                     profilekeys::ParaLevel, profilekeys::ParaQscale, profilekeys::ParaGop};
  // The value is written as read from the profile, not as the parsed integer.
  for (const TFormatKey& key : positiveKeys) {
    const std::string value = ReadFormatKey(profileFile, formatIndex, key);
    if (StrToInt(value) > 0) mainFile.WriteString(section, Text(key.Key), value);
  }

  // The coder is always written: a value below 1 becomes "1". For example "0" stores "1", and "2"
  // stores "2".
  const std::string coder = ReadFormatKey(profileFile, formatIndex, profilekeys::ParaCoder);
  WriteKey(mainFile, section, formatkeys::ParaCoder, StrToInt(coder) < 1 ? std::string("1") : coder);
}

// Keys are written in a fixed sequence into the format's own section. Only the chosen format index
// goes to the OutPutFormat setting.
void SaveFormatChoices(TIniFile& mainFile, const TIniFile& profileFile, const TFormatChoices& choices) {
  const int n = choices.FormatIndex;
  const std::string section = FormatSection(n);
  // Records which format is chosen, apart from the section of each format.
  mainFile.WriteInteger(Text(settings::OutPutFormat.Section), Text(settings::OutPutFormat.Key), n);
  WriteKey(mainFile, section, formatkeys::Description, Text(FormatText(n)));

  // The rate control lists are not in this order; they are written below, and only when selected.
  constexpr TFormatList kIndexOrder[] = {flVideoSize, flVideoBitRate, flVideoEncoder,
                                         flFrameRate, flSampleRate,   flAudioBitRate,
                                         flChannel,   flVolume,       flAudioEncoder};
  // Written even for a list with no selection, which stores -1.
  for (TFormatList list : kIndexOrder)
    mainFile.WriteInteger(section, Text(IndexKey(list)), choices[list].Index);

  // Written even when empty, so a list with no selection stores an empty text.
  WriteKey(mainFile, section, formatkeys::ParaVideoSize, choices[flVideoSize].Text);
  WriteKey(mainFile, section, formatkeys::ParaVideoBitRate, choices[flVideoBitRate].Text);
  WriteKey(mainFile, section, formatkeys::ParaFrameRate, choices[flFrameRate].Text);

  const std::string videoDisplay = choices[flVideoEncoder].Text;
  // A display name not in the table writes nothing, so the section keeps its earlier encoder.
  if (const auto encoder = VideoEncoderForDisplayName(videoDisplay)) {
    WriteKey(mainFile, section, formatkeys::ParaVideoEncoder, *encoder);
  }
  // Only the classic formats carry the H.264 tuning.
  if (LowerCase(videoDisplay) == "h264" && n < kClassicFormatCount)
    CopyH264Parameters(mainFile, profileFile, n);

  // Sample rate and audio bit rate are stored as the item texts, like the video size.
  WriteKey(mainFile, section, formatkeys::ParaSampleRate, choices[flSampleRate].Text);
  WriteKey(mainFile, section, formatkeys::ParaAudioBitRate, choices[flAudioBitRate].Text);

  // A channel text that is not listed keeps the earlier channel value.
  if (const auto channel = ChannelValueFor(choices[flChannel].Text)) {
    WriteKey(mainFile, section, formatkeys::ParaChannel, *channel);
  }

  // A volume list without a selection (a format whose profile offers no
  // volumes) stores nothing; a selected item must be a percentage.
  if (choices[flVolume].Index >= 0) {
    const std::string& text = choices[flVolume].Text;
    // Drops the item's last character (the percent sign) before parsing. For example "150%" gives
    // 150 and stores "384", and "100%" stores "256".
    const int percent = StrToInt(text.empty() ? text : text.substr(0, text.size() - 1));
    // A text that parses to zero or less, or a percentage not in the table, leaves the earlier
    // volume in place.
    if (percent > 0) {
      if (const auto volume = VolumeForPercent(percent))
        WriteKey(mainFile, section, formatkeys::ParaVolume, *volume);
    }
  }

  // As with the video encoder, an unknown name writes nothing.
  if (const auto encoder = AudioEncoderForDisplayName(choices[flAudioEncoder].Text)) {
    WriteKey(mainFile, section, formatkeys::ParaAudioEncoder, *encoder);
  }

  // The rate control lists exist in the profiles that offer them only; a
  // list without a selection stores nothing, so the sections of formats
  // without them keep exactly their earlier keys.
  for (TFormatList list : {flRateControl, flQuality, flPreset}) {
    // Unlike the nine lists above, these index keys are skipped when nothing is selected.
    if (choices[list].Index >= 0) mainFile.WriteInteger(section, Text(IndexKey(list)), choices[list].Index);
  }
  // A selected item other than the two known rate control names stores no paraRateControl.
  if (choices[flRateControl].Index >= 0) {
    if (const auto rateControl = RateControlValueFor(choices[flRateControl].Text))
      WriteKey(mainFile, section, formatkeys::ParaRateControl, *rateControl);
  }
  if (choices[flQuality].Index >= 0)
    WriteKey(mainFile, section, formatkeys::ParaQuality, choices[flQuality].Text);
  if (choices[flPreset].Index >= 0)
    WriteKey(mainFile, section, formatkeys::ParaPreset, choices[flPreset].Text);
}

// Opens both files at the paths the global object gives and delegates. The main file is the only
// one changed.
void SaveFormatChoices(const TGlobalObject& global, const TFormatChoices& choices) {
  TIniFile mainFile(global.MainIniFile());
  const TIniFile profileFile(global.FormatIniFile());
  SaveFormatChoices(mainFile, profileFile, choices);
}
