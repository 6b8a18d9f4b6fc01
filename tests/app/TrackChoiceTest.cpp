// The tracks dialog's rules: a choice shown as ticks for one source, and the
// ticks turned back into a choice for this row or, by language, for others.
#include <gtest/gtest.h>

#include "app/TrackChoice.h"

namespace {

// Fills just the index, kind, language and default flag, which are the fields these rules are
// given here.
TStreamDescription Stream(int index, TStreamDescription::TType type, const char* language,
                          bool isDefault = false) {
  TStreamDescription stream;
  stream.Index = index;
  stream.Type = type;
  stream.Language = language;
  stream.Default = isDefault;
  return stream;
}

// Video, audio eng, audio deu (default), a cover, subtitles eng, subtitles
// without a language.
std::vector<TStreamDescription> Film() {
  // The cover has the video type like stream 0, so only AttachedPicture tells it apart.
  TStreamDescription cover = Stream(3, TStreamDescription::stVideo, "");
  cover.AttachedPicture = true;
  return {Stream(0, TStreamDescription::stVideo, ""),          Stream(1, TStreamDescription::stAudio, "eng"),
          Stream(2, TStreamDescription::stAudio, "deu", true), cover,
          Stream(4, TStreamDescription::stSubtitle, "eng"),    Stream(5, TStreamDescription::stSubtitle, "")};
}

TEST(TrackChoiceRulesTest, ChoicesShowAsTicks) {
  // Audio and Subtitles hold one tick per track of that kind in stream order (eng, deu; eng,
  // unlabeled), and Burn counts subtitle tracks from 1, with 0 for none.
  struct Case {
    const char* Name;
    TTrackChoice Choice;
    std::vector<bool> Audio, Subtitles;
    int Burn;
  };
  TTrackChoice byDefault;
  byDefault.Audio = TTrackChoice::amDefault;
  byDefault.Subtitles = TTrackChoice::smNone;
  TTrackChoice chosen;
  chosen.Audio = TTrackChoice::amChosen;
  // The upper case here still ticks the eng track, so languages match regardless of case.
  chosen.AudioLanguages = {"ENG"};
  chosen.Subtitles = TTrackChoice::smChosen;
  // Subtitle numbers count within the subtitle tracks from 1, so 2 is the track without a
  // language, stream 5.
  chosen.SubtitleNumbers = {2};
  chosen.BurnLanguage = "eng";
  // The empty choice ticks every track; amDefault ticks only the default audio track, deu, the
  // second.
  for (const Case& c : {Case{"auto", TTrackChoice{}, {true, true}, {true, true}, 0},
                        Case{"default", byDefault, {false, true}, {false, false}, 0},
                        Case{"chosen", chosen, {true, false}, {false, true}, 1}}) {
    const TTrackTicks ticks = TicksOf(Film(), c.Choice);
    EXPECT_EQ(ticks.Audio, c.Audio) << c.Name;
    EXPECT_EQ(ticks.Subtitles, c.Subtitles) << c.Name;
    EXPECT_EQ(ticks.Burn, c.Burn) << c.Name;
  }
}

TEST(TrackChoiceRulesTest, TicksBecomeAChoiceByNumberOrByLanguage) {
  TTrackTicks ticks;
  ticks.Audio = {false, true};
  ticks.Subtitles = {true, true};
  ticks.Burn = 2;
  // False keeps the ticks as numbers for this row: the second audio tick becomes AudioNumbers {2},
  // and every subtitle ticked becomes smAll rather than a list.
  const TTrackChoice row = ChoiceOf(Film(), ticks, false);
  EXPECT_EQ(row.Audio, TTrackChoice::amChosen);
  EXPECT_EQ(row.AudioNumbers, std::vector<int>{2});
  EXPECT_EQ(row.Subtitles, TTrackChoice::smAll);
  EXPECT_EQ(row.BurnNumber, 2);

  ticks.Subtitles = {true, false};
  ticks.Burn = 1;
  // True stores languages instead, so the choice fits other sources: the deu tick becomes
  // AudioLanguages {deu} with no numbers, and Burn 1, the eng subtitles, becomes BurnLanguage eng.
  const TTrackChoice all = ChoiceOf(Film(), ticks, true);
  EXPECT_EQ(all.AudioLanguages, std::vector<std::string>{"deu"});
  EXPECT_TRUE(all.AudioNumbers.empty());
  EXPECT_EQ(all.Subtitles, TTrackChoice::smChosen);
  EXPECT_EQ(all.SubtitleLanguages, std::vector<std::string>{"eng"});
  EXPECT_EQ(all.BurnLanguage, "eng");
  // Shown again, the stored choice gives the same ticks.
  const TTrackTicks again = TicksOf(Film(), all);
  EXPECT_EQ(again.Audio, ticks.Audio);
  EXPECT_EQ(again.Subtitles, ticks.Subtitles);
  EXPECT_EQ(again.Burn, 1);

  // No subtitle ticked turns into smNone, not an empty chosen list.
  ticks.Subtitles = {false, false};
  EXPECT_EQ(ChoiceOf(Film(), ticks, true).Subtitles, TTrackChoice::smNone);
}

}  // namespace
