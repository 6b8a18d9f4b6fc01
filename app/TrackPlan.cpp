/*
 * Decides which source streams an output keeps and how each is written, given the target's
 * extension and what the output does, and records each decision as a log line. PlanTracks sorts
 * the streams into the first video that is no cover picture, the audio tracks, the subtitles and
 * the cover pictures. It settles the burnt-in subtitle first, because that prevents copying the
 * video and is left out of the subtitle tracks. It then adds the video, audio, subtitle and
 * picture tracks, in that order. ApplyTrackPlan moves a plan into TOutputOptions, and the Parse
 * functions turn command-line texts into a TTrackChoice.
 */
#include "app/TrackPlan.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// The comparison is exact, so callers pass an extension that is already lowercased.
bool IsOneOf(const std::string& extension, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* name) { return extension == name; });
}

bool IsMatroska(const std::string& extension) {
  return extension == "mkv" || extension == "mka";
}

bool IsMp4Family(const std::string& extension) {
  return IsOneOf(extension, {"mp4", "mov", "m4v"});
}

// The text subtitle format the container takes, "copy" when it keeps the
// source's own, empty when it takes none.
std::string TextSubtitleCodec(const std::string& extension) {
  if (IsMatroska(extension)) return "copy";
  if (IsMp4Family(extension)) return "mov_text";
  if (extension == "webm") return "webvtt";
  return "";
}

// Containers that store a cover picture beside the sound.
bool HoldsCoverPicture(const std::string& extension) {
  return IsOneOf(extension, {"mkv", "mka", "mp4", "m4a", "m4v", "mov", "mp3", "flac"});
}

std::string TrackName(const TStreamDescription& stream) {
  // For example, stream 2, "ac3", "eng" and title Director give: #2 ac3 eng "Director".
  std::string name = "#" + std::to_string(stream.Index) + " " + stream.CodecName;
  if (!stream.Language.empty()) name += " " + stream.Language;
  if (!stream.Title.empty()) name += " \"" + stream.Title + "\"";
  return name;
}

bool LanguageIn(const TStreamDescription& stream, const std::vector<std::string>& languages) {
  const std::string language = Lower(stream.Language);
  return std::any_of(languages.begin(), languages.end(),
                     [&](const std::string& wanted) { return Lower(wanted) == language; });
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  // The <= comparison yields a trailing empty item, so "" gives one empty item and "eng,,fre"
  // gives "eng", "", "fre". A later check then rejects the empty item.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    const size_t first = item.find_first_not_of(" \t");
    // Spaces and tabs are trimmed from both ends, and an item of blanks alone becomes empty.
    item = first == std::string::npos ? "" : item.substr(first, item.find_last_not_of(" \t") - first + 1);
    items.push_back(item);
    start = end + 1;
  }
  return items;
}

bool IsNumber(const std::string& text) {
  // At most 5 digits, so std::stoi cannot overflow (the largest is 99999).
  return !text.empty() && text.size() < 6 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool IsLanguage(const std::string& text) {
  // From 2 to 8 letters or hyphens, so "pt-br" passes and "e1" does not.
  return text.size() >= 2 && text.size() <= 8 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalpha(c) || c == '-'; });
}

// Escapes text for one level of the filter description: the characters
// listed are taken literally after a backslash.
std::string Escaped(const std::string& text, const std::string& special) {
  std::string escaped;
  for (const char c : text) {
    if (special.find(c) != std::string::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

bool HoldsSeveralTracks(const std::string& extension) {
  return IsMatroska(extension) || IsMp4Family(extension) || extension == "webm";
}

TTrackPlan PlanTracks(const std::vector<TStreamDescription>& streams, const TTrackChoice& choice,
                      const TTrackTarget& target) {
  TTrackPlan plan;
  const std::string extension = Lower(target.Extension);
  // Uppercased for messages, so "mp4" gives "MP4" and an empty extension gives "THE OUTPUT".
  const std::string container = Upper(extension.empty() ? std::string("the output") : extension);
  auto holds = [&](const std::string& codec) {
    // A Holds function on the target takes the place of ContainerHoldsCodec.
    return target.Holds ? target.Holds(codec) : ContainerHoldsCodec(extension, codec);
  };
  const bool several = HoldsSeveralTracks(extension);

  std::vector<const TStreamDescription*> audio, subtitles, pictures;
  const TStreamDescription* video = nullptr;
  for (const TStreamDescription& stream : streams) {
    switch (stream.Type) {
      case TStreamDescription::stVideo:
        // Cover pictures are kept apart, and only the first other video stream is used; later ones
        // are dropped without a log line.
        if (stream.AttachedPicture)
          pictures.push_back(&stream);
        else if (!video)
          video = &stream;
        break;
      case TStreamDescription::stAudio:
        audio.push_back(&stream);
        break;
      case TStreamDescription::stSubtitle:
        subtitles.push_back(&stream);
        break;
      default:
        break;
    }
  }

  // The subtitles laid into the picture.
  const TStreamDescription* burn = nullptr;
  // BurnNumber counts the subtitle streams from 1. A language is tried only when the number finds
  // nothing, and the first matching track wins.
  if (choice.BurnNumber > 0 && choice.BurnNumber <= static_cast<int>(subtitles.size()))
    burn = subtitles[choice.BurnNumber - 1];
  if (!burn && !choice.BurnLanguage.empty())
    for (const TStreamDescription* stream : subtitles)
      if (LanguageIn(*stream, {choice.BurnLanguage})) {
        burn = stream;
        break;
      }
  // A burn was asked for, but neither the number nor the language found a track.
  if ((choice.BurnNumber > 0 || !choice.BurnLanguage.empty()) && !burn)
    plan.LogLines.push_back("Subtitles not burnt in: the source has no such subtitle track");
  if (burn && !burn->TextSubtitle && !burn->BitmapSubtitle) {
    plan.LogLines.push_back(
        "Subtitles not burnt in: this kind of subtitles cannot be drawn into the picture (" +
        TrackName(*burn) + ")");
    burn = nullptr;
  }
  // Burning also needs a video stream in the source and pictures in the output.
  if (burn && (!video || !target.HasVideo)) {
    plan.LogLines.push_back("Subtitles not burnt in: the output has no pictures");
    burn = nullptr;
  }
  if (burn) {
    plan.BurnStream = burn->Index;
    // This is a 0-based position among the subtitle streams, so the third gives 2. ApplyTrackPlan
    // passes it as the filter's stream_index.
    plan.BurnSubtitleNumber =
        static_cast<int>(std::find(subtitles.begin(), subtitles.end(), burn) - subtitles.begin());
    plan.BurnBitmap = burn->BitmapSubtitle;
  }

  // Video: the first stream that is no cover picture.
  if (video && target.HasVideo) {
    TOutputTrack track;
    track.Kind = TOutputTrack::tkVideo;
    track.SourceStream = video->Index;
    // Copying is refused for the first reason found, in this order: a burn, a picture change, then
    // a codec the container cannot hold.
    if (target.CopyVideo) {
      std::string why;
      if (burn)
        why = "subtitles are burnt into the picture";
      else if (!target.PictureChange.empty())
        why = target.PictureChange;
      else if (!holds(video->CodecName))
        why = container + " cannot hold " + video->CodecName;
      if (why.empty()) {
        track.Codec = "copy";
        plan.VideoCopied = true;
        plan.LogLines.push_back("Video copied (" + video->CodecName + "), not re-encoded");
      } else {
        plan.LogLines.push_back("Video encoded: " + why);
      }
    }
    plan.Tracks.push_back(track);
  }

  // Audio.
  std::vector<const TStreamDescription*> keptAudio;
  if (!audio.empty() && !target.HasAudio)
    plan.LogLines.push_back("Audio not kept: " + container + " holds no sound");
  if (!audio.empty() && target.HasAudio) {
    const TStreamDescription* preferred = audio.front();
    for (const TStreamDescription* stream : audio)
      if (stream->Default) {
        preferred = stream;
        break;
      }
    TTrackChoice::TAudioMode mode = choice.Audio;
    // The automatic choice keeps every track in containers that hold several, and only the
    // preferred one otherwise.
    if (mode == TTrackChoice::amAuto) mode = several ? TTrackChoice::amAll : TTrackChoice::amDefault;
    if (mode == TTrackChoice::amAll) keptAudio = audio;
    if (mode == TTrackChoice::amDefault) keptAudio = {preferred};
    if (mode == TTrackChoice::amChosen) {
      for (size_t i = 0; i < audio.size(); ++i) {
        const bool byNumber = std::find(choice.AudioNumbers.begin(), choice.AudioNumbers.end(),
                                        static_cast<int>(i) + 1) != choice.AudioNumbers.end();
        if (byNumber || LanguageIn(*audio[i], choice.AudioLanguages)) keptAudio.push_back(audio[i]);
      }
      // A chosen list that matches nothing keeps the preferred track, with a log line, rather than
      // dropping the sound.
      if (keptAudio.empty()) {
        plan.LogLines.push_back("No audio track matches the choice: the default track is kept");
        keptAudio = {preferred};
      }
    }
    // The first kept track in source order remains, for example with "mp3".
    if (!several && keptAudio.size() > 1) {
      plan.LogLines.push_back(container + " holds one audio track: " + TrackName(*keptAudio.front()) +
                              " kept");
      keptAudio.resize(1);
    }
    for (const TStreamDescription* stream : audio)
      if (std::find(keptAudio.begin(), keptAudio.end(), stream) == keptAudio.end())
        plan.LogLines.push_back("Audio track not kept: " + TrackName(*stream));
    // This stays true only if every kept track can be copied; one track needing encoding clears
    // it.
    plan.AudioCopied = target.CopyAudio;
    for (const TStreamDescription* stream : keptAudio) {
      TOutputTrack track;
      track.Kind = TOutputTrack::tkAudio;
      track.SourceStream = stream->Index;
      // A track the container cannot hold keeps an empty Codec.
      if (target.CopyAudio) {
        if (holds(stream->CodecName)) {
          track.Codec = "copy";
        } else {
          plan.AudioCopied = false;
          plan.LogLines.push_back("Audio encoded: " + container + " cannot hold " + stream->CodecName + " (" +
                                  TrackName(*stream) + ")");
        }
      }
      plan.Tracks.push_back(track);
    }
  }

  // Subtitles.
  if (!subtitles.empty()) {
    const std::string textCodec = TextSubtitleCodec(extension);
    std::vector<const TStreamDescription*> wanted;
    // smNone leaves the wanted list empty, so only its log line below results.
    if (choice.Subtitles == TTrackChoice::smAuto || choice.Subtitles == TTrackChoice::smAll)
      wanted = subtitles;
    if (choice.Subtitles == TTrackChoice::smChosen)
      for (size_t i = 0; i < subtitles.size(); ++i)
        if (LanguageIn(*subtitles[i], choice.SubtitleLanguages) ||
            std::find(choice.SubtitleNumbers.begin(), choice.SubtitleNumbers.end(),
                      static_cast<int>(i) + 1) != choice.SubtitleNumbers.end())
          wanted.push_back(subtitles[i]);
    std::vector<std::string> refused;
    for (const TStreamDescription* stream : wanted) {
      // The burnt track is not written a second time as a subtitle track.
      if (stream == burn) continue;
      TOutputTrack track;
      track.Kind = TOutputTrack::tkSubtitle;
      track.SourceStream = stream->Index;
      if (stream->BitmapSubtitle) {
        // Picture subtitles are copied into Matroska only, and text subtitles take the container's
        // text format.
        if (!IsMatroska(extension)) {
          refused.push_back(TrackName(*stream) + " (pictures)");
          continue;
        }
        track.Codec = "copy";
      } else if (stream->TextSubtitle && !textCodec.empty()) {
        track.Codec = textCodec;
      } else {
        refused.push_back(TrackName(*stream));
        continue;
      }
      plan.Tracks.push_back(track);
    }
    if (!refused.empty()) {
      std::string line = "Subtitles not kept: " + container + " cannot hold them (";
      for (size_t i = 0; i < refused.size(); ++i) line += (i ? ", " : "") + refused[i];
      plan.LogLines.push_back(line + ")");
    }
    if (choice.Subtitles == TTrackChoice::smNone)
      plan.LogLines.push_back("Subtitles not kept: none were chosen");
  }

  // Cover pictures go along with the sound where the container stores them.
  for (const TStreamDescription* picture : pictures) {
    // Only mjpeg and png covers are copied, and only into the containers that HoldsCoverPicture
    // lists.
    if (!HoldsCoverPicture(extension) || (picture->CodecName != "mjpeg" && picture->CodecName != "png")) {
      plan.LogLines.push_back("Cover picture not kept: " + container + " cannot hold it");
      continue;
    }
    TOutputTrack track;
    track.Kind = TOutputTrack::tkPicture;
    track.SourceStream = picture->Index;
    track.Codec = "copy";
    plan.Tracks.push_back(track);
  }
  return plan;
}

void ApplyTrackPlan(const TTrackPlan& plan, const std::string& sourceFile, TOutputOptions& output) {
  output.Tracks = plan.Tracks;
  output.KeepSourceTags = true;
  if (plan.VideoCopied) {
    output.VideoCodec = "copy";
    output.VideoTag.clear();
  }
  bool anyAudio = false;
  for (const TOutputTrack& track : plan.Tracks)
    if (track.Kind == TOutputTrack::tkAudio) anyAudio = true;
  // A plan without audio tracks turns audio off, even when the source has sound.
  if (!anyAudio) output.DisableAudio = true;
  // A picture subtitle is passed by its source stream index. A text subtitle is drawn by the
  // filter below instead.
  if (plan.BurnStream >= 0 && plan.BurnBitmap) output.BurnSubtitleStream = plan.BurnStream;
  if (plan.BurnStream >= 0 && !plan.BurnBitmap) {
    // The renderer takes the subtitle track by its number among the file's
    // subtitle tracks; the source file is read a second time by it.
    const std::string name = Escaped(Escaped(sourceFile, "\\':"), "\\'[],;");
    std::string filter =
        "subtitles=filename=" + name + ":stream_index=" + std::to_string(plan.BurnSubtitleNumber);
    // The filter is appended after any filters already set, separated by a comma.
    output.VideoFilters = output.VideoFilters.empty() ? filter : output.VideoFilters + "," + filter;
  }
}

bool ParseAudioChoice(const std::string& text, TTrackChoice& choice, std::string& error) {
  const std::string value = Lower(text);
  // The keywords ignore case, and the lists they leave in the choice stay as they were.
  if (value == "all" || value == "default") {
    choice.Audio = value == "all" ? TTrackChoice::amAll : TTrackChoice::amDefault;
    return true;
  }
  // The work is done on a copy, so an invalid item leaves choice unchanged. For example, "1, ENG"
  // gives the numbers {1} and the languages {"eng"}. An empty text or "0" yields an error.
  TTrackChoice chosen = choice;
  chosen.Audio = TTrackChoice::amChosen;
  chosen.AudioLanguages.clear();
  chosen.AudioNumbers.clear();
  for (const std::string& item : SplitList(value)) {
    if (IsNumber(item) && std::stoi(item) > 0) {
      chosen.AudioNumbers.push_back(std::stoi(item));
    } else if (IsLanguage(item)) {
      chosen.AudioLanguages.push_back(item);
    } else {
      error = "--audio takes all, default, or a list of languages or track numbers: '" + text + "'";
      return false;
    }
  }
  choice = chosen;
  return true;
}

bool ParseSubtitleChoice(const std::string& text, TTrackChoice& choice, std::string& error) {
  const std::string value = Lower(text);
  if (value == "all" || value == "none") {
    choice.Subtitles = value == "all" ? TTrackChoice::smAll : TTrackChoice::smNone;
    return true;
  }
  std::vector<std::string> languages;
  // Subtitles are chosen by language only, so a number is an error. The list is collected first,
  // so a failure changes nothing.
  for (const std::string& item : SplitList(value)) {
    if (!IsLanguage(item)) {
      error = "--subs takes all, none, or a list of languages: '" + text + "'";
      return false;
    }
    languages.push_back(item);
  }
  choice.Subtitles = TTrackChoice::smChosen;
  choice.SubtitleLanguages = languages;
  choice.SubtitleNumbers.clear();
  return true;
}

bool ParseBurnChoice(const std::string& text, TTrackChoice& choice, std::string& error) {
  const std::string value = Lower(text);
  // A number wins and clears the language; a language clears the number. Any other text, including
  // "0", is an error.
  if (IsNumber(value) && std::stoi(value) > 0) {
    choice.BurnNumber = std::stoi(value);
    choice.BurnLanguage.clear();
    return true;
  }
  if (IsLanguage(value)) {
    choice.BurnLanguage = value;
    choice.BurnNumber = 0;
    return true;
  }
  error = "--burn-subs takes a subtitle track number or a language: '" + text + "'";
  return false;
}
