// A batch in the windows: generated media converted through Start to the end
// of the batch, the progress dialog's frame, snapshot and check boxes, Pause,
// Resume and Cancel.
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include "app/Settings.h"
#include "tests/gui/GuiTesting.h"
#include "ui/ExceptionHandler.h"
#include "ui/MainWindow.h"
#include "ui/ProgressDialog.h"

namespace {

// Records the end-of-batch actions instead of doing them.
class TRecordingActions : public TSystemActions {
public:
  QStringList OpenedFolders;
  int PowerOffs = 0;
  void OpenFolder(const std::string& folder) override { OpenedFolders << QString::fromStdString(folder); }
  void PowerOff() override { ++PowerOffs; }
};

const QColor kSkyBlue(166, 202, 240);

bool Add(TfrmMain& window, const QStringList& names) {
  QSignalSpy finished(&window.Batch(), &TDesktopBatch::AddFinished);
  window.AddFiles(names);
  return !finished.isEmpty() || finished.wait(30000);
}

bool IsSkyBlue(const QImage& image) {
  for (int y = 0; y < image.height(); y += 7)
    for (int x = 0; x < image.width(); x += 7)
      if (QColor(image.pixel(x, y)) != kSkyBlue) return false;
  return true;
}

}  // namespace

class BatchWindowTest : public QObject {
  Q_OBJECT
private slots:
  void init() {
    env_ = std::make_unique<TTestEnvironment>();
    messages_ = std::make_unique<TMessageRecorder>();
    output_ = env_->Folder("converted");
    WriteSetting(env_->Global(), settings::OutPutDir, output_.toStdString());
  }
  void cleanup() {
    messages_.reset();
    env_.reset();
  }

  void aBatchConvertsToTheEndAndRunsTheEndActions() {
    TRecordingActions actions;
    TfrmMain window(env_->Global(), &actions);
    QStringList notes;
    window.Notify = [&](const QString& title, const QString& body) { notes << title + ": " + body; };
    QVERIFY(Add(window, {FixturePath("avi_mpeg4_mp3.avi"), FixturePath("tone.wav"),
                         FixturePath("mp4_h264_aac.mp4")}));
    QCOMPARE(window.Batch().List().Count(), 3);
    // Rows 0 and 2 checked: jobs 0 and 1 map to rows 0 and 2.
    window.Batch().List().Row(1).Checked = false;

    QSignalSpy ended(&window.Batch(), &TDesktopBatch::BatchEnded);
    QSignalSpy progress(&window.Batch(), &TDesktopBatch::Progress);
    window.actStart->trigger();
    QVERIFY(window.Batch().Running());
    QCOMPARE(window.Batch().JobRows(), (std::vector<int>{0, 2}));
    QVERIFY(window.HasProgressDialog());
    TfrmProgress& dialog = window.ProgressDialog();
    QVERIFY(dialog.isVisible() && dialog.isModal());
    QVERIFY(dialog.ckOpen->isChecked());
    QVERIFY(!window.actStart->isEnabled() && !window.actAdd->isEnabled());

    QVERIFY(ended.wait(120000));
    const auto summary = ended.takeFirst().at(0).value<TDesktopSummary>();
    QCOMPARE(summary.Jobs, 2);
    QCOMPARE(summary.Finished, 2);
    QCOMPARE(QString::fromStdString(window.Batch().List().Row(0).Progress), QString("100%"));
    QCOMPARE(QString::fromStdString(window.Batch().List().Row(2).Progress), QString("100%"));
    QVERIFY(window.Batch().List().Row(1).Progress.empty());
    QVERIFY(!progress.isEmpty());
    // The progress reports were shown in the dialog; the batch's end closed it.
    QCOMPARE(dialog.lblProgress->text(), QString("[2/2]"));
    QVERIFY(dialog.lblTime->text().endsWith(" Second"));
    QCOMPARE(dialog.progbarFile->value(), 100);
    QVERIFY(!dialog.isVisible());
    QVERIFY(window.actStart->isEnabled() && window.actAdd->isEnabled());

    // The outputs exist; the folder was opened once, nothing powered off.
    QVERIFY(QFileInfo(output_ + "/avi_mpeg4_mp3_(new).flv").size() > 0);
    QVERIFY(QFileInfo(output_ + "/mp4_h264_aac_(new).flv").size() > 0);
    QCOMPARE(actions.OpenedFolders.size(), 1);
    QCOMPARE(QDir(actions.OpenedFolders[0]).canonicalPath(), QDir(output_).canonicalPath());
    QCOMPARE(actions.PowerOffs, 0);
    // The window was not active: one notification with the counts.
    QCOMPARE(notes, QStringList{"Tovrin FLV Video Converter: 2 files converted, 0 failed."});
    QVERIFY2(messages_->Messages.empty(), qPrintable(messages_->Texts()));

    // The dialog kept the last converted frame: drawn fitted over sky blue,
    // and the snapshot hands out both pictures.
    QVERIFY(window.Batch().HasConvertFrame());
    dialog.DrawFrame();
    const QImage box = dialog.BoxPicture();
    QCOMPARE(box.size(), TfrmProgress::kPictureSize);
    QCOMPARE(QColor(box.pixel(5, box.height() / 2)), kSkyBlue);  // a 4:3 frame leaves side margins
    QVERIFY(QColor(box.pixel(box.width() / 2, box.height() / 2)) != kSkyBlue);
    // The snapshot writes the four pictures into the snapshot folder: the
    // frame at its own size and the box's picture; a second one replaces them.
    const QString snaps = env_->Folder("snaps");
    WriteSetting(env_->Global(), settings::SnapOutPutDir, snaps.toStdString());
    dialog.imgbtnSnap->click();
    const QImage full(snaps + "/Snapshot_full.bmp");
    QCOMPARE(full.size(), window.Batch().ConvertFrame().size());
    QCOMPARE(QImage(snaps + "/Snapshot_small.bmp").size(), TfrmProgress::kPictureSize);
    QVERIFY(QFileInfo::exists(snaps + "/Snapshot_full.jpg") &&
            QFileInfo::exists(snaps + "/Snapshot_small.jpg"));
    QFile::remove(snaps + "/Snapshot_small.jpg");
    dialog.imgbtnSnap->click();
    QVERIFY(QFileInfo::exists(snaps + "/Snapshot_small.jpg"));
    QCOMPARE(QDir(snaps).entryList(QDir::Files).size(), 4);
    QVERIFY2(messages_->Messages.empty(), qPrintable(messages_->Texts()));

    // Power-off chosen: the next batch runs it after opening the folder.
    QVERIFY(Add(window, {FixturePath("tone.mp3")}));
    window.Batch().List().UncheckAll();
    window.Batch().List().Row(3).Checked = true;
    window.actStart->trigger();
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.ckOpen->isChecked());
    dialog.ckShutDown->setChecked(true);
    QVERIFY(ended.wait(120000));
    QCOMPARE(actions.OpenedFolders.size(), 2);
    QCOMPARE(actions.PowerOffs, 1);
  }

  void progressDialogBeforeTheFirstFrameAndItsCheckBoxes() {
    TRecordingActions actions;
    TfrmMain window(env_->Global(), &actions);
    TfrmProgress& dialog = window.ProgressDialog();
    bool saved = false;
    dialog.SaveSnapshot = [&](const QImage&, const QImage&) { saved = true; };
    dialog.Begin(0);
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.Timer1.isActive());
    QCOMPARE(dialog.Timer1.interval(), 100);
    // No frame yet: the box stays sky blue and the snapshot does nothing.
    dialog.DrawFrame();
    QVERIFY(IsSkyBlue(dialog.BoxPicture()));
    dialog.imgbtnSnap->click();
    QVERIFY(!saved);
    QVERIFY(!dialog.lblRemaining->isVisible());

    // The user's choices: open unchecked, shut down checked; the next
    // showing checks open again and keeps shut down.
    dialog.ckOpen->setChecked(false);
    dialog.ckShutDown->setChecked(true);
    dialog.btnCancel->click();
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.Timer1.isActive());
    dialog.Begin(0);
    QVERIFY(dialog.ckOpen->isChecked());
    QVERIFY(dialog.ckShutDown->isChecked());
    dialog.close();
  }

  void pauseResumeAndCancelStopTheBatch() {
    TRecordingActions actions;
    TfrmMain window(env_->Global(), &actions);
    QVERIFY(Add(window, {FixturePath("long_gop.mp4"), FixturePath("mp4_h264_aac.mp4")}));
    QSignalSpy ended(&window.Batch(), &TDesktopBatch::BatchEnded);
    window.actStart->trigger();
    TfrmProgress& dialog = window.ProgressDialog();
    QVERIFY(dialog.btnPause->isEnabled() && !dialog.btnResume->isEnabled());

    dialog.btnPause->click();
    QVERIFY(window.Batch().Paused());
    QVERIFY(!dialog.btnPause->isEnabled() && dialog.btnResume->isEnabled());
    QVERIFY(!window.btnPause->isEnabled() && window.btnResume->isEnabled());
    dialog.btnResume->click();
    QVERIFY(!window.Batch().Paused());
    QVERIFY(dialog.btnPause->isEnabled() && !dialog.btnResume->isEnabled());
    QVERIFY(window.btnPause->isEnabled() && !window.btnResume->isEnabled());

    // Pause, then Cancel: the dialog closes and the batch ends without
    // converting the rest, and without the end actions.
    dialog.btnPause->click();
    dialog.btnCancel->click();
    QVERIFY(!dialog.isVisible());
    QVERIFY(ended.wait(60000));
    const auto summary = ended.takeFirst().at(0).value<TDesktopSummary>();
    QCOMPARE(summary.Jobs, 2);
    QVERIFY2(summary.Finished < 2, "a cancelled batch converted every file");
    QVERIFY(!window.Batch().Running());
    QVERIFY(!window.Batch().Paused());
    QVERIFY(actions.OpenedFolders.isEmpty());
    QVERIFY(window.actStart->isEnabled());
  }

  void closingTheWindowStopsARunningBatch() {
    TRecordingActions actions;
    auto window = std::make_unique<TfrmMain>(env_->Global(), &actions);
    QVERIFY(Add(*window, {FixturePath("long_gop.mp4"), FixturePath("mp4_h264_aac.mp4")}));
    QSignalSpy ended(&window->Batch(), &TDesktopBatch::BatchEnded);
    window->actStart->trigger();
    QVERIFY(window->Batch().Running());
    QVERIFY(window->close());
    QVERIFY(ended.wait(60000));
    QVERIFY(!window->Batch().Running());
    QVERIFY(actions.OpenedFolders.isEmpty() && actions.PowerOffs == 0);
    // A batch still running when the window goes is stopped by it as well.
    QVERIFY(Add(*window, {FixturePath("avi_mpeg4_mp3.avi")}));
    window->actStart->trigger();
    QVERIFY(window->Batch().Running());
    window.reset();
    QVERIFY(actions.OpenedFolders.isEmpty() && actions.PowerOffs == 0);
  }

private:
  std::unique_ptr<TTestEnvironment> env_;
  std::unique_ptr<TMessageRecorder> messages_;
  QString output_;
};

int main(int argc, char** argv) {
  TApplication application(argc, argv);
  BatchWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "BatchWindowTest.moc"
