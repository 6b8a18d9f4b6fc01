// The preview player: track and timer arithmetic, time texts, the worker on
// which the newest request wins, the end of a file, still pictures, and files
// that show no picture.
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <vector>

#include "app/desktop/BlackBorders.h"
#include "app/desktop/PreviewPlayer.h"
#include "app/desktop/PreviewTrack.h"
#include "app/desktop/TimeTexts.h"
#include "engine/binding/MediaLibraries.h"
#include "tests/fixtures/FixtureGenerator.h"
#include "tests/gui/GuiTesting.h"

namespace {

constexpr int kWaitMs = 20000;

int Counter(const QImage& frame) {
  const QImage bgr = frame.convertToFormat(QImage::Format_BGR888);
  return fixtures::ReadFrameCounter(bgr.constBits(), static_cast<int>(bgr.bytesPerLine()), bgr.width(),
                                    bgr.height());
}

// Loads a file and waits for the player to have opened it and shown (or
// given up on) its first picture.
bool LoadAndWait(TPreviewPlayer& player, const QString& file) {
  player.LoadPreview(file);
  return QTest::qWaitFor([&] { return !player.Loading() && !player.Busy(); }, kWaitMs);
}

// The pictures a player shows, with the request each answers.
struct TShown {
  quint64 Serial = 0;
  bool Exact = false;
  QImage Frame;
};

const std::vector<TShown>& RecordShown(TPreviewPlayer& player) {
  auto* shown = new std::vector<TShown>;
  QObject::connect(&player, &QObject::destroyed, [shown] { delete shown; });
  QObject::connect(&player, &TPreviewPlayer::FrameShown, &player, [shown, &player](const QImage& frame) {
    shown->push_back({player.ShownSerial(), player.ShownExact(), frame});
  });
  return *shown;
}

// The first picture shown for the newest request; null when none came.
TShown FirstAnswer(TPreviewPlayer& player, const std::vector<TShown>& shown) {
  const quint64 serial = player.RequestSerial();
  if (!QTest::qWaitFor([&] { return player.ShownSerial() >= serial; }, kWaitMs)) return {};
  for (const TShown& picture : shown)
    if (picture.Serial >= serial) return picture;
  return {};
}

}  // namespace

class PreviewPlayerTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() {
    QVERIFY2(LoadMediaLibraries("", true), MediaLibrariesError().c_str());
    FF.av_log_set_level(AV_LOG_QUIET);
    QVERIFY(media_.isValid());
  }

  void TrackArithmetic_data() {
    QTest::addColumn<qint64>("durationUs");
    QTest::addColumn<qint64>("timeStep");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("lineSize");
    QTest::addColumn<int>("mainTick");  // position after one main-window tick from 0
    QTest::addColumn<int>("dialogFirst");
    QTest::addColumn<int>("dialogSecond");
    QTest::newRow("10 s") << qint64(10000000) << qint64(1000) << 10000 << 100 << 1000 << 100 << 1100;
    QTest::newRow("20 min") << qint64(1200000000) << qint64(100000) << 12000 << 1000 << 10 << 100 << 110;
    // A file of a second or less goes to its end on the first tick.
    QTest::newRow("0.8 s") << qint64(800000) << qint64(100) << 8000 << 100 << 8000 << 100 << 8000;
    QTest::newRow("90 min") << qint64(5400000000) << qint64(1000000) << 5400 << 100 << 1 << 100 << 101;
    QTest::newRow("unknown length") << qint64(-1) << qint64(10) << 0 << 1 << 0 << 0 << 0;
  }

  void TrackArithmetic() {
    QFETCH(qint64, durationUs);
    QFETCH(qint64, timeStep);
    QFETCH(int, maximum);
    QFETCH(int, lineSize);
    QFETCH(int, mainTick);
    QFETCH(int, dialogFirst);
    QFETCH(int, dialogSecond);
    const TPreviewTrack track = SetupPreviewTrack(durationUs, 212, false);
    QVERIFY(track.Visible);
    QCOMPARE(track.TimeStep, timeStep);
    QCOMPARE(track.Maximum, maximum);
    QCOMPARE(track.Minimum, 0);
    QCOMPARE(track.LineSize, lineSize);
    QCOMPARE(track.PageSize, 5 * lineSize);
    QCOMPARE(track.TickFrequency, maximum / 20);
    QCOMPARE(MainTimerAdvance(track, 0, durationUs), mainTick);
    QCOMPARE(DialogTimerAdvance(track, 0, durationUs), std::make_pair(dialogFirst, dialogSecond));
    // Never past the end.
    QCOMPARE(MainTimerAdvance(track, maximum, durationUs), maximum);
  }

  void TrackOfAStillPictureOrANarrowBar() {
    const TPreviewTrack still = SetupPreviewTrack(40000, 212, true);
    QVERIFY(!still.Visible);
    QCOMPARE(still.Maximum, 0);
    QVERIFY(!still.Movable());
    // A bar narrower than one tick space: no division by zero.
    const TPreviewTrack narrow = SetupPreviewTrack(10000000, 5, false);
    QCOMPARE(narrow.Maximum, 10000);
    QCOMPARE(narrow.TickFrequency, 10000);
  }

  void TimeTexts() {
    QCOMPARE(FormatSeconds(83456789), QString("83.456"));
    QCOMPARE(FormatSeconds(999), QString("0.000"));
    QCOMPARE(FormatHMS(5400LL * 1000000 + 40000), QString("013000"));
    QCOMPARE(FormatHMS(3723LL * 1000000), QString("010203"));
    QCOMPARE(FormatHMS(-5), QString("000000"));
    const QString path(60, 'a');
    QCOMPARE(ShortSourceName(path + ".avi"), path.left(44) + "...avi  ");
    QCOMPARE(ShortSourceName("/home/a/b.avi"), QString("/home/a/b.avi"));
  }

  void ParseHMSReadsPairs_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("seconds");
    QTest::newRow("digits") << "013000" << qint64(5400000) << 30 << 0;
    QTest::newRow("with colons") << "01:02:03" << qint64(3723000) << 2 << 3;
    QTest::newRow("right aligned") << "12" << qint64(12000) << 0 << 12;
    QTest::newRow("blanks count 0") << "  : 1:2 " << qint64(60000 + 20000) << 1 << 20;
    QTest::newRow("letters count 0") << "a1b2c3" << qint64(3723000) << 2 << 3;
    QTest::newRow("minutes over 59 are read") << "007500" << qint64(75 * 60000) << 75 << 0;
    QTest::newRow("empty") << "" << qint64(0) << 0 << 0;
  }

  void ParseHMSReadsPairs() {
    QFETCH(QString, text);
    QFETCH(qint64, ms);
    QFETCH(int, minutes);
    QFETCH(int, seconds);
    const THMS parsed = ParseHMS(text);
    QCOMPARE(parsed.Time, TMediaTime(ms));
    QCOMPARE(parsed.Minutes, minutes);
    QCOMPARE(parsed.Seconds, seconds);
  }

  // Dragging the track bar asks for many positions; only the newest is
  // decoded once the worker is busy, and the picture left on show is the
  // one at the position asked last.
  void NewestRequestWins() {
    TPreviewPlayer player(TPreviewTimerRule::Dialog);
    QVERIFY(LoadAndWait(player, FixturePath("long_gop.mp4")));
    QVERIFY(player.File().HasVideo());
    QCOMPARE(player.Track().TimeStep, qint64(1000));
    QCOMPARE(Counter(player.Frame()), 0);
    QSignalSpy shown(&player, &TPreviewPlayer::FrameShown);
    const int positions[] = {7300, 1200, 9800, 400, 5000, 2600, 8120, 3000, 6040, 4480};
    int asked = 0;
    for (int round = 0; round < 4; ++round)
      for (int position : positions) {
        player.SetPosition(position + round);
        ++asked;
      }
    const int last = positions[9] + 3;
    QVERIFY(QTest::qWaitFor([&] { return !player.Busy(); }, kWaitMs));
    QCOMPARE(player.RequestedTimeUs(), qint64(last) * 1000);
    QCOMPARE(player.ShownTimeUs(), player.RequestedTimeUs());
    QVERIFY2(shown.count() < asked,
             qPrintable(QString("%1 pictures for %2 requests").arg(shown.count()).arg(asked)));
    QVERIFY(qAbs(Counter(player.Frame()) - last * 25 / 1000) <= 1);
    QCOMPARE(qvariant_cast<QImage>(shown.last().at(0)), player.Frame());
  }

  // While the bar is dragged each position first shows its key frame (one
  // every 50 pictures here); once let go the picture is the exact one.
  void DraggingShowsKeyFramesThenTheExactPictureAtRest() {
    TPreviewPlayer player(TPreviewTimerRule::Dialog);
    QVERIFY(LoadAndWait(player, FixturePath("long_gop.mp4")));
    QCOMPARE(player.Track().TimeStep, qint64(1000));  // a unit is a millisecond
    const std::vector<TShown>& shown = RecordShown(player);
    player.SetDragging(true);
    int quick = 0;
    for (int frame : {93, 104, 61, 187, 150, 151, 20, 199}) {
      player.SetPosition(frame * 40);
      const TShown first = FirstAnswer(player, shown);
      QVERIFY(!first.Frame.isNull());
      // The key frame, unless the exact picture came first.
      if (first.Exact) {
        QCOMPARE(Counter(first.Frame), frame);
      } else {
        ++quick;
        QCOMPARE(Counter(first.Frame), frame / 50 * 50);
      }
    }
    QVERIFY(quick > 0);
    player.SetPosition(171 * 40 + 15);
    player.SetDragging(false);
    QVERIFY(QTest::qWaitFor([&] { return !player.Busy(); }, kWaitMs));
    QVERIFY(player.ShownExact());
    QCOMPARE(player.ShownSerial(), player.RequestSerial());
    QCOMPARE(Counter(player.Frame()), 171);
    QCOMPARE(player.Frame().size(), QSize(320, 240));
  }

  // The key-frame pictures kept for dragging belong to their file: after
  // another file is loaded, its own pictures show.
  void KeyFramePicturesAreForgottenWithTheirFile() {
    const QString small = media_.path() + "/small_gop.mp4";
    fixtures::MediaSpec recipe;
    recipe.muxer = "mp4";
    recipe.videoCodec = "libx264";
    recipe.audioCodec = "aac";
    recipe.gopSize = 50;
    recipe.maxBFrames = 2;  // as long_gop.mp4: its key frames at the same times
    recipe.seconds = 10;
    std::string error;
    QVERIFY2(fixtures::WriteMedia(small.toStdString(), recipe, &error), error.c_str());
    TPreviewPlayer player(TPreviewTimerRule::Dialog);
    for (const auto& [file, size] :
         {std::pair{FixturePath("long_gop.mp4"), QSize(320, 240)}, std::pair{small, QSize(160, 120)}}) {
      QVERIFY(LoadAndWait(player, file));
      const std::vector<TShown>& shown = RecordShown(player);
      player.SetDragging(true);
      for (int frame : {120, 130, 140}) {
        player.SetPosition(frame * 40);
        const TShown first = FirstAnswer(player, shown);
        QCOMPARE(first.Frame.size(), size);
        QCOMPARE(Counter(first.Frame), first.Exact ? frame : 100);
      }
      player.SetDragging(false);
      QVERIFY(QTest::qWaitFor([&] { return !player.Busy(); }, kWaitMs));
      QCOMPARE(Counter(player.Frame()), 140);
      QCOMPARE(player.Frame().size(), size);
    }
  }

  // A request for a file loaded before the newest never shows.
  void APictureOfAnEarlierFileNeverShows() {
    TPreviewPlayer player(TPreviewTimerRule::Dialog);
    QVERIFY(LoadAndWait(player, FixturePath("long_gop.mp4")));
    player.SetPosition(9000);
    player.LoadPreview(FixturePath("avi_mpeg4_mp3.avi"));
    QVERIFY(QTest::qWaitFor([&] { return !player.Loading() && !player.Busy(); }, kWaitMs));
    QCOMPARE(player.Frame().size(), QSize(160, 120));
    QCOMPARE(Counter(player.Frame()), 0);
  }

  // The main window's timer: a second per tick; at the end the last picture
  // shows, the file closes and the preview stops; the next tick goes back to
  // the start. A file of 0.8 s gets there on the first tick.
  void MainWindowTimerStopsAtTheEnd() {
    const QString shortFile = media_.path() + "/short.mp4";
    fixtures::MediaSpec recipe;
    recipe.muxer = "mp4";
    recipe.videoCodec = "mpeg4";
    recipe.seconds = 0.8;
    std::string error;
    QVERIFY2(fixtures::WriteMedia(shortFile.toStdString(), recipe, &error), error.c_str());

    TPreviewPlayer player(TPreviewTimerRule::MainWindow);
    QVERIFY(LoadAndWait(player, shortFile));
    player.SetStopped(false);
    QCOMPARE(player.Track().Maximum, 8000);
    player.Tick();
    QCOMPARE(player.Position(), 8000);
    QVERIFY(player.Stopped());
    QVERIFY(QTest::qWaitFor([&] { return !player.Busy(); }, kWaitMs));
    QCOMPARE(Counter(player.Frame()), 19);  // the last of 20 pictures
    QVERIFY(!player.HasFile());
    player.Tick();
    QCOMPARE(player.Position(), 0);

    QVERIFY(LoadAndWait(player, FixturePath("long_gop.mp4")));
    player.SetStopped(false);
    player.Tick();
    QCOMPARE(player.Position(), 1000);
    QVERIFY(QTest::qWaitFor([&] { return !player.Busy(); }, kWaitMs));
    QCOMPARE(Counter(player.Frame()), 25);
    player.SetPaused(true);
    player.Tick();
    QCOMPARE(player.Position(), 1000);
  }

  // The dialogs' timer moves twice per tick and at the end goes back to the
  // start, stopped, with the timer off.
  void DialogTimerGoesBackToTheStart() {
    TPreviewPlayer player(TPreviewTimerRule::Dialog);
    QVERIFY(LoadAndWait(player, FixturePath("long_gop.mp4")));
    player.SetStopped(false);
    player.SetTimerActive(true);
    player.Tick();
    QCOMPARE(player.Position(), 1100);
    player.SetPosition(player.Track().Maximum);
    QVERIFY(!player.Stopped());
    player.Tick();
    QCOMPARE(player.Position(), 0);
    QVERIFY(player.Stopped());
    QVERIFY(!player.TimerActive());
    QVERIFY(player.HasFile());
  }

  void AStillPictureHidesTheTrackAndStops() {
    TPreviewPlayer player(TPreviewTimerRule::MainWindow);
    player.SetStopped(false);
    QVERIFY(LoadAndWait(player, FixturePath("still.png")));
    QVERIFY(player.File().StillPicture);
    QVERIFY(!player.Track().Visible);
    QCOMPARE(player.Frame().size(), QSize(160, 120));
    QVERIFY(player.Stopped());
  }

  void FilesWithoutAPictureLeaveThePreviewEmptyWithALogLine_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("log");
    QTest::newRow("missing") << "no-such-file.avi" << false << "Preview: ";
    QTest::newRow("garbage") << "garbage.avi" << false << "Preview: ";
    QTest::newRow("empty") << "empty.avi" << false << "Preview: ";
    QTest::newRow("audio only") << "tone.wav" << true << "has no video stream";
    QTest::newRow("truncated") << "truncated.mp4" << false << "Preview: ";
  }

  void FilesWithoutAPictureLeaveThePreviewEmptyWithALogLine() {
    QFETCH(QString, file);
    QFETCH(bool, opens);
    QFETCH(QString, log);
    TPreviewPlayer player(TPreviewTimerRule::Dialog);
    QSignalSpy lines(&player, &TPreviewPlayer::LogLine);
    QVERIFY(LoadAndWait(player, FixturePath(file)));
    QCOMPARE(player.File().Opened, opens);
    QVERIFY(player.Frame().isNull());
    QCOMPARE(lines.count(), 1);
    QVERIFY2(lines.at(0).at(0).toString().contains(log), qPrintable(lines.at(0).at(0).toString()));
    // Nothing the user does crashes or shows a picture.
    for (int position : {-5, 0, 1, 100000}) player.SetPosition(position);
    player.ShowPreviewFrame();
    player.Tick();
    QVERIFY(QTest::qWaitFor([&] { return !player.Busy(); }, kWaitMs));
    QVERIFY(player.Frame().isNull());
  }

  // A damaged file plays to its end: every position gives some picture and
  // the player stays usable.
  void ADamagedFilePlaysThrough() {
    TPreviewPlayer player(TPreviewTimerRule::Dialog);
    QVERIFY(LoadAndWait(player, FixturePath("corrupted.avi")));
    QVERIFY(player.File().HasVideo());
    for (int position = 0; position <= player.Track().Maximum; position += player.Track().Maximum / 7 + 1) {
      player.SetPosition(position);
      QVERIFY(QTest::qWaitFor([&] { return !player.Busy(); }, kWaitMs));
    }
    QCOMPARE(player.Frame().size(), QSize(160, 120));
  }

  void BlackBordersOfPictures() {
    QImage picture(100, 80, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QCOMPARE(FindBlackBorders(picture), std::optional<QMargins>());  // all black: tells nothing
    QPainter(&picture).fillRect(QRect(6, 10, 90, 55), QColor(120, 60, 200));
    picture.setPixel(0, 0, qRgb(20, 20, 20));  // noise in a border
    QCOMPARE(FindBlackBorders(picture), std::optional<QMargins>(QMargins(6, 10, 4, 15)));
    QCOMPARE(FindBlackBorders(QImage()), std::optional<QMargins>());

    const TAgreedBorders agreed =
        AgreeBorders({QMargins(6, 10, 4, 15), QMargins(6, 12, 0, 15), QMargins(7, 40, 4, 15)});
    QVERIFY(agreed.Left && !agreed.Top && !agreed.Right && agreed.Bottom);
    QCOMPARE(agreed.Borders, QMargins(6, 0, 0, 15));
    QVERIFY(!AgreeBorders({}).Any());
  }

private:
  QTemporaryDir media_;
};

QTEST_MAIN(PreviewPlayerTest)
#include "PreviewPlayerTest.moc"
