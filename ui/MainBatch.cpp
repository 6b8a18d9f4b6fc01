// TfrmMain: the batch operations of the toolbar, menus and popup, the
// batch's events (progress, job ends, the end of the batch) and the log.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "app/GlobalUnit.h"
#include "app/Settings.h"
#include "app/desktop/SourceFilter.h"
#include "ui/FileListView.h"
#include "ui/MainWindow.h"
#include "ui/MessageBoxes.h"
#include "ui/PreviewGroup.h"
#include "ui/ProgressDialog.h"

void TfrmMain::ConnectBatch() {
  TDesktopBatch* batch = batch_.get();
  connect(batch, &TDesktopBatch::LogLine, this, &TfrmMain::AppendLog);
  connect(batch, &TDesktopBatch::Message, this, &TfrmMain::OnMessage);
  // The list's model follows the batch's rows itself; the window keeps its
  // selection and its controls in step.
  connect(batch, &TDesktopBatch::RowAdded, this, &TfrmMain::OnRowsChanged);
  connect(batch, &TDesktopBatch::RowsReset, this, &TfrmMain::OnRowsChanged);
  connect(batch, &TDesktopBatch::AddFinished, this, [this] { UpdateBatchControls(); });
  connect(batch, &TDesktopBatch::PreviewStopRequested, this,
          [this] { preview->SetState(TPreviewGroup::psStopped); });
  connect(batch, &TDesktopBatch::Progress, this, &TfrmMain::OnProgress);
  connect(batch, &TDesktopBatch::JobEnded, this, &TfrmMain::OnJobEnded);
  connect(batch, &TDesktopBatch::BatchEnded, this, &TfrmMain::OnBatchEnded);
  connect(batch, &TDesktopBatch::PausedChanged, this, &TfrmMain::OnPausedChanged);
  connect(lvFiles->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            if (current.isValid()) batch_->List().Select(current.row());
          });
}

void TfrmMain::AppendLog(const QString& line) {
  mmoLog->appendPlainText(line);
}

void TfrmMain::SyncSelection() {
  // The view shows the list's selected row as its current, selected row.
  const int selected = batch_->List().Selected();
  QItemSelectionModel* selection = lvFiles->selectionModel();
  if (selected < 0 || selected >= listModel->rowCount()) {
    selection->clear();
    return;
  }
  const QModelIndex index = listModel->index(selected, 0);
  selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TfrmMain::OnRowsChanged() {
  SyncSelection();
  UpdateBatchControls();
}

void TfrmMain::UpdateBatchControls() {
  const bool running = batch_->Running();
  const bool rows = !batch_->List().Empty();
  actAdd->setEnabled(!running);
  actRemove->setEnabled(rows && !running);
  actClear->setEnabled(rows && !running);
  // Start waits for an Add under way: its rows would otherwise arrive while
  // the batch runs and be refused.
  actStart->setEnabled(rows && !running && !batch_->Adding());
  btnStop->setEnabled(running);
  btnPause->setEnabled(running && !batch_->Paused());
  btnResume->setEnabled(running && batch_->Paused());
}

void TfrmMain::AddFiles(const QStringList& names) {
  QStringList absolute;
  for (const QString& name : ExpandSourceFolders(names)) absolute << QFileInfo(name).absoluteFilePath();
  if (absolute.isEmpty()) return;
  // The next Add dialog opens where these came from.
  WriteSetting(global_, settings::AddFolder, QFileInfo(absolute.first()).absolutePath().toStdString());
  batch_->AddFiles(absolute);
  UpdateBatchControls();
}

bool TfrmMain::btnAddClick() {
  if (batch_->Running()) return false;
  // The dialog opens in the folder files were last added from.
  QString folder = QString::fromStdString(ReadSetting(global_, settings::AddFolder));
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
  const QStringList names = ChooseFiles ? ChooseFiles(folder) : QStringList();
  if (names.isEmpty()) return false;
  AddFiles(names);
  return true;
}

void TfrmMain::btnRemoveClick() {
  batch_->Remove();
}

void TfrmMain::btnClearClick() {
  batch_->Clear();
}

void TfrmMain::btnStartClick() {
  if (batch_->Running()) return;
  if (!batch_->Start()) return;
  batchTotals_.Begin(batch_->List(), batch_->JobRows());
  preview->SetState(TPreviewGroup::psStopped);
  UpdateBatchControls();
  ProgressDialog().Begin(batchTotals_.Total().count());
}

void TfrmMain::btnStopClick() {
  btnStop->setEnabled(false);
  btnPause->setEnabled(false);
  btnResume->setEnabled(false);
  actRemove->setEnabled(false);
  actClear->setEnabled(false);
  actStart->setEnabled(false);
  actAdd->setEnabled(true);
  batch_->Stop();
}

void TfrmMain::btnPauseClick() {
  batch_->Pause();
}

void TfrmMain::btnResumeClick() {
  batch_->Resume();
}

void TfrmMain::OnPausedChanged(bool) {
  UpdateBatchControls();
}

void TfrmMain::OnProgress(const TProgressTexts& progress) {
  const qint64 totalMs = progress.Report.TotalOutputDuration;
  if (totalMs > 0) batchTotals_.SetJobTotal(progress.Job, TMediaTime(totalMs));
  if (progress_)
    progress_->ShowProgress(
        progress, batchTotals_.Done(progress.Job, TMediaTime(progress.Report.CurrentDuration)).count());
}

void TfrmMain::OnJobEnded(const TJobEnd& end) {
  if (end.Finished && progress_)
    progress_->JobFinished(batchTotals_.Done(end.Job + 1, TMediaTime::zero()).count());
}

void TfrmMain::OnMessage(TBatchMessage kind, const QString& caption, const QString& text) {
  switch (kind) {
    case bmFolderWarning:
      ShowWarning(this, caption, text);
      // The default folder took the stored folder's place.
      ShowOutputFolder();
      break;
    case bmNoCheckedRow:
    case bmJobError:
      ShowWarning(this, caption, text);
      break;
    case bmStartError:
      ShowError(this, caption, text);
      break;
  }
}

void TfrmMain::OnBatchEnded(const TBatchSummary& summary) {
  UpdateBatchControls();
  if (progress_ && progress_->isVisible()) progress_->close();
  if (closing_) return;
  // Announced only when none of the program's windows is active (the
  // progress dialog counts as one): the user is elsewhere.
  if (!QApplication::activeWindow() && Notify)
    Notify(QString::fromStdString(global_.ProductName()), SummaryText(summary));
}
