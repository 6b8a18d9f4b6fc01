// TfrmMain: the list kept across restarts: restored at start, recovered
// after a run that ended mid-batch, saved as it changes.
#include <QPlainTextEdit>

#include "app/GlobalUnit.h"
#include "app/ListSaver.h"
#include "app/SavedList.h"
#include "ui/FileListView.h"
#include "ui/MainWindow.h"
#include "ui/MessageBoxes.h"

namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

void TfrmMain::UseSavedList(const QString& path) {
  if (saver_) return;
  const QString caption = Q(global_.ProductName());
  TSavedList saved;
  const TSavedListLoad load = LoadSavedList(path.toStdString(), saved);
  bool keepFile = false;
  if (load.Status != TSavedListLoad::slLoaded && load.Status != TSavedListLoad::slNone) {
    AppendLog(Q(load.Message));
    ShowWarning(this, caption, Q(load.Message));
    // A file that could not be read, nor moved aside, is not replaced by
    // this run's list.
    keepFile = load.Status == TSavedListLoad::slUnreadable || load.KeptAs.empty();
  }
  const TRecoveryReport recovery = RecoverInterruptedBatch(saved);
  if (!saved.Rows.empty()) batch_->RestoreRows(saved);
  if (recovery.Recovered) {
    const QString message = Q(RecoveryMessage(recovery));
    for (const QString& line : message.split('\n')) AppendLog(line);
    ShowInformation(this, caption, message);
  }

  saver_ = std::make_unique<TListSaver>(path.toStdString(), [this] {
    TSavedList list = SavedListOf(batch_->List(), batch_->Running() && !closing_);
    if (closing_) {
      // The window closes in the middle of a file: the batch was stopped.
      for (TFileRow& row : list.Rows) {
        if (row.State != TRowState::Converting) continue;
        row.State = TRowState::Stopped;
        row.ProgressNote = "Stopped when the window was closed.";
      }
    }
    return list;
  });
  saver_->SetEnabled(!keepFile);
  if (keepFile) AppendLog(tr("Changes to the list are not saved in this run."));
  saver_->OnWriteFailed = [this, caption](const std::string& error) {
    const QString text =
        tr("The file list cannot be saved (%1). Everything else works; the list will not be there "
           "after a restart.")
            .arg(Q(error));
    AppendLog(text);
    ShowWarning(this, caption, text);
  };

  // While a batch runs, rows change with every progress report, which the
  // saved list leaves out: the jobs' starts and ends save it instead.
  connect(listModel, &QAbstractItemModel::dataChanged, this, [this] {
    if (!batch_->Running()) SaveListSoon();
  });
  connect(listModel, &QAbstractItemModel::modelReset, this, &TfrmMain::SaveListSoon);
  connect(listModel, &QAbstractItemModel::rowsInserted, this, &TfrmMain::SaveListSoon);
  connect(listModel, &QAbstractItemModel::rowsRemoved, this, &TfrmMain::SaveListSoon);
  TDesktopBatch* batch = batch_.get();
  connect(batch, &TDesktopBatch::BatchStarted, this, &TfrmMain::SaveListSoon);
  connect(batch, &TDesktopBatch::JobStarted, this, &TfrmMain::SaveListSoon);
  connect(batch, &TDesktopBatch::JobEnded, this, &TfrmMain::SaveListSoon);
  connect(batch, &TDesktopBatch::BatchEnded, this, &TfrmMain::SaveListSoon);
  // What recovery changed (rows unchecked, files removed) is on disk at once.
  if (recovery.Recovered || load.Status == TSavedListLoad::slDamaged ||
      load.Status == TSavedListLoad::slNewer)
    SaveListSoon();
}

void TfrmMain::SaveListSoon() {
  if (saver_) saver_->Changed();
}

void TfrmMain::CheckFailedRows() {
  if (batch_->Running()) return;
  batch_->CheckFailed();
}
