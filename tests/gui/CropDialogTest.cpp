// The crop dialog: preview pixels to video pixels and back, the rectangle
// dragged with the mouse and kept inside the picture, the spin edits and
// their 10-pixel floor, Reset, Cancel, the zoom mode, applying to rows of the
// same picture size, and files that show no picture.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "app/desktop/CropRules.h"
#include "engine/binding/MediaLibraries.h"
#include "tests/fixtures/FixtureGenerator.h"
#include "tests/gui/GuiTesting.h"
#include "ui/CropDialog.h"

namespace {

constexpr int kWaitMs = 20000;

TlvFilesRecord Record(const QString& file) {
  TlvFilesRecord record;
  record.SourceFile = file.toStdString();
  record.SourceDuration = 1;
  record.ZoomMode = "";
  return record;
}

// Presses the left button at `from` inside the widget, moves to `to` with the
// button held and releases there (positions in the widget's coordinates at
// the press; the widget may move meanwhile).
void Drag(QWidget* widget, QPoint from, QPoint to) {
  const QPoint globalFrom = widget->mapToGlobal(from);
  const QPoint globalTo = widget->mapToGlobal(to);
  QMouseEvent press(QEvent::MouseButtonPress, from, globalFrom, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  for (int step = 1; step <= 4; ++step) {
    const QPoint global = globalFrom + (globalTo - globalFrom) * step / 4;
    QMouseEvent move(QEvent::MouseMove, widget->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
  }
  QMouseEvent release(QEvent::MouseButtonRelease, widget->mapFromGlobal(globalTo), globalTo, Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

void PressArrow(QSpinBox* spin, Qt::Key key, int times) {
  for (int i = 0; i < times; ++i) QTest::keyClick(spin, key);
}

}  // namespace

class CropDialogTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() {
    QVERIFY2(LoadMediaLibraries("", true), MediaLibrariesError().c_str());
    FF.av_log_set_level(AV_LOG_QUIET);
    QVERIFY(media_.isValid());
    fixtures::MediaSpec recipe;
    recipe.muxer = "avi";
    recipe.videoCodec = "mpeg4";
    recipe.width = 640;
    recipe.height = 480;
    recipe.seconds = 1;
    std::string error;
    for (const char* name : {"vga.avi", "vga_copy.avi"}) {
      QVERIFY2(fixtures::WriteMedia((media_.path() + "/" + name).toStdString(), recipe, &error),
               error.c_str());
    }
  }

  void Conversions_data() {
    QTest::addColumn<QSize>("video");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QMargins>("preview");
    QTest::addColumn<QMargins>("stored");
    QTest::newRow("21 preview pixels of a halved picture")
        << QSize(640, 480) << QSize(320, 240) << QMargins(0, 21, 0, 0) << QMargins(0, 42, 0, 0);
    // 176x144 shown 294x240: 50 -> 30 (29.93 across), 25 -> 15 -> 14.
    QTest::newRow("picture shown larger, odd made even")
        << QSize(176, 144) << QSize(294, 240) << QMargins(50, 25, 50, 50) << QMargins(30, 14, 30, 30);
    // 5 * 2 / 3 = 3.33 -> 3 -> 2; 3 * 2 / 4 = 1.5 -> 2 (halves to even).
    QTest::newRow("halves to even") << QSize(200, 200) << QSize(300, 400) << QMargins(5, 3, 0, 1)
                                    << QMargins(2, 2, 0, 0);
    QTest::newRow("no video size") << QSize() << QSize(320, 240) << QMargins(10, 10, 10, 10) << QMargins();
  }

  void Conversions() {
    QFETCH(QSize, video);
    QFETCH(QSize, picture);
    QFETCH(QMargins, preview);
    QFETCH(QMargins, stored);
    QCOMPARE(PreviewToVideo(preview, video, picture), stored);
    QCOMPARE(VideoToPreview(QMargins(0, 42, 0, 0), QSize(640, 480), QSize(320, 240)), QMargins(0, 21, 0, 0));
    QCOMPARE(RoundHalfEven(2.5), 2);
    QCOMPARE(RoundHalfEven(3.5), 4);
    QCOMPARE(RoundHalfEven(-0.5), 0);
  }

  // The top edge dragged down 21 preview pixels of a 640x480 picture shown
  // 320x240 stores CropTop 42; the empty zoom mode becomes "lbox".
  void DraggingTheTopEdgeStoresVideoPixels() {
    TTestEnvironment environment;
    TMessageRecorder messages;
    TFileList list;
    TFileListModel rows(list);
    list.Add(Record(media_.path() + "/vga.avi"));
    TfrmCrop dialog;
    dialog.Load(rows, 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.RectTracker->isVisible(), kWaitMs);
    QCOMPARE(dialog.PictureRect(), QRect(1, 1, 320, 240));
    QCOMPARE(dialog.VideoSize(), QSize(640, 480));
    QCOMPARE(dialog.RectTracker->geometry(), dialog.PictureRect());
    QCOMPARE(dialog.RectTracker->InnerRect(), dialog.PictureRect().adjusted(2, 2, -2, -2));
    QVERIFY(dialog.spedUp->isEnabled());

    QSignalSpy down(dialog.RectTracker, &TRectTracker::MouseDown);
    const QPoint topHandle(dialog.RectTracker->width() / 2, 1);
    Drag(dialog.RectTracker, topHandle, topHandle + QPoint(0, 21));
    QCOMPARE(down.count(), 1);
    QCOMPARE(dialog.spedUp->value(), 21);
    QCOMPARE(dialog.RectTracker->geometry(), QRect(1, 22, 320, 219));
    QCOMPARE(dialog.spedDown->value() + dialog.spedLeft->value() + dialog.spedRight->value(), 0);
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const TlvFilesRecord& record = list.Row(0).Record;
    QCOMPARE(record.CropTop, 42);
    QCOMPARE(record.CropBottom + record.CropLeft + record.CropRight, 0);
    QCOMPARE(record.ZoomMode, std::string("lbox"));

    // Shown again, the row's crop is the rectangle's place.
    dialog.Load(rows, 0);
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.RectTracker->isVisible(), kWaitMs);
    QCOMPARE(dialog.spedUp->value(), 21);
    QCOMPARE(dialog.RectTracker->geometry(), QRect(1, 22, 320, 219));
    dialog.reject();
  }

  // Dragged past the right and bottom edges, moved or resized, the
  // rectangle stays inside the picture and at least 10 pixels across.
  void TheRectangleStaysInsideThePicture() {
    TTestEnvironment environment;
    TFileList list;
    TFileListModel rows(list);
    list.Add(Record(media_.path() + "/vga.avi"));
    TfrmCrop dialog;
    dialog.Load(rows, 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.RectTracker->isVisible(), kWaitMs);
    const QRect picture = dialog.PictureRect();
    TRectTracker* tracker = dialog.RectTracker;

    // Shrink from the bottom-right corner, then move the rectangle far past
    // the bottom-right.
    const QPoint corner(tracker->width() - 2, tracker->height() - 2);
    Drag(tracker, corner, corner - QPoint(120, 90));
    QCOMPARE(tracker->size(), QSize(200, 150));
    Drag(tracker, QPoint(100, 75), QPoint(900, 900));
    QCOMPARE(tracker->geometry(), QRect(picture.right() - 199, picture.bottom() - 149, 200, 150));
    QCOMPARE(dialog.spedRight->value(), 0);
    QCOMPARE(dialog.spedDown->value(), 0);
    QCOMPARE(dialog.spedLeft->value(), 120);
    QCOMPARE(dialog.spedUp->value(), 90);
    // Past the top-left.
    Drag(tracker, QPoint(100, 75), QPoint(-700, -700));
    QCOMPARE(tracker->geometry().topLeft(), picture.topLeft());
    // The left edge pulled past the right one stops 10 pixels short.
    Drag(tracker, QPoint(1, tracker->height() / 2), QPoint(600, tracker->height() / 2));
    QCOMPARE(tracker->width(), TRectTracker::kMinSize);
    QVERIFY(picture.contains(tracker->geometry()));
    // The bottom-right corner pulled past the picture's corner stops there.
    Drag(tracker, QPoint(tracker->width() - 2, tracker->height() - 2), QPoint(900, 900));
    QCOMPARE(tracker->geometry().bottomRight(), picture.bottomRight());
    QCOMPARE(dialog.spedRight->value(), 0);
    QCOMPARE(dialog.spedDown->value(), 0);
    dialog.reject();
  }

  // The spin edits move one edge each; a border that would leave less than
  // 10 pixels does not grow.
  void SpinEditsAndTheTenPixelFloor() {
    TTestEnvironment environment;
    TFileList list;
    TFileListModel rows(list);
    list.Add(Record(FixturePath("3gp_h263_amrnb.3gp")));
    TfrmCrop dialog;
    dialog.Load(rows, 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.RectTracker->isVisible(), kWaitMs);
    const QRect picture = dialog.PictureRect();
    QCOMPARE(picture.size(), QSize(294, 240));
    // Typing is refused: only the arrows change the values.
    QTest::keyClicks(dialog.spedUp, "77");
    QCOMPARE(dialog.spedUp->value(), 0);
    PressArrow(dialog.spedUp, Qt::Key_Up, 25);
    QCOMPARE(dialog.RectTracker->geometry().top(), picture.top() + 25);
    PressArrow(dialog.spedLeft, Qt::Key_Up, 3);
    PressArrow(dialog.spedLeft, Qt::Key_Down, 5);
    QCOMPARE(dialog.spedLeft->value(), 0);
    dialog.spedDown->setValue(picture.height() - 25 - 11);
    QCOMPARE(dialog.RectTracker->height(), 11);
    PressArrow(dialog.spedUp, Qt::Key_Up, 1);
    QCOMPARE(dialog.RectTracker->height(), 10);
    QCOMPARE(dialog.spedUp->value(), 26);
    PressArrow(dialog.spedUp, Qt::Key_Up, 1);
    PressArrow(dialog.spedDown, Qt::Key_Up, 1);
    QCOMPARE(dialog.spedUp->value(), 26);
    QCOMPARE(dialog.spedDown->value(), picture.height() - 25 - 11);
    QCOMPARE(dialog.RectTracker->height(), 10);
    // Shrinking a border is always allowed.
    PressArrow(dialog.spedUp, Qt::Key_Down, 1);
    QCOMPARE(dialog.RectTracker->height(), 11);

    dialog.spedDown->setValue(0);
    dialog.spedUp->setValue(25);
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    // 25 * 144 / 240 = 15, stored one lower.
    QCOMPARE(list.Row(0).Record.CropTop, 14);
  }

  void ResetThenCancelLeavesTheRow() {
    TTestEnvironment environment;
    TFileList list;
    TFileListModel rows(list);
    TlvFilesRecord record = Record(media_.path() + "/vga.avi");
    record.CropTop = 42;
    record.CropLeft = 20;
    record.ZoomMode = "full";
    list.Add(record);
    TfrmCrop dialog;
    dialog.Load(rows, 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.RectTracker->isVisible(), kWaitMs);
    QCOMPARE(dialog.spedUp->value(), 21);
    QCOMPARE(dialog.spedLeft->value(), 10);
    QCOMPARE(dialog.cmbZoom->currentText(), QString("Full Screen"));
    QVERIFY(dialog.cmbZoom->isHidden());
    QTest::mouseClick(dialog.btnReset, Qt::LeftButton);
    QCOMPARE(dialog.spedUp->value(), 0);
    QCOMPARE(dialog.RectTracker->geometry(), dialog.PictureRect());
    QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(list.Row(0).Record.CropTop, 42);
    QCOMPARE(list.Row(0).Record.CropLeft, 20);
    QCOMPARE(list.Row(0).Record.ZoomMode, std::string("full"));
  }

  // Rows of the same picture size take the crop; the others are named and
  // left as they were.
  void ApplyToCheckedRowsOfTheSameSize() {
    TTestEnvironment environment;
    TMessageRecorder messages;
    TFileList list;
    TFileListModel rows(list);
    list.Add(Record(media_.path() + "/vga.avi"));
    list.Add(Record(media_.path() + "/vga_copy.avi"));
    list.Add(Record(FixturePath("avi_mpeg4_mp3.avi")));
    list.Add(Record(FixturePath("tone.wav")));
    TfrmCrop dialog;
    dialog.Load(rows, 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.RectTracker->isVisible(), kWaitMs);
    PressArrow(dialog.spedLeft, Qt::Key_Up, 8);
    QTest::mouseClick(dialog.ckApplyAll, Qt::LeftButton);
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), kWaitMs);
    QCOMPARE(list.Row(0).Record.CropLeft, 16);
    QCOMPARE(list.Row(1).Record.CropLeft, 16);
    QCOMPARE(list.Row(2).Record.CropLeft, 0);
    QCOMPARE(list.Row(3).Record.CropLeft, 0);
    QCOMPARE(messages.Messages.size(), size_t(1));
    QVERIFY(messages.Contains("avi_mpeg4_mp3.avi"));
    QVERIFY(messages.Contains("tone.wav"));
    QVERIFY(!messages.Contains("vga_copy.avi"));
  }

  // Detect looks at pictures on the worker and never blocks; the test
  // pattern has no black borders, so the rectangle stays.
  void DetectFindsNoBordersInAFullPicture() {
    TTestEnvironment environment;
    TFileList list;
    TFileListModel rows(list);
    list.Add(Record(FixturePath("long_gop.mp4")));
    TfrmCrop dialog;
    dialog.Load(rows, 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.RectTracker->isVisible(), kWaitMs);
    PressArrow(dialog.spedRight, Qt::Key_Up, 4);
    QTest::mouseClick(dialog.btnDetect, Qt::LeftButton);
    QVERIFY(dialog.Working());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.Working(), kWaitMs);
    QVERIFY(!dialog.lblDetect->text().isEmpty());
    QCOMPARE(dialog.Borders(), QMargins(0, 0, 4, 0));
    dialog.reject();
  }

  void FilesWithoutAPictureDisableTheCrop_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("missing") << "no-such-file.avi";
    QTest::newRow("audio only") << "tone.wav";
    QTest::newRow("damaged") << "garbage.avi";
  }

  void FilesWithoutAPictureDisableTheCrop() {
    QFETCH(QString, file);
    TTestEnvironment environment;
    TFileList list;
    TFileListModel rows(list);
    TlvFilesRecord record = Record(FixturePath(file));
    record.CropTop = 8;
    list.Add(record);
    TfrmCrop dialog;
    QSignalSpy log(&dialog.Player(), &TPreviewPlayer::LogLine);
    dialog.Load(rows, 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.Player().Loading(), kWaitMs);
    QCOMPARE(log.count(), 1);
    QVERIFY(!dialog.RectTracker->isVisible());
    QVERIFY(!dialog.spedUp->isEnabled());
    QVERIFY(!dialog.Player().TimerActive());
    QTest::mouseClick(dialog.btnDetect, Qt::LeftButton);
    QTest::mouseClick(dialog.btnReset, Qt::LeftButton);
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(list.Row(0).Record.CropTop, 0);
  }

private:
  QTemporaryDir media_;
};

QTEST_MAIN(CropDialogTest)
#include "CropDialogTest.moc"
