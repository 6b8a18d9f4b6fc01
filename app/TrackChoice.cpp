/*
 * Converts between a TTrackChoice and the per-track ticks the tracks dialog shows for one file.
 * Only the audio and subtitle streams that TracksOfType returns are counted, so cover pictures are
 * left out and a track number is a 1-based position in that list. TicksOf expands a choice into
 * ticks. ChoiceOf folds ticks back into a choice, naming tracks by language or by number.
 */
#include "app/TrackChoice.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool Contains(const std::vector<std::string>& languages, const std::string& language) {
  // An empty track language never matches, and the comparison ignores letter case, so "ENG"
  // matches "eng".
  return !language.empty() && std::any_of(languages.begin(), languages.end(), [&](const std::string& wanted) {
    return Lower(wanted) == Lower(language);
  });
}

bool Contains(const std::vector<int>& numbers, int number) {
  return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

}  // namespace

std::vector<const TStreamDescription*> TracksOfType(const std::vector<TStreamDescription>& streams,
                                                    TStreamDescription::TType type) {
  std::vector<const TStreamDescription*> found;
  for (const TStreamDescription& stream : streams)
    if (stream.Type == type && !stream.AttachedPicture) found.push_back(&stream);
  return found;
}

TTrackTicks TicksOf(const std::vector<TStreamDescription>& streams, const TTrackChoice& choice) {
  const auto audio = TracksOfType(streams, TStreamDescription::stAudio);
  const auto subtitles = TracksOfType(streams, TStreamDescription::stSubtitle);
  TTrackTicks ticks;
  // The first audio track flagged Default is the preferred one. When no track is flagged, the
  // first track is preferred.
  size_t preferred = 0;
  for (size_t i = 0; i < audio.size(); ++i)
    if (audio[i]->Default) {
      preferred = i;
      break;
    }
  for (size_t i = 0; i < audio.size(); ++i) {
    bool kept = true;
    // amAuto and amAll leave every track ticked. amDefault ticks only the preferred track.
    // amChosen ticks a track that matches by number or by language. For example, numbers {2} and
    // languages {"ger"} on tracks fre, eng, ger give the ticks false, true, true.
    if (choice.Audio == TTrackChoice::amDefault) kept = i == preferred;
    if (choice.Audio == TTrackChoice::amChosen)
      kept = Contains(choice.AudioNumbers, static_cast<int>(i) + 1) ||
             Contains(choice.AudioLanguages, audio[i]->Language);
    ticks.Audio.push_back(kept);
  }
  for (size_t i = 0; i < subtitles.size(); ++i) {
    // smAuto and smAll tick every subtitle track, and smNone ticks none.
    bool kept = choice.Subtitles == TTrackChoice::smAuto || choice.Subtitles == TTrackChoice::smAll;
    if (choice.Subtitles == TTrackChoice::smChosen)
      kept = Contains(choice.SubtitleNumbers, static_cast<int>(i) + 1) ||
             Contains(choice.SubtitleLanguages, subtitles[i]->Language);
    ticks.Subtitles.push_back(kept);
    // Only the first subtitle track that matches is marked. BurnLanguage is tried only when
    // BurnNumber is 0, so an out-of-range number marks nothing.
    if (ticks.Burn == 0 && (choice.BurnNumber == static_cast<int>(i) + 1 ||
                            (choice.BurnNumber == 0 && !choice.BurnLanguage.empty() &&
                             Lower(choice.BurnLanguage) == Lower(subtitles[i]->Language))))
      ticks.Burn = static_cast<int>(i) + 1;
  }
  return ticks;
}

TTrackChoice ChoiceOf(const std::vector<TStreamDescription>& streams, const TTrackTicks& ticks,
                      bool byLanguage) {
  const auto audio = TracksOfType(streams, TStreamDescription::stAudio);
  const auto subtitles = TracksOfType(streams, TStreamDescription::stSubtitle);
  TTrackChoice choice;
  // A tick missing from a shorter vector counts as not ticked.
  auto ticked = [](const std::vector<bool>& marks, size_t i) { return i < marks.size() && marks[i]; };

  size_t audioTicked = 0;
  for (size_t i = 0; i < audio.size(); ++i) audioTicked += ticked(ticks.Audio, i) ? 1 : 0;
  // When every track is ticked, the choice is amAll, which also holds when the file has no audio
  // track. With no audio track ticked, it is amChosen with empty lists.
  if (audioTicked == audio.size()) {
    choice.Audio = TTrackChoice::amAll;
  } else {
    choice.Audio = TTrackChoice::amChosen;
    for (size_t i = 0; i < audio.size(); ++i) {
      if (!ticked(ticks.Audio, i)) continue;
      if (byLanguage && !audio[i]->Language.empty())
        choice.AudioLanguages.push_back(audio[i]->Language);
      else
        choice.AudioNumbers.push_back(static_cast<int>(i) + 1);
    }
  }

  size_t subtitlesTicked = 0;
  for (size_t i = 0; i < subtitles.size(); ++i) subtitlesTicked += ticked(ticks.Subtitles, i) ? 1 : 0;
  // A file without subtitle tracks gives smAll, because 0 equals 0.
  if (subtitlesTicked == subtitles.size()) {
    choice.Subtitles = TTrackChoice::smAll;
  } else if (subtitlesTicked == 0) {
    choice.Subtitles = TTrackChoice::smNone;
  } else {
    choice.Subtitles = TTrackChoice::smChosen;
    for (size_t i = 0; i < subtitles.size(); ++i) {
      if (!ticked(ticks.Subtitles, i)) continue;
      if (byLanguage && !subtitles[i]->Language.empty())
        choice.SubtitleLanguages.push_back(subtitles[i]->Language);
      else
        choice.SubtitleNumbers.push_back(static_cast<int>(i) + 1);
    }
  }

  // A Burn value outside 1 to the subtitle count leaves no burnt track in the choice.
  if (ticks.Burn > 0 && ticks.Burn <= static_cast<int>(subtitles.size())) {
    const TStreamDescription* burn = subtitles[ticks.Burn - 1];
    // Without a language, or when byLanguage is false, the track falls back to its number.
    if (byLanguage && !burn->Language.empty())
      choice.BurnLanguage = burn->Language;
    else
      choice.BurnNumber = ticks.Burn;
  }
  return choice;
}
