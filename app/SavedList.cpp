/*
 * Turns the file list into JSON text and back, keeps it on disk, and repairs a list left by a run
 * that stopped in the middle of a batch. Saving goes SavedListToJson, then WriteRow through the
 * hand-built TJsonWriter, then WriteSavedListText. Loading goes LoadSavedList, then
 * SavedListFromJson with Qt's parser, then RowOf for each row; a file that cannot be parsed is
 * moved aside by KeepAside. RecoverInterruptedBatch and AppendSavedRows both work on a loaded
 * TSavedList, and Exists and RemoveIfEmpty decide which files on disk are touched. The writer and
 * the reader must agree on the key names and on the defaults left out of the file.
 */
#include "app/SavedList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QString>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The root's "format" must equal this for a file to be read at all; any other value is rejected as
// "not a file list".
constexpr const char* kFormatName = "tovrin-file-list";

struct TStateName {
  TRowState State;
  const char* Name;
};
// The one table that both RowStateName and RowStateFromName search, so a state's written name and
// its read name are always the same.
constexpr TStateName kStateNames[] = {
    {TRowState::Waiting, "waiting"},
    {TRowState::Converting, "converting"},
    {TRowState::Done, "done"},
    {TRowState::Incomplete, "incomplete"},
    {TRowState::Failed, "failed"},
    {TRowState::Stopped, "stopped"},
    {TRowState::Interrupted, "interrupted"},
};

// Whether text is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  for (size_t i = 0; i < size;) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    uint32_t code = 0;
    // The lead byte's top bits give the sequence length (110xxxxx → 2, 1110xxxx → 3, 11110xxx →
    // 4), and its remaining bits start the code point.
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07;
    } else {
      // A stray continuation byte (10xxxxxx) or a lead of 0xF8 and above has no valid length.
      return false;
    }
    // A sequence cut short by the end of the text fails here, before any byte past the end is
    // read.
    if (i + length > size) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (bytes[i + k] & 0x3F);
    }
    // Indexed by length, this is the smallest code point that needs that many bytes. For example,
    // E0 80 80 decodes to 0, which is below 0x800, so it is an overlong form and is rejected.
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // This also rejects values beyond Unicode, such as F4 90 80 80 = 0x110000, and the UTF-16
    // surrogate halves.
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// The list's text, written directly (the list is saved as it changes, and a
// list of thousands of rows must cost little): one row per line.
class TJsonWriter {
public:
  // Public so that SavedListToJson can append the layout (newlines, indentation) itself and move
  // the finished text out.
  std::string Text;

  // A comma goes before every key except the first in the current object. Open resets first_, so a
  // nested object starts without one.
  void Key(const char* key) {
    if (!first_) Text += ", ";
    first_ = false;
    Text += '"';
    Text += key;
    Text += "\": ";
  }
  void String(const std::string& value) {
    // Text that is not UTF-8 is written as its nearest UTF-8 (JSON holds
    // Unicode only); paths never come here unless they are UTF-8.
    const std::string& text =
        IsUtf8(value) ? value : converted_ = QString::fromStdString(value).toStdString();
    Text += '"';
    for (const char c : text) {
      switch (c) {
        case '"':
          Text += "\\\"";
          break;
        case '\\':
          Text += "\\\\";
          break;
        case '\n':
          Text += "\\n";
          break;
        case '\t':
          Text += "\\t";
          break;
        case '\r':
          Text += "\\r";
          break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            Text += escaped;
          } else {
            Text += c;
          }
      }
    }
    Text += '"';
  }
  void Path(const std::string& path) {
    if (IsUtf8(path)) {
      String(path);
      return;
    }
    // The exact bytes are written as lowercase hex, so PathOf gets the same bytes back; for
    // example the byte 0xE9 becomes "e9".
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    Text += "{\"hex\": \"" + bytes.toHex().toStdString() + "\"}";
  }
  void Number(int value) { Text += std::to_string(value); }
  void Number(int64_t value) { Text += std::to_string(value); }
  void Flag(bool value) { Text += value ? "true" : "false"; }
  void Strings(const std::vector<std::string>& values) {
    Text += '[';
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) Text += ", ";
      String(values[i]);
    }
    Text += ']';
  }
  void Numbers(const std::vector<int>& values) {
    Text += '[';
    for (size_t i = 0; i < values.size(); ++i) Text += (i > 0 ? ", " : "") + std::to_string(values[i]);
    Text += ']';
  }
  void Open() {
    Text += '{';
    first_ = true;
  }
  // first_ is false after a nested object, so the key that follows it (for example "startNote"
  // after "crop") gets its comma.
  void Close() {
    Text += '}';
    first_ = false;
  }

private:
  bool first_ = true;
  std::string converted_;
};

// Reverses Path: an object's "hex" text is decoded to raw bytes, and anything else is read as a
// string. A missing or non-string value gives empty, which RowOf treats as "no file".
std::string PathOf(const QJsonValue& value) {
  if (value.isObject())
    return QByteArray::fromHex(value.toObject().value("hex").toString().toLatin1()).toStdString();
  return value.toString().toStdString();
}

std::vector<std::string> StringsOf(const QJsonValue& value) {
  std::vector<std::string> texts;
  for (const QJsonValue& item : value.toArray()) texts.push_back(item.toString().toStdString());
  return texts;
}
std::vector<int> NumbersOf(const QJsonValue& value) {
  std::vector<int> numbers;
  for (const QJsonValue& item : value.toArray()) numbers.push_back(item.toInt());
  return numbers;
}

// Only a JSON number is taken. A string such as "12", a missing key, or a number Qt's toInt does
// not accept gives fallback.
int IntOf(const QJsonObject& object, const char* key, int fallback) {
  const QJsonValue value = object.value(key);
  return value.isDouble() ? value.toInt(fallback) : fallback;
}
std::string TextOf(const QJsonObject& object, const char* key, const std::string& fallback = {}) {
  const QJsonValue value = object.value(key);
  return value.isString() ? value.toString().toStdString() : fallback;
}
bool FlagOf(const QJsonObject& object, const char* key, bool fallback) {
  const QJsonValue value = object.value(key);
  return value.isBool() ? value.toBool() : fallback;
}

// The position of each name is the enum value: WriteTracks indexes with the mode, and ModeOf
// returns the index. The order must stay that of TAudioMode and TSubtitleMode.
constexpr const char* kAudioModes[] = {"auto", "all", "default", "chosen"};
constexpr const char* kSubtitleModes[] = {"auto", "all", "none", "chosen"};

// A missing or unknown name gives 0, the first entry ("auto").
template <size_t N>
int ModeOf(const QJsonObject& object, const char* key, const char* const (&names)[N]) {
  const std::string name = TextOf(object, key);
  for (size_t i = 0; i < N; ++i)
    if (name == names[i]) return static_cast<int>(i);
  return 0;
}

void WriteWatermark(TJsonWriter& out, const TWatermark& mark) {
  out.Open();
  out.Key("addText"), out.Flag(mark.AddText);
  out.Key("text"), out.String(mark.Text);
  out.Key("fontFamily"), out.String(mark.FontFamily);
  out.Key("textX"), out.Number(mark.TextX);
  out.Key("textY"), out.Number(mark.TextY);
  out.Key("textScrolling"), out.Flag(mark.TextScrolling);
  out.Key("addImage"), out.Flag(mark.AddImage);
  out.Key("imageFile"), out.Path(mark.ImageFile);
  out.Key("imageX"), out.Number(mark.ImageX);
  out.Key("imageY"), out.Number(mark.ImageY);
  out.Key("imageDancing"), out.Flag(mark.ImageDancing);
  out.Key("addWatermarkImage"), out.Flag(mark.AddWatermarkImage);
  out.Key("watermarkFile"), out.Path(mark.WatermarkFile);
  out.Close();
}

// Starts from a default TWatermark, so missing flags and numbers keep those defaults, while
// missing texts and paths become empty.
TWatermark WatermarkOf(const QJsonObject& object) {
  TWatermark mark;
  mark.AddText = FlagOf(object, "addText", mark.AddText);
  mark.Text = TextOf(object, "text");
  mark.FontFamily = TextOf(object, "fontFamily");
  mark.TextX = IntOf(object, "textX", mark.TextX);
  mark.TextY = IntOf(object, "textY", mark.TextY);
  mark.TextScrolling = FlagOf(object, "textScrolling", mark.TextScrolling);
  mark.AddImage = FlagOf(object, "addImage", mark.AddImage);
  mark.ImageFile = PathOf(object.value("imageFile"));
  mark.ImageX = IntOf(object, "imageX", mark.ImageX);
  mark.ImageY = IntOf(object, "imageY", mark.ImageY);
  mark.ImageDancing = FlagOf(object, "imageDancing", mark.ImageDancing);
  mark.AddWatermarkImage = FlagOf(object, "addWatermarkImage", mark.AddWatermarkImage);
  mark.WatermarkFile = PathOf(object.value("watermarkFile"));
  return mark;
}

void WriteTracks(TJsonWriter& out, const TTrackChoice& tracks) {
  out.Open();
  // tracks.Audio and tracks.Subtitles are used directly as indexes into the name arrays.
  out.Key("audio"), out.String(kAudioModes[tracks.Audio]);
  out.Key("audioLanguages"), out.Strings(tracks.AudioLanguages);
  out.Key("audioNumbers"), out.Numbers(tracks.AudioNumbers);
  out.Key("subtitles"), out.String(kSubtitleModes[tracks.Subtitles]);
  out.Key("subtitleLanguages"), out.Strings(tracks.SubtitleLanguages);
  out.Key("subtitleNumbers"), out.Numbers(tracks.SubtitleNumbers);
  out.Key("burnNumber"), out.Number(tracks.BurnNumber);
  out.Key("burnLanguage"), out.String(tracks.BurnLanguage);
  out.Close();
}

TTrackChoice TracksOf(const QJsonObject& object) {
  TTrackChoice tracks;
  tracks.Audio = static_cast<TTrackChoice::TAudioMode>(ModeOf(object, "audio", kAudioModes));
  tracks.AudioLanguages = StringsOf(object.value("audioLanguages"));
  tracks.AudioNumbers = NumbersOf(object.value("audioNumbers"));
  tracks.Subtitles = static_cast<TTrackChoice::TSubtitleMode>(ModeOf(object, "subtitles", kSubtitleModes));
  tracks.SubtitleLanguages = StringsOf(object.value("subtitleLanguages"));
  tracks.SubtitleNumbers = NumbersOf(object.value("subtitleNumbers"));
  tracks.BurnNumber = IntOf(object, "burnNumber", 0);
  tracks.BurnLanguage = TextOf(object, "burnLanguage");
  return tracks;
}

// Only what the reader cannot derive is written. Progress, Length and Destination are rebuilt by
// RowOf from state, duration and output. The trims are written as their raw count.
void WriteRow(TJsonWriter& out, const TFileRow& row) {
  const TlvFilesRecord& record = row.Record;
  out.Open();
  out.Key("source"), out.Path(record.SourceFile);
  out.Key("checked"), out.Flag(row.Checked);
  out.Key("state"), out.String(RowStateName(row.State));
  out.Key("reason"), out.String(row.ProgressNote);
  out.Key("output"), out.Path(record.DestFile);
  out.Key("duration"), out.Number(record.SourceDuration);
  out.Key("trimmedLength"), out.String(row.TrimmedLength);
  out.Key("dialogIndex"), out.Number(record.DialogIndex);
  out.Key("trimStart"), out.Number(record.TrimStart.count());
  out.Key("trimLength"), out.Number(record.TrimLength.count());
  out.Key("zoom"), out.String(record.ZoomMode);
  out.Key("crop");
  out.Open();
  out.Key("top"), out.Number(record.CropTop);
  out.Key("left"), out.Number(record.CropLeft);
  out.Key("bottom"), out.Number(record.CropBottom);
  out.Key("right"), out.Number(record.CropRight);
  out.Close();
  out.Key("startNote"), out.String(record.StartNote);
  // Most rows have neither: the file stays small and readable.
  const TWatermark& mark = record.Watermark;
  // The text and path checks keep a watermark whose only content is its text or a file, even when
  // Any() is false.
  if (mark.Any() || !mark.Text.empty() || !mark.ImageFile.empty() || !mark.WatermarkFile.empty()) {
    out.Key("watermark");
    WriteWatermark(out, mark);
  }
  // Left out when equal to a default TTrackChoice, so that a reader's TracksOf is skipped and the
  // defaults stay.
  if (!(record.Tracks == TTrackChoice())) {
    out.Key("tracks");
    WriteTracks(out, record.Tracks);
  }
  out.Close();
}

// False only when the source path comes out empty. A missing or unknown state becomes Waiting, and
// every other field falls back to its default.
bool RowOf(const QJsonObject& object, TFileRow& row) {
  TlvFilesRecord& record = row.Record;
  record.SourceFile = PathOf(object.value("source"));
  if (record.SourceFile.empty()) return false;
  row.Checked = FlagOf(object, "checked", true);
  if (!RowStateFromName(TextOf(object, "state", "waiting"), row.State)) row.State = TRowState::Waiting;
  row.ProgressNote = TextOf(object, "reason");
  record.DestFile = PathOf(object.value("output"));
  // Negative numbers from the file are clamped to 0 here and for the trims and the crop. Length is
  // the duration as text, for example 12 → "12", which is also the default for TrimmedLength.
  record.SourceDuration = std::max(0, IntOf(object, "duration", 0));
  row.Length = std::to_string(record.SourceDuration);
  row.TrimmedLength = TextOf(object, "trimmedLength", row.Length);
  row.Destination = FileNameOf(record.DestFile);
  record.DialogIndex = IntOf(object, "dialogIndex", 0);
  record.TrimStart = TMediaTime(std::max(0, IntOf(object, "trimStart", 0)));
  record.TrimLength = TMediaTime(std::max(0, IntOf(object, "trimLength", 0)));
  // The fallback is the record's own initial ZoomMode, so a missing "zoom" keeps the default.
  record.ZoomMode = TextOf(object, "zoom", record.ZoomMode);
  const QJsonObject crop = object.value("crop").toObject();
  record.CropTop = std::max(0, IntOf(crop, "top", 0));
  record.CropLeft = std::max(0, IntOf(crop, "left", 0));
  record.CropBottom = std::max(0, IntOf(crop, "bottom", 0));
  record.CropRight = std::max(0, IntOf(crop, "right", 0));
  record.StartNote = TextOf(object, "startNote");
  if (object.value("watermark").isObject())
    record.Watermark = WatermarkOf(object.value("watermark").toObject());
  if (object.value("tracks").isObject()) record.Tracks = TracksOf(object.value("tracks").toObject());
  // Progress is never stored; it is always derived from the state just read.
  row.Progress = ProgressTextOf(row.State);
  return true;
}

// lstat does not follow links, so a dangling link counts as existing.
bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// Removes path when it is an empty regular file (a name claimed for an
// output and never written); a file with anything in it is never touched.
bool RemoveIfEmpty(const std::string& path) {
  // Because of lstat, a link is never S_ISREG, so neither the link nor its target is removed.
  struct stat info {};
  return !path.empty() && lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0 &&
         unlink(path.c_str()) == 0;
}

// Moves path aside to path + suffix, or "-1", "-2", ... after it: link()
// never replaces an existing file, so no earlier copy is lost.
bool KeepAside(const std::string& path, const std::string& suffix, std::string& keptAs) {
  // With ".damaged" on "/s/filelist.json", this tries "filelist.json.damaged", then
  // "filelist.json.damaged-1", and so on. EEXIST moves on to the next name; any other error leaves
  // for the rename loop below.
  for (int n = 0; n < 1000; ++n) {
    const std::string candidate = path + suffix + (n == 0 ? std::string() : "-" + std::to_string(n));
    if (link(path.c_str(), candidate.c_str()) == 0) {
      // After a successful link, both names refer to the same file, and removing the original
      // leaves only the kept copy.
      unlink(path.c_str());
      keptAs = candidate;
      return true;
    }
    if (errno != EEXIST) break;
  }
  // A file system without hard links: a rename to a name checked free.
  for (int n = 0; n < 1000; ++n) {
    const std::string candidate = path + suffix + (n == 0 ? std::string() : "-" + std::to_string(n));
    // rename would replace an existing target, so taken names are skipped. The first free name is
    // tried once, and a failed rename returns false.
    if (Exists(candidate)) continue;
    if (rename(path.c_str(), candidate.c_str()) == 0) {
      keptAs = candidate;
      return true;
    }
    return false;
  }
  return false;
}

}  // namespace

// A value missing from kStateNames is written as "waiting".
const char* RowStateName(TRowState state) {
  for (const TStateName& entry : kStateNames)
    if (entry.State == state) return entry.Name;
  return "waiting";
}

bool RowStateFromName(const std::string& name, TRowState& state) {
  for (const TStateName& entry : kStateNames) {
    if (name == entry.Name) {
      state = entry.State;
      return true;
    }
  }
  return false;
}

// Interrupted shows the same kInterruptedProgress that RecoverInterruptedBatch gives such rows.
std::string ProgressTextOf(TRowState state) {
  switch (state) {
    case TRowState::Waiting:
      return {};
    case TRowState::Converting:
      return "0%";
    case TRowState::Done:
      return "100%";
    case TRowState::Incomplete:
      return "Incomplete";
    case TRowState::Failed:
      return "Failed";
    case TRowState::Stopped:
      return "Stopped";
    case TRowState::Interrupted:
      return kInterruptedProgress;
  }
  return {};
}

// The root is laid out with two-space indentation and one row per line. "outputFormat" and
// "outputFolder" are written only when they differ from the reader's defaults (-1 and empty). An
// empty list ends with "\"rows\": []\n}\n".
std::string SavedListToJson(const TSavedList& list) {
  TJsonWriter out;
  out.Text.reserve(list.Rows.size() * 400 + 128);
  out.Text += "{\n  \"format\": \"";
  out.Text += kFormatName;
  out.Text += "\",\n  \"version\": " + std::to_string(kSavedListVersion) + ",\n  \"batchRunning\": ";
  out.Flag(list.BatchRunning);
  if (list.FormatIndex >= 0) out.Text += ",\n  \"outputFormat\": " + std::to_string(list.FormatIndex);
  if (!list.OutputFolder.empty()) {
    out.Text += ",\n  \"outputFolder\": ";
    out.Path(list.OutputFolder);
  }
  out.Text += ",\n  \"rows\": [";
  for (size_t i = 0; i < list.Rows.size(); ++i) {
    out.Text += i == 0 ? "\n    " : ",\n    ";
    WriteRow(out, list.Rows[i]);
  }
  out.Text += list.Rows.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return std::move(out.Text);
}

// list is reset first, so every failure leaves it empty. The checks run in order: empty text,
// parse error, wrong shape, newer version, missing version. newer is set only by the version
// check.
bool SavedListFromJson(const std::string& text, TSavedList& list, std::string& error, bool& newer) {
  newer = false;
  list = TSavedList();
  if (text.empty()) {
    error = "the file is empty";
    return false;
  }
  QJsonParseError parse{};
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())), &parse);
  if (parse.error != QJsonParseError::NoError) {
    // parse.offset is the byte position in text where Qt's parser stopped.
    error = "it is damaged or cut short (" + parse.errorString().toStdString() + " at byte " +
            std::to_string(parse.offset) + ")";
    return false;
  }
  // For a non-object document this is an empty object; the isObject test that follows rejects such
  // a document anyway.
  const QJsonObject root = document.object();
  if (!document.isObject() || root.value("format").toString() != kFormatName ||
      !root.value("rows").isArray()) {
    error = "it is not a file list";
    return false;
  }
  // A missing or non-numeric version reads as 0 and fails the "< 1" check below. Version 2,
  // against kSavedListVersion 1, is reported as newer.
  const int version = root.value("version").toInt(0);
  if (version > kSavedListVersion) {
    newer = true;
    error = "it was written by a newer version of the program (list version " + std::to_string(version) + ")";
    return false;
  }
  if (version < 1) {
    error = "it has no valid version";
    return false;
  }
  list.BatchRunning = FlagOf(root, "batchRunning", false);
  // Any negative value is read as -1, meaning no format was given.
  list.FormatIndex = std::max(-1, IntOf(root, "outputFormat", -1));
  list.OutputFolder = PathOf(root.value("outputFolder"));
  // A single bad row rejects the whole file, and its number counts from 1: a failing third row
  // gives "row 3 names no file".
  for (const QJsonValue& value : root.value("rows").toArray()) {
    TFileRow row;
    if (!value.isObject() || !RowOf(value.toObject(), row)) {
      error = "row " + std::to_string(list.Rows.size() + 1) + " names no file";
      list = TSavedList();
      return false;
    }
    list.Rows.push_back(std::move(row));
  }
  return true;
}

// A relative XDG_STATE_HOME is ignored. Trailing slashes are stripped, though a lone "/" is kept:
// "/st//" gives "/st/tovrinflvvideoconverter/filelist.json". With HOME unset, the folder is
// "/.local/state".
std::string DefaultSavedListFile() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string folder;
  if (state && state[0] == '/') {
    folder = state;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::string(home ? home : "") + "/.local/state";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/tovrinflvvideoconverter/filelist.json";
}

// A missing file gives slNone with no message. A file that cannot be opened is left where it is.
// Only a file that was read but rejected is moved aside, so the next save cannot replace it.
TSavedListLoad LoadSavedList(const std::string& path, TSavedList& list) {
  list = TSavedList();
  TSavedListLoad load;
  QFile file(QString::fromStdString(path));
  if (!file.exists()) {
    load.Status = TSavedListLoad::slNone;
    return load;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    load.Status = TSavedListLoad::slUnreadable;
    load.Message = "The saved file list " + path + " cannot be read (" + file.errorString().toStdString() +
                   "); the list starts empty.";
    return load;
  }
  const QByteArray bytes = file.readAll();
  file.close();
  std::string error;
  bool newer = false;
  if (SavedListFromJson(bytes.toStdString(), list, error, newer)) {
    load.Status = TSavedListLoad::slLoaded;
    return load;
  }
  load.Status = newer ? TSavedListLoad::slNewer : TSavedListLoad::slDamaged;
  load.Message = "The saved file list could not be restored: " + error + ". The list starts empty";
  // strerror(errno) reports the error left by KeepAside's last system call.
  if (KeepAside(path, newer ? ".newer" : ".damaged", load.KeptAs))
    load.Message += "; the old file is kept as " + load.KeptAs + ".";
  else
    load.Message += "; the old file could not be moved aside (" + std::string(std::strerror(errno)) + ").";
  return load;
}

bool WriteSavedList(const std::string& path, const TSavedList& list, std::string& error) {
  return WriteSavedListText(path, SavedListToJson(list), error);
}

// mkpath also succeeds when the folder exists. QSaveFile writes to a temporary file and puts it in
// place only on commit, so any failure here leaves the previous file as it was.
bool WriteSavedListText(const std::string& path, const std::string& text, std::string& error) {
  const QString name = QString::fromStdString(path);
  const QString folder = QFileInfo(name).absolutePath();
  if (!QDir().mkpath(folder)) {
    error = "cannot create the folder " + folder.toStdString();
    return false;
  }
  QSaveFile file(name);
  if (!file.open(QIODevice::WriteOnly)) {
    error = "cannot write " + path + ": " + file.errorString().toStdString();
    return false;
  }
  // A short write counts as a failure, and commit is reached only after the whole text is written.
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
      !file.commit()) {
    error = "cannot write " + path + ": " + file.errorString().toStdString();
    return false;
  }
  return true;
}

// Either sign is enough, a set BatchRunning or any converting row, since a run that stopped can
// leave either one. BatchRunning is then cleared so the same list is not recovered twice.
TRecoveryReport RecoverInterruptedBatch(TSavedList& list) {
  TRecoveryReport report;
  bool converting = false;
  for (const TFileRow& row : list.Rows) converting = converting || row.State == TRowState::Converting;
  if (!list.BatchRunning && !converting) return report;
  report.Recovered = true;
  list.BatchRunning = false;
  for (TFileRow& row : list.Rows) {
    switch (row.State) {
      case TRowState::Converting: {
        row.State = TRowState::Interrupted;
        // Checked again so that Start converts the row once more.
        row.Checked = true;
        row.Progress = kInterruptedProgress;
        row.ProgressNote = "The program ended while this file was converting.";
        report.Interrupted.push_back(row.Record.SourceFile);
        const std::string& output = row.Record.DestFile;
        if (output.empty()) break;
        // What the job was writing, and the empty file that claimed its name
        // (a complete output is never empty and never removed).
        const std::string part = output + ".part";
        // unlink succeeds only when the ".part" file was there, so only files actually removed are
        // reported.
        if (unlink(part.c_str()) == 0) report.Removed.push_back(part);
        if (RemoveIfEmpty(output)) report.Removed.push_back(output);
        break;
      }
      case TRowState::Done:
      case TRowState::Incomplete:
        // Finished rows are unchecked and counted in Done, so Start passes over them.
        row.Checked = false;
        report.Done += 1;
        break;
      case TRowState::Waiting: {
        // Start claimed the names of all its rows at once, and opened their
        // outputs: nothing of a file that never started is kept.
        if (!row.Checked || row.Record.DestFile.empty()) break;
        const std::string part = row.Record.DestFile + ".part";
        if (unlink(part.c_str()) == 0) report.Removed.push_back(part);
        if (RemoveIfEmpty(row.Record.DestFile)) report.Removed.push_back(row.Record.DestFile);
        break;
      }
      // Failed, stopped and interrupted rows keep their check mark as it was.
      default:
        break;
    }
    // Left counts the rows checked after the changes above. For example, 2 done, 1 converting and
    // 2 checked waiting rows give Done 2 and Left 3.
    if (row.Checked) report.Left += 1;
  }
  return report;
}

// Each part goes on its own line. The counts pick singular or plural, as in "1 file was" against
// "2 files were".
std::string RecoveryMessage(const TRecoveryReport& report) {
  if (!report.Recovered) return {};
  std::string text =
      "The last conversion did not end: the program was closed, or the computer stopped, while it ran.";
  for (const std::string& source : report.Interrupted)
    text += "\n" + source + " was being converted: it is marked \"Interrupted\" and will be converted again.";
  if (!report.Removed.empty())
    text += "\nIts unfinished output was removed (" + std::to_string(report.Removed.size()) + " file" +
            (report.Removed.size() == 1 ? "" : "s") + ").";
  text += "\n" + std::to_string(report.Done) + (report.Done == 1 ? " file was" : " files were") +
          " converted before; Start converts the " + std::to_string(report.Left) +
          (report.Left == 1 ? " file" : " files") + " left.";
  return text;
}

// Every row is copied in order. FormatIndex and OutputFolder stay at -1 and empty, the windows'
// case.
TSavedList SavedListOf(const TFileList& list, bool batchRunning) {
  TSavedList saved;
  saved.BatchRunning = batchRunning;
  saved.Rows.reserve(static_cast<size_t>(list.Count()));
  for (int i = 0; i < list.Count(); ++i) saved.Rows.push_back(list.Row(i));
  return saved;
}

// Each row is taken by value so that Progress can be rewritten. The existence test uses lstat, and
// the rows go after those already in list.
void AppendSavedRows(TFileList& list, const TSavedList& saved) {
  for (TFileRow row : saved.Rows) {
    row.Progress = ProgressTextOf(row.State);
    if (!Exists(row.Record.SourceFile)) {
      row.Progress = kMissingProgress;
      row.ProgressNote = "The file " + row.Record.SourceFile + " is no longer there.";
    }
    list.AddRow(std::move(row));
  }
}
