// The file information dialog on generated media: a file with video and
// audio, audio only, video only, a still picture and files that do not open;
// the description arrives from a worker thread. And the text helpers it shows
// its fields with.
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "tests/gui/GuiTesting.h"
#include "ui/FileInfoDialog.h"

namespace {

// Loads the file and waits for its description (never on a timer: the
// signal, with a generous cap).
bool Describe(TfrmFileInfo& dialog, const QString& file) {
  // The spy exists before LoadFile, so a DescriptionShown coming back from the worker is counted;
  // wait gives false after 30000 ms without one, which fails the caller's QVERIFY.
  QSignalSpy shown(&dialog, &TfrmFileInfo::DescriptionShown);
  dialog.LoadFile(file);
  return shown.wait(30000);
}

// Gathers every field the dialog fills into one list, so the tests of files that do not open can
// check all of them for emptiness in a single loop.
QStringList Fields(const TfrmFileInfo& d) {
  return {d.edtFormat->text(),     d.edtResloution->text(), d.edtFrameRate->text(),
          d.edtTotalFrame->text(), d.edtBitRate->text(),    d.edtAudioForamt->text(),
          d.edtSampleRate->text(), d.edtChannel->text(),    d.edtAudioBitRate->text(),
          d.lblSourceName->text(), d.lblFileLength->text(), d.mmoDetails->toPlainText()};
}

}  // namespace

class FileInfoDialogTest : public QObject {
  Q_OBJECT

private slots:
  void VideoAndAudio() {
    TfrmFileInfo dialog;
    QVERIFY(Describe(dialog, FixturePath("mp4_h264_aac.mp4")));
    QCOMPARE(dialog.edtResloution->text(), QString("320x240"));
    QCOMPARE(dialog.edtFrameRate->text(), QString("25"));
    QCOMPARE(dialog.edtTotalFrame->text(), QString("75"));  // 3 s at 25
    QVERIFY(dialog.edtFormat->text().contains("mp4"));
    QVERIFY(dialog.edtBitRate->text().toLongLong() > 0);
    QCOMPARE(dialog.edtAudioForamt->text(), QString("aac"));
    QCOMPARE(dialog.edtSampleRate->text(), QString("44100"));
    QCOMPARE(dialog.edtChannel->text(), QString("2"));
    // The length label is in seconds with a " Second" suffix; the fixture's 3 s gives text
    // starting "3.0", in the form DurationText is checked for at the end of this file.
    QVERIFY(dialog.lblFileLength->text().startsWith("3.0"));
    QVERIFY(dialog.lblFileLength->text().endsWith(" Second"));
    // The libraries' whole description is here, one stream a line.
    const QString details = dialog.mmoDetails->toPlainText();
    QVERIFY2(details.contains("Video: h264") && details.contains("Audio: aac"), qPrintable(details));
    // Lines in the details are separated by \n only; no carriage return is left over from the
    // libraries' text.
    QVERIFY(!details.contains('\r'));
    // The value labels are read as what they show; the shortened name
    // carries the whole path as its description.
    for (QLabel* label : {dialog.lblSourceName, dialog.lblFileLength}) {
      // For each value label, the accessible name must equal the visible text.
      QAccessibleInterface* face = QAccessible::queryAccessibleInterface(label);
      QCOMPARE(face->text(QAccessible::Name), label->text());
    }
    // The source name label may show a shortened path, so the whole fixture path is what its
    // accessible description must give.
    QCOMPARE(QAccessible::queryAccessibleInterface(dialog.lblSourceName)->text(QAccessible::Description),
             FixturePath("mp4_h264_aac.mp4"));
  }

  void TheLoudnessIsMeasuredOnAWorkerWhenAsked() {
    TfrmFileInfo dialog;
    QVERIFY(Describe(dialog, FixturePath("mp4_h264_aac.mp4")));
    QVERIFY(dialog.edtLoudness->text().isEmpty());
    QTest::mouseClick(dialog.btnMeasureLoudness, Qt::LeftButton);
    // The window goes on at once; the answer comes later.
    QCOMPARE(dialog.edtLoudness->text(), QString("Measuring..."));
    // The button stays disabled while a measurement runs, so a second click cannot start another
    // one.
    QVERIFY(!dialog.btnMeasureLoudness->isEnabled());
    // MeasuringLoudness tells whether the worker is still busy; polling it for up to 30 s waits
    // for the answer without a fixed sleep.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.MeasuringLoudness(), 30000);
    QVERIFY2(
        dialog.edtLoudness->text().contains(" LUFS, range ") && dialog.edtLoudness->text().contains("dBTP"),
        qPrintable(dialog.edtLoudness->text()));
    QVERIFY(dialog.btnMeasureLoudness->isEnabled());

    // Describing another file empties the loudness field left by the previous one.
    QVERIFY(Describe(dialog, FixturePath("video_only.avi")));
    QVERIFY(dialog.edtLoudness->text().isEmpty());
    QTest::mouseClick(dialog.btnMeasureLoudness, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.MeasuringLoudness(), 30000);
    // A file with no audio stream gets a "no sound" answer instead of a figure.
    QVERIFY2(dialog.edtLoudness->text().contains("no sound"), qPrintable(dialog.edtLoudness->text()));
  }

  void AudioOnlyLeavesTheVideoFieldsEmpty() {
    TfrmFileInfo dialog;
    QVERIFY(Describe(dialog, FixturePath("tone.mp3")));
    QCOMPARE(dialog.edtFormat->text(), QString("mp3"));
    QCOMPARE(dialog.edtAudioForamt->text(), QString("mp3"));
    QCOMPARE(dialog.edtSampleRate->text(), QString("44100"));
    QVERIFY(dialog.edtAudioBitRate->text().toLongLong() > 0);
    // For an mp3, every video field and the overall bit rate stay empty; objectName names
    // whichever field fails.
    for (QLineEdit* field :
         {dialog.edtResloution, dialog.edtFrameRate, dialog.edtTotalFrame, dialog.edtBitRate})
      QVERIFY2(field->text().isEmpty(), qPrintable(field->objectName()));
  }

  void VideoOnlyLeavesTheAudioFieldsEmpty() {
    TfrmFileInfo dialog;
    QVERIFY(Describe(dialog, FixturePath("video_only.avi")));
    QCOMPARE(dialog.edtResloution->text(), QString("160x120"));
    QCOMPARE(dialog.edtFormat->text(), QString("avi"));
    for (QLineEdit* field :
         {dialog.edtAudioForamt, dialog.edtSampleRate, dialog.edtChannel, dialog.edtAudioBitRate})
      QVERIFY2(field->text().isEmpty(), qPrintable(field->objectName()));
  }

  void AStillPictureIsOneFrame() {
    TfrmFileInfo dialog;
    QVERIFY(Describe(dialog, FixturePath("still.png")));
    QCOMPARE(dialog.edtResloution->text(), QString("160x120"));
    QCOMPARE(dialog.edtTotalFrame->text(), QString("1"));
    QVERIFY(dialog.edtAudioForamt->text().isEmpty());
  }

  void AFileThatDoesNotOpenShowsEveryFieldEmptyAlsoAfterOneThatDid_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("garbage") << "garbage.avi";
    QTest::newRow("empty") << "empty.avi";
    QTest::newRow("missing") << "no such file.avi";
  }
  void AFileThatDoesNotOpenShowsEveryFieldEmptyAlsoAfterOneThatDid() {
    QFETCH(QString, file);
    TfrmFileInfo dialog;
    // A file that opens is described first, so the empty fields afterwards prove the old values
    // are cleared and not merely never set.
    QVERIFY(Describe(dialog, FixturePath("avi_mpeg4_mp3.avi")));
    QVERIFY(!dialog.edtResloution->text().isEmpty());
    QVERIFY(Describe(dialog, FixturePath(file)));
    for (const QString& text : Fields(dialog)) QVERIFY2(text.isEmpty(), qPrintable(text));
  }

  void ADamagedFileShowsWhatCanBeRead() {
    TfrmFileInfo dialog;
    // Both streams of the damaged fixture are still read: the video's resolution and the audio's
    // codec.
    QVERIFY(Describe(dialog, FixturePath("corrupted.avi")));
    QCOMPARE(dialog.edtResloution->text(), QString("160x120"));
    QCOMPARE(dialog.edtAudioForamt->text(), QString("mp3"));
  }

  void OnlyTheLastFileAskedForIsShown() {
    TfrmFileInfo dialog;
    // The spy is set before both loads; the second LoadFile comes while the first file's
    // description may still be running.
    QSignalSpy shown(&dialog, &TfrmFileInfo::DescriptionShown);
    dialog.LoadFile(FixturePath("tone.mp3"));
    dialog.LoadFile(FixturePath("mp4_h264_aac.mp4"));
    QVERIFY(shown.wait(30000));
    // Once Describing() is false no worker remains, so a late signal for tone.mp3 would already
    // have reached the spy.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.Describing(), 30000);
    // Exactly one DescriptionShown: the first file's result is dropped and the fields hold the
    // mp4's 320x240.
    QCOMPARE(shown.count(), 1);
    QCOMPARE(dialog.edtResloution->text(), QString("320x240"));
  }

  void AnEmptyListShowsNothing() {
    TfrmFileInfo dialog;
    // An empty name starts no worker: Describing is false at once and no signal is waited for.
    dialog.LoadFile("");
    QVERIFY(!dialog.Describing());
    for (const QString& text : Fields(dialog)) QVERIFY(text.isEmpty());
  }

  void ShortenedPath_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("whole");
    // The boundary for a limit of 46: a 45-character path comes back whole, a 46-character one
    // becomes its first 40 characters, "...", the extension and two spaces.
    QTest::newRow("45 whole") << 45 << true;
    QTest::newRow("46 shortened") << 46 << false;
  }
  void ShortenedPath() {
    QFETCH(int, length);
    QFETCH(bool, whole);
    // One slash, length-5 letters and ".mp4" give exactly length characters: for 46, 1 + 41 + 4.
    const QString path = "/" + QString(length - 5, 'a') + ".mp4";
    QCOMPARE(path.size(), length);
    const QString shown = ::ShortenedPath(path, 46, 40);
    QCOMPARE(shown, whole ? path : path.left(40) + "...mp4  ");
  }

  void AudioFormatIsCutFromTheFirstAudioLine_data() {
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("format");
    // The format is the codec word after "Audio: " on the first line that has it; a text with no
    // audio line gives an empty string.
    QTest::newRow("mp3") << "Stream #0.0: Video: mpeg4, 320x240\nStream #0.1: Audio: mp3, 44100 Hz, stereo"
                         << "mp3";
    // With two audio lines only the first counts, and the parenthesised details after "aac" are
    // not part of the format.
    QTest::newRow("first of two") << "Audio: aac (LC) (mp4a / 0x6134706D), 48000 Hz\nAudio: mp3, 22050 Hz"
                                  << "aac";
    QTest::newRow("none") << "Stream #0.0: Video: h264, 320x240"
                          << "";
  }
  void AudioFormatIsCutFromTheFirstAudioLine() {
    QFETCH(QString, info);
    QFETCH(QString, format);
    QCOMPARE(AudioFormatFromInfoText(info), format);
  }

  void DurationText() {
    // Microseconds become seconds with three decimals, cut off and not rounded: 61,005,999 gives
    // 61.005, not 61.006. A negative duration gives an empty string.
    QCOMPARE(::DurationText(3'040'000), QString("3.040 Second"));
    QCOMPARE(::DurationText(61'005'999), QString("61.005 Second"));
    QCOMPARE(::DurationText(-1), QString());
  }
};

QTEST_MAIN(FileInfoDialogTest)
#include "FileInfoDialogTest.moc"
