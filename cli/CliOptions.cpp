/*
 * Turns argv into a TCliOptions by running getopt_long with short and long tables built from the
 * shared option table, then checks each value and the combinations of options. Small parsers for
 * whole numbers, seconds, times, comma lists and placed values check the text before anything is
 * stored. A failure puts a message in error and makes ParseCommandLine return false at once, so no
 * later argument is read. Format names and time text are also declared in the header for use
 * outside this file.
 */
#include <getopt.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/FitSize.h"
#include "app/FormatProfiles.h"
#include "app/Settings.h"
#include "cli/CliOptionTable.h"
#include "cli/CliOptions.h"

namespace {

// Short names by format index, all lowercase so ParseFormat can compare them after lowering the
// user's text; their order is the format order.
constexpr const char* kShortNames[kFormatCount] = {
    "flv",      "swf",      "3gp-h263", "3gp-mpeg4", "3g2-h263", "3g2-mpeg4", "divx", "mov",  "mpg",
    "mp4",      "wav",      "wma",      "wmv",       "xvid",     "m4a",       "m4v",  "mp3",  "aac",
    "mp4-h264", "mp4-h265", "webm-vp9", "webm-av1",  "mkv",      "gif",       "opus", "flac", "ogg",
};

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A whole decimal number, nothing else.
std::optional<long long> ParseWhole(const std::string& text) {
  // Signs, spaces and any other non-digit are refused, so "-4" and "+4" fail while "007" gives 7.
  // A limit of 12 digits keeps the value below 10^12, far from what strtoll can hold.
  if (text.empty() || text.size() > 12) return std::nullopt;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  return std::strtoll(text.c_str(), nullptr, 10);
}

// Decimal seconds with an optional fraction, in milliseconds.
std::optional<double> ParseSeconds(const std::string& text) {
  // Digits with at most one point anywhere: "12.5", ".5" and "5." pass, while ".", "1e3" and "-1"
  // fail. strtod then gives the value in seconds, and ParseTimeText scales it to milliseconds.
  if (text.empty() || text.size() > 20) return std::nullopt;
  bool digit = false, point = false;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  return std::strtod(text.c_str(), nullptr);
}

// Always returns at least one part: "" gives [""], "a,,b" gives ["a","","b"], and a trailing
// separator gives a trailing empty part. Callers can therefore read parts[0] unchecked, and empty
// fields fail in their own parsers.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

// Example: "00:01:00,30" gives a start of 60000 ms and a length of 30000 ms, and "90" gives a
// start of 90000 with length 0. A length that is written out must be above 0, and both values stop
// at INT_MAX milliseconds (about 24.8 days).
bool ParseTrim(const std::string& text, TCliOptions& options, std::string& error) {
  const std::vector<std::string> parts = SplitAt(text, ',');
  const std::optional<int64_t> start = ParseTimeText(parts[0]);
  std::optional<int64_t> length = parts.size() > 1 ? ParseTimeText(parts[1]) : std::optional<int64_t>(0);
  if (parts.size() > 2 || !start || !length || *start > INT_MAX || *length > INT_MAX ||
      (parts.size() > 1 && *length <= 0)) {
    error = "--trim wants START[,LEN]: seconds or HH:MM:SS, a length above 0";
    return false;
  }
  options.TrimStart = TMediaTime(*start);
  options.TrimLength = TMediaTime(*length);
  return true;
}

// Needs exactly four fields, each an even whole number from 0 to 100000. "0,0,40,40" passes, while
// "0,0,41,40" and "0,0,40" fail. Crop and its values are set only when all four pass.
bool ParseCrop(const std::string& text, TCliOptions& options, std::string& error) {
  const std::vector<std::string> parts = SplitAt(text, ',');
  int values[4] = {};
  bool good = parts.size() == 4;
  for (size_t i = 0; good && i < 4; ++i) {
    const std::optional<long long> value = ParseWhole(parts[i]);
    good = value && *value % 2 == 0 && *value <= 100000;
    if (good) values[i] = static_cast<int>(*value);
  }
  if (!good) {
    error = "--crop wants T,B,L,R: four even numbers of pixels";
    return false;
  }
  options.Crop = true;
  options.CropTop = values[0];
  options.CropBottom = values[1];
  options.CropLeft = values[2];
  options.CropRight = values[3];
  return true;
}

// A whole number with an optional minus sign.
std::optional<long long> ParseSigned(const std::string& text) {
  // Takes one leading minus only: "-5" gives -5, and "--5" fails because ParseWhole refuses the
  // second sign.
  if (!text.empty() && text[0] == '-') {
    const std::optional<long long> magnitude = ParseWhole(text.substr(1));
    return magnitude ? std::optional<long long>(-*magnitude) : std::nullopt;
  }
  return ParseWhole(text);
}

// "VALUE[,X,Y]": a value that ends in a comma and two whole numbers gives its
// position, which must lie above 0; any other value is taken whole (a text
// may hold commas).
bool ParsePlaced(const std::string& text, std::string& value, int& x, int& y) {
  // Looks at the last two commas. "Hello, world,20,30" gives "Hello, world" at 20,30, while "a,b"
  // stays whole because no comma comes before its only one. The test second > 0 keeps second - 1
  // from wrapping below zero.
  const size_t second = text.rfind(',');
  if (second != std::string::npos && second > 0) {
    const size_t first = text.rfind(',', second - 1);
    if (first != std::string::npos) {
      const std::optional<long long> px = ParseSigned(text.substr(first + 1, second - first - 1));
      const std::optional<long long> py = ParseSigned(text.substr(second + 1));
      if (px && py) {
        // Once both trailing fields read as numbers they count as a position. So "x,0,5" is
        // refused rather than kept as text, and so is ",5,7", whose value is empty.
        if (*px < 1 || *py < 1 || *px > 100000 || *py > 100000) return false;
        value = text.substr(0, first);
        x = static_cast<int>(*px);
        y = static_cast<int>(*py);
        return !value.empty();
      }
    }
  }
  value = text;
  return !value.empty();
}

}  // namespace

// An index out of range gives an empty string rather than a null pointer, so callers can print the
// result directly.
const char* FormatShortName(int formatIndex) {
  if (formatIndex < 0 || formatIndex >= kFormatCount) return "";
  return kShortNames[formatIndex];
}

// Text made only of digits is an index and never falls back to a name: "9" and "009" give 9, and a
// number past the last format fails. "3gp-h263" contains letters, so it is looked up by name in
// any letter case.
std::optional<int> ParseFormat(const std::string& text) {
  if (const std::optional<long long> index = ParseWhole(text)) {
    if (*index < kFormatCount) return static_cast<int>(*index);
    return std::nullopt;
  }
  const std::string lower = LowerCase(text);
  for (int i = 0; i < kFormatCount; ++i)
    if (lower == kShortNames[i]) return i;
  return std::nullopt;
}

// Example: "1:02:03.5" gives 3.5 + 2·60 + 1·3600 = 3723.5 s, returned as 3723500. The loop walks
// from the field before the seconds back to the first, multiplying scale by 60 at each step. The
// first field has no upper limit ("90:00" gives 5400000), but middle fields and the seconds must
// stay below 60, and only the seconds may have a fraction.
std::optional<int64_t> ParseTimeText(const std::string& text) {
  const std::vector<std::string> parts = SplitAt(text, ':');
  if (parts.size() > 3) return std::nullopt;
  const std::optional<double> seconds = ParseSeconds(parts.back());
  if (!seconds) return std::nullopt;
  double total = *seconds;
  if (parts.size() > 1) {
    if (*seconds >= 60) return std::nullopt;
    double scale = 60;
    for (size_t i = parts.size() - 1; i-- > 0; scale *= 60) {
      const std::optional<long long> whole = ParseWhole(parts[i]);
      if (!whole || (i > 0 && *whole >= 60)) return std::nullopt;
      total += static_cast<double>(*whole) * scale;
    }
  }
  // Rounds to the nearest millisecond. The 9e15 limit keeps the cast well inside int64_t.
  const double ms = std::round(total * 1000.0);
  if (ms > 9.0e15) return std::nullopt;
  return static_cast<int64_t>(ms);
}

void PrintUsage(FILE* out) {
  std::fputs(HelpText(ConverterProgram()).c_str(), out);
}

// Options apply in the order typed, so a later -f replaces an earlier one, and a repeated --text
// keeps its last value.
bool ParseCommandLine(int argc, char** argv, TCliOptions& options, std::string& error) {
  const TProgramOptions& program = ConverterProgram();
  const std::string shortOptions = ShortOptionString(program);
  const std::vector<option> longOptions = LongOptionTable(program);
  // getopt_long names the long option it matched; anything else was typed
  // as a short letter.
  int longIndex = -1;
  auto typedName = [&](int id) { return OptionName(program, id, longIndex >= 0); };
  // Each parse starts afresh (tests parse many command lines in one process);
  // getopt's own messages are replaced by ours.
  optind = 0;
  opterr = 0;
  // longIndex goes back to -1 after each option, so a short letter that follows a long option is
  // not named by the long one.
  for (int id; (id = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), &longIndex)) != -1;
       longIndex = -1) {
    if (id == ':') {
      // The argument that lacks its value is the last one read.
      const bool longForm = optind >= 1 && optind <= argc && std::strncmp(argv[optind - 1], "--", 2) == 0;
      error = OptionName(program, optopt, longForm) + " needs a value";
      return false;
    }
    if (id == '?') {
      // optopt is 0 for a long option that is unknown (or an abbreviation of
      // several), the option's own value for one given a value it does not
      // take, and the letter of an unknown short option.
      if (optopt == 0) {
        // Example: "--formt=mp4" is reported as "unknown option --formt", with the text from '='
        // on dropped.
        const std::string typed = optind >= 1 && optind <= argc ? argv[optind - 1] : "";
        error = "unknown option " + typed.substr(0, typed.find('='));
      } else if (FindOption(program, optopt)) {
        error = OptionName(program, optopt, true) + " takes no value";
      } else {
        error = std::string("unknown option -") + static_cast<char>(optopt);
      }
      return false;
    }
    const std::string arg = typedName(id);
    const std::string text = optarg ? optarg : "";
    switch (id) {
      case kOptFormat:
        options.FormatIndex = ParseFormat(text);
        if (!options.FormatIndex) {
          error = "unknown format " + text + " (see --list-formats)";
          return false;
        }
        break;
      case kOptOutput:
        options.OutputFolder = text;
        if (options.OutputFolder.empty()) {
          error = arg + " needs a folder";
          return false;
        }
        break;
      case kOptTrim:
        if (!ParseTrim(text, options, error)) return false;
        break;
      case kOptCrop:
        if (!ParseCrop(text, options, error)) return false;
        break;
      case kOptText: {
        TWatermark& mark = options.Watermark;
        if (!ParsePlaced(text, mark.Text, mark.TextX, mark.TextY)) {
          error = "--text wants TEXT[,X,Y]: a text, and a position above 0";
          return false;
        }
        mark.AddText = true;
        break;
      }
      case kOptImage: {
        TWatermark& mark = options.Watermark;
        if (!ParsePlaced(text, mark.ImageFile, mark.ImageX, mark.ImageY)) {
          error = "--image wants FILE[,X,Y]: a picture file, and a position above 0";
          return false;
        }
        mark.AddImage = true;
        break;
      }
      case kOptSize:
      case kOptFps:
      case kOptQuality:
      case kOptPreset: {
        // Checked against the format's lists once the format is known.
        TChoiceOverrides& o = options.Overrides;
        std::string& target = id == kOptSize      ? o.Size
                              : id == kOptFps     ? o.FrameRate
                              : id == kOptQuality ? o.Quality
                                                  : o.Preset;
        target = text;
        if (target.empty()) {
          error = arg + " needs a value";
          return false;
        }
        break;
      }
      case kOptFitSize:
        if (!ParseFitSize(text)) {
          error = "--fit-size wants a size above 0: megabytes, or a number with K, M or G (25M, 700K, 1.5G)";
          return false;
        }
        // ParseFitSize only checks the text here; the text itself is what gets stored.
        options.FitSize = text;
        break;
      case kOptLoudness:
        // The text is lowered before the test, so "OFF" is accepted and stored as "off"; lowering
        // leaves numbers unchanged.
        if (LowerCase(text) != "off" && !ParseLoudnessTarget(text)) {
          error = "--loudness wants a loudness in LUFS from -40 to -5 (-23, -16, -14) or off";
          return false;
        }
        options.Loudness = LowerCase(text);
        break;
      case kOptDeinterlace: {
        const std::optional<std::string> mode = DeinterlaceModeFrom(text);
        if (!mode) {
          error = "--deinterlace wants auto, on or off";
          return false;
        }
        options.Deinterlace = *mode;
        break;
      }
      case kOptAudio:
        if (!ParseAudioChoice(text, options.Tracks, error)) return false;
        break;
      case kOptSubs:
        if (!ParseSubtitleChoice(text, options.Tracks, error)) return false;
        break;
      case kOptBurnSubs:
        if (!ParseBurnChoice(text, options.Tracks, error)) return false;
        break;
      case kOptCopy:
        options.Copy = true;
        break;
      case kOptSettings:
        options.SettingsFile = text;
        break;
      case kOptJobs: {
        const std::optional<long long> jobs = ParseWhole(text);
        if (!jobs || *jobs < 1 || *jobs > 64) {
          error = "--jobs wants a number from 1 to 64";
          return false;
        }
        options.Jobs = static_cast<int>(*jobs);
        break;
      }
      case kOptInfo:
        options.Info = true;
        break;
      case kOptListFormats:
        options.ListFormats = true;
        break;
      case kOptQuiet:
        options.Quiet = true;
        break;
      case kOptHelp:
        options.Help = true;
        break;
      case kOptVersion:
        options.Version = true;
        break;
      case kOptQueue:
        options.Queue = true;
        break;
      case kOptSaveQueue:
        options.SaveQueue = text;
        if (options.SaveQueue.empty()) {
          error = arg + " needs a file";
          return false;
        }
        break;
      default:
        error = "unknown option " + arg;
        return false;
    }
  }
  // Every argument from optind on is a file, in the order getopt_long leaves them. After "--",
  // even a name that starts with '-' is a file.
  for (int i = optind; i < argc; ++i) options.Files.emplace_back(argv[i]);
  if (options.Queue) {
    // A list's rows carry their own trims, crops, watermarks and tracks.
    const bool rowOptions = options.TrimStart > TMediaTime::zero() ||
                            options.TrimLength > TMediaTime::zero() || options.Crop ||
                            options.Watermark.Any() || !(options.Tracks == TTrackChoice());
    // The first reason that applies is reported: two files give "one list" even when row options
    // are also present. No file at all is accepted and means the window's list.
    if (options.Files.size() > 1 || !options.SaveQueue.empty() || options.Info || rowOptions) {
      error = options.Files.size() > 1 ? "--queue takes one list"
              : rowOptions ? "--queue converts each row with its own trim, crop, watermark and tracks"
                           : "--queue cannot go with --save-queue or --info";
      return false;
    }
    return true;
  }
  // --help, --version and --list-formats need no input file.
  if (!options.Help && !options.Version && !options.ListFormats && options.Files.empty()) {
    error = "no input file";
    return false;
  }
  return true;
}
