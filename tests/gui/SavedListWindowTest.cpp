// The main window's list across restarts: saved as it changes, restored
// before the files of the command line, recovered after a run that ended in
// the middle of a batch; a damaged or unwritable list file; "Stop after this
// file" and "Check failed rows"; folders added as the media files inside.
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "app/ListSaver.h"
#include "app/SavedList.h"
#include "app/Settings.h"
#include "tests/gui/GuiTesting.h"
#include "ui/FileListView.h"
#include "ui/MainWindow.h"
#include "ui/ProgressDialog.h"

namespace {

// Spies on AddFinished before calling AddFiles, so a finish signalled during AddFiles itself is
// still caught. Returns true if the signal already fired, or if it fires within 30 s; adding may
// therefore finish at once or later.
bool Add(TfrmMain& window, const QStringList& names) {
  QSignalSpy finished(&window.Batch(), &TDesktopBatch::AddFinished);
  window.AddFiles(names);
  return !finished.isEmpty() || finished.wait(30000);
}

// Loads the list file into a fresh TSavedList. On any status but loaded it only logs the message
// and returns the list as the load left it, so the polling checks below keep retrying instead of
// failing on a half-written file.
TSavedList ReadList(const QString& path) {
  TSavedList list;
  const TSavedListLoad load = LoadSavedList(path.toStdString(), list);
  if (load.Status != TSavedListLoad::slLoaded) qWarning("%s", load.Message.c_str());
  return list;
}

// QVERIFY leaves only this helper on failure, and the calling test then goes on. WriteOnly
// truncates an existing file, so an empty QByteArray leaves a zero-length file.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Needs a const_cast to call Batch() through a const window reference.
QString Caption(const TfrmMain& window, int row) {
  return QString::fromStdString(const_cast<TfrmMain&>(window).Batch().List().Row(row).Caption());
}

// Returns the captions in row order, so one QCOMPARE checks both the content and the order of the
// list.
QStringList Captions(TfrmMain& window) {
  QStringList captions;
  for (int row = 0; row < window.Batch().List().Count(); ++row) captions << Caption(window, row);
  return captions;
}

}  // namespace

// init builds a fresh environment, message recorder, output folder and list path for each test,
// and cleanup drops them. No test sees another's files or settings.
class SavedListWindowTest : public QObject {
  Q_OBJECT
private slots:
  // The output folder is written to the global settings, so the conversions in these tests write
  // into output_. The list file sits two levels under the state folder, and that subfolder does
  // not exist yet.
  void init() {
    env_ = std::make_unique<TTestEnvironment>();
    messages_ = std::make_unique<TMessageRecorder>();
    output_ = env_->Folder("converted");
    listFile_ = env_->Folder("state") + "/tovrinflvvideoconverter/filelist.json";
    WriteSetting(env_->Global(), settings::OutPutDir, output_.toStdString());
  }
  // Releases the recorder before the environment, the reverse of the order init created them in.
  void cleanup() {
    messages_.reset();
    env_.reset();
  }

  void theListComesBackBeforeTheCommandLinesFiles() {
    // A folder given as a name: its media files, sorted, not the others.
    const QString folder = env_->Folder("dropped");
    // Three copies of one fixture. The expected captions put clip2 before clip10, accept the
    // upper-case .AVI, and leave out notes.txt.
    for (const char* name : {"clip10.avi", "clip2.AVI", "notes.txt"})
      QVERIFY(QFile::copy(FixturePath("avi_mpeg4_mp3.avi"), folder + "/" + QString(name)));
    // deep.wav sits in a subfolder, and the expected captions lack it: only the folder's own files
    // are added.
    QDir(folder).mkpath("inner");
    QVERIFY(QFile::copy(FixturePath("tone.wav"), folder + "/inner/deep.wav"));
    // This file is deleted after the first window closes, to show that a restored row whose file
    // is gone is kept.
    const QString doomed = env_->Folder("doomed") + "/doomed.mp3";
    QVERIFY(QFile::copy(FixturePath("tone.mp3"), doomed));
    {
      // The braces end this window's life before the file is removed and a second window reads the
      // list.
      TfrmMain window(env_->Global(), nullptr);
      // No list file exists yet, so the window starts empty.
      window.UseSavedList(listFile_);
      QVERIFY(window.Batch().List().Empty());
      QVERIFY(Add(window, {FixturePath("tone.wav"), folder, doomed}));
      QCOMPARE(Captions(window),
               (QStringList{FixturePath("tone.wav"), folder + "/clip2.AVI", folder + "/clip10.avi", doomed}));
      // The next Add dialog opens where these came from.
      QCOMPARE(QString::fromStdString(ReadSetting(env_->Global(), settings::AddFolder)),
               QFileInfo(FixturePath("tone.wav")).absolutePath());
      // A trim and a check change, as the dialogs and the check box make them.
      TFileRow& row = window.Batch().List().Row(1);
      row.Record.TrimStart = TMediaTime(1000);
      row.Record.TrimLength = TMediaTime(2000);
      row.TrimmedLength = "2";
      // The row was edited directly, so RowChanged reports it. The unchecking goes through setData
      // with CheckStateRole, the way the check box does.
      window.listModel->RowChanged(1);
      window.listModel->setData(window.listModel->index(2, 0), Qt::Unchecked, Qt::CheckStateRole);
      // Saved without a close: a crash now would keep all of it.
      QTRY_COMPARE_WITH_TIMEOUT(ReadList(listFile_).Rows.size(), size_t(4), 5000);
      QTRY_VERIFY_WITH_TIMEOUT(!ReadList(listFile_).Rows.at(2).Checked, 5000);
      QCOMPARE(ReadList(listFile_).Rows.at(1).Record.TrimLength, TMediaTime(2000));
    }
    QVERIFY(QFile::remove(doomed));

    TfrmMain window(env_->Global(), nullptr);
    window.UseSavedList(listFile_);
    // The new file comes after all four restored rows, so the saved list is restored before any
    // files added later.
    QVERIFY(Add(window, {FixturePath("mp4_h264_aac.mp4")}));
    QCOMPARE(Captions(window),
             (QStringList{FixturePath("tone.wav"), folder + "/clip2.AVI", folder + "/clip10.avi", doomed,
                          FixturePath("mp4_h264_aac.mp4")}));
    const TFileList& list = window.Batch().List();
    QCOMPARE(list.Row(1).Record.TrimStart, TMediaTime(1000));
    QCOMPARE(list.Row(1).TrimmedLength, std::string("2"));
    QVERIFY(list.Row(0).Checked && !list.Row(2).Checked);
    // Gone, but kept and shown as missing.
    QCOMPARE(QString::fromStdString(list.Row(3).Progress), QString(kMissingProgress));
    // Column 4 of the model shows the missing marker too, not only the row's Progress text.
    QCOMPARE(window.listModel->data(window.listModel->index(3, 4), Qt::DisplayRole).toString(),
             QString(kMissingProgress));
    QVERIFY2(messages_->Messages.empty(), qPrintable(messages_->Texts()));

    // Clear empties the saved list too.
    window.actClear->trigger();
    QVERIFY(window.Batch().List().Empty());
    // Flush pushes out the save of the emptied list; the poll then waits until the file has no
    // rows.
    window.ListSaver()->Flush();
    QTRY_VERIFY_WITH_TIMEOUT(ReadList(listFile_).Rows.empty(), 5000);
  }

  void aBatchCutShortIsRecoveredAndOnlyTheRestConverts() {
    // What a run killed in the middle of its second file leaves: the first
    // output complete, the second's name claimed and its ".part" half written.
    const QString done = output_ + "/tone_(new).flv";
    const QString claimed = output_ + "/avi_mpeg4_mp3_(new).flv";
    WriteFile(done, QByteArray(4096, 'x'));
    WriteFile(claimed, {});
    WriteFile(claimed + ".part", QByteArray(1000, 'y'));
    TSavedList saved;
    saved.BatchRunning = true;
    auto row = [](const QString& source, const QString& output, TRowState state) {
      TFileRow entry;
      entry.Record.SourceFile = source.toStdString();
      entry.Record.DestFile = output.toStdString();
      entry.Record.SourceDuration = 2;
      entry.State = state;
      return entry;
    };
    // BatchRunning set to true plus one row each in Done, Converting and Waiting make up the state
    // that recovery must handle.
    saved.Rows = {row(FixturePath("tone.wav"), done, TRowState::Done),
                  row(FixturePath("avi_mpeg4_mp3.avi"), claimed, TRowState::Converting),
                  row(FixturePath("tone.mp3"), output_ + "/tone_(new_1).flv", TRowState::Waiting)};
    std::string error;
    QVERIFY(WriteSavedList(listFile_.toStdString(), saved, error));

    TfrmMain window(env_->Global(), nullptr);
    // Recovery runs here: the Done row shows 100% and is unchecked, the Converting row becomes
    // Interrupted and stays checked, and both the claimed file and its ".part" are deleted. The
    // finished output keeps its 4096 bytes.
    window.UseSavedList(listFile_);
    const TFileList& list = window.Batch().List();
    QCOMPARE(list.Count(), 3);
    QCOMPARE(QString::fromStdString(list.Row(0).Progress), QString("100%"));
    QVERIFY(!list.Row(0).Checked);
    QCOMPARE(QString::fromStdString(list.Row(1).Progress), QString("Interrupted"));
    QVERIFY(list.Row(1).Checked);
    QVERIFY(!QFileInfo::exists(claimed + ".part") && !QFileInfo::exists(claimed));
    QCOMPARE(QFileInfo(done).size(), qint64(4096));
    // One message says what happened, the log too.
    QCOMPARE(messages_->Messages.size(), size_t(1));
    QVERIFY2(messages_->Contains("avi_mpeg4_mp3.avi"), qPrintable(messages_->Texts()));
    QVERIFY(window.mmoLog->toPlainText().contains("Interrupted"));

    QSignalSpy ended(&window.Batch(), &TDesktopBatch::BatchEnded);
    window.actStart->trigger();
    // Only the checked rows become jobs: 1 and 2, never the finished row 0.
    QCOMPARE(window.Batch().JobRows(), (std::vector<int>{1, 2}));
    // The list on disk says a batch runs (a crash now is recovered again).
    window.ListSaver()->Flush();
    QVERIFY(ReadList(listFile_).BatchRunning);
    QVERIFY(ended.wait(120000));
    QCOMPARE(QFileInfo(done).size(), qint64(4096));
    QVERIFY(QFileInfo(claimed).size() > 0);
    QVERIFY(QFileInfo(output_ + "/tone_(new_1).flv").size() > 0);
    window.ListSaver()->Flush();
    const TSavedList after = ReadList(listFile_);
    QVERIFY(!after.BatchRunning);
    // After the batch ends, every saved row is Done and BatchRunning is false.
    for (const TFileRow& entry : after.Rows) QCOMPARE(int(entry.State), int(TRowState::Done));
    QCOMPARE(after.Rows.at(1).Record.DestFile, claimed.toStdString());
  }

  void aBadListFileIsKeptAndTheWindowStartsEmpty() {
    QDir().mkpath(QFileInfo(listFile_).absolutePath());
    // The JSON is cut off after "rows": [, so it cannot parse.
    WriteFile(listFile_, "{\"format\": \"tovrin-file-list\", \"version\": 1, \"rows\": [");
    TfrmMain window(env_->Global(), nullptr);
    window.UseSavedList(listFile_);
    QVERIFY(window.Batch().List().Empty());
    QCOMPARE(messages_->Messages.size(), size_t(1));
    QVERIFY2(messages_->Contains(listFile_ + ".damaged"), qPrintable(messages_->Texts()));
    // 54 is the length of the text written above, so the damaged file is kept byte for byte.
    QCOMPARE(QFile(listFile_ + ".damaged").size(), qint64(54));
    // The list is saved anew beside the kept file.
    QVERIFY(Add(window, {FixturePath("tone.wav")}));
    window.ListSaver()->Flush();
    QCOMPARE(ReadList(listFile_).Rows.size(), size_t(1));
    // Still 54 after a new save: writing the list anew leaves the kept file alone.
    QCOMPARE(QFile(listFile_ + ".damaged").size(), qint64(54));
  }

  void aStateFolderThatCannotBeWrittenOnlyWarns() {
    // A plain file stands where the state folder should be, so the list's folder can never be
    // created.
    const QString blocked = env_->Folder("blocked") + "/file";
    WriteFile(blocked, "not a folder");
    TfrmMain window(env_->Global(), nullptr);
    window.UseSavedList(blocked + "/tovrinflvvideoconverter/filelist.json");
    QVERIFY(Add(window, {FixturePath("tone.wav")}));
    window.ListSaver()->Flush();
    QVERIFY(Add(window, {FixturePath("tone.mp3")}));
    window.ListSaver()->Flush();
    QCOMPARE(window.Batch().List().Count(), 2);
    // Two adds and two flushes, yet one message: the save failure is reported once, not on every
    // save.
    QCOMPARE(messages_->Messages.size(), size_t(1));
    QVERIFY2(messages_->Contains("cannot be saved"), qPrintable(messages_->Texts()));
  }

  void stopAfterThisFileThenRetryTheRest() {
    TfrmMain window(env_->Global(), nullptr);
    window.UseSavedList(listFile_);
    QVERIFY(
        Add(window, {FixturePath("tone.wav"), FixturePath("tone.mp3"), FixturePath("avi_mpeg4_mp3.avi")}));
    QSignalSpy ended(&window.Batch(), &TDesktopBatch::BatchEnded);
    window.actStart->trigger();
    TfrmProgress& dialog = window.ProgressDialog();
    // The button is enabled while the batch runs and disabled after one click, so the request
    // cannot be made twice.
    QVERIFY(dialog.btnStopAfter->isEnabled());
    QTest::mouseClick(dialog.btnStopAfter, Qt::LeftButton);
    QVERIFY(!dialog.btnStopAfter->isEnabled());
    QVERIFY(ended.wait(120000));
    const TFileList& list = window.Batch().List();
    // The file being converted finished; the last one never started.
    QCOMPARE(int(list.Row(0).State), int(TRowState::Done));
    QCOMPARE(int(list.Row(2).State), int(TRowState::Stopped));
    QVERIFY(!QFileInfo::exists(output_ + "/avi_mpeg4_mp3_(new).flv"));

    // Two clicks retry the rest: "Check failed rows", then Start.
    window.UpdatePopupMenu();
    QVERIFY(window.popCheckFailed->isEnabled());
    window.popCheckFailed->trigger();
    // "Check failed rows" checks the stopped row and unchecks the finished one, so Start converts
    // only what is left.
    QVERIFY(!list.Row(0).Checked);
    QVERIFY(list.Row(2).Checked);
    window.actStart->trigger();
    QVERIFY(ended.wait(120000));
    for (int row = 0; row < list.Count(); ++row) QCOMPARE(int(list.Row(row).State), int(TRowState::Done));
    QVERIFY(QFileInfo(output_ + "/avi_mpeg4_mp3_(new).flv").size() > 0);
    window.UpdatePopupMenu();
    // Once every row is Done, no failed row remains and the item is disabled.
    QVERIFY(!window.popCheckFailed->isEnabled());
  }

private:
  std::unique_ptr<TTestEnvironment> env_;
  std::unique_ptr<TMessageRecorder> messages_;
  QString output_;
  QString listFile_;
};

// QTEST_MAIN, unlike the GUI-less main of the remaining-time test, sets up the application that
// the window's widgets need.
QTEST_MAIN(SavedListWindowTest)
#include "SavedListWindowTest.moc"
