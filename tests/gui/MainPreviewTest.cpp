// The main window's Fast preview played by the preview player: Play, Pause,
// Stop and their enable rules, the double click, the end of a file, Clear,
// snapshots by the switches, and the Trim and Crop entries opening their
// dialogs on the selected row.
#include <QAccessible>
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

#include "app/Settings.h"
#include "app/desktop/Snapshots.h"
#include "tests/fixtures/FixtureGenerator.h"
#include "tests/gui/GuiTesting.h"
#include "tests/gui/MainWindowTesting.h"
#include "ui/CropDialog.h"
#include "ui/FileListView.h"
#include "ui/MainPreview.h"
#include "ui/MainWindow.h"
#include "ui/PreviewGroup.h"
#include "ui/TrimDialog.h"

namespace {

constexpr int kWaitMs = 30000;

int Counter(const QImage& frame) {
  const QImage bgr = frame.convertToFormat(QImage::Format_BGR888);
  return fixtures::ReadFrameCounter(bgr.constBits(), static_cast<int>(bgr.bytesPerLine()), bgr.width(),
                                    bgr.height());
}

bool Settled(TPreviewPlayer& player) {
  return QTest::qWaitFor([&] { return !player.Loading() && !player.Busy(); }, kWaitMs);
}

}  // namespace

class MainPreviewTest : public QObject {
  Q_OBJECT
private slots:
  void init() {
    env_ = std::make_unique<TTestEnvironment>();
    messages_ = std::make_unique<TMessageRecorder>();
  }
  void cleanup() {
    messages_.reset();
    env_.reset();
  }

  void PlayPauseStopAndTheEndOfTheFile() {
    TfrmMain window(env_->Global(), &actions_);
    auto* preview = new TMainPreview(window);
    TPreviewGroup* group = window.preview;
    TPreviewPlayer& player = preview->Player();
    QVERIFY(player.TimerActive());
    // The test makes the ticks itself.
    player.SetTimerActive(false);
    window.show();
    QVERIFY(group->imgbtnPlay->isEnabled());
    QVERIFY(AddAndWait(window, {FixturePath("long_gop.mp4"), FixturePath("avi_mpeg4_mp3.avi")}));
    QCOMPARE(window.Batch().List().Count(), 2);
    window.Batch().List().Select(-1);

    // No row selected: Play takes the first.
    QTest::mouseClick(group->imgbtnPlay, Qt::LeftButton);
    QCOMPARE(window.Batch().List().Selected(), 0);
    QVERIFY(Settled(player));
    QCOMPARE(group->State(), TPreviewGroup::psPlaying);
    QVERIFY(!group->imgbtnPlay->isEnabled() && group->imgbtnPause->isEnabled());
    QVERIFY(group->imgbtnStop->isEnabled() && group->imgbtnSnap->isEnabled());
    QCOMPARE(group->trcPreview->maximum(), 10000);
    // The log keeps what happened: the file's description goes to the
    // file information window, not over the log.
    QVERIFY(window.mmoLog->toPlainText().contains("Added " + FixturePath("long_gop.mp4")));
    QVERIFY(window.mmoLog->toPlainText().contains("Added " + FixturePath("avi_mpeg4_mp3.avi")));
    QVERIFY(!window.mmoLog->toPlainText().contains("Stream #"));
    QCOMPARE(Counter(player.Frame()), 0);

    player.Tick();
    QCOMPARE(group->trcPreview->value(), 1000);
    QCOMPARE(group->lblPTS->text(), QString("Time: 1.000"));
    // Assistive technology hears the time itself.
    QCOMPARE(QAccessible::queryAccessibleInterface(group->lblPTS)->text(QAccessible::Name),
             QString("Time: 1.000"));
    QVERIFY(Settled(player));
    QCOMPARE(Counter(player.Frame()), 25);

    QTest::mouseClick(group->imgbtnPause, Qt::LeftButton);
    QCOMPARE(group->State(), TPreviewGroup::psPaused);
    player.Tick();
    QCOMPARE(group->trcPreview->value(), 1000);
    QTest::mouseClick(group->imgbtnPlay, Qt::LeftButton);  // resumes
    QCOMPARE(group->State(), TPreviewGroup::psPlaying);
    QCOMPARE(group->trcPreview->value(), 1000);

    // The track bar moved by the user shows its picture.
    group->trcPreview->setValue(4000);
    QVERIFY(Settled(player));
    QCOMPARE(Counter(player.Frame()), 100);

    // The end: the last picture, stopped; the next tick goes back to 0.
    group->trcPreview->setValue(group->trcPreview->maximum());
    QVERIFY(Settled(player));
    QCOMPARE(Counter(player.Frame()), 249);
    QCOMPARE(group->State(), TPreviewGroup::psStopped);
    QVERIFY(group->imgbtnPlay->isEnabled() && !group->imgbtnStop->isEnabled());
    player.Tick();
    QCOMPARE(group->trcPreview->value(), 0);

    // The double click plays the row clicked.
    const QRect second = window.lvFiles->visualRect(window.listModel->index(1, 0));
    QTest::mouseClick(window.lvFiles->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(window.lvFiles->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(window.Batch().List().Selected(), 1);
    QVERIFY(Settled(player));
    QCOMPARE(player.Frame().size(), QSize(160, 120));
    QCOMPARE(group->State(), TPreviewGroup::psPlaying);

    QTest::mouseClick(group->imgbtnStop, Qt::LeftButton);
    QCOMPARE(group->State(), TPreviewGroup::psStopped);
    QCOMPARE(group->trcPreview->value(), 0);
    QVERIFY(!group->trcPreview->isEnabled());

    // A still picture shows once and stops, its picture left on show.
    QVERIFY(group->imgPreview1->isVisible());
    QVERIFY(AddAndWait(window, {FixturePath("still.png")}));
    window.Batch().List().Select(2);
    QTest::mouseClick(group->imgbtnPlay, Qt::LeftButton);
    QVERIFY(Settled(player));
    QCOMPARE(player.Frame().size(), QSize(160, 120));
    QCOMPARE(group->State(), TPreviewGroup::psStopped);
    QVERIFY(group->trcPreview->isHidden());
    QVERIFY(group->imgPreview->isVisible());
    QVERIFY(!group->imgPreview1->isVisible());
    // Clear stops and closes the preview.
    window.Batch().List().Select(0);
    QTest::mouseClick(group->imgbtnPlay, Qt::LeftButton);
    QCOMPARE(group->State(), TPreviewGroup::psPlaying);
    window.btnClearClick();
    QCOMPARE(group->State(), TPreviewGroup::psStopped);
    QVERIFY(!player.HasFile());
  }

  // Play on an empty list runs Add, and plays the first row Add adds once
  // it arrives; an Add cancelled plays nothing.
  void PlayOnAnEmptyListPlaysTheFirstFileAdded() {
    TfrmMain window(env_->Global(), &actions_);
    auto* preview = new TMainPreview(window);
    preview->Player().SetTimerActive(false);
    TPreviewGroup* group = window.preview;
    window.show();
    window.ChooseFiles = [](const QString&) { return QStringList(); };
    QTest::mouseClick(group->imgbtnPlay, Qt::LeftButton);
    QCOMPARE(group->State(), TPreviewGroup::psStopped);

    window.ChooseFiles = [](const QString&) {
      return QStringList{FixturePath("garbage.avi"), FixturePath("long_gop.mp4"), FixturePath("tone.wav")};
    };
    QSignalSpy finished(&window.Batch(), &TDesktopBatch::AddFinished);
    QTest::mouseClick(group->imgbtnPlay, Qt::LeftButton);
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(window.Batch().List().Count(), 2);
    QVERIFY(Settled(preview->Player()));
    QCOMPARE(preview->Player().File().FileName, FixturePath("long_gop.mp4"));
    QCOMPARE(group->State(), TPreviewGroup::psPlaying);
    QCOMPARE(window.Batch().List().Selected(), 0);
    QCOMPARE(Counter(preview->Player().Frame()), 0);

    // Later Adds do not start the preview by themselves.
    QTest::mouseClick(group->imgbtnStop, Qt::LeftButton);
    QVERIFY(AddAndWait(window, {FixturePath("avi_mpeg4_mp3.avi")}));
    QCOMPARE(group->State(), TPreviewGroup::psStopped);
  }

  void SnapshotsByTheSwitches() {
    TfrmMain window(env_->Global(), &actions_);
    auto* preview = new TMainPreview(window);
    preview->Player().SetTimerActive(false);
    TPreviewGroup* group = window.preview;
    const QString folder = env_->Folder("snaps");
    WriteSetting(env_->Global(), settings::SnapOutPutDir, folder.toStdString());
    window.show();
    QVERIFY(AddAndWait(window, {FixturePath("tone.wav"), FixturePath("long_gop.mp4")}));

    // An audio file shows no picture: nothing written, the log says why.
    window.Batch().List().Select(0);
    preview->Play();
    QVERIFY(Settled(preview->Player()));
    QTest::mouseClick(group->imgbtnSnap, Qt::LeftButton);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
    QVERIFY(window.mmoLog->toPlainText().contains("nothing was saved"));

    WriteSetting(env_->Global(), settings::SnapSmallSize, "0");
    WriteSetting(env_->Global(), settings::SnapBmp, "0");
    window.Batch().List().Select(1);
    preview->Play();
    QVERIFY(Settled(preview->Player()));
    QTest::mouseClick(group->imgbtnSnap, Qt::LeftButton);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{kSnapshotFullJpg});
    const QString file = folder + "/" + kSnapshotFullJpg;
    QCOMPARE(QImage(file).size(), QSize(320, 240));
    const QDateTime first = QFileInfo(file).lastModified();
    preview->Player().SetPosition(5000);
    QVERIFY(Settled(preview->Player()));
    QFile(file).setFileTime(first.addSecs(-60), QFileDevice::FileModificationTime);
    QTest::mouseClick(group->imgbtnSnap, Qt::LeftButton);
    QVERIFY(QFileInfo(file).lastModified() > first.addSecs(-60));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{kSnapshotFullJpg});
  }

  // The entries open the dialogs on the selected row; Ok's choice is in the
  // row and its column.
  void TrimAndCropEntriesOpenTheirDialogs() {
    TfrmMain window(env_->Global(), &actions_);
    auto* preview = new TMainPreview(window);
    window.show();
    QVERIFY(AddAndWait(window, {FixturePath("avi_mpeg4_mp3.avi"), FixturePath("long_gop.mp4")}));
    window.Batch().List().Select(1);
    emit window.mnuEdit->aboutToShow();
    QVERIFY(window.actTrim->isEnabled());
    QVERIFY(window.actCrop->isEnabled());

    bool trimSeen = false;
    QTimer::singleShot(0, this, [&] {
      TfrmTrim& dialog = preview->TrimDialog();
      trimSeen =
          QTest::qWaitFor([&] { return dialog.isVisible() && !dialog.lblLength->text().isEmpty(); }, kWaitMs);
      dialog.maskedtStartTime->setText("000004");
      dialog.maskedtStartTime->setFocus();
      dialog.maskedtEndTime->setFocus();  // leaves the start field
      QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    });
    window.actTrim->trigger();
    QVERIFY(trimSeen);
    QCOMPARE(window.Batch().List().Row(1).Record.TrimStart, TMediaTime(4000));
    QCOMPARE(window.Batch().List().Row(1).TrimmedLength, std::string("6"));
    QCOMPARE(window.listModel->index(1, 2).data().toString(), QString("6"));

    bool cropSeen = false;
    QTimer::singleShot(0, this, [&] {
      TfrmCrop& dialog = preview->CropDialog();
      cropSeen =
          QTest::qWaitFor([&] { return dialog.isVisible() && dialog.RectTracker->isVisible(); }, kWaitMs);
      QTest::keyClick(dialog.spedLeft, Qt::Key_Up);
      QTest::keyClick(dialog.spedLeft, Qt::Key_Up);
      QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    });
    window.actCrop->trigger();
    QVERIFY(cropSeen);
    QVERIFY(window.Batch().List().Row(1).Record.CropLeft > 0);
    QCOMPARE(window.Batch().List().Row(0).Record.CropLeft, 0);
  }

  // The main window as the software centres show it: files listed, the
  // first one's picture in the preview. Saved as PNG where TOVRIN_SCREENSHOT
  // names (the package's screenshot is made so).
  void screenshotOfTheMainWindow() {
    TfrmMain window(env_->Global(), &actions_);
    auto* preview = new TMainPreview(window);
    TPreviewPlayer& player = preview->Player();
    player.SetTimerActive(false);
    window.resize(1024, 640);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(AddAndWait(window, {FixturePath("mp4_h264_aac.mp4"), FixturePath("avi_mpeg4_mp3.avi"),
                                FixturePath("mkv_subtitle.mkv"), FixturePath("tone.mp3")}));
    QCOMPARE(window.Batch().List().Count(), 4);
    window.Batch().List().Select(-1);
    QTest::mouseClick(window.preview->imgbtnPlay, Qt::LeftButton);
    QVERIFY(Settled(player));
    player.Tick();
    QVERIFY(Settled(player));
    QTest::mouseClick(window.preview->imgbtnPause, Qt::LeftButton);
    QCOMPARE(Counter(player.Frame()), 25);

    const QImage picture = window.grab().toImage();
    QCOMPARE(picture.size(), window.size() * window.devicePixelRatio());
    // The list, the preview and the controls are drawn: many colours, not
    // an empty frame.
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 4)
      for (int x = 0; x < picture.width(); x += 4) colours.insert(picture.pixel(x, y));
    QVERIFY2(colours.size() > 50, qPrintable(QString::number(colours.size())));
    const QString path = qEnvironmentVariable("TOVRIN_SCREENSHOT");
    if (!path.isEmpty()) QVERIFY(picture.save(path, "PNG"));
  }

private:
  std::unique_ptr<TTestEnvironment> env_;
  std::unique_ptr<TMessageRecorder> messages_;
  TNoActions actions_;
};

QTEST_MAIN(MainPreviewTest)
#include "MainPreviewTest.moc"
