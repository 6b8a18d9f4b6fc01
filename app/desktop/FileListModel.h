#pragma once
// The file list as the windows see it: a table model over a TFileList that
// announces every change itself. The batch's changes (rows added, removed,
// progress) reach it by Follow; the dialogs' choices (trim, crop, watermark,
// tracks) and the check operations go through it, so the view, the saved
// list and anything else listening learn of them without a window
// refreshing rows by hand.
//
// "Source" shows the file's name (the whole path as its tooltip and
// description), "Progress" carries the reason of a failure or an incomplete
// source as its tooltip, and a watermarked row shows a "W" badge in "Trimmed
// Length". The model has no columns while the list is empty and the five
// columns once a row exists.
//
// Threads: the user-interface thread.
#include <QAbstractTableModel>
#include <QStringList>
#include <functional>

#include "app/FileList.h"
#include "app/FileListEdits.h"

class TDesktopBatch;

class TFileListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  // The "Trimmed Length" cell of a row with a watermark gives its mark
  // ("W") under this role, which the delegate draws as a badge.
  static constexpr int MarkRole = Qt::UserRole + 1;

  // The list must outlive the model.
  explicit TFileListModel(TFileList& list, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Follows the batch that owns the list: its added rows, its resets and its
  // changed rows are announced from now on. The batch must outlive the
  // model's use of it.
  void Follow(TDesktopBatch& batch);

  // The list changed behind the model: a row was appended, one row's texts
  // changed, or anything at all.
  void RowAppended(int row);
  void RowChanged(int row);
  void Reset();

  TFileList& List() { return list_; }
  const TFileList& List() const { return list_; }

  // The dialogs' choices (FileListEdits.h), each announced for the rows it
  // changed.
  TRowsApplied ApplyTrim(int row, const TTrimChoice& choice, TApplyTo to);
  TRowsApplied ClearTrim(int row);
  TRowsApplied ApplyCrop(int row, const TCropBorders& borders, const std::string& zoomMode,
                         const TPictureSize& size, const std::vector<TRowPicture>& others);
  TRowsApplied ApplyWatermark(int row, const TWatermark& watermark, TApplyTo to);
  TRowsApplied ApplyTracks(int row, const TTrackChoice& tracks, TApplyTo to);
  // Any other change of one row's record (its fit size), announced.
  void EditRecord(int row, const std::function<void(TlvFilesRecord&)>& edit);

  // The check operations of the menus and the popup.
  void CheckAll();
  void UncheckAll();
  void ReverseCheck();
  void CheckSelected();
  void UncheckSelected();

  // The file names of rows left unchanged, one a line, for a message.
  QStringList FileNamesOf(const std::vector<TRowLeft>& rows) const;

signals:
  // The columns appeared: the first row came.
  void ColumnsShown();

private:
  void Announce(const TRowsApplied& applied);
  void AllRowsChanged();

  TFileList& list_;
  int columns_ = 0;  // 0 while the list shows no columns
};
