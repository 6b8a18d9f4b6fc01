// A batch in the windows: generated media converted through Start to the end
// of the batch, the progress dialog's frame, snapshot and check boxes, Pause,
// Resume and Cancel.
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include "app/Settings.h"
#include "tests/gui/GuiTesting.h"
#include "ui/ExceptionHandler.h"
#include "ui/FileListView.h"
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
    const auto summary = ended.takeFirst().at(0).value<TBatchSummary>();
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

  // Each row says how its file ended, with the reason as the Progress
  // cell's tooltip: a source gone by Start and a job that fails on the way
  // "Failed", a source that ends early "Incomplete"; the destinations follow
  // the format chosen after adding and name the files really written; the
  // log tells the story in words.
  void rowsSayHowTheirFilesEnded() {
    TRecordingActions actions;
    TfrmMain window(env_->Global(), &actions);
    const QString gone = env_->Folder("sources") + "/gone.wav";
    QVERIFY(QFile::copy(FixturePath("tone.wav"), gone));
    const QString notAPicture = env_->Folder("sources") + "/not a picture.png";
    QFile text(notAPicture);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("this is text, not a picture");
    text.close();
    window.cbOutputFormat->setCurrentIndex(0);  // FLV
    QVERIFY(Add(window, {gone, FixturePath("truncated.avi"), FixturePath("avi_mpeg4_mp3.avi"),
                         FixturePath("tone.mp3")}));
    QCOMPARE(window.Batch().List().Count(), 4);
    TWatermark mark;
    mark.AddImage = true;
    mark.ImageFile = notAPicture.toStdString();
    window.Batch().List().Row(2).Record.Watermark = mark;
    QVERIFY(QFile::remove(gone));
    window.cbOutputFormat->setCurrentIndex(9);  // MP4, chosen after adding

    QSignalSpy ended(&window.Batch(), &TDesktopBatch::BatchEnded);
    window.actStart->trigger();
    QVERIFY(ended.wait(120000));
    auto cell = [&](int row, int role) {
      return window.listModel->data(window.listModel->index(row, 4), role).toString();
    };
    QCOMPARE(cell(0, Qt::DisplayRole), QString("Failed"));
    QVERIFY2(cell(0, Qt::ToolTipRole).contains("gone.wav"), qPrintable(cell(0, Qt::ToolTipRole)));
    QCOMPARE(cell(1, Qt::DisplayRole), QString("Incomplete"));
    QVERIFY2(cell(1, Qt::ToolTipRole).contains("incomplete"), qPrintable(cell(1, Qt::ToolTipRole)));
    QCOMPARE(cell(2, Qt::DisplayRole), QString("Failed"));
    QVERIFY2(cell(2, Qt::ToolTipRole).contains("not a picture"), qPrintable(cell(2, Qt::ToolTipRole)));
    QCOMPARE(cell(3, Qt::DisplayRole), QString("100%"));
    QVERIFY(cell(3, Qt::ToolTipRole).isEmpty());

    // What the Destination File column shows is what was written.
    for (int row : {1, 3}) {
      const QString shown =
          window.listModel->data(window.listModel->index(row, 3), Qt::DisplayRole).toString();
      QVERIFY2(shown.endsWith(".mp4"), qPrintable(shown));
      QVERIFY2(QFileInfo(output_ + "/" + shown).size() > 0, qPrintable(shown));
    }

    const QString log = window.mmoLog->toPlainText();
    QVERIFY2(log.contains("Converting " + FixturePath("tone.mp3") + " to " + output_ + "/tone_(new).mp4."),
             qPrintable(log));
    QVERIFY2(log.contains("Finished " + output_ + "/tone_(new).mp4."), qPrintable(log));
    QVERIFY2(log.contains("Failed " + FixturePath("avi_mpeg4_mp3.avi") + ": "), qPrintable(log));
    QVERIFY2(log.contains("Batch ended: 2 files converted (1 from an incomplete source), 2 failed."),
             qPrintable(log));
    // Without technical details no line of the libraries' own.
    for (const QString& line : log.split('\n'))
      QVERIFY2(!line.contains(" @ 0x") && !line.trimmed().isEmpty(), qPrintable(line));
  }

  // With technical details on, the libraries' own lines join the log.
  void technicalDetailsShowTheLibrariesLines() {
    TRecordingActions actions;
    WriteSettingInt(env_->Global(), settings::ShowTechnicalDetails, 1);
    TfrmMain window(env_->Global(), &actions);
    QVERIFY(window.Batch().TechnicalDetails());
    QVERIFY(Add(window, {FixturePath("mp4_h264_aac.mp4")}));
    QSignalSpy ended(&window.Batch(), &TDesktopBatch::BatchEnded);
    window.actStart->trigger();
    QVERIFY(ended.wait(120000));
    const QString log = window.mmoLog->toPlainText();
    QVERIFY2(log.contains("Stream #"), qPrintable(log));  // the added file's description
    QVERIFY2(log.contains(" @ 0x"), qPrintable(log));     // a library's own line
    QVERIFY(log.contains("Batch ended: 1 file converted, 0 failed."));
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
    QVERIFY(dialog.lblRemaining->text().isEmpty());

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

  // The remaining time shows once it means something, goes while paused and
  // once everything is converted, and the dialog neither grows nor shrinks
  // with it: its buttons stay where the pointer left them.
  void progressDialogKeepsItsSizeAndDropsTheRemainingTimeAtTheEnd() {
    TRecordingActions actions;
    TfrmMain window(env_->Global(), &actions);
    TfrmProgress& dialog = window.ProgressDialog();
    qint64 now = 0;
    dialog.NowMs = [&now] { return now; };
    dialog.Begin(10000);
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto settle = [&] {
      dialog.layout()->activate();
      QCoreApplication::processEvents();
    };
    auto report = [&](int percent, qint64 done) {
      TProgressTexts progress;
      progress.Job = 0;
      progress.Percent = percent;
      progress.Time = "4 Second";
      progress.Length = "10 Second";
      progress.Counter = "[1/1]";
      progress.Output = "/out/a_(new).flv";
      progress.Report.CurrentDuration = int(done);
      progress.Report.TotalOutputDuration = 10000;
      dialog.ShowProgress(progress, done);
      settle();
    };
    // The values are read as what they show.
    report(10, 1000);
    QCOMPARE(QAccessible::queryAccessibleInterface(dialog.lblTime)->text(QAccessible::Name),
             QString("4 Second"));
    QCOMPARE(QAccessible::queryAccessibleInterface(dialog.lblOutput)->text(QAccessible::Name),
             QString("/out/a_(new).flv"));
    now = 5000;
    report(40, 4000);
    QVERIFY(!dialog.lblRemaining->text().isEmpty());
    QVERIFY(dialog.lblRemaining->text().startsWith("about "));
    const QSize size = dialog.size();
    const QRect cancel = dialog.btnCancel->geometry();

    emit window.Batch().PausedChanged(true);
    settle();
    QVERIFY(dialog.lblRemaining->text().isEmpty());
    QCOMPARE(dialog.size(), size);
    QCOMPARE(dialog.btnCancel->geometry(), cancel);
    emit window.Batch().PausedChanged(false);
    now = 6000;
    report(60, 6000);
    QVERIFY(!dialog.lblRemaining->text().isEmpty());

    // The last job converted to its end: nothing remains.
    now = 9000;
    report(99, 9900);
    dialog.JobFinished(10000);
    settle();
    QCOMPARE(dialog.progbarFile->value(), 100);
    QVERIFY(dialog.lblRemaining->text().isEmpty());
    QVERIFY(dialog.windowTitle().endsWith("100%"));
    QCOMPARE(dialog.size(), size);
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
    const auto summary = ended.takeFirst().at(0).value<TBatchSummary>();
    QCOMPARE(summary.Jobs, 2);
    QVERIFY2(summary.Finished < 2, "a cancelled batch converted every file");
    QVERIFY(!window.Batch().Running());
    QVERIFY(!window.Batch().Paused());
    QVERIFY(actions.OpenedFolders.isEmpty());
    QVERIFY(window.actStart->isEnabled());
    // The second file never converted: its row says it was stopped.
    const QModelIndex progress = window.listModel->index(1, 4);
    QCOMPARE(progress.data(Qt::DisplayRole).toString(), QString("Stopped"));
    QVERIFY(!progress.data(Qt::ToolTipRole).toString().isEmpty());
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
