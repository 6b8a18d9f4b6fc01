#pragma once
// What a row keeps of its source's tracks, as the tracks dialog and the
// command line choose it (TrackPlan.h turns it into the output's tracks).
//
// Plain data: copied freely, no thread affinity.
#include <string>
#include <vector>

#include "engine/probe/StreamList.h"

// A row's choice of tracks; the default keeps what the container can hold.
struct TTrackChoice {
  enum TAudioMode { amAuto, amAll, amDefault, amChosen };
  enum TSubtitleMode { smAuto, smAll, smNone, smChosen };
  TAudioMode Audio = amAuto;
  std::vector<std::string> AudioLanguages;  // amChosen: tracks tagged with one of these
  std::vector<int> AudioNumbers;            // amChosen: 1 = the first audio track of the source
  TSubtitleMode Subtitles = smAuto;
  std::vector<std::string> SubtitleLanguages;  // smChosen: tracks tagged with one of these
  std::vector<int> SubtitleNumbers;            // smChosen: 1 = the first subtitle track
  // The subtitle track laid into the picture: its number among the
  // subtitle tracks (1 = first), or its language; 0 and empty: none.
  int BurnNumber = 0;
  std::string BurnLanguage;

  bool operator==(const TTrackChoice&) const = default;
};

// A choice as the tracks dialog shows it for one source: a tick per audio
// and per subtitle track (in file order; cover pictures are no tracks) and
// the subtitle track burnt in (1 = first, 0 none). All audio tracks are
// ticked for the automatic choice (the container may keep fewer).
struct TTrackTicks {
  std::vector<bool> Audio;
  std::vector<bool> Subtitles;
  int Burn = 0;
};

// The audio or subtitle tracks of a file in their order, cover pictures left
// out: the order the ticks and the track numbers count in.
std::vector<const TStreamDescription*> TracksOfType(const std::vector<TStreamDescription>& streams,
                                                    TStreamDescription::TType type);
TTrackTicks TicksOf(const std::vector<TStreamDescription>& streams, const TTrackChoice& choice);
// The choice the ticks stand for. byLanguage: the ticked tracks are named by
// their languages (for other files with the same languages), by number only
// where a track has none.
TTrackChoice ChoiceOf(const std::vector<TStreamDescription>& streams, const TTrackTicks& ticks,
                      bool byLanguage);
