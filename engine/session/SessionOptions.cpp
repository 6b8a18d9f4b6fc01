// The option table: ParseOption and the name=value text form.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "engine/binding/EngineLog.h"
#include "engine/binding/MediaLibraries.h"
#include "engine/binding/MyUtils.h"
#include "engine/binding/ProgramFolder.h"
#include "engine/session/CustomFFmpeg.h"

namespace {

// Every error in option handling goes through here, so a bad option leaves as an FFMpegException
// carrying the message; the handlers never return an error code.
[[noreturn]] void Fail(const std::string& message) {
  throw FFMpegException(message);
}

// Strict: TryParseInt64 must accept the whole text, or the option fails with the text quoted in
// the message.
int64_t StrToInt64(const std::string& text) {
  int64_t number = 0;
  if (!TryParseInt64(text, number)) Fail(FormatText("'%s' is not a valid integer value", text.c_str()));
  return number;
}

// Parses as 64-bit first so that values outside the 32-bit range are reported rather than wrapped:
// "3000000000" fails instead of becoming a negative int.
int StrToInt(const std::string& text) {
  int64_t number = 0;
  if (!TryParseInt64(text, number) || number < INT32_MIN || number > INT32_MAX)
    Fail(FormatText("'%s' is not a valid integer value", text.c_str()));
  return static_cast<int>(number);
}

// Accepts only a whole, finite decimal number after trimming, with at most one leading '+', which
// std::from_chars does not take itself; " +2.5 " gives 2.5, while "++1", "1.5x", "inf" and "nan"
// are rejected.
bool TryParseDouble(const std::string& text, double& number) {
  const std::string trimmed = TrimText(text);
  const char* p = trimmed.c_str();
  const char* end = p + trimmed.size();
  if (p < end && *p == '+') ++p;
  // After the one '+' is skipped, a second '+' or nothing left at all means no number.
  if (p == end || *p == '+') return false;
  const auto [stop, error] = std::from_chars(p, end, number);
  // Text left over after the number (stop != end) makes the whole value invalid.
  return error == std::errc() && stop == end && std::isfinite(number);
}

// The strict counterpart of ReadDouble: a value that is not entirely a finite number is an error,
// never a 0.
double StrToFloat(const std::string& text) {
  double number = 0;
  if (!TryParseDouble(text, number))
    Fail(FormatText("'%s' is not a valid floating point value", text.c_str()));
  return number;
}

// C-style lenient readers: the longest number at the start of p; p moves past it.
long ReadLong(const char*& p) {
  // Base 0 takes the C prefixes, so "0x10" reads as 16 and "010" as 8; with no digits strtol
  // returns 0 and leaves p where it was.
  char* stop = nullptr;
  const long number = std::strtol(p, &stop, 0);
  p = stop;
  return number;
}

// Skips blanks and one '+', then reads the longest decimal number: "1.5abc" gives 1.5 with p left
// at "abc". On failure it returns 0 with p past the blanks only.
double ReadDouble(const char*& p) {
  while (*p == ' ' || *p == '\t') ++p;
  const char* start = p;
  if (*start == '+') ++start;
  double number = 0;
  // from_chars is given the rest of the C string as its range, so the number ends at the first
  // character it cannot use.
  const auto [stop, error] = std::from_chars(start, start + std::strlen(start), number);
  if (error != std::errc()) return 0;
  p = stop;
  return number;
}

// The duration flag makes av_parse_time read a length ("90", "1:30", "1.5") instead of a date;
// both results are in microseconds, and the value INT64_MIN is turned away like a parse failure.
int64_t ParseTimeValue(const std::string& optionName, const std::string& value, bool duration) {
  int64_t microseconds = 0;
  if (FF.av_parse_time(&microseconds, value.c_str(), duration ? 1 : 0) < 0 || microseconds == INT64_MIN)
    Fail(FormatText("Invalid %s specification for %s: %s", duration ? "duration" : "date", optionName.c_str(),
                    value.c_str()));
  return microseconds;
}

}  // namespace

// One row of the option table; Handler is a plain function pointer, so every handler in the table
// is a lambda without captures that works through the session it is given.
struct TCustomFFmpeg::TOptionEntry {
  const char* Name;
  void (*Handler)(TCustomFFmpeg& session, const std::string& name, const std::string& value);
};

// Built once, on the first call, as a function-local static; ParseOption searches it in this order
// and the first entry with the name wins. doNothing accepts an option and only logs it.
const std::vector<TCustomFFmpeg::TOptionEntry>& TCustomFFmpeg::OptionTable() {
  using S = TCustomFFmpeg;
  using T = const std::string&;
  auto doNothing = [](S& s, T name, T) { s.Log(1, "Do nothing: option - %s", name.c_str()); };
  static const std::vector<TOptionEntry> table = {
      {"L", doNothing},
      {"h", doNothing},
      {"version", doNothing},
      {"formats", doNothing},
      {"f",
       [](S& s, T, T value) {
         // An empty value leaves the forced formats as they were.
         if (value.empty()) return;
         const std::string format = s.ImageFormatName(value);
         s.ForcedInputFormat = FF.av_find_input_format(format.c_str());
         s.ForcedOutputFormat = FF.av_guess_format(format.c_str(), nullptr, nullptr);
         // The name is looked up as both an input and an output format; it fails only when neither
         // exists, and a miss on one side clears that side's earlier choice.
         if (!s.ForcedInputFormat && !s.ForcedOutputFormat)
           Fail(FormatText("Unknown input or output format: %s", format.c_str()));
       }},
      {"i", doNothing},
      {"y", doNothing},
      {"map",
       [](S& s, T, T value) {
         // StreamMaps is a fixed array, so the count is checked before the new map is stored.
         if (s.StreamMapCount >= MaxStreamMaps)
           Fail(FormatText("Too many stream maps: at most %d are allowed", MaxStreamMaps));
         // Value is "file:stream[:syncfile:syncstream]" with any single character as separator:
         // "0:1" maps file 0 stream 1 and syncs it to itself, "0:1:1:0" syncs it to file 1 stream
         // 0.
         TStreamMap map;
         const char* p = value.c_str();
         map.FileIndex = static_cast<int>(ReadLong(p));
         // Skips the separator only when text remains, so a value with no separator reads the
         // stream index as 0.
         if (*p) ++p;
         map.StreamIndex = static_cast<int>(ReadLong(p));
         if (*p) {
           ++p;
           map.SyncFileIndex = static_cast<int>(ReadLong(p));
           if (*p) ++p;
           map.SyncStreamIndex = static_cast<int>(ReadLong(p));
         } else {
           map.SyncFileIndex = map.FileIndex;
           map.SyncStreamIndex = map.StreamIndex;
         }
         s.StreamMaps[s.StreamMapCount++] = map;
       }},
      {"map_meta_data",
       [](S& s, T, T value) {
         if (s.MetaDataMapCount >= MaxMetaDataMaps)
           Fail(FormatText("Too many metadata maps: at most %d are allowed", MaxMetaDataMaps));
         // Value is "outfile:infile"; "0:1" copies the metadata of input file 1 into output file
         // 0.
         TMetaDataMap map;
         const char* p = value.c_str();
         map.OutFileIndex = static_cast<int>(ReadLong(p));
         if (*p) ++p;
         map.InFileIndex = static_cast<int>(ReadLong(p));
         s.MetaDataMaps[s.MetaDataMapCount++] = map;
       }},
      {"t",
       [](S& s, T name, T value) {
         // Whole milliseconds are kept: "1.5" gives 1500000 us, then 1500 ms, so RecordingTime is
         // 1500000 and TotalDuration 1500. Anything under 1 ms, or not positive, leaves both
         // unchanged.
         const int64_t milliseconds = ParseTimeValue(name, value, true) / 1000;
         if (milliseconds <= 0) return;
         s.RecordingTime = milliseconds * 1000;
         s.TotalDuration = milliseconds;
       }},
      {"fs", [](S& s, T, T value) { s.LimitFileSize = StrToInt64(value); }},
      {"ss", [](S& s, T name, T value) { s.StartTime = ParseTimeValue(name, value, true); }},
      {"itsoffset", [](S& s, T name, T value) { s.InputTsOffset = ParseTimeValue(name, value, true); }},
      {"itsscale",
       [](S& s, T, T value) {
         // Value is "stream:scale", e.g. "0:1.5"; a scale that does not parse reads as 0.
         const char* p = value.c_str();
         const long stream = ReadLong(p);
         if (*p) ++p;
         const double scale = ReadDouble(p);
         if (stream < 0 || stream >= MaxStreams) Fail(FormatText("stream index over MAX_STREAMS(%d)", MaxStreams));
         if (s.InputFileCount >= MaxFiles)
           Fail(FormatText("Too many input files: at most %d are allowed", MaxFiles));
         // The scale goes in the row indexed by the count of input files given so far, which is
         // why that count is bounded first.
         s.InputTsScales[s.InputFileCount][stream] = scale;
       }},
      {"title", [](S& s, T, T value) { s.Title = value; }},
      {"timestamp",
       [](S& s, T name, T value) {
         // A date, not a duration: its microseconds are rounded to whole seconds.
         s.RecTimestamp = std::llround(static_cast<double>(ParseTimeValue(name, value, false)) / 1000000.0);
       }},
      {"author", [](S& s, T, T value) { s.Author = value; }},
      {"copyright", [](S& s, T, T value) { s.Copyright = value; }},
      {"comment", [](S& s, T, T value) { s.Comment = value; }},
      {"genre", [](S& s, T, T value) { s.Genre = value; }},
      {"album", [](S& s, T, T value) { s.Album = value; }},
      {"dframes", [](S& s, T, T value) { s.MaxFrames[AVMEDIA_TYPE_DATA] = StrToInt(value); }},
      {"benchmark", doNothing},
      {"dump", [](S& s, T, T) { s.DoPktDump = 1; }},
      {"hex", [](S& s, T, T) { s.DoHexDump = 1; }},
      {"re", [](S& s, T, T) { s.RateEmu = 1; }},
      {"loop_input", [](S& s, T, T) { s.LoopInput = 1; }},
      {"loop_output", [](S& s, T, T value) { s.LoopOutput = StrToInt(value); }},
      {"v", [](S& s, T, T value) { s.SetVerbose(StrToInt(value)); }},
      {"target",
       [](S& s, T, T value) {
         // A leading "pal-", "ntsc-" or "film-" becomes the norm and is cut off: "pal-dvd" gives
         // target "dvd" with norm "pal"; with no prefix the norm is "auto".
         std::string target = TrimText(value);
         std::string norm = "auto";
         for (const char* prefix : {"pal-", "ntsc-", "film-"}) {
           const std::string text = prefix;
           if (target.compare(0, text.size(), text) == 0) {
             norm = text.substr(0, text.size() - 1);
             target.erase(0, text.size());
             break;
           }
         }
         s.SetTarget(target, norm, "ntsc");
       }},
      {"threads", [](S&, T name, T) { Fail("TODO: option - " + name); }},
      {"vsync", [](S& s, T, T value) { s.VideoSyncMethod = StrToInt(value); }},
      {"async", [](S& s, T, T value) { s.AudioSyncMethod = StrToInt(value); }},
      {"adrift_threshold", [](S& s, T, T value) { s.AudioDriftThreshold = static_cast<float>(StrToFloat(value)); }},
      {"vglobal", [](S& s, T, T value) { s.VideoGlobalHeader = StrToInt(value); }},
      {"copyts", [](S& s, T, T) { s.CopyTs = true; }},
      {"shortest", [](S& s, T, T) { s.Shortest = 1; }},
      {"dts_delta_threshold",
       [](S& s, T, T value) { s.DtsDeltaThreshold = static_cast<float>(StrToFloat(value)); }},
      {"programid", [](S& s, T, T value) { s.ProgramId = StrToInt(value); }},
      {"xerror", [](S& s, T, T) { s.ExitOnError = true; }},
      {"b", [](S& s, T name, T value) { s.ApplyBitRate(name, value); }},
      {"vb", [](S& s, T name, T value) { s.ApplyBitRate(name, value); }},
      {"vframes", [](S& s, T, T value) { s.MaxFrames[AVMEDIA_TYPE_VIDEO] = StrToInt(value); }},
      {"r",
       [](S& s, T, T value) {
         // Accepts rates such as "25", "30000/1001" or an abbreviation av_parse_video_rate knows;
         // empty keeps the current rate.
         if (value.empty()) return;
         AVRational rate{0, 0};
         if (FF.av_parse_video_rate(&rate, value.c_str()) < 0) Fail("Incorrect frame rate");
         s.FrameRate = rate;
       }},
      {"s", [](S& s, T, T value) { s.ApplyFrameSize(value); }},
      {"aspect", [](S& s, T, T value) { s.ApplyAspect(value); }},
      {"pix_fmt",
       [](S& s, T, T value) {
         // "list" only logs the formats; an unknown name makes av_get_pix_fmt return
         // AV_PIX_FMT_NONE, which is stored without an error.
         if (value == "list")
           s.LogPixelFormats();
         else
           s.FramePixFmt = FF.av_get_pix_fmt(value.c_str());
       }},
      {"croptop", [](S& s, T name, T value) { s.ApplyCrop(name, value); }},
      {"cropbottom", [](S& s, T name, T value) { s.ApplyCrop(name, value); }},
      {"cropleft", [](S& s, T name, T value) { s.ApplyCrop(name, value); }},
      {"cropright", [](S& s, T name, T value) { s.ApplyCrop(name, value); }},
      {"padtop", [](S& s, T name, T value) { s.ApplyPad(name, value); }},
      {"padbottom", [](S& s, T name, T value) { s.ApplyPad(name, value); }},
      {"padleft", [](S& s, T name, T value) { s.ApplyPad(name, value); }},
      {"padright", [](S& s, T name, T value) { s.ApplyPad(name, value); }},
      {"padcolor",
       [](S& s, T, T value) {
         // The value's low byte is red, the next green, the third blue; the three results are Y,
         // Cb and Cr. White 16777215 gives Y (1026*255+512)>>10 = 255 and Cb = Cr = (-255+511)>>10
         // + 128 = 128; black gives 0, 128, 128.
         const int color = StrToInt(value);
         const int r = color & 255, g = (color >> 8) & 255, b = (color >> 16) & 255;
         // BT.601 scaled by 1024; >> on a negative value is a floor division.
         s.PadColor[0] = ((307 * r + 602 * g + 117 * b + 512) >> 10) & 255;
         // The + 511 rounds the signed sum before the shift, and + 128 centres the chroma around
         // mid-grey.
         s.PadColor[1] = (((-173 * r - 340 * g + 512 * b + 511) >> 10) + 128) & 255;
         s.PadColor[2] = (((512 * r - 429 * g - 84 * b + 511) >> 10) + 128) & 255;
       }},
      {"intra", [](S& s, T, T) { s.IntraOnly = 1; }},
      {"vn", [](S& s, T, T) { s.VideoDisable = 1; }},
      {"vdt", [](S& s, T, T value) { s.VideoDiscard = StrToInt(value); }},
      {"qscale",
       [](S& s, T, T value) {
         // The range is (0, 255]: 0 and negative values are refused along with anything past 255.
         const double q = StrToFloat(value);
         if (q <= 0 || q > 255) Fail("qscale must be > 0.0 and <= 255");
         s.VideoQScale = static_cast<float>(q);
       }},
      {"rc_override", [](S& s, T, T value) { s.VideoRcOverride = value; }},
      {"vcodec", [](S& s, T, T value) { s.ApplyCodecName('v', value); }},
      {"me_threshold", [](S& s, T, T value) { s.MeThreshold = StrToInt(value); }},
      {"sameq", [](S& s, T, T) { s.SameQuality = 1; }},
      {"pass",
       [](S& s, T, T value) {
         // Any other pass number is refused before DoPass changes.
         const int pass = StrToInt(value);
         if (pass != 1 && pass != 2) Fail("pass number can be only 1 or 2");
         s.DoPass = pass;
       }},
      {"passlogfile", [](S& s, T, T value) { s.PassLogFilePrefix = value; }},
      {"deinterlace",
       [](S& s, T, T value) {
         // No value (or any other) deinterlaces every picture; "auto" only
         // the pictures the decoder marks interlaced; "off" none.
         const std::string mode = TrimText(value);
         s.Deinterlace = mode == "auto" ? 2 : mode == "off" || mode == "0" ? 0 : 1;
       }},
      {"psnr", [](S& s, T, T) { s.DoPsnr = 1; }},
      {"vstats",
       [](S& s, T, T) {
         // With no value of its own, the statistics file is named from the local wall time, e.g.
         // vstats_143005.log at 14:30:05, after the program folder's path.
         const time_t now = time(nullptr);
         struct tm local {};
         localtime_r(&now, &local);
         s.VStatsFileName = FormatText("%svstats_%02d%02d%02d.log", ProgramFolder().c_str(), local.tm_hour,
                                       local.tm_min, local.tm_sec);
       }},
      {"vstats_file", [](S& s, T, T value) { s.VStatsFileName = value; }},
      {"vhook", [](S& s, T, T value) { s.ApplyVideoHook(value); }},
      {"vfilters", [](S& s, T, T value) { s.VideoFilters = value; }},
      {"intra_matrix", [](S& s, T, T value) { s.ApplyMatrix(s.IntraMatrix, value); }},
      {"inter_matrix", [](S& s, T, T value) { s.ApplyMatrix(s.InterMatrix, value); }},
      {"top", [](S& s, T, T value) { s.TopFieldFirst = StrToInt(value); }},
      {"dc", [](S& s, T, T value) { s.IntraDcPrecision = StrToInt(value); }},
      {"vtag", [](S& s, T, T value) { s.ApplyCodecTag('v', value); }},
      {"newvideo", [](S& s, T, T) { s.NewVideoStream(s.LastOutput()); }},
      {"qphist", [](S& s, T, T) { s.QpHist = 1; }},
      {"ab", [](S& s, T name, T value) { s.ApplyBitRate(name, value); }},
      {"aframes", [](S& s, T, T value) { s.MaxFrames[AVMEDIA_TYPE_AUDIO] = StrToInt(value); }},
      {"aq", [](S& s, T, T value) { s.AudioQScale = static_cast<float>(StrToFloat(value)); }},
      {"ar",
       [](S& s, T, T value) {
         // A rate of 0 or below is ignored and the previous rate stays.
         const int rate = StrToInt(value);
         if (rate > 0) s.AudioSampleRate = rate;
       }},
      {"ac",
       [](S& s, T, T value) {
         // Likewise, 0 or fewer channels keeps the current channel count.
         const int channels = StrToInt(value);
         if (channels > 0) s.AudioChannels = channels;
       }},
      {"an", [](S& s, T, T) { s.AudioDisable = 1; }},
      {"acodec", [](S& s, T, T value) { s.ApplyCodecName('a', value); }},
      {"atag", [](S& s, T, T value) { s.ApplyCodecTag('a', value); }},
      {"vol", [](S& s, T, T value) { s.AudioVolume = StrToInt(value); }},
      {"newaudio", [](S& s, T, T) { s.NewAudioStream(s.LastOutput()); }},
      {"alang", [](S& s, T, T value) { s.AudioLanguage = value; }},
      {"sample_fmt",
       [](S& s, T, T value) {
         // As with pix_fmt, "list" logs and any other value is looked up, an unknown name giving
         // AV_SAMPLE_FMT_NONE.
         if (value == "list")
           s.LogSampleFormats();
         else
           s.AudioSampleFmt = FF.av_get_sample_fmt(value.c_str());
       }},
      {"sn", [](S& s, T, T) { s.SubtitleDisable = 1; }},
      {"scodec", [](S& s, T, T value) { s.ApplyCodecName('s', value); }},
      {"newsubtitle", [](S& s, T, T) { s.NewSubtitleStream(s.LastOutput()); }},
      {"slang", [](S& s, T, T value) { s.SubtitleLanguage = value; }},
      {"vc", [](S& s, T, T value) { s.VideoChannel = StrToInt(value); }},
      {"tvstd", [](S& s, T, T value) { s.VideoStandard = value; }},
      {"isync", [](S& s, T, T) { s.InputSync = 1; }},
      {"muxdelay", [](S& s, T, T value) { s.MuxMaxDelay = static_cast<float>(StrToFloat(value)); }},
      {"muxpreload", [](S& s, T, T value) { s.MuxPreload = static_cast<float>(StrToFloat(value)); }},
      {"absf", [](S& s, T, T value) { s.ApplyBitstreamFilter('a', value); }},
      {"vbsf", [](S& s, T, T value) { s.ApplyBitstreamFilter('v', value); }},
      {"sbsf", [](S& s, T, T value) { s.ApplyBitstreamFilter('s', value); }},
      {"apre", doNothing},
      {"vpre", doNothing},
      {"spre", doNothing},
  };
  return table;
}

// Names in table order, built on first use from OptionTable and kept for the process; later calls
// return the same vector.
const std::vector<std::string>& TCustomFFmpeg::OptionNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const TOptionEntry& entry : OptionTable()) list.emplace_back(entry.Name);
    return list;
  }();
  return names;
}

// Exact, case-sensitive match on the name; any name not in the table goes to SetGenericOption.
void TCustomFFmpeg::ParseOption(const std::string& name, const std::string& value) {
  for (const TOptionEntry& entry : OptionTable()) {
    if (name == entry.Name) {
      entry.Handler(*this, name, value);
      return;
    }
  }
  SetGenericOption(name, value);
}

// Text form: one "name=value" per line; CR and CRLF are both turned into LF first, so each line
// ending counts once.
void TCustomFFmpeg::ParseOptionText(const std::string& input) {
  std::string text;
  const std::string trimmed = TrimText(input);
  text.reserve(trimmed.size());
  for (size_t i = 0; i < trimmed.size(); ++i) {
    if (trimmed[i] == '\r') {
      text += '\n';
      if (i + 1 < trimmed.size() && trimmed[i + 1] == '\n') ++i;
    } else {
      text += trimmed[i];
    }
  }
  // Each pass splits the next line off text, then the name off that line, leaving the value in
  // line for ParseOption.
  while (!text.empty()) {
    std::string line, name;
    SplitAtSeparator(text, "\n", true, line);
    // Name and value are taken as written: "qscale = 5" names "qscale ".
    SplitAtSeparator(line, "=", true, name);
    ParseOption(name, line);
  }
}

// The level is also mapped to the libraries' log level and set through av_log_set_level, which
// affects the whole process, not just this session.
void TCustomFFmpeg::SetVerbose(int level) {
  Verbose = level;
  CurrentLogLevel = LibraryLogLevel(level);
  FF.av_log_set_level(CurrentLogLevel);
}

// "b" and "vb" read back the video codec options, "ab" the audio ones, since only the first letter
// is tested. The warning comes only when the option was accepted and someone listens: "200" is
// under 1000 bits/s.
void TCustomFFmpeg::ApplyBitRate(const std::string& name, const std::string& value) {
  if (!SetGenericOption(name, value) || !LogHandler) return;
  AVCodecContext* holder = CodecOptions[name[0] == 'a' ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO];
  int64_t bitRate = 0;
  if (holder && FF.av_opt_get_int(holder, "b", 0, &bitRate) >= 0 && bitRate < 1000)
    Log(1, "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s");
}

void TCustomFFmpeg::ApplyFrameSize(const std::string& value) {
  if (value.empty()) return;
  int width = 0, height = 0;
  // Takes "640x480" or an abbreviation that av_parse_video_size knows; odd sizes are refused.
  if (FF.av_parse_video_size(&width, &height, value.c_str()) < 0) Fail("Incorrect frame size");
  if (width % 2 != 0 || height % 2 != 0) Fail("Frame size must be a multiple of 2");
  FrameWidth = width;
  FrameHeight = height;
}

void TCustomFFmpeg::ApplyAspect(const std::string& value) {
  if (value.empty()) return;
  double ratio = 0;
  const size_t colon = value.find(':');
  // "1.33" is read directly; "16:9" becomes 16/9 = 1.777...; "4:0" or text that does not parse
  // gives 0 and so fails below.
  if (colon == std::string::npos) {
    if (!TryParseDouble(value, ratio)) ratio = 0;
  } else {
    int64_t x = 0, y = 0;
    if (!TryParseInt64(value.substr(0, colon), x)) x = 0;
    if (!TryParseInt64(value.substr(colon + 1), y)) y = 0;
    ratio = y > 0 ? static_cast<double>(x) / static_cast<double>(y) : 0;
  }
  // A negative ratio is as meaningless as 0 and would reach the encoder as a
  // negative sample aspect.
  if (!(ratio > 0)) Fail("Incorrect aspect ratio specification.");
  FrameAspectRatio = static_cast<float>(ratio);
}

void TCustomFFmpeg::ApplyCrop(const std::string& name, const std::string& value) {
  // A negative size is ignored outright, before any check.
  const int size = StrToInt(value);
  if (size < 0) return;
  const bool vertical = name == "croptop" || name == "cropbottom";
  const char* side = name == "croptop"      ? "Top"
                     : name == "cropbottom" ? "Bottom"
                     : name == "cropleft"   ? "Left"
                                            : "Right";
  if (size % 2 != 0) Fail(FormatText("%s crop size must be a multiple of 2", side));
  // The bound is the current FrameWidth or FrameHeight, which an earlier -s and earlier crops have
  // set; each accepted crop shrinks it, so with a height of 480, croptop 16 leaves 464 and
  // cropbottom 16 then leaves 448.
  if (size >= (vertical ? FrameHeight : FrameWidth))
    Fail(
        FormatText("%s crop dimensions are outside the range of the original image.\n"
                   "Remember to crop first and scale second.",
                   vertical ? "Vertical" : "Horizontal"));
  if (name == "croptop") CropTop = size;
  if (name == "cropbottom") CropBottom = size;
  if (name == "cropleft") CropLeft = size;
  if (name == "cropright") CropRight = size;
  (vertical ? FrameHeight : FrameWidth) -= size;
}

void TCustomFFmpeg::ApplyPad(const std::string& name, const std::string& value) {
  // Padding only needs to be even and not negative; unlike cropping it does not change FrameWidth
  // or FrameHeight.
  const int size = StrToInt(value);
  if (size < 0) return;
  const char* side = name == "padtop"      ? "Top"
                     : name == "padbottom" ? "Bottom"
                     : name == "padleft"   ? "Left"
                                           : "Right";
  if (size % 2 != 0) Fail(FormatText("%s pad size must be a multiple of 2", side));
  if (name == "padtop") PadTop = size;
  if (name == "padbottom") PadBottom = size;
  if (name == "padleft") PadLeft = size;
  if (name == "padright") PadRight = size;
}

void TCustomFFmpeg::ApplyCodecName(char kind, const std::string& value) {
  if (value.empty()) return;
  // Any kind other than 'v' or 'a' selects the subtitle settings.
  std::string& name = kind == 'v' ? VideoCodecName : kind == 'a' ? AudioCodecName : SubtitleCodecName;
  int& copy = kind == 'v' ? VideoStreamCopy : kind == 'a' ? AudioStreamCopy : SubtitleStreamCopy;
  name.clear();
  // "copy" empties the codec name and sets the stream-copy flag; any other value becomes the codec
  // name.
  if (value == "copy")
    copy = 1;
  else
    name = value;
}

// The four characters are packed first-character-lowest: "abcd" becomes 0x64636261.
void TCustomFFmpeg::ApplyCodecTag(char kind, const std::string& value) {
  if (value.empty()) return;
  if (value.size() != 4)
    Fail(kind == 'v' ? "video tag parameter must be 4 chars" : "audio tag parameter must be 4 chars");
  const auto byte = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(value[i])); };
  const int tag = static_cast<int>(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
  (kind == 'v' ? VideoCodecTag : AudioCodecTag) = tag;
}

// 64 comma-separated coefficients; anything after the 64th is ignored.
// Coefficients must be 1 to 255: a 0 would make the encoder divide by zero.
void TCustomFFmpeg::ApplyMatrix(std::vector<uint16_t>& matrix, const std::string& value) {
  // The new matrix replaces the old only after all 64 coefficients have parsed, so a failure
  // leaves the previous matrix in place.
  std::vector<uint16_t> coefficients(64);
  const char* p = value.c_str();
  // The reported index is the coefficient that failed (0-based), or the last one read when no
  // comma follows it.
  for (int i = 0;; ++i) {
    char* stop = nullptr;
    const long coefficient = std::strtol(p, &stop, 10);
    if (stop == p || coefficient < 1 || coefficient > 255)
      Fail(FormatText("Syntax error in matrix \"%s\" at coeff %d", value.c_str(), i));
    coefficients[i] = static_cast<uint16_t>(coefficient);
    if (i == 63) break;
    // The search starts at the number just read, which has no comma in it, so this finds the comma
    // after it.
    p = std::strchr(p, ',');
    if (!p) Fail(FormatText("Syntax error in matrix \"%s\" at coeff %d", value.c_str(), i));
    ++p;
  }
  matrix = std::move(coefficients);
}

void TCustomFFmpeg::ApplyBitstreamFilter(char kind, const std::string& value) {
  // Value is "name" or "name=arguments"; an empty value or one with no name is ignored.
  if (value.empty() || value[0] == '=') return;
  const size_t equals = value.find('=');
  const std::string name = value.substr(0, equals);
  TBitstreamFilterSpec filterSpec;
  filterSpec.Filter = FF.av_bsf_get_by_name(name.c_str());
  // The name is looked up untrimmed; only the message shows the trimmed value.
  if (!filterSpec.Filter) Fail(FormatText("Unknown bitstream filter %s", TrimText(value).c_str()));
  if (equals != std::string::npos) filterSpec.Arguments = value.substr(equals + 1);
  auto& chain = kind == 'v'   ? VideoBitstreamFilters
                : kind == 'a' ? AudioBitstreamFilters
                              : SubtitleBitstreamFilters;
  // Filters run in the order the options gave them: each one is appended to its stream kind's
  // chain.
  chain.push_back(std::move(filterSpec));
}

void TCustomFFmpeg::ApplyVideoHook(const std::string& value) {
  // argv points into pieces, so pieces must stay alive through the call; the null at the end
  // closes the argument list.
  std::vector<std::string> pieces = SplitHookArguments(value);
  std::vector<char*> argv;
  for (std::string& piece : pieces) argv.push_back(piece.data());
  argv.push_back(nullptr);
  // The list pointer is lent to AddFrameHook and taken back before any failure is thrown, so
  // FrameHooks owns the list again in either case.
  TFrameHookEntry* chain = FrameHooks.release();
  const int added = AddFrameHook(chain, static_cast<int>(pieces.size()), argv.data());
  FrameHooks.reset(chain);
  if (added != 0) Fail("Failed to add video hook function: " + value);
  UsingVHook = true;
}

void TCustomFFmpeg::LogPixelFormats() {
  // Without a log handler there is nowhere to list to, so nothing is formatted.
  if (!LogHandler) return;
  Log(1, "%-16s %13s %14s", "name", "nb_components", "bits_per_pixel");
  for (const AVPixFmtDescriptor* descriptor = FF.av_pix_fmt_desc_next(nullptr); descriptor;
       descriptor = FF.av_pix_fmt_desc_next(descriptor))
    Log(1, "%-16s %13d %14d", descriptor->name, descriptor->nb_components,
        FF.av_get_bits_per_pixel(descriptor));
}

void TCustomFFmpeg::LogSampleFormats() {
  if (!LogHandler) return;
  char line[128];
  // av_get_sample_fmt_string prints the column header for a negative format, so starting at -1
  // lists the header before every format.
  for (int format = -1; format < AV_SAMPLE_FMT_NB; ++format) {
    line[0] = '\0';
    FF.av_get_sample_fmt_string(line, sizeof line, static_cast<AVSampleFormat>(format));
    Log(1, "%s", TrimText(line).c_str());
  }
}

// The stream-adding options (newvideo, newaudio, newsubtitle) apply to the most recently added
// output file, and fail until there is one.
AVFormatContext* TCustomFFmpeg::LastOutput() {
  if (OutputFileCount == 0) Fail("At least one output file must be specified");
  return OutputFiles[OutputFileCount - 1];
}
