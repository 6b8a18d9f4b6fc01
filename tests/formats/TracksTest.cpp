// Every track, tags, chapters and cover pictures on the way through a
// conversion: a source with two audio tracks in two languages, text and
// bitmap subtitles, chapters, tags and (for sound files) a cover, converted
// by the component with the track plan the batch core builds, into each kind
// of container, and read back. Copy against encode, with the log's reasons.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/hash.h>
}

#include "app/TrackPlan.h"
#include "engine/component/ZERIConverter.h"
#include "engine/probe/AVProbe.h"
#include "engine/probe/StreamList.h"
#include "tests/component/ComponentTesting.h"
#include "tests/fixtures/FixtureGenerator.h"
#include "tests/fixtures/MediaCheck.h"
#include "tests/support/TestSupport.h"

namespace {

using componenttest::EventRecorder;
using componenttest::Kind;

// A function-local static, so one temporary folder is made on first use and shared by every
// fixture and every output of every test in the run.
testsupport::TempFolder& Folder() {
  static testsupport::TempFolder folder;
  return folder;
}

// A film: MPEG-4 video and AAC sound in Matroska, the sound as "eng"
// (default) and "deu", SubRip subtitles "eng", DVB subtitles "deu",
// chapters and tags.
const std::string& Film() {
  // The lambda runs once, on the first call. EXPECT_TRUE only records a failed write and still
  // returns the path, so later tests then fail when they open the file.
  static const std::string path = [] {
    const std::string file = Folder().File("film.mkv");
    fixtures::MultiTrackRecipe recipe;
    // The film never sets secondAudio, bitmapSubtitles or chapters, so it relies on the recipe's
    // own defaults for its second sound track, DVB pages and chapters; the song and the broken-cue
    // film switch them off by hand.
    recipe.base = fixtures::SmallRecipe("matroska", "mpeg4", "aac", 3.0);
    recipe.base.width = 160;
    recipe.base.height = 120;
    recipe.base.subtitles = true;
    // Only "title" is read back, in KeepsWhatTheContainerHolds; the other tags ride along with it.
    recipe.tags = {{"title", "Holiday Film"}, {"artist", "Ana"}, {"date", "2026"}, {"comment", "Kept"}};
    std::string error;
    EXPECT_TRUE(fixtures::WriteMultiTrackMedia(file, recipe, &error)) << error;
    return file;
  }();
  return path;
}

// A song: MP3 with ID3 tags and a JPEG cover.
const std::string& Song() {
  static const std::string path = [] {
    const std::string file = Folder().File("song.mp3");
    fixtures::MultiTrackRecipe recipe;
    // No video codec is given: the song's only picture is the cover the recipe adds.
    recipe.base = fixtures::SmallRecipe("mp3", "", "libmp3lame", 2.0);
    recipe.muxer = "mp3";
    recipe.secondAudio = false;
    recipe.bitmapSubtitles = false;
    recipe.chapters = false;
    recipe.cover = true;
    recipe.tags = {{"title", "Song Title"}, {"artist", "Singer"}, {"album", "The Album"}, {"genre", "Folk"}};
    std::string error;
    EXPECT_TRUE(fixtures::WriteMultiTrackMedia(file, recipe, &error)) << error;
    return file;
  }();
  return path;
}

// The film again with subtitles whose cues have no durations and whose last
// cue lies far after the end.
const std::string& FilmWithBrokenCues() {
  static const std::string path = [] {
    const std::string file = Folder().File("broken_cues.mkv");
    fixtures::MultiTrackRecipe recipe;
    recipe.base = fixtures::SmallRecipe("matroska", "mpeg4", "aac", 3.0);
    recipe.base.width = 160;
    recipe.base.height = 120;
    recipe.base.subtitles = true;
    recipe.secondAudio = false;
    recipe.bitmapSubtitles = false;
    // Combined with the single text track left on, the output must keep one "eng" subtitle track
    // whatever its timing (see SubtitlesWithBrokenTimingConvertAsFarAsSound).
    recipe.brokenSubtitleTiming = true;
    std::string error;
    EXPECT_TRUE(fixtures::WriteMultiTrackMedia(file, recipe, &error)) << error;
    return file;
  }();
  return path;
}

// Plan is kept so tests can check the plan's log lines and copy flags. Finished comes only from
// this job's Terminate event. Failure gathers the load, probe or add error, or every error-level
// log line.
struct Conversion {
  TTrackPlan Plan;
  bool Finished = false;
  std::string Failure;
};

// Converts source into output (by its extension) as the batch core does:
// the source's streams described, the plan made for the choice, the record
// built with the given encoders.
Conversion Convert(const std::string& source, const std::string& output, const TTrackChoice& choice,
                   TTrackTarget target, const std::string& videoCodec, const std::string& audioCodec,
                   int trimStartMs = 0) {
  Conversion result;
  DIZAVUrevadado converter;
  // Attached before anything runs, so every event of the batch is recorded, the Terminate event
  // included.
  EventRecorder recorder(converter);
  if (!converter.LoadAVLib("", true)) {
    result.Failure = converter.LastErrMsg();
    return result;
  }
  // Only error-level lines reach the log, and the loop at the end turns exactly those into
  // Failure.
  converter.SetLogLevel(llError);
  TAVProbe& probe = converter.ConverterProbe();
  if (!probe.OpenFile(source, "")) {
    result.Failure = probe.LastError();
    return result;
  }
  // The streams are described and the probe is closed before the conversion opens the source
  // itself.
  const std::vector<TStreamDescription> streams = DescribeStreams(probe);
  probe.CloseFile();
  // The text after the last dot, e.g. "film_out.mp4" gives "mp4"; the plan names the container
  // from it in its reasons ("MP4 cannot hold them").
  target.Extension = output.substr(output.rfind('.') + 1);
  result.Plan = PlanTracks(streams, choice, target);

  TInputOptions input;
  InitInputOptions(input);
  input.FileName = source;
  // A trim only for a positive value; the default 0 leaves the input's start as InitInputOptions
  // set it.
  if (trimStartMs > 0) input.StartTime = TMediaTime(trimStartMs);
  TOutputOptions record;
  InitOutputOptions(record);
  record.FileName = output;
  record.VideoCodec = videoCodec;
  record.AudioCodec = audioCodec;
  // A sound-only target drops video from the record, so a cover can only reach the output as an
  // attached picture.
  if (!target.HasVideo) record.DisableVideo = true;
  // Newline-separated encoder options; deadline and cpu-used are libvpx settings that make the
  // webm encodes fast.
  record.ExtOptions = "deadline=realtime\ncpu-used=8";
  // Runs after the codecs are set, so the plan writes its track choices into the finished record.
  ApplyTrackPlan(result.Plan, source, record);

  // A negative job index or a refused output ends here with Finished still false.
  const int job = converter.AddInputFile(input.FileName, &input);
  if (job < 0 || !converter.AddOutputFile(job, record.FileName, &record)) {
    result.Failure = converter.LastErrMsg();
    return result;
  }
  converter.StartConvert(1);
  // A guard against a hung conversion, not a measure of speed.
  if (!recorder.WaitForBatchEnd(std::chrono::seconds(120))) {
    // Stops the hung batch so it cannot run on into the next test.
    converter.StopConvert();
    result.Failure = "the batch never ended";
    return result;
  }
  // Finished stays false when no Terminate event carries this job's index; an exception makes it
  // false even on a finished job.
  for (const componenttest::Event& event : recorder.Of(Kind::Terminate))
    if (event.index == job) result.Finished = event.finished && !event.exception;
  // Error lines are appended even for a finished job; Failure serves only as the message of a
  // failed assertion.
  for (const componenttest::Event& event : recorder.Of(Kind::Log))
    if (event.level == llError) result.Failure += event.text + "\n";
  return result;
}

// One entry per output stream, in stream order. Codec is the libavcodec name, Language is empty
// when the stream has no language tag.
struct StreamSeen {
  AVMediaType Type;
  std::string Codec;
  std::string Language;
  bool AttachedPicture;
};

std::vector<StreamSeen> StreamsOf(const AVFormatContext* media) {
  std::vector<StreamSeen> seen;
  for (unsigned i = 0; i < media->nb_streams; ++i) {
    const AVStream* stream = media->streams[i];
    const AVDictionaryEntry* language = av_dict_get(stream->metadata, "language", nullptr, 0);
    seen.push_back({stream->codecpar->codec_type, avcodec_get_name(stream->codecpar->codec_id),
                    language ? language->value : "",
                    (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0});
  }
  return seen;
}

// Picks one field of every stream of the given type, in stream order, so language lists compare in
// order ("eng" before "deu"). Attached pictures are skipped, so a cover stored as a video stream
// never counts as video.
std::vector<std::string> Of(const std::vector<StreamSeen>& streams, AVMediaType type,
                            std::string StreamSeen::*field) {
  std::vector<std::string> values;
  for (const StreamSeen& stream : streams)
    if (stream.Type == type && !stream.AttachedPicture) values.push_back(stream.*field);
  return values;
}

// A missing key gives an empty string, so a lost tag fails the equality checks.
std::string Tag(const AVDictionary* tags, const char* key) {
  const AVDictionaryEntry* entry = av_dict_get(tags, key, nullptr, 0);
  return entry ? entry->value : "";
}

// A substring match on any plan log line, so a case needs only the reason's fixed words.
bool Logged(const TTrackPlan& plan, const std::string& text) {
  return std::any_of(plan.LogLines.begin(), plan.LogLines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// One container to convert the film into: the encoders to use, and what must come back, namely the
// audio languages and subtitle codecs in stream order and whether chapters survive.
struct ContainerCase {
  const char* Extension;
  const char* VideoCodec;
  const char* AudioCodec;
  std::vector<std::string> AudioLanguages;
  std::vector<std::string> SubtitleCodecs;
  bool Chapters;
  const char* LogText;  // a line the plan must log; empty: none expected
};

// gtest prints a failing case with this, so it names just the container.
void PrintTo(const ContainerCase& c, std::ostream* out) {
  *out << c.Extension;
}

class TracksTest : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(TracksTest, KeepsWhatTheContainerHolds) {
  const ContainerCase& c = GetParam();
  const std::string output = Folder().File(std::string("film_out.") + c.Extension);
  const Conversion result =
      Convert(Film(), output, TTrackChoice{}, TTrackTarget{}, c.VideoCodec, c.AudioCodec);
  ASSERT_TRUE(result.Finished) << result.Failure;
  // The log check is skipped when the case gives no text.
  if (*c.LogText) EXPECT_TRUE(Logged(result.Plan, c.LogText)) << c.LogText;

  const fixtures_test::InputPtr media = fixtures_test::OpenMedia(output);
  ASSERT_TRUE(media);
  const std::vector<StreamSeen> streams = StreamsOf(media.get());
  // Exactly one real video stream: neither a subtitle nor a picture may turn up as video.
  EXPECT_EQ(Of(streams, AVMEDIA_TYPE_VIDEO, &StreamSeen::Codec).size(), 1u);
  EXPECT_EQ(Of(streams, AVMEDIA_TYPE_AUDIO, &StreamSeen::Language), c.AudioLanguages);
  EXPECT_EQ(Of(streams, AVMEDIA_TYPE_SUBTITLE, &StreamSeen::Codec), c.SubtitleCodecs);
  EXPECT_EQ(Tag(media->metadata, "title"), "Holiday Film");
  if (c.Chapters) {
    // The count is asserted first so that chapters[1] exists before it is read.
    ASSERT_EQ(media->nb_chapters, 2u);
    EXPECT_EQ(Tag(media->chapters[1]->metadata, "title"), "Ending");
  }
}

// MP4 keeps a single mov_text track, WEBM a single webvtt track, FLV no subtitles and a single
// audio track with no language. The name generator uses the extension, so each case runs as
// Containers/TracksTest.KeepsWhatTheContainerHolds/mp4 and the like.
INSTANTIATE_TEST_SUITE_P(
    Containers, TracksTest,
    ::testing::Values(
        ContainerCase{"mkv", "mpeg4", "aac", {"eng", "deu"}, {"subrip", "dvb_subtitle"}, true, ""},
        ContainerCase{"mp4",
                      "mpeg4",
                      "aac",
                      {"eng", "deu"},
                      {"mov_text"},
                      true,
                      "Subtitles not kept: MP4 cannot hold them"},
        ContainerCase{"webm",
                      "libvpx",
                      "libvorbis",
                      {"eng", "deu"},
                      {"webvtt"},
                      false,
                      "Subtitles not kept: WEBM cannot hold them"},
        // FLV keeps no stream languages.
        ContainerCase{
            "flv", "flv", "libmp3lame", {""}, {}, false, "Subtitles not kept: FLV cannot hold them"}),
    [](const ::testing::TestParamInfo<ContainerCase>& info) { return std::string(info.param.Extension); });

// Only the "deu" sound and no subtitles: the output must hold exactly that track, and the plan
// must say why the other audio was dropped.
TEST(TrackChoiceTest, KeepsTheChosenLanguagesOnly) {
  TTrackChoice choice;
  std::string error;
  ASSERT_TRUE(ParseAudioChoice("deu", choice, error)) << error;
  ASSERT_TRUE(ParseSubtitleChoice("none", choice, error)) << error;
  const std::string output = Folder().File("film_deu.mkv");
  const Conversion result = Convert(Film(), output, choice, TTrackTarget{}, "mpeg4", "aac");
  ASSERT_TRUE(result.Finished) << result.Failure;
  const fixtures_test::InputPtr media = fixtures_test::OpenMedia(output);
  ASSERT_TRUE(media);
  const std::vector<StreamSeen> streams = StreamsOf(media.get());
  EXPECT_EQ(Of(streams, AVMEDIA_TYPE_AUDIO, &StreamSeen::Language), std::vector<std::string>{"deu"});
  EXPECT_TRUE(Of(streams, AVMEDIA_TYPE_SUBTITLE, &StreamSeen::Codec).empty());
  EXPECT_TRUE(Logged(result.Plan, "Audio track not kept"));
}

TEST(TrackChoiceTest, ParsesTheCommandLineValues) {
  struct Case {
    const char* Audio;
    bool Valid;
    TTrackChoice::TAudioMode Mode;
  };
  // "1,3" is a valid list of numbers but "0" is not, and a trailing comma or a ";" makes the whole
  // value invalid.
  for (const Case& c :
       {Case{"all", true, TTrackChoice::amAll}, Case{"default", true, TTrackChoice::amDefault},
        Case{"eng,deu", true, TTrackChoice::amChosen}, Case{"1,3", true, TTrackChoice::amChosen},
        Case{"eng,", false, {}}, Case{"0", false, {}}, Case{"e;g", false, {}}}) {
    TTrackChoice choice;
    std::string error;
    EXPECT_EQ(ParseAudioChoice(c.Audio, choice, error), c.Valid) << c.Audio;
    // The mode is compared only for valid values; the invalid cases carry an empty mode only to
    // fill the struct.
    if (c.Valid) EXPECT_EQ(choice.Audio, c.Mode) << c.Audio;
  }
  TTrackChoice choice;
  std::string error;
  // A mixed list with a space after the comma: names go to AudioLanguages and numbers to
  // AudioNumbers, each in its own list.
  ASSERT_TRUE(ParseAudioChoice("eng, 2", choice, error));
  EXPECT_EQ(choice.AudioLanguages, std::vector<std::string>{"eng"});
  EXPECT_EQ(choice.AudioNumbers, std::vector<int>{2});
  EXPECT_FALSE(ParseSubtitleChoice("3", choice, error));
  EXPECT_TRUE(ParseBurnChoice("2", choice, error));
  EXPECT_EQ(choice.BurnNumber, 2);
  EXPECT_FALSE(ParseBurnChoice("-1", choice, error));
}

// The packets of one stream's data, hashed in order.
std::vector<std::string> PacketHashes(const std::string& path, AVMediaType type) {
  // The SHA-256 of each packet of the first stream of that type, in file order. Comparing two such
  // vectors checks packet count, order and bytes at once. A file that fails to open gives an empty
  // vector.
  std::vector<std::string> hashes;
  const fixtures_test::InputPtr media = fixtures_test::OpenMedia(path);
  if (!media) return hashes;
  const int stream = fixtures_test::FirstStream(media.get(), type);
  fixtures_test::PacketPtr packet(av_packet_alloc());
  while (av_read_frame(media.get(), packet.get()) >= 0) {
    if (packet->stream_index == stream) {
      AVHashContext* hash = nullptr;
      av_hash_alloc(&hash, "SHA256");
      av_hash_init(hash);
      av_hash_update(hash, packet->data, packet->size);
      // Room for the hex digits of the longest hash libavutil supports, plus the terminating zero.
      char text[AV_HASH_MAX_SIZE * 2 + 1];
      av_hash_final_hex(hash, reinterpret_cast<uint8_t*>(text), sizeof text);
      av_hash_freep(&hash);
      hashes.emplace_back(text);
    }
    // Every packet is unreferenced, those of other streams too, so the one packet can be reused
    // for the next read.
    av_packet_unref(packet.get());
  }
  return hashes;
}

// Copying is asked for both tracks. The encoders named are given but must go unused, so the
// packets come out byte for byte as in the film.
TEST(StreamCopyPlanTest, CopiesThePacketsAsTheyAre) {
  const std::string output = Folder().File("film_copy.mp4");
  TTrackTarget target;
  target.CopyVideo = target.CopyAudio = true;
  const Conversion result = Convert(Film(), output, TTrackChoice{}, target, "libx264", "aac");
  ASSERT_TRUE(result.Finished) << result.Failure;
  EXPECT_TRUE(result.Plan.VideoCopied);
  EXPECT_TRUE(result.Plan.AudioCopied);
  EXPECT_TRUE(Logged(result.Plan, "Video copied"));
  const std::vector<std::string> source = PacketHashes(Film(), AVMEDIA_TYPE_VIDEO);
  // A non-empty source list, so the equality below cannot pass by comparing two empty lists.
  ASSERT_FALSE(source.empty());
  EXPECT_EQ(PacketHashes(output, AVMEDIA_TYPE_VIDEO), source);
  EXPECT_EQ(PacketHashes(output, AVMEDIA_TYPE_AUDIO), PacketHashes(Film(), AVMEDIA_TYPE_AUDIO));
}

TEST(StreamCopyPlanTest, EncodesWhatCannotBeCopiedAndSaysWhy) {
  struct Case {
    const char* Extension;
    const char* Change;
    const char* Log;
  };
  // FLV forces an encode because it cannot hold mpeg4. Matroska holds mpeg4, so there only the
  // cropped picture forces the encode.
  for (const Case& c : {Case{"flv", "", "Video encoded: FLV cannot hold mpeg4"},
                        Case{"mkv", "the picture is cropped", "Video encoded: the picture is cropped"}}) {
    const std::string output = Folder().File(std::string("film_encode.") + c.Extension);
    TTrackTarget target;
    target.CopyVideo = true;
    target.PictureChange = c.Change;
    const Conversion result =
        Convert(Film(), output, TTrackChoice{}, target, c.Extension[0] == 'f' ? "flv" : "",
                c.Extension[0] == 'f' ? "libmp3lame" : "aac");
    ASSERT_TRUE(result.Finished) << c.Extension << ": " << result.Failure;
    EXPECT_FALSE(result.Plan.VideoCopied) << c.Extension;
    EXPECT_TRUE(Logged(result.Plan, c.Log)) << c.Log;
    // Differing packet hashes show the video really went through an encoder.
    EXPECT_NE(PacketHashes(output, AVMEDIA_TYPE_VIDEO), PacketHashes(Film(), AVMEDIA_TYPE_VIDEO));
  }
}

// The times (seconds) of the first video stream's packets, and which are
// key frames.
struct VideoPacket {
  double Seconds;
  bool Key;
};
std::vector<VideoPacket> VideoPackets(const std::string& path) {
  std::vector<VideoPacket> packets;
  const fixtures_test::InputPtr media = fixtures_test::OpenMedia(path);
  if (!media) return packets;
  const int video = fixtures_test::FirstStream(media.get(), AVMEDIA_TYPE_VIDEO);
  // start_time is in microseconds (AV_TIME_BASE). It is turned into seconds and taken off each
  // packet time, so times count from the file's start; a file with no start time counts from 0.
  const double start = media->start_time == AV_NOPTS_VALUE ? 0 : media->start_time / 1e6;
  fixtures_test::PacketPtr packet(av_packet_alloc());
  while (av_read_frame(media.get(), packet.get()) >= 0) {
    if (packet->stream_index == video)
      packets.push_back({fixtures_test::StreamSeconds(media->streams[video], packet->pts) - start,
                         (packet->flags & AV_PKT_FLAG_KEY) != 0});
    av_packet_unref(packet.get());
  }
  return packets;
}

TEST(StreamCopyPlanTest, ACopiedTrimStartsAtTheKeyFrameBefore) {
  const std::vector<VideoPacket> source = VideoPackets(Film());
  // The time of the latest key packet at or before the given second, within 1e-6, or -1 when none
  // is. E.g. with key frames at 0 and 1.0, 1.1 gives 1.0.
  auto keyBefore = [&](double seconds) {
    double key = -1;
    for (const VideoPacket& packet : source)
      if (packet.Key && packet.Seconds <= seconds + 1e-6) key = std::max(key, packet.Seconds);
    return key;
  };
  DIZAVUrevadado converter;
  // The libraries are loaded through a converter before the standalone probe opens the film.
  ASSERT_TRUE(converter.LoadAVLib("", true)) << converter.LastErrMsg();
  TAVProbe probe;
  ASSERT_TRUE(probe.OpenFile(Film(), ""));
  for (const double asked : {0.5, 1.1, 2.5}) {
    ASSERT_GE(keyBefore(asked), 0);
    // KeyFrameAtOrBefore takes and returns microseconds; its result, in seconds, must match the
    // key frame found by reading the packets, within 2 ms.
    EXPECT_NEAR(KeyFrameAtOrBefore(probe, probe.FirstVideoStream(), static_cast<int64_t>(asked * 1e6)) / 1e6,
                keyBefore(asked), 0.002)
        << asked;
  }
  probe.CloseFile();

  // The copy holds the pictures from the key frame on, the first a key frame.
  const std::string output = Folder().File("film_trim.mkv");
  TTrackTarget target;
  target.CopyVideo = true;
  // A copied trim from 1100 ms, i.e. 1.1 s in, matching the middle value checked above.
  const Conversion result = Convert(Film(), output, TTrackChoice{}, target, "", "aac", 1100);
  ASSERT_TRUE(result.Finished) << result.Failure;
  const std::vector<VideoPacket> copied = VideoPackets(output);
  ASSERT_FALSE(copied.empty());
  EXPECT_TRUE(copied.front().Key);
  // Every source packet from the key frame before 1.1 s to the end. Equal counts mean the copy
  // starts at that key frame, neither later at 1.1 s itself nor earlier.
  const auto expected = std::count_if(
      source.begin(), source.end(), [&](const VideoPacket& p) { return p.Seconds >= keyBefore(1.1) - 1e-6; });
  EXPECT_EQ(static_cast<long>(copied.size()), expected);
}

// The luma plane of the first picture at or after seconds.
std::vector<uint8_t> LumaAt(const std::string& path, double seconds) {
  // Decodes the first video stream and returns the rows of the luma plane of the first frame
  // stamped at or after the given second, allowing 1 ms. Only width bytes of each row are taken,
  // dropping the linesize padding. It is empty when the file or its decoder cannot be opened.
  std::vector<uint8_t> luma;
  const fixtures_test::InputPtr media = fixtures_test::OpenMedia(path);
  if (!media) return luma;
  const int index = fixtures_test::FirstStream(media.get(), AVMEDIA_TYPE_VIDEO);
  const AVStream* stream = media->streams[index];
  fixtures_test::DecoderPtr decoder(avcodec_alloc_context3(avcodec_find_decoder(stream->codecpar->codec_id)));
  avcodec_parameters_to_context(decoder.get(), stream->codecpar);
  if (avcodec_open2(decoder.get(), nullptr, nullptr) < 0) return luma;
  fixtures_test::PacketPtr packet(av_packet_alloc());
  fixtures_test::FramePtr frame(av_frame_alloc());
  bool more = true;
  while (luma.empty() && more) {
    // At the end of the file a null packet is sent, which drains the frames the decoder still
    // holds; the loop then ends once those are received.
    more = av_read_frame(media.get(), packet.get()) >= 0;
    if (more && packet->stream_index != index) {
      av_packet_unref(packet.get());
      continue;
    }
    avcodec_send_packet(decoder.get(), more ? packet.get() : nullptr);
    av_packet_unref(packet.get());
    while (luma.empty() && avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
      // Frames before the wanted time are received and passed over until one at or after it comes
      // out.
      if (fixtures_test::StreamSeconds(stream, frame->best_effort_timestamp) + 1e-3 < seconds) continue;
      for (int y = 0; y < frame->height; ++y)
        luma.insert(luma.end(), frame->data[0] + y * frame->linesize[0],
                    frame->data[0] + y * frame->linesize[0] + frame->width);
    }
  }
  return luma;
}

// Pixels whose luma differs by more than 60 between two pictures.
int ChangedPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Pictures of different sizes cannot be compared pixel by pixel, so -1 is returned instead of a
  // count.
  if (a.size() != b.size()) return -1;
  int changed = 0;
  // Only large changes count: 16 against 235 counts, 100 against 130 does not, so small encoding
  // differences between the two runs are ignored.
  for (size_t i = 0; i < a.size(); ++i) changed += std::abs(a[i] - b[i]) > 60 ? 1 : 0;
  return changed;
}

// Track 1, the SubRip track, is burnt in. The same film is converted again without burning, with
// the same encoders, so any large luma difference comes from the drawn text.
TEST(BurnSubtitlesTest, TextSubtitlesAreDrawnIntoThePictures) {
  TTrackChoice burn;
  std::string error;
  ASSERT_TRUE(ParseBurnChoice("1", burn, error));
  const std::string burnt = Folder().File("film_burnt.mkv");
  const std::string plain = Folder().File("film_plain.mkv");
  const Conversion withText = Convert(Film(), burnt, burn, TTrackTarget{}, "mpeg4", "aac");
  ASSERT_TRUE(withText.Finished) << withText.Failure;
  const Conversion without = Convert(Film(), plain, TTrackChoice{}, TTrackTarget{}, "mpeg4", "aac");
  ASSERT_TRUE(without.Finished) << without.Failure;

  // The burnt track is no longer a subtitle track of its own.
  const fixtures_test::InputPtr media = fixtures_test::OpenMedia(burnt);
  ASSERT_TRUE(media);
  // Only the DVB track remains as a stream; the burnt SubRip track is gone.
  EXPECT_EQ(Of(StreamsOf(media.get()), AVMEDIA_TYPE_SUBTITLE, &StreamSeen::Codec),
            std::vector<std::string>{"dvb_subtitle"});
  // The first cue shows from 0.25 s to 0.75 s: its text changes the
  // pictures then, and only then.
  EXPECT_GT(ChangedPixels(LumaAt(burnt, 0.5), LumaAt(plain, 0.5)), 20);
  EXPECT_LT(ChangedPixels(LumaAt(burnt, 1.0), LumaAt(plain, 1.0)), 5);
}

// The film at the size of its DVB pages' canvas (720x576), where a page's
// fine stripes stay visible.
const std::string& FilmAtPageSize() {
  // Built like the film but with a 720x576 picture; recipe.base.subtitles is the only other
  // setting it makes.
  static const std::string path = [] {
    const std::string file = Folder().File("film_576.mkv");
    fixtures::MultiTrackRecipe recipe;
    recipe.base = fixtures::SmallRecipe("matroska", "mpeg4", "aac", 3.0);
    recipe.base.width = 720;
    recipe.base.height = 576;
    recipe.base.subtitles = true;
    std::string error;
    EXPECT_TRUE(fixtures::WriteMultiTrackMedia(file, recipe, &error)) << error;
    return file;
  }();
  return path;
}

TEST(BurnSubtitlesTest, PictureSubtitlesAreLaidIntoThePictures) {
  // The second subtitle track: DVB pages of 64x16 pixels, up from 0.5 s to
  // 1 s and from 2 s to 2.5 s.
  TTrackChoice burn;
  std::string error;
  ASSERT_TRUE(ParseBurnChoice("2", burn, error));
  // EXPECT rather than ASSERT, since an ASSERT cannot stop a test from inside a lambda that
  // returns a value; a failed conversion then shows up in the checks on its output.
  auto convert = [&](const char* name, const TTrackChoice& choice, int trimMs) {
    const std::string output = Folder().File(name);
    const Conversion result =
        Convert(FilmAtPageSize(), output, choice, TTrackTarget{}, "mpeg4", "aac", trimMs);
    EXPECT_TRUE(result.Finished) << result.Failure;
    return output;
  };
  const std::string burnt = convert("dvb_burnt.mkv", burn, 0);
  const std::string plain = convert("dvb_plain.mkv", TTrackChoice{}, 0);

  const fixtures_test::InputPtr media = fixtures_test::OpenMedia(burnt);
  ASSERT_TRUE(media);
  // Burning the DVB track leaves only the SubRip track as a stream.
  EXPECT_EQ(Of(StreamsOf(media.get()), AVMEDIA_TYPE_SUBTITLE, &StreamSeen::Codec),
            std::vector<std::string>{"subrip"});
  // 0.75 s and 2.25 s fall inside the two pages' times, 1.5 s between them.
  EXPECT_GT(ChangedPixels(LumaAt(burnt, 0.75), LumaAt(plain, 0.75)), 200);
  EXPECT_LT(ChangedPixels(LumaAt(burnt, 1.5), LumaAt(plain, 1.5)), 5);
  EXPECT_GT(ChangedPixels(LumaAt(burnt, 2.25), LumaAt(plain, 2.25)), 200);

  // A page that came up before a trim's start is still up at its start.
  const std::string burntTrim = convert("dvb_burnt_trim.mkv", burn, 600);
  const std::string plainTrim = convert("dvb_plain_trim.mkv", TTrackChoice{}, 600);
  // With a 600 ms trim, 0.1 s in the output is 0.7 s in the source, inside the page shown from 0.5
  // s; 0.9 s is 1.5 s in the source, after the page is gone.
  EXPECT_GT(ChangedPixels(LumaAt(burntTrim, 0.1), LumaAt(plainTrim, 0.1)), 200);
  EXPECT_LT(ChangedPixels(LumaAt(burntTrim, 0.9), LumaAt(plainTrim, 0.9)), 5);
}

// The same broken-cue film is converted into three containers, and each must finish with its one
// text track and its whole video.
TEST(BadInputTest, SubtitlesWithBrokenTimingConvertAsFarAsSound) {
  for (const char* extension : {"mp4", "mkv", "webm"}) {
    const std::string output = Folder().File(std::string("broken_out.") + extension);
    // WEBM takes the libvpx and libvorbis encoders; the other two use mpeg4 and aac.
    const bool webm = std::string(extension) == "webm";
    const Conversion result = Convert(FilmWithBrokenCues(), output, TTrackChoice{}, TTrackTarget{},
                                      webm ? "libvpx" : "mpeg4", webm ? "libvorbis" : "aac");
    ASSERT_TRUE(result.Finished) << extension << ": " << result.Failure;
    const fixtures_test::InputPtr media = fixtures_test::OpenMedia(output);
    ASSERT_TRUE(media) << extension;
    EXPECT_EQ(Of(StreamsOf(media.get()), AVMEDIA_TYPE_SUBTITLE, &StreamSeen::Language),
              std::vector<std::string>{"eng"})
        << extension;
    // The video is whole: the late cue does not stretch or cut it.
    const std::vector<VideoPacket> pictures = VideoPackets(output);
    ASSERT_FALSE(pictures.empty()) << extension;
    // The last picture must lie near the film's end, within 0.1 s of 2.96 s, neither cut short by
    // the broken cues nor stretched towards the late cue.
    EXPECT_NEAR(pictures.back().Seconds, 2.96, 0.1) << extension;
  }
}

// The song is converted to m4a, mp4 and mp3. Each output must carry its tags and exactly one
// attached picture, and no real video stream, even the mp4 whose target has video.
TEST(CoverTest, TheCoverGoesAlongAndIsNeverTakenForTheVideo) {
  struct Case {
    const char* Extension;
    bool HasVideo;
    const char* AudioCodec;
  };
  for (const Case& c :
       {Case{"m4a", false, "aac"}, Case{"mp4", true, "aac"}, Case{"mp3", false, "libmp3lame"}}) {
    const std::string output = Folder().File(std::string("song_out.") + c.Extension);
    TTrackTarget target;
    // m4a and mp3 targets have no video, which makes Convert set DisableVideo on the record.
    target.HasVideo = c.HasVideo;
    const Conversion result = Convert(Song(), output, TTrackChoice{}, target, "", c.AudioCodec);
    ASSERT_TRUE(result.Finished) << c.Extension << ": " << result.Failure;
    const fixtures_test::InputPtr media = fixtures_test::OpenMedia(output);
    ASSERT_TRUE(media) << c.Extension;
    const std::vector<StreamSeen> streams = StreamsOf(media.get());
    EXPECT_TRUE(Of(streams, AVMEDIA_TYPE_VIDEO, &StreamSeen::Codec).empty()) << c.Extension;
    // Counted over all streams, since Of skips attached pictures.
    EXPECT_EQ(
        std::count_if(streams.begin(), streams.end(), [](const StreamSeen& s) { return s.AttachedPicture; }),
        1)
        << c.Extension;
    EXPECT_EQ(Tag(media->metadata, "title"), "Song Title") << c.Extension;
    EXPECT_EQ(Tag(media->metadata, "artist"), "Singer") << c.Extension;
    EXPECT_EQ(Tag(media->metadata, "album"), "The Album") << c.Extension;
  }
}

}  // namespace
