// Watermarks in real conversions: rows with a text, a picture, a corner
// picture, moving ones, and pictures that cannot be read, converted in one
// batch beside a row without a watermark; the outputs are decoded and
// compared picture by picture with that row's.
#include <gtest/gtest.h>

#include <array>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/Batch.h"
#include "app/Settings.h"
#include "tests/batch/BatchTesting.h"
#include "tests/support/TestSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

namespace fs = std::filesystem;
using batchtest::RecordingView;
using testsupport::Fixture;
using testsupport::TempFolder;

constexpr int kMp4 = 9;
constexpr int kWidth = 320;  // the fixture's picture, kept by the "orig" zoom mode
constexpr int kHeight = 240;

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// One decoded picture as RGB.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  Rgb At(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

// The picture with this number (0 first) of the file's video stream.
Picture DecodePicture(const std::string& path, int number) {
  Picture picture;
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return picture;
  avformat_find_stream_info(input, nullptr);
  const int stream = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec =
      stream >= 0 ? avcodec_find_decoder(input->streams[stream]->codecpar->codec_id) : nullptr;
  AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (decoder && avcodec_parameters_to_context(decoder, input->streams[stream]->codecpar) >= 0 &&
      avcodec_open2(decoder, codec, nullptr) >= 0) {
    int seen = 0;
    bool done = false;
    auto take = [&] {
      while (!done && avcodec_receive_frame(decoder, frame) >= 0) {
        if (seen++ != number) continue;
        picture.width = frame->width;
        picture.height = frame->height;
        picture.rgb.resize(static_cast<size_t>(frame->width) * frame->height * 3);
        SwsContext* scaler = sws_getContext(
            frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
            frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
        uint8_t* target[] = {picture.rgb.data()};
        const int stride[] = {frame->width * 3};
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, target, stride);
        sws_freeContext(scaler);
        done = true;
      }
    };
    while (!done && av_read_frame(input, packet) >= 0) {
      if (packet->stream_index == stream) avcodec_send_packet(decoder, packet);
      av_packet_unref(packet);
      take();
    }
    if (!done) {
      avcodec_send_packet(decoder, nullptr);
      take();
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&input);
  return picture;
}

struct Box {
  int x0, y0, x1, y1;  // x1, y1 past the end
  bool Contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  Box Grown(int by) const { return {x0 - by, y0 - by, x1 + by, y1 + by}; }
  Box Shrunk(int by) const { return Grown(-by); }
};

int Difference(const Rgb& a, const Rgb& b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// Mean difference per pixel (sum over the three channels) inside a box, or
// outside it.
double MeanDifference(const Picture& a, const Picture& b, const Box& box, bool inside) {
  double sum = 0;
  int count = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (box.Contains(x, y) != inside) continue;
      sum += Difference(a.At(x, y), b.At(x, y));
      ++count;
    }
  return count ? sum / count : 0;
}

// The smallest box holding every pixel that differs clearly.
Box ChangedBox(const Picture& a, const Picture& b) {
  Box box{a.width, a.height, 0, 0};
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (Difference(a.At(x, y), b.At(x, y)) > 90) {
        box.x0 = std::min(box.x0, x);
        box.y0 = std::min(box.y0, y);
        box.x1 = std::max(box.x1, x + 1);
        box.y1 = std::max(box.y1, y + 1);
      }
  return box;
}

Rgb MeanColour(const Picture& p, const Box& box) {
  long r = 0, g = 0, b = 0, n = 0;
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x) {
      const Rgb c = p.At(x, y);
      r += c.r, g += c.g, b += c.b, ++n;
    }
  return {static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n)};
}

// A 24-bit BMP of one colour.
void WriteBmp(const std::string& path, int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  const int rowBytes = (width * 3 + 3) / 4 * 4;
  const uint32_t dataSize = rowBytes * height;
  std::ofstream out(path, std::ios::binary);
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  out.write("BM", 2);
  u32(54 + dataSize), u16(0), u16(0), u32(54);
  u32(40), u32(width), u32(height), u16(1), u16(24), u32(0), u32(dataSize), u32(2835), u32(2835), u32(0),
      u32(0);
  std::vector<char> row(rowBytes, 0);
  for (int x = 0; x < width; ++x) row[x * 3] = b, row[x * 3 + 1] = g, row[x * 3 + 2] = r;
  for (int y = 0; y < height; ++y) out.write(row.data(), rowBytes);
}

// A PNG with transparency: the left half opaque green, the right half fully
// transparent.
void WriteHalfTransparentPng(const std::string& path, int width, int height) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  ASSERT_NE(codec, nullptr);
  AVCodecContext* encoder = avcodec_alloc_context3(codec);
  encoder->width = width;
  encoder->height = height;
  encoder->pix_fmt = AV_PIX_FMT_RGBA;
  encoder->time_base = {1, 25};
  ASSERT_GE(avcodec_open2(encoder, codec, nullptr), 0);
  AVFrame* frame = av_frame_alloc();
  frame->width = width;
  frame->height = height;
  frame->format = AV_PIX_FMT_RGBA;
  ASSERT_GE(av_frame_get_buffer(frame, 0), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = frame->data[0] + y * frame->linesize[0] + x * 4;
      const bool left = x < width / 2;
      p[0] = 0, p[1] = 255, p[2] = 0, p[3] = left ? 255 : 0;
    }
  AVPacket* packet = av_packet_alloc();
  ASSERT_GE(avcodec_send_frame(encoder, frame), 0);
  ASSERT_GE(avcodec_receive_packet(encoder, packet), 0);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(packet->data), packet->size);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&encoder);
}

class WatermarkConvertTest : public ::testing::Test {
protected:
  WatermarkConvertTest() {
    global_.SetMainIniFile(temp_.File("config/tovrinflvvideoconverter.ini"));
    global_.SetFormatIniFile(testsupport::ProgramFolder() + "/tovrinflvformat.ini");
    global_.SetProductName(kProductName);
    global_.SetDefaultFolder(temp_.File("home/dorozovizarizu"));
    WriteSetting(global_, settings::OutPutDir, temp_.File("out"));
    batch_.SetFormatIndex(kMp4);
    batch_.SetPictureHook(false);
    batch_.SetWakeUp([this] { waker_.Wake(); });
  }

  // Converts one copy of the 320 x 240 fixture per watermark, all in one
  // batch; the outputs in row order ("" for a row that did not convert).
  // crop: top, bottom, left, right of every row.
  std::vector<std::string> Convert(const std::vector<TWatermark>& marks, const std::string& zoomMode = "orig",
                                   std::array<int, 4> crop = {0, 0, 0, 0}) {
    std::vector<std::string> names;
    for (size_t i = 0; i < marks.size(); ++i) {
      names.push_back(temp_.File("in/row" + std::to_string(i) + ".mp4"));
      fs::create_directories(fs::path(names.back()).parent_path());
      fs::copy_file(Fixture("mp4_h264_aac.mp4"), names.back());
    }
    const std::vector<TAddResult> added = batch_.AddFiles(names);
    for (const TAddResult& result : added) EXPECT_EQ(result.Status, TAddResult::arAdded) << result.Message;
    for (size_t i = 0; i < marks.size(); ++i) {
      TlvFilesRecord& record = list_.Row(static_cast<int>(i)).Record;
      record.ZoomMode = zoomMode;
      record.Watermark = marks[i];
      record.CropTop = crop[0];
      record.CropBottom = crop[1];
      record.CropLeft = crop[2];
      record.CropRight = crop[3];
    }
    EXPECT_TRUE(batch_.Start());
    while (view_.BatchEnds == 0) {
      if (!waker_.Wait()) {
        ADD_FAILURE() << "the batch did not end";
        break;
      }
      batch_.Drain();
    }
    std::vector<std::string> outputs(marks.size());
    for (const TJobEnd& end : view_.Ends)
      if (end.Finished) outputs[static_cast<size_t>(end.Row)] = end.OutputFile;
    return outputs;
  }

  const TJobEnd* EndOfRow(int row) const {
    for (const TJobEnd& end : view_.Ends)
      if (end.Row == row) return &end;
    return nullptr;
  }

  TempFolder temp_;
  TGlobalObject global_;
  DIZAVUrevadado converter_;
  TFileList list_;
  RecordingView view_;
  TBatchConverter batch_{converter_, list_, global_, view_};
  batchtest::Waker waker_;
};

TWatermark PictureMark(const std::string& file, int x, int y, bool dancing = false) {
  TWatermark mark;
  mark.AddImage = true;
  mark.ImageFile = file;
  mark.ImageX = x;
  mark.ImageY = y;
  mark.ImageDancing = dancing;
  return mark;
}

TWatermark TextMark(const std::string& text, int x, int y, bool scrolling = false) {
  TWatermark mark;
  mark.AddText = true;
  mark.Text = text;
  mark.TextX = x;
  mark.TextY = y;
  mark.TextScrolling = scrolling;
  return mark;
}

TEST_F(WatermarkConvertTest, PicturesLieWhereAskedAndNowhereElse) {
  const std::string red = temp_.File("red.bmp");
  WriteBmp(red, 64, 48, 255, 0, 0);
  const std::string green = temp_.File("half.png");
  WriteHalfTransparentPng(green, 64, 48);
  const std::string white = temp_.File("white.bmp");
  WriteBmp(white, 80, 40, 255, 255, 255);
  TWatermark corner;
  corner.AddWatermarkImage = true;
  corner.WatermarkFile = white;

  const std::vector<std::string> out =
      Convert({TWatermark{}, PictureMark(red, 100, 80), PictureMark(green, 200, 20), corner});
  for (size_t i = 0; i < out.size(); ++i) ASSERT_FALSE(out[i].empty()) << "row " << i << " did not convert";
  for (int number : {5, 40}) {
    SCOPED_TRACE("picture " + std::to_string(number));
    const Picture plain = DecodePicture(out[0], number);
    ASSERT_EQ(plain.width, kWidth);
    ASSERT_EQ(plain.height, kHeight);

    // An opaque picture: its colour in its box, the video untouched around it.
    const Picture withRed = DecodePicture(out[1], number);
    const Box redBox{100, 80, 164, 128};
    const Rgb inside = MeanColour(withRed, redBox.Shrunk(3));
    EXPECT_GT(inside.r, 200);
    EXPECT_LT(inside.g, 50);
    EXPECT_LT(inside.b, 50);
    EXPECT_GT(MeanDifference(withRed, plain, redBox.Shrunk(3), true), 60);
    EXPECT_LT(MeanDifference(withRed, plain, redBox.Grown(6), false), 4);

    // Transparency kept: green on the opaque half, the video on the other.
    const Picture withGreen = DecodePicture(out[2], number);
    const Box opaque{200, 20, 232, 68}, clear{232, 20, 264, 68};
    const Rgb green = MeanColour(withGreen, opaque.Shrunk(3));
    EXPECT_GT(green.g, 200);
    EXPECT_LT(green.r, 60);
    // Coding noise beside the green half stays far below a drawn picture.
    EXPECT_LT(MeanDifference(withGreen, plain, clear.Shrunk(3), true), 15);
    EXPECT_LT(MeanDifference(withGreen, plain, Box{200, 20, 264, 68}.Grown(6), false), 4);

    // The corner picture: half way between the video and white, ten pixels
    // in from the lower-right corner.
    const Picture withCorner = DecodePicture(out[3], number);
    const Box cornerBox{kWidth - 90, kHeight - 50, kWidth - 10, kHeight - 10};
    for (const auto& [x, y] : {std::pair{235, 195}, std::pair{270, 210}, std::pair{300, 225}}) {
      const Rgb seen = withCorner.At(x, y), under = plain.At(x, y);
      EXPECT_NEAR(seen.g, (under.g + 255) / 2, 24) << x << "," << y;
    }
    EXPECT_LT(MeanDifference(withCorner, plain, cornerBox.Grown(6), false), 4);
  }
}

TEST_F(WatermarkConvertTest, TextIsDrawnAtItsPositionWithAnyCharacters) {
  // Quotes, colons, backslashes, a comma, filter and expansion syntax and
  // non-Latin letters: drawn as written, never parsed.
  const std::string text = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 'a' \"b\": C:\\x, [in];%{pts}";
  // The same letters with and without the characters a filter description
  // would take as its own syntax: drawn as written, the first is wider.
  const std::vector<std::string> out =
      Convert({TWatermark{}, TextMark(text, 20, 150), TextMark("ab", 20, 150), TextMark("x\\:'y'", 20, 150),
               TextMark("x:y", 20, 150)});
  for (size_t i = 0; i < out.size(); ++i) ASSERT_FALSE(out[i].empty()) << "row " << i << " did not convert";
  const Picture plain = DecodePicture(out[0], 30);
  const Picture long_ = DecodePicture(out[1], 30);
  const Picture short_ = DecodePicture(out[2], 30);
  const Box drawn = ChangedBox(long_, plain);
  // The text starts at its position (its outline a pixel or two before it).
  EXPECT_GE(drawn.x0, 16);
  EXPECT_LE(drawn.x0, 24);
  EXPECT_GE(drawn.y0, 146);
  EXPECT_LE(drawn.y0, 156);
  // A line of text, nothing anywhere else.
  EXPECT_LT(drawn.y1 - drawn.y0, 40);
  EXPECT_LT(MeanDifference(long_, plain, drawn.Grown(4), false), 3);
  // The whole text is there: far wider than a text of two letters.
  const Box shortDrawn = ChangedBox(short_, plain);
  EXPECT_GT(drawn.x1 - drawn.x0, 5 * (shortDrawn.x1 - shortDrawn.x0));

  const Box escaped = ChangedBox(DecodePicture(out[3], 30), plain);
  const Box bare = ChangedBox(DecodePicture(out[4], 30), plain);
  ASSERT_LT(bare.x0, bare.x1);
  EXPECT_GT(escaped.x1 - escaped.x0, bare.x1 - bare.x0 + 6);
}

TEST_F(WatermarkConvertTest, TextInEveryScriptIsDrawnWithAFontThatHasItsLetters) {
  // Two texts of as many letters in each script: letters a font lacks come
  // out as the same empty boxes in both.
  const std::pair<const char*, const char*> pairs[] = {
      {"\u4e2d\u6587", "\u6c49\u5b57"},                                                  // Chinese
      {"\u3072\u3089\u304c\u306a", "\u30ab\u30bf\u30ab\u30ca"},                          // Japanese
      {"\ud55c\uad6d\uc5b4", "\uc870\uc120\ub9d0"},                                      // Korean
      {"\u0645\u0631\u062d\u0628\u0627", "\u0643\u062a\u0627\u0628\u0629"},              // Arabic
      {"\u041f\u0440\u0438\u0432\u0435\u0442", "\u041c\u043e\u0441\u043a\u0432\u0430"},  // Cyrillic
  };
  std::vector<TWatermark> marks{TWatermark{}};
  for (const auto& [first, second] : pairs) {
    marks.push_back(TextMark(first, 40, 100));
    marks.push_back(TextMark(second, 40, 100));
  }
  const std::vector<std::string> out = Convert(marks);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_FALSE(out[i].empty()) << "row " << i << " did not convert";
  const Picture plain = DecodePicture(out[0], 10);
  for (size_t k = 0; k < std::size(pairs); ++k) {
    SCOPED_TRACE(pairs[k].first);
    const Picture first = DecodePicture(out[1 + 2 * k], 10);
    const Picture second = DecodePicture(out[2 + 2 * k], 10);
    const Box a = ChangedBox(first, plain), b = ChangedBox(second, plain);
    ASSERT_LT(a.x0, a.x1);
    ASSERT_LT(b.x0, b.x1);
    const Box both{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
    EXPECT_GT(MeanDifference(first, second, both, true), 20) << "both texts drawn alike: empty boxes";
  }
}

TEST_F(WatermarkConvertTest, AWatermarkTheCropCutsAwayIsPlacedInsideThePicture) {
  // 40 rows cut at the top and 80 columns at the left, kept at its size: the
  // text at 10,10 lay wholly outside and was not drawn at all.
  const std::vector<std::string> out =
      Convert({TWatermark{}, TextMark("Holiday 2026", 10, 10)}, "orig", {40, 0, 80, 0});
  ASSERT_FALSE(out[0].empty());
  ASSERT_FALSE(out[1].empty());
  const Picture plain = DecodePicture(out[0], 20);
  ASSERT_EQ(plain.width, kWidth - 80);
  const Box drawn = ChangedBox(DecodePicture(out[1], 20), plain);
  ASSERT_LT(drawn.x0, drawn.x1) << "no text drawn";
  EXPECT_LE(drawn.x0, 4);
  EXPECT_LE(drawn.y0, 4);
  EXPECT_GT(drawn.x1 - drawn.x0, 60);
  bool said = false;
  for (const std::string& line : view_.Log)
    said =
        said || line.find("the text position 10,10 lies in the part the crop cuts away: placed at 80,40") !=
                    std::string::npos;
  EXPECT_TRUE(said);
}

TEST_F(WatermarkConvertTest, APositionOutsideThePictureFailsOnlyItsRow) {
  const std::vector<std::string> out =
      Convert({TextMark("far", 5000, 5000), PictureMark(temp_.File("red.bmp"), 320, 10), TWatermark{}});
  EXPECT_TRUE(out[0].empty());
  EXPECT_TRUE(out[1].empty());
  ASSERT_FALSE(out[2].empty());
  ASSERT_EQ(view_.Skipped.size(), 2u);
  EXPECT_NE(view_.Skipped[0].message.find("the text position 5000,5000 lies outside the 320x240 picture"),
            std::string::npos)
      << view_.Skipped[0].message;
  EXPECT_NE(view_.Skipped[1].message.find("the picture position 320,10 lies outside"), std::string::npos)
      << view_.Skipped[1].message;
  // Nothing of the refused rows is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp_.File("out")), fs::directory_iterator()), 1);
}

TEST_F(WatermarkConvertTest, ScrollingTextMovesLeftAndDancingPictureMovesInside) {
  const std::string red = temp_.File("red.bmp");
  WriteBmp(red, 40, 30, 255, 0, 0);
  const std::vector<std::string> out =
      Convert({TWatermark{}, TextMark("Scrolling", 20, 100, true), PictureMark(red, 20, 20, true)});
  for (size_t i = 0; i < out.size(); ++i) ASSERT_FALSE(out[i].empty()) << "row " << i << " did not convert";
  const Picture plainEarly = DecodePicture(out[0], 10), plainLate = DecodePicture(out[0], 40);
  const Box textEarly = ChangedBox(DecodePicture(out[1], 10), plainEarly);
  const Box textLate = ChangedBox(DecodePicture(out[1], 40), plainLate);
  ASSERT_LT(textEarly.x0, textEarly.x1);
  ASSERT_LT(textLate.x0, textLate.x1);
  EXPECT_LT(textLate.x0, textEarly.x0 - 20);
  // It keeps its line.
  EXPECT_NEAR(textLate.y0, textEarly.y0, 2);

  const Box early = ChangedBox(DecodePicture(out[2], 10), plainEarly);
  const Box late = ChangedBox(DecodePicture(out[2], 40), plainLate);
  EXPECT_NE(early.x0 + 1000 * early.y0, late.x0 + 1000 * late.y0);
  for (const Box& box : {early, late}) {
    EXPECT_NEAR(box.x1 - box.x0, 40, 3);
    EXPECT_GE(box.x0, 0);
    EXPECT_LE(box.x1, kWidth);
    EXPECT_LE(box.y1, kHeight);
  }
}

TEST_F(WatermarkConvertTest, PositionsArePointsOfTheSourceWhenTheFormatScalesIt) {
  // The format's default size, 640x480, doubles the 320x240 source: the
  // picture asked at 100,80 of the source lies at 200,160, at its own size.
  const std::string red = temp_.File("red.bmp");
  WriteBmp(red, 64, 48, 255, 0, 0);
  const std::vector<std::string> out = Convert({TWatermark{}, PictureMark(red, 100, 80)}, "lbox");
  for (size_t i = 0; i < out.size(); ++i) ASSERT_FALSE(out[i].empty()) << "row " << i << " did not convert";
  const Picture plain = DecodePicture(out[0], 20);
  const Picture marked = DecodePicture(out[1], 20);
  ASSERT_EQ(plain.width, 640);
  ASSERT_EQ(plain.height, 480);
  const Box box{200, 160, 264, 208};
  const Rgb inside = MeanColour(marked, box.Shrunk(3));
  EXPECT_GT(inside.r, 200);
  EXPECT_LT(inside.g, 50);
  EXPECT_LT(MeanDifference(marked, plain, box.Grown(6), false), 4);
}

TEST_F(WatermarkConvertTest, APictureThatCannotBeReadFailsOnlyItsJob) {
  const std::string garbage = temp_.File("not a picture.png");
  std::ofstream(garbage) << "this is text, not a picture";
  const std::string missing = temp_.File("gone.png");
  const std::vector<std::string> out =
      Convert({PictureMark(missing, 10, 10), PictureMark(garbage, 10, 10), TWatermark{}});
  EXPECT_TRUE(out[0].empty());
  EXPECT_TRUE(out[1].empty());
  ASSERT_FALSE(out[2].empty());
  EXPECT_TRUE(fs::file_size(out[2]) > 0);

  const TJobEnd* first = EndOfRow(0);
  const TJobEnd* second = EndOfRow(1);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->Exception);
  EXPECT_NE(first->Message.find("gone.png"), std::string::npos) << first->Message;
  EXPECT_TRUE(second->Exception);
  EXPECT_NE(second->Message.find("not a picture file"), std::string::npos) << second->Message;
  // The failed jobs leave no output behind.
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(temp_.File("out"))) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);
  EXPECT_EQ(view_.Summary.Finished, 1);
  EXPECT_EQ(view_.Summary.Failed, 2);
}

}  // namespace
