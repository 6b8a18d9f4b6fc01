#pragma once
// Which audio, subtitle and picture tracks of a source an output keeps, how
// each is written (converted, copied as it is), and what the log says about
// what is left out or re-encoded. The batch core and the command line build
// every row's plan here, so both keep the same tracks.
//
// Plain functions on plain data: any thread.
#include <functional>
#include <string>
#include <vector>

#include "app/TrackChoice.h"
#include "engine/component/JobOptions.h"
#include "engine/probe/StreamList.h"

// What the plan needs to know of the output besides its container.
struct TTrackTarget {
  std::string Extension;   // the output file's extension: "mkv", "mp4", "flv"
  bool HasVideo = true;    // the format writes pictures
  bool HasAudio = true;    // the format writes sound (a GIF does not)
  bool CopyVideo = false;  // copy the video where it can be copied
  bool CopyAudio = false;  // copy the audio tracks where they can be copied
  // Why the pictures must be re-encoded (crop, size, letter box, watermark),
  // empty when nothing touches them.
  std::string PictureChange;
  // Whether the container holds a codec as it is; empty uses the media
  // libraries' own answer.
  std::function<bool(const std::string& codecName)> Holds;
};

struct TTrackPlan {
  std::vector<TOutputTrack> Tracks;
  std::vector<std::string> LogLines;  // what is left out, copied or re-encoded, and why
  bool VideoCopied = false;
  bool AudioCopied = false;     // every kept audio track is copied
  int BurnStream = -1;          // source stream of the subtitles laid into the picture
  int BurnSubtitleNumber = -1;  // the same, counted among the subtitle streams from 0
  bool BurnBitmap = false;
};

// Whether the container (by extension) holds several audio and subtitle
// tracks: mkv, mp4, mov, m4v, webm.
bool HoldsSeveralTracks(const std::string& extension);

TTrackPlan PlanTracks(const std::vector<TStreamDescription>& streams, const TTrackChoice& choice,
                      const TTrackTarget& target);

// Puts the plan into the output record: its tracks, the copied codecs, the
// source's tags, and the filter that burns the chosen subtitles in (the
// source file named by sourceFile).
void ApplyTrackPlan(const TTrackPlan& plan, const std::string& sourceFile, TOutputOptions& output);

// Parses the command line's --audio and --subs values ("all", "default",
// "none", "eng,deu", "1,3"); false with error set when a value is not one.
bool ParseAudioChoice(const std::string& text, TTrackChoice& choice, std::string& error);
bool ParseSubtitleChoice(const std::string& text, TTrackChoice& choice, std::string& error);
bool ParseBurnChoice(const std::string& text, TTrackChoice& choice, std::string& error);
