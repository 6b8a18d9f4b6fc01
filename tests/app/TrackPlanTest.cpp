// The track plan without media: which tracks each kind of container keeps,
// how subtitles are converted, copy against encode, and the log's lines.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/TrackPlan.h"

namespace {

// Fills index, kind, codec and language; Film() then sets the flags that mark text subtitles,
// picture subtitles and the cover.
TStreamDescription Stream(int index, TStreamDescription::TType type, const char* codec,
                          const char* language) {
  TStreamDescription stream;
  stream.Index = index;
  stream.Type = type;
  stream.CodecName = codec;
  stream.Language = language;
  return stream;
}

// Video h264; audio eng, deu (default); text subtitles eng; picture
// subtitles deu; a JPEG cover.
std::vector<TStreamDescription> Film() {
  std::vector<TStreamDescription> streams = {Stream(0, TStreamDescription::stVideo, "h264", ""),
                                             Stream(1, TStreamDescription::stAudio, "aac", "eng"),
                                             Stream(2, TStreamDescription::stAudio, "ac3", "deu"),
                                             Stream(3, TStreamDescription::stSubtitle, "subrip", "eng"),
                                             Stream(4, TStreamDescription::stSubtitle, "dvd_subtitle", "deu"),
                                             Stream(5, TStreamDescription::stVideo, "mjpeg", "")};
  streams[2].Default = true;
  streams[3].TextSubtitle = true;
  streams[4].BitmapSubtitle = true;
  streams[5].AttachedPicture = true;
  return streams;
}

// "a1" for audio from stream 1, "s3:mov_text" for subtitles from stream 3
// converted, "v0:copy", "p5:copy".
std::vector<std::string> Describe(const TTrackPlan& plan) {
  std::vector<std::string> tracks;
  for (const TOutputTrack& track : plan.Tracks) {
    // Kind indexes this array, so the kinds must run video, audio, subtitle, picture from 0; a
    // track with an empty Codec, as a2 when it is encoded, prints as kind and stream alone.
    const char kinds[] = {'v', 'a', 's', 'p'};
    std::string text = kinds[track.Kind] + std::to_string(track.SourceStream);
    if (!track.Codec.empty()) text += ":" + track.Codec;
    tracks.push_back(text);
  }
  return tracks;
}

// Matches any part of any line, so the cases name only a piece of a message.
bool Logged(const TTrackPlan& plan, const std::string& text) {
  return std::any_of(plan.LogLines.begin(), plan.LogLines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

TTrackTarget Target(const char* extension, bool copy = false) {
  TTrackTarget target;
  target.Extension = extension;
  target.CopyVideo = target.CopyAudio = copy;
  // Every container of the cases holds h264 and aac; only MKV holds ac3.
  target.Holds = [extension = std::string(extension)](const std::string& codec) {
    return codec == "h264" || codec == "aac" || (codec == "ac3" && extension == "mkv");
  };
  return target;
}

TEST(TrackPlanTest, EachContainerKeepsWhatItCanHold) {
  struct Case {
    const char* Extension;
    std::vector<std::string> Tracks;
    const char* Log;
  };
  for (const Case& c : {
           // Without copying no codec shows on audio or video; MP4 turns the text subtitles into
           // mov_text and drops the picture ones, WEBM turns them into webvtt and drops the cover,
           // FLV and AVI keep only the default audio track and no subtitles.
           Case{"mkv", {"v0", "a1", "a2", "s3:copy", "s4:copy", "p5:copy"}, ""},
           Case{"mp4",
                {"v0", "a1", "a2", "s3:mov_text", "p5:copy"},
                "Subtitles not kept: MP4 cannot hold them"},
           Case{"webm", {"v0", "a1", "a2", "s3:webvtt"}, "Cover picture not kept: WEBM cannot hold it"},
           Case{"flv", {"v0", "a2"}, "Subtitles not kept: FLV cannot hold them"},
           Case{"avi", {"v0", "a2"}, "Audio track not kept: #1 aac eng"},
       }) {
    const TTrackPlan plan = PlanTracks(Film(), TTrackChoice{}, Target(c.Extension));
    EXPECT_EQ(Describe(plan), c.Tracks) << c.Extension;
    if (*c.Log) EXPECT_TRUE(Logged(plan, c.Log)) << c.Extension << " should log " << c.Log;
  }
}

TEST(TrackPlanTest, CopiesWhatTheContainerHoldsAndSaysWhyNot) {
  // With copying on, a stream is copied only where Holds accepts its codec: MP4 does not hold ac3,
  // so a2 is encoded and AudioCopied is false although a1 is copied.
  TTrackPlan plan = PlanTracks(Film(), TTrackChoice{}, Target("mp4", true));
  EXPECT_EQ(Describe(plan), (std::vector<std::string>{"v0:copy", "a1:copy", "a2", "s3:mov_text", "p5:copy"}));
  EXPECT_TRUE(plan.VideoCopied);
  EXPECT_FALSE(plan.AudioCopied);
  EXPECT_TRUE(Logged(plan, "Audio encoded: MP4 cannot hold ac3"));

  TTrackTarget cropped = Target("mkv", true);
  // Any non-empty PictureChange stops the video copy, and its text follows "Video encoded:" in the
  // log.
  cropped.PictureChange = "the picture is cropped";
  plan = PlanTracks(Film(), TTrackChoice{}, cropped);
  EXPECT_FALSE(plan.VideoCopied);
  EXPECT_TRUE(Logged(plan, "Video encoded: the picture is cropped"));
}

TEST(TrackPlanTest, BurntSubtitlesLeaveTheTracksAndForceEncoding) {
  TTrackChoice choice;
  choice.BurnLanguage = "eng";
  // The eng subtitles are source stream 3, the first subtitle track, hence BurnSubtitleNumber 0;
  // burning changes the picture, so video is encoded although copying is on.
  TTrackPlan plan = PlanTracks(Film(), choice, Target("mkv", true));
  EXPECT_EQ(plan.BurnStream, 3);
  EXPECT_EQ(plan.BurnSubtitleNumber, 0);
  EXPECT_FALSE(plan.VideoCopied);
  EXPECT_TRUE(Logged(plan, "Video encoded: subtitles are burnt into the picture"));
  const std::vector<std::string> kept = Describe(plan);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), "s3:copy"), 0);

  // Picture subtitles are laid in by the engine: the track leaves the tracks too.
  choice.BurnLanguage = "deu";
  plan = PlanTracks(Film(), choice, Target("mkv"));
  EXPECT_EQ(plan.BurnStream, 4);
  EXPECT_TRUE(plan.BurnBitmap);
  const std::vector<std::string> tracks = Describe(plan);
  EXPECT_EQ(std::find(tracks.begin(), tracks.end(), "s4:copy"), tracks.end());
  // Picture subtitles reach the record as BurnSubtitleStream, not as a subtitles= filter.
  TOutputOptions record;
  ApplyTrackPlan(plan, "film.mkv", record);
  EXPECT_EQ(record.BurnSubtitleStream, 4);
  EXPECT_EQ(record.VideoFilters.find("subtitles="), std::string::npos);

  TTrackChoice missing;
  // Film has two subtitle tracks, so number 7 matches nothing and is logged.
  missing.BurnNumber = 7;
  EXPECT_TRUE(Logged(PlanTracks(Film(), missing, Target("mkv")), "no such subtitle track"));
}

TEST(TrackPlanTest, AChosenAudioLanguageThatIsMissingKeepsTheDefaultTrack) {
  TTrackChoice choice;
  std::string error;
  // No track is in French, so the plan keeps the default audio track, a2, alone and logs why.
  ASSERT_TRUE(ParseAudioChoice("fra", choice, error));
  const TTrackPlan plan = PlanTracks(Film(), choice, Target("mkv"));
  const std::vector<std::string> tracks = Describe(plan);
  EXPECT_EQ(std::count_if(tracks.begin(), tracks.end(), [](const std::string& t) { return t[0] == 'a'; }), 1);
  EXPECT_NE(std::find(tracks.begin(), tracks.end(), "a2"), tracks.end());
  EXPECT_TRUE(Logged(plan, "No audio track matches the choice"));
}

TEST(TrackPlanTest, ASoundFileKeepsItsCoverButNeverTakesItForTheVideo) {
  // Stream 5 has the video type but is an attached picture, so it stays a copied cover and no v
  // track comes from it.
  const std::vector<TStreamDescription> song = {Film()[1], Film()[5]};
  TTrackTarget target = Target("mp4");
  const TTrackPlan plan = PlanTracks(song, TTrackChoice{}, target);
  EXPECT_EQ(Describe(plan), (std::vector<std::string>{"a1", "p5:copy"}));
}

}  // namespace

// A format that writes no sound (GIF) keeps no audio track, and says so.
TEST(TrackPlanTest, AFormatWithoutSoundKeepsNoAudioTrack) {
  // HasAudio false drops every audio track although Holds accepts aac, and the log names the
  // extension in capitals.
  TTrackTarget target = Target("gif");
  target.HasAudio = false;
  const TTrackPlan plan = PlanTracks(Film(), TTrackChoice{}, target);
  for (const TOutputTrack& track : plan.Tracks) EXPECT_NE(track.Kind, TOutputTrack::tkAudio);
  EXPECT_TRUE(Logged(plan, "Audio not kept: GIF holds no sound"));
}
