// The shipped format profile file, checked against the installed encoders and
// containers: every offered choice is built into a job the way the
// application builds it, the job's encoders are opened with its values and
// encode a frame, and each encoder pair is muxed into the format's container.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "app/ConversionOptions.h"
#include "app/FormatProfiles.h"
#include "engine/binding/CodecAliases.h"
#include "tests/fixtures/MediaOwners.h"

namespace {

// The copy beside the built programs: what the program reads.
std::string ProfilePath() {
  // The environment variable wins over the folder fixed at build time, so the tests can read a
  // profile file placed somewhere else.
  const char* folder = std::getenv("TOVRIN_PROGRAM_DIR");
  return std::string(folder ? folder : TOVRIN_BUILT_PROGRAM_DIR) + "/tovrinflvformat.ini";
}

const TIniFile& Profiles() {
  // A function-local static: the file is read once, on first use, and then shared by every test in
  // the program.
  static const TIniFile file(ProfilePath());
  return file;
}

std::string Lower(std::string text) {
  // Each character is cast to unsigned char first, because std::tolower is undefined for negative
  // char values other than EOF.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

using CodecContext = testmedia::CodecContextPtr;
using Packet = testmedia::PacketPtr;

struct Job {
  TOutputOptions output;
  TInputOptions input;
};

// The job the application builds from these choices, for a 640x480 source
// with sound.
Job BuildJob(const TFormatChoices& choices) {
  // The choices are saved into a settings object with an empty path and read back by
  // BuildConversionOptions, the same two steps the application takes.
  TIniFile settings("");
  SaveFormatChoices(settings, Profiles(), choices);
  TSourceInfo source;
  source.Width = 640;
  source.Height = 480;
  source.VideoBitRate = 1000000;
  source.HasVideo = source.HasAudio = true;
  Job job;
  BuildConversionOptions(settings, Profiles(), choices.FormatIndex, kZoomLetterBox, source, job.output,
                         job.input);
  return job;
}

const AVOutputFormat* MuxerFor(const TFormatProfile& profile) {
  const std::string forced = ForcedContainer(profile.Format);
  // A container name forced by the profile comes first; otherwise the container is guessed from a
  // file name with the profile's extension, such as "out.mp4".
  if (!forced.empty()) return av_guess_format(Lower(forced).c_str(), nullptr, nullptr);
  return av_guess_format(nullptr, ("out." + profile.FileExt).c_str(), nullptr);
}

// "Copy (no re-encoding)" has no encoder to open: a conversion with it
// copies the source's packets, which the batch tests check.
bool IsCopyItem(const std::string& displayName) {
  // An item that the save rules do not know maps to an empty name, so it never counts as copy.
  return VideoEncoderForDisplayName(displayName).value_or("") == "copy";
}

bool EncoderExists(const std::string& name) {
  return avcodec_find_encoder_by_name(name.c_str()) != nullptr;
}

// The encoder the converter uses: the named one (old names renamed), or the
// container's own default for its type.
const AVCodec* EncoderFor(const std::string& name, const AVOutputFormat* muxer, AVMediaType type) {
  if (name.empty()) {
    // With no encoder named, the container's default codec for that media type is used; if the
    // container has none, the result is null and the caller reports no encoder.
    const AVCodecID id = av_guess_codec(muxer, nullptr, nullptr, nullptr, type);
    return id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(id);
  }
  // The name is first passed through ResolveEncoderName, with EncoderExists as its test for which
  // encoders are installed.
  return avcodec_find_encoder_by_name(ResolveEncoderName(name, EncoderExists).c_str());
}

// The encoded picture: the frame size less the crop (none here) plus the pads.
void EncodedSize(const TOutputOptions& output, int& width, int& height) {
  width = height = 0;
  // If the size does not parse as WxH, the zero set above makes the caller report that there is no
  // picture size.
  if (sscanf(output.FrameSize.c_str(), "%dx%d", &width, &height) != 2) return;
  // Negative pads count as zero; for example, 640x480 with PadTop and PadBottom at 60 gives
  // 640x600.
  width += std::max(output.PadLeft, 0) + std::max(output.PadRight, 0);
  height += std::max(output.PadTop, 0) + std::max(output.PadBottom, 0);
}

// Name=value lines, as the converter reads the job's extra options.
AVDictionary* OptionLines(const std::string& text) {
  AVDictionary* options = nullptr;
  size_t start = 0;
  // Splits on newlines and then on the first '=' of each line, so "a=b=c" sets a to "b=c" and a
  // line with no '=' sets its key to an empty value; a trailing newline ends the loop and adds no
  // empty line.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const size_t equals = line.find('=');
    av_dict_set(&options, line.substr(0, equals).c_str(),
                equals == std::string::npos ? "" : line.substr(equals + 1).c_str(), 0);
    start = end + 1;
  }
  return options;
}

// Opens the job's video encoder as the converter sets it up; an empty pointer
// and a reason on failure.
CodecContext OpenVideoEncoder(const TOutputOptions& output, const AVOutputFormat* muxer,
                              std::string& failure) {
  const AVCodec* codec = EncoderFor(output.VideoCodec, muxer, AVMEDIA_TYPE_VIDEO);
  if (!codec) {
    failure = "no video encoder for '" + output.VideoCodec + "'";
    return {};
  }
  int width = 0, height = 0;
  EncodedSize(output, width, height);
  if (width <= 0 || height <= 0) {
    failure = "no picture size in the job";
    return {};
  }
  // 25 fps is used when the job names no rate.
  AVRational rate{25, 1};
  if (!output.FrameRateText.empty() && av_parse_video_rate(&rate, output.FrameRateText.c_str()) < 0) {
    failure = "frame rate '" + output.FrameRateText + "' does not parse";
    return {};
  }
  if (codec->supported_framerates) {
    // The converter moves the rate to the encoder's nearest; it must be the
    // rate offered, not merely a neighbour.
    const AVRational nearest =
        codec->supported_framerates[av_find_nearest_q_idx(rate, codec->supported_framerates)];
    // The rates must match to within 0.1%, so 30000/1001 against a listed 30000/1001 passes, while
    // 24 against a nearest of 25 fails.
    if (std::abs(av_q2d(nearest) / av_q2d(rate) - 1.0) > 0.001) {
      failure = "frame rate " + output.FrameRateText + " is not one " + codec->name + " takes";
      return {};
    }
    rate = nearest;
  }
  CodecContext context(avcodec_alloc_context3(codec));
  context->width = width;
  context->height = height;
  // The time base is one tick per frame: 25 fps gives 1/25.
  context->time_base = av_inv_q(rate);
  context->framerate = rate;
  // The encoder's first listed pixel format is used unless the job's own pix_fmt option below
  // replaces it.
  context->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
  context->sample_aspect_ratio = AVRational{1, 1};
  if (output.VideoBitrate > 0) context->bit_rate = output.VideoBitrate;
  if (output.GOP > 0) context->gop_size = output.GOP;
  if (output.MaxRate > 0) context->rc_max_rate = output.MaxRate;
  if (output.BufSize > 0) context->rc_buffer_size = output.BufSize;
  // Containers that want global headers need the flag set before the encoder opens, or the stream
  // headers are not made in the form the muxer needs.
  if (muxer->flags & AVFMT_GLOBALHEADER) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = OptionLines(output.ExtOptions);
  // The converter's fixed quantiser: the encoder's global quality.
  if (const AVDictionaryEntry* q = av_dict_get(options, "qscale", nullptr, 0)) {
    context->flags |= AV_CODEC_FLAG_QSCALE;
    // The quantiser is scaled by FF_QP2LAMBDA; with that constant at 118, qscale=4 gives a global
    // quality of 472.
    context->global_quality = static_cast<int>(std::atof(q->value) * FF_QP2LAMBDA);
    // Removed from the dictionary so that avcodec_open2 does not leave it behind as an unknown
    // option.
    av_dict_set(&options, "qscale", nullptr, 0);
  }
  // The converter's own pixel format option: the encoder must take it.
  if (const AVDictionaryEntry* format = av_dict_get(options, "pix_fmt", nullptr, 0)) {
    const AVPixelFormat chosen = av_get_pix_fmt(format->value);
    bool taken = false;
    // An encoder with no list of pixel formats cannot take any chosen format, so that case fails
    // too.
    for (const AVPixelFormat* f = codec->pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f) taken |= *f == chosen;
    if (!taken) {
      failure = std::string(codec->name) + " does not take the pixel format " + format->value;
      av_dict_free(&options);
      return {};
    }
    context->pix_fmt = chosen;
    av_dict_set(&options, "pix_fmt", nullptr, 0);
  }
  const int result = avcodec_open2(context.get(), codec, &options);
  // avcodec_open2 takes the options it knows out of the dictionary; what remains is held here so
  // it is freed on every return path.
  testmedia::DictionaryPtr left(options);
  if (result < 0) {
    failure = std::string(codec->name) + " does not open at " + std::to_string(width) + "x" +
              std::to_string(height) + ", " + output.FrameRateText + " fps: " + ErrorText(result);
    return {};
  }
  // An empty key with AV_DICT_IGNORE_SUFFIX matches any entry, so this finds the first option that
  // the encoder did not take.
  if (const AVDictionaryEntry* unknown = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX)) {
    failure = std::string(codec->name) + " does not know the option '" + unknown->key + "'";
    // An SVT-AV1 encoder freed before it was drained waits for ever.
    avcodec_send_frame(context.get(), nullptr);
    return {};
  }
  return context;
}

// sampleRate stands for the source's rate when the job keeps it.
CodecContext OpenAudioEncoder(const TOutputOptions& output, const AVOutputFormat* muxer, int sourceRate,
                              std::string& failure) {
  const AVCodec* codec = EncoderFor(output.AudioCodec, muxer, AVMEDIA_TYPE_AUDIO);
  if (!codec) {
    failure = "no audio encoder for '" + output.AudioCodec + "'";
    return {};
  }
  // A sample rate of zero or less in the job means keeping the source's rate, which the caller
  // passes in.
  const int rate = output.AudioSampleRate > 0 ? output.AudioSampleRate : sourceRate;
  const int channels = output.AudioChannels > 0 ? output.AudioChannels : 2;
  const std::string what = std::string(codec->name) + " at " + std::to_string(rate) + " Hz, " +
                           std::to_string(channels) + " channels, " + std::to_string(output.AudioBitrate) +
                           " bit/s";
  if (codec->supported_samplerates) {
    bool listed = false;
    // The list ends with a zero entry; the rate must appear in it exactly.
    for (const int* r = codec->supported_samplerates; *r; ++r) listed |= *r == rate;
    if (!listed) {
      failure = what + ": rate not in the encoder's list";
      return {};
    }
  }
  if (codec->ch_layouts) {
    bool listed = false;
    // The layout list ends with an entry that has zero channels; only the channel count is
    // compared, not the layout itself.
    for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l)
      listed |= l->nb_channels == channels;
    if (!listed) {
      failure = what + ": channel count not in the encoder's list";
      return {};
    }
  }
  CodecContext context(avcodec_alloc_context3(codec));
  context->sample_rate = rate;
  context->time_base = AVRational{1, rate};
  // The standard layout for the count is used, for example stereo for 2.
  av_channel_layout_default(&context->ch_layout, channels);
  context->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  if (output.AudioBitrate > 0) context->bit_rate = output.AudioBitrate;
  if (muxer->flags & AVFMT_GLOBALHEADER) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int result = avcodec_open2(context.get(), codec, nullptr);
  if (result < 0) {
    failure = what + ": does not open: " + ErrorText(result);
    return {};
  }
  return context;
}

// One black picture or one frame of silence, then the encoder drained.
std::vector<Packet> EncodeOneFrame(AVCodecContext* context, std::string& failure) {
  testmedia::FramePtr frame(av_frame_alloc());
  if (context->codec_type == AVMEDIA_TYPE_VIDEO) {
    frame->format = context->pix_fmt;
    frame->width = context->width;
    frame->height = context->height;
    av_frame_get_buffer(frame.get(), 0);
    // The line sizes are copied because av_image_fill_black takes them as ptrdiff_t, while the
    // frame keeps them as int.
    ptrdiff_t lines[4] = {frame->linesize[0], frame->linesize[1], frame->linesize[2], frame->linesize[3]};
    av_image_fill_black(frame->data, lines, context->pix_fmt, AVCOL_RANGE_MPEG, context->width,
                        context->height);
  } else {
    frame->format = context->sample_fmt;
    frame->sample_rate = context->sample_rate;
    // A frame_size of zero means the encoder takes frames of any length, so 1024 samples are sent.
    frame->nb_samples = context->frame_size > 0 ? context->frame_size : 1024;
    av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
    av_frame_get_buffer(frame.get(), 0);
    av_samples_set_silence(frame->data, 0, frame->nb_samples, context->ch_layout.nb_channels,
                           context->sample_fmt);
  }
  frame->pts = 0;
  std::vector<Packet> packets;
  // The frame is sent first and then a null frame, which starts draining; after each send, packets
  // are read until the encoder asks for more input or reports the end.
  for (AVFrame* input : {frame.get(), static_cast<AVFrame*>(nullptr)}) {
    if (const int sent = avcodec_send_frame(context, input); sent < 0) {
      failure = std::string(context->codec->name) + " refuses a frame: " + ErrorText(sent);
      return {};
    }
    for (;;) {
      Packet packet(av_packet_alloc());
      const int received = avcodec_receive_packet(context, packet.get());
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
      if (received < 0) {
        failure = std::string(context->codec->name) + " fails to encode: " + ErrorText(received);
        return {};
      }
      packets.push_back(std::move(packet));
    }
  }
  // An encoder that takes both sends but yields nothing is also a failure, since there would be no
  // packet to mux.
  if (packets.empty()) failure = std::string(context->codec->name) + " gave no packet";
  return packets;
}

// Writes the encoders' streams and packets into the muxer, in memory.
std::string Mux(const AVOutputFormat* muxer, const TOutputOptions& output,
                const std::vector<std::pair<AVCodecContext*, std::vector<Packet>*>>& streams) {
  AVFormatContext* context = nullptr;
  if (avformat_alloc_output_context2(&context, muxer, nullptr, nullptr) < 0) return "no muxer context";
  // The context is freed on every return, including the early return when the memory output cannot
  // be made.
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> owner(context, avformat_free_context);
  for (const auto& [encoder, packets] : streams) {
    AVStream* stream = avformat_new_stream(context, nullptr);
    avcodec_parameters_from_context(stream->codecpar, encoder);
    // The encoder's time base is only a request; the muxer may change it in avformat_write_header,
    // so the packets are rescaled below.
    stream->time_base = encoder->time_base;
    if (encoder->codec_type == AVMEDIA_TYPE_VIDEO) {
      stream->avg_frame_rate = encoder->framerate;
      // A four-character tag from the job is set as the stream's fourcc; any other length leaves
      // the muxer's choice.
      if (output.VideoTag.size() == 4) {
        const std::string& t = output.VideoTag;
        stream->codecpar->codec_tag = MKTAG(t[0], t[1], t[2], t[3]);
      }
    }
  }
  if (avio_open_dyn_buf(&context->pb) < 0) return "no memory output";
  std::string failure;
  if (const int result = avformat_write_header(context, nullptr); result < 0) {
    failure = std::string(muxer->name) + " refuses the streams: " + ErrorText(result);
  } else {
    for (size_t i = 0; i < streams.size() && failure.empty(); ++i) {
      for (Packet& packet : *streams[i].second) {
        // The stream index is the position in the list, the same order in which the streams were
        // made above.
        packet->stream_index = static_cast<int>(i);
        av_packet_rescale_ts(packet.get(), streams[i].first->time_base, context->streams[i]->time_base);
        if (const int result = av_interleaved_write_frame(context, packet.get()); result < 0) {
          failure = std::string(muxer->name) + " refuses a packet: " + ErrorText(result);
          break;
        }
      }
    }
    // The trailer is written even after a refused packet, but its error is reported only when
    // nothing failed earlier.
    if (const int result = av_write_trailer(context); result < 0 && failure.empty()) {
      failure = std::string(muxer->name) + " fails to finish: " + ErrorText(result);
    }
  }
  uint8_t* buffer = nullptr;
  avio_close_dyn_buf(context->pb, &buffer);
  // pb is cleared because the dynamic buffer has already been closed; avformat_free_context does
  // not close pb.
  context->pb = nullptr;
  av_free(buffer);
  return failure;
}

// Every default choice, with the items of some lists replaced.
TFormatChoices Choose(const TFormatProfile& profile,
                      std::initializer_list<std::pair<TFormatList, int>> picks) {
  TFormatChoices choices = DefaultFormatChoices(profile);
  // Each listed pick replaces only its own list, so a test can vary one list while every other
  // list keeps the profile's default.
  for (const auto& [list, index] : picks) choices[list] = ChooseItem(profile.List(list).Items, index);
  return choices;
}

int ItemCount(const TFormatProfile& profile, TFormatList list) {
  return static_cast<int>(profile.List(list).Items.size());
}

// The source rates a job that keeps the source's sample rate is tried with.
std::vector<int> SampleRatesFor(const TOutputOptions& output) {
  if (output.AudioSampleRate > 0) return {output.AudioSampleRate};
  // When the job keeps the source's rate, the encoder must accept each of these typical source
  // rates, not just one.
  return {8000, 22050, 44100, 48000, 96000};
}

class ShippedProfileTest : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override {
    // Only errors are logged, so the many encoder openings stay quiet.
    av_log_set_level(AV_LOG_ERROR);
    ASSERT_TRUE(Profiles().SectionExists(FormatSection(GetParam()))) << ProfilePath();
    profile_ = ReadFormatProfile(Profiles(), GetParam());
    // The muxer is found once per format and shared by every test on that format.
    muxer_ = MuxerFor(profile_);
    ASSERT_NE(muxer_, nullptr) << "no container for " << profile_.Format << " / ." << profile_.FileExt;
  }

  TFormatProfile profile_;
  const AVOutputFormat* muxer_ = nullptr;
};

TEST(ShippedProfilesTest, EighteenSectionsAndNoOther) {
  ASSERT_TRUE(std::filesystem::exists(ProfilePath())) << ProfilePath();
  // Every index below kFormatCount must have a section, and the next index must not, so the file
  // holds exactly the sections the program offers.
  for (int n = 0; n < kFormatCount; ++n) EXPECT_TRUE(Profiles().SectionExists(FormatSection(n))) << n;
  EXPECT_FALSE(Profiles().SectionExists(FormatSection(kFormatCount)));
}

TEST_P(ShippedProfileTest, KeysAndListsAreWellFormed) {
  const int n = GetParam();
  const std::string section = FormatSection(n);
  // Every key a section may carry: the two fixed keys, each list's list key and index key, and the
  // tuning keys; anything else is reported.
  std::set<std::string> known = {"FileExt", "Format"};
  for (int i = 0; i < kFormatListCount; ++i) {
    known.emplace(ListKey(static_cast<TFormatList>(i)));
    known.emplace(IndexKey(static_cast<TFormatList>(i)));
  }
  for (const TFormatKey& key :
       {profilekeys::ParaBitExact, profilekeys::ParaMaxBitrate, profilekeys::ParaBufferSize,
        profilekeys::ParaLevel, profilekeys::ParaQscale, profilekeys::ParaGop, profilekeys::ParaCoder}) {
    known.emplace(key.Key);
  }
  for (const std::string& key : Profiles().KeyNames(section))
    EXPECT_TRUE(known.count(key)) << "unknown key " << key;

  // The format list names the extension the profile writes.
  EXPECT_NE(std::string(FormatText(n)).find("(*." + profile_.FileExt + ")"), std::string::npos)
      << FormatText(n);

  // Each list: offered, or absent altogether; a default inside it.
  // GIF has neither a bit rate nor sound.
  const bool gif = profile_.FileExt == "gif";
  const TFormatList videoLists[] = {flVideoSize, flVideoBitRate, flFrameRate, flVideoEncoder};
  for (TFormatList list : videoLists) {
    // GIF has its own rule for video lists: no bit rate list, while its other video lists must
    // still be offered.
    if (profile_.AudioOnly() || (gif && list == flVideoBitRate)) {
      EXPECT_FALSE(Profiles().ValueExists(section, std::string(ListKey(list)))) << ListKey(list);
    } else {
      EXPECT_TRUE(profile_.List(list).Offered()) << ListKey(list);
    }
  }
  for (TFormatList list : {flSampleRate, flAudioEncoder, flChannel, flVolume}) {
    EXPECT_EQ(profile_.List(list).Offered(), !gif) << ListKey(list);
  }
  // The rate control lists: in today's video formats, constant quality
  // first (their default) with a quality and a speed to go with it.
  if (n >= kClassicFormatCount && !profile_.AudioOnly() && !gif) {
    for (TFormatList list : {flRateControl, flQuality, flPreset})
      EXPECT_TRUE(profile_.List(list).Offered()) << ListKey(list);
    EXPECT_EQ(profile_.List(flRateControl).Items, (std::vector<std::string>{"Constant quality", "Bit rate"}));
    EXPECT_EQ(profile_.List(flRateControl).DefaultIndex, 0);
  }
  for (const std::string& item : profile_.List(flRateControl).Items)
    EXPECT_TRUE(RateControlValueFor(item)) << item;
  // StrToIntDef returns -1 for text that is not a number, so a quality item must be a whole number
  // of zero or more.
  for (const std::string& item : profile_.List(flQuality).Items) EXPECT_GE(StrToIntDef(item, -1), 0) << item;
  for (int i = 0; i < kFormatListCount; ++i) {
    const TProfileList& list = profile_.Lists[i];
    if (!list.Offered()) continue;
    EXPECT_GE(list.DefaultIndex, 0) << ListKey(static_cast<TFormatList>(i));
    EXPECT_LT(list.DefaultIndex, static_cast<int>(list.Items.size())) << ListKey(static_cast<TFormatList>(i));
    for (const std::string& item : list.Items)
      EXPECT_FALSE(item.empty()) << ListKey(static_cast<TFormatList>(i));
  }

  // Every display name, channel and volume text is one the save rules know.
  for (const std::string& name : profile_.List(flVideoEncoder).Items) {
    EXPECT_TRUE(VideoEncoderForDisplayName(name)) << name;
  }
  for (const std::string& name : profile_.List(flAudioEncoder).Items) {
    EXPECT_TRUE(AudioEncoderForDisplayName(name)) << name;
  }
  for (const std::string& text : profile_.List(flChannel).Items) EXPECT_TRUE(ChannelValueFor(text)) << text;
  for (const std::string& text : profile_.List(flVolume).Items) {
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '%') << text;
    // The text before the '%' must be a whole number that VolumeForPercent accepts.
    EXPECT_TRUE(VolumeForPercent(StrToIntDef(text.substr(0, text.size() - 1), -1))) << text;
  }
  if (!gif) {
    EXPECT_EQ(profile_.List(flVolume).Items[profile_.List(flVolume).DefaultIndex], "100%");
  }

  // Numbers are numbers.
  for (const std::string& size : profile_.List(flVideoSize).Items) {
    // Sizes that follow the source's shape are skipped; a fixed size must be exactly WxH, because
    // a trailing character makes sscanf return 3, and both sides must be even.
    if (ShapeFollowingSize(size, {640, 480})) continue;  // Original, 1080p, 320 wide
    int width = 0, height = 0;
    char extra = 0;
    EXPECT_EQ(sscanf(size.c_str(), "%dx%d%c", &width, &height, &extra), 2) << size;
    EXPECT_TRUE(width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0) << size;
  }
  for (const std::string& rate : profile_.List(flFrameRate).Items) {
    if (IsOriginalChoice(rate)) continue;
    AVRational parsed{};
    EXPECT_GE(av_parse_video_rate(&parsed, rate.c_str()), 0) << rate;
  }
  for (const std::string& rate : profile_.List(flVideoBitRate).Items)
    EXPECT_GT(StrToIntDef(rate, 0), 0) << rate;
  for (const std::string& rate : profile_.List(flAudioBitRate).Items) EXPECT_GT(StrToFloat(rate), 0) << rate;
  for (const std::string& rate : profile_.List(flSampleRate).Items) {
    EXPECT_TRUE(rate == "as source" || StrToIntDef(rate, 0) > 0) << rate;
  }

  // H.263 knows five picture sizes; the builder would raise any other size to
  // one of them, so the list would promise a size the output does not have.
  const auto& encoders = profile_.List(flVideoEncoder).Items;
  if (std::any_of(encoders.begin(), encoders.end(),
                  [](const std::string& name) { return Lower(name) == "h263"; })) {
    const std::set<std::string> h263Sizes = {"128x96", "176x144", "352x288", "704x576", "1408x1152"};
    for (const std::string& size : profile_.List(flVideoSize).Items)
      EXPECT_TRUE(h263Sizes.count(size)) << size;
  }

  // A format offering the H.264 encoder carries its tuning.
  const bool offersH264 = std::any_of(encoders.begin(), encoders.end(),
                                      [](const std::string& name) { return Lower(name) == "h264"; });
  // A classic format offering the H.264 encoder carries its tuning; today's
  // formats use the encoder's own.
  const bool tuned = offersH264 && n < kClassicFormatCount;
  // These tuning keys must all be present with positive values in a tuned section, and absent from
  // every other section.
  for (const TFormatKey& key : {profilekeys::ParaMaxBitrate, profilekeys::ParaBufferSize,
                                profilekeys::ParaLevel, profilekeys::ParaQscale, profilekeys::ParaGop}) {
    if (!tuned) {
      EXPECT_FALSE(Profiles().ValueExists(section, std::string(key.Key))) << key.Key;
      continue;
    }
    ASSERT_TRUE(Profiles().ValueExists(section, std::string(key.Key))) << key.Key;
    EXPECT_GT(StrToIntDef(ReadFormatKey(Profiles(), n, key), 0), 0) << key.Key;
  }
  if (tuned) {
    // The bit-exact and coder keys are compared as exact text, not as numbers.
    EXPECT_EQ(ReadFormatKey(Profiles(), n, profilekeys::ParaBitExact), "True");
    EXPECT_EQ(ReadFormatKey(Profiles(), n, profilekeys::ParaCoder), "1");
  }
}

TEST_P(ShippedProfileTest, JobsAtTheDefaultChoicesHaveTheFormatsStreams) {
  const Job job = BuildJob(DefaultFormatChoices(profile_));
  if (profile_.AudioOnly()) {
    // An audio-only job gets the input option vn=1, which drops the source's video, and names no
    // video encoder.
    EXPECT_EQ(job.input.ExtOptions, "vn=1");
    EXPECT_EQ(job.output.VideoCodec, "");
  } else {
    EXPECT_EQ(job.input.ExtOptions, "");
    EXPECT_NE(job.output.FrameSize, "");
  }
  EXPECT_NE(job.output.AudioCodec, "");
  // -1 is what the job carries for a volume of 100%, meaning the volume is left unchanged.
  EXPECT_EQ(job.output.AudioVolume, -1);  // 100%
}

TEST_P(ShippedProfileTest, EveryVideoChoiceOpensItsEncoderAndEncodes) {
  if (profile_.AudioOnly()) GTEST_SKIP() << "audio only";
  for (int e = 0; e < ItemCount(profile_, flVideoEncoder); ++e) {
    if (IsCopyItem(profile_.List(flVideoEncoder).Items[e])) continue;
    // Each list is varied on its own against the defaults rather than across every combination, so
    // each encoder is tried once per size, once per rate, once per bit rate and once per rate
    // control, plus each quality and preset under constant quality.
    std::vector<TFormatChoices> variants;
    for (int i = 0; i < ItemCount(profile_, flVideoSize); ++i) {
      variants.push_back(Choose(profile_, {{flVideoEncoder, e}, {flVideoSize, i}}));
    }
    for (int i = 0; i < ItemCount(profile_, flFrameRate); ++i) {
      variants.push_back(Choose(profile_, {{flVideoEncoder, e}, {flFrameRate, i}}));
    }
    for (int i = 0; i < ItemCount(profile_, flVideoBitRate); ++i) {
      variants.push_back(Choose(profile_, {{flVideoEncoder, e}, {flVideoBitRate, i}}));
    }
    // Each rate control, and each quality and speed preset under constant
    // quality.
    for (int i = 0; i < ItemCount(profile_, flRateControl); ++i) {
      variants.push_back(Choose(profile_, {{flVideoEncoder, e}, {flRateControl, i}}));
      if (profile_.List(flRateControl).Items[i] != kRateQuality) continue;
      for (int q = 0; q < ItemCount(profile_, flQuality); ++q)
        variants.push_back(Choose(profile_, {{flVideoEncoder, e}, {flRateControl, i}, {flQuality, q}}));
      for (int p = 0; p < ItemCount(profile_, flPreset); ++p)
        variants.push_back(Choose(profile_, {{flVideoEncoder, e}, {flRateControl, i}, {flPreset, p}}));
    }
    for (const TFormatChoices& choices : variants) {
      const Job job = BuildJob(choices);
      SCOPED_TRACE(choices[flVideoEncoder].Text + " " + choices[flVideoSize].Text + " " +
                   choices[flFrameRate].Text + " fps " + choices[flVideoBitRate].Text + " kbit/s " +
                   choices[flRateControl].Text + " " + choices[flQuality].Text + " " +
                   choices[flPreset].Text);
      // A video job must not carry the audio-only input option.
      ASSERT_EQ(job.input.ExtOptions, "");
      std::string failure;
      const CodecContext encoder = OpenVideoEncoder(job.output, muxer_, failure);
      ASSERT_TRUE(encoder) << failure;
      if (Lower(choices[flVideoEncoder].Text) == "h263") {
        const std::pair<int, int> size{encoder->width, encoder->height};
        const std::set<std::pair<int, int>> h263Sizes = {
            {128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};
        // The check is on the size the encoder opened with, so a size raised by the builder to fit
        // H.263 would show up here.
        EXPECT_TRUE(h263Sizes.count(size)) << size.first << "x" << size.second;
      }
      EncodeOneFrame(encoder.get(), failure);
      EXPECT_EQ(failure, "");
    }
  }
}

TEST_P(ShippedProfileTest, EveryAudioChoiceOpensItsEncoderAndEncodes) {
  // When no audio bit rate list is offered, the innermost loop still runs once, with the default
  // choices.
  const int bitRates = std::max(ItemCount(profile_, flAudioBitRate), 1);
  for (int e = 0; e < ItemCount(profile_, flAudioEncoder); ++e) {
    if (IsCopyItem(profile_.List(flAudioEncoder).Items[e])) continue;
    for (int r = 0; r < ItemCount(profile_, flSampleRate); ++r) {
      for (int c = 0; c < ItemCount(profile_, flChannel); ++c) {
        for (int b = 0; b < bitRates; ++b) {
          TFormatChoices choices = Choose(profile_, {{flAudioEncoder, e}, {flSampleRate, r}, {flChannel, c}});
          if (profile_.List(flAudioBitRate).Offered()) {
            choices[flAudioBitRate] = ChooseItem(profile_.List(flAudioBitRate).Items, b);
          }
          const Job job = BuildJob(choices);
          // Each job is opened at every source rate that SampleRatesFor gives, so a job that keeps
          // the source's rate must cope with each of them.
          for (int sourceRate : SampleRatesFor(job.output)) {
            SCOPED_TRACE(choices[flAudioEncoder].Text + " " + choices[flSampleRate].Text + " Hz (" +
                         std::to_string(sourceRate) + ") " + choices[flChannel].Text + " " +
                         choices[flAudioBitRate].Text + " kbit/s");
            std::string failure;
            const CodecContext encoder = OpenAudioEncoder(job.output, muxer_, sourceRate, failure);
            ASSERT_TRUE(encoder) << failure;
            EncodeOneFrame(encoder.get(), failure);
            EXPECT_EQ(failure, "");
          }
        }
      }
    }
  }
}

TEST_P(ShippedProfileTest, EveryEncoderPairMuxesIntoTheContainer) {
  // An audio-only profile runs the outer loop once, and v is then never used to choose a video
  // encoder.
  const int videoEncoders = profile_.AudioOnly() ? 1 : ItemCount(profile_, flVideoEncoder);
  for (int v = 0; v < videoEncoders; ++v) {
    if (!profile_.AudioOnly() && IsCopyItem(profile_.List(flVideoEncoder).Items[v])) continue;
    for (int a = 0; a < ItemCount(profile_, flAudioEncoder); ++a) {
      if (IsCopyItem(profile_.List(flAudioEncoder).Items[a])) continue;
      for (int r = 0; r < ItemCount(profile_, flSampleRate); ++r) {
        TFormatChoices choices = Choose(profile_, {{flAudioEncoder, a}, {flSampleRate, r}});
        if (!profile_.AudioOnly())
          choices[flVideoEncoder] = ChooseItem(profile_.List(flVideoEncoder).Items, v);
        const Job job = BuildJob(choices);
        const std::string forced = job.output.FileFormat;
        // A container forced by the job must be the same muxer that the fixture found from the
        // profile.
        if (!forced.empty()) {
          EXPECT_EQ(av_guess_format(Lower(forced).c_str(), nullptr, nullptr), muxer_);
        }
        for (int sourceRate : SampleRatesFor(job.output)) {
          SCOPED_TRACE(choices[flVideoEncoder].Text + " + " + choices[flAudioEncoder].Text + " at " +
                       std::to_string(sourceRate) + " Hz into " + muxer_->name);
          std::string failure;
          CodecContext video;
          std::vector<Packet> videoPackets;
          std::vector<std::pair<AVCodecContext*, std::vector<Packet>*>> streams;
          if (!profile_.AudioOnly()) {
            video = OpenVideoEncoder(job.output, muxer_, failure);
            ASSERT_TRUE(video) << failure;
            videoPackets = EncodeOneFrame(video.get(), failure);
            ASSERT_EQ(failure, "");
            // Video goes in first, so it becomes stream 0 and audio becomes stream 1 in Mux.
            streams.emplace_back(video.get(), &videoPackets);
          }
          const CodecContext audio = OpenAudioEncoder(job.output, muxer_, sourceRate, failure);
          ASSERT_TRUE(audio) << failure;
          std::vector<Packet> audioPackets = EncodeOneFrame(audio.get(), failure);
          ASSERT_EQ(failure, "");
          streams.emplace_back(audio.get(), &audioPackets);
          EXPECT_EQ(Mux(muxer_, job.output, streams), "");
        }
      }
    }
  }
}

// One instance per format index from 0 to kFormatCount - 1, named "format" plus the index, such as
// format3.
INSTANTIATE_TEST_SUITE_P(Formats, ShippedProfileTest, ::testing::Range(0, kFormatCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "format" + std::to_string(info.param);
                         });

}  // namespace
