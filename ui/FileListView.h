#pragma once
// The main window's file list: a table model over the batch's TFileList and
// the tree view that shows it. "Source" shows the file's name (the whole
// path as its tooltip and description), "Progress" carries the reason of a
// failure or an incomplete source as its tooltip, and a watermarked row
// shows a "W" badge in "Trimmed Length". Every column is wide enough for its
// caption; the Source column takes the width the window gives beyond that. The view has no columns while the
// list is empty (it then shows the background picture) and the five columns once a row exists; rows are
// checkable, one row is selected at a time, Space toggles the current row's check, Delete asks for its
// removal, and local files dropped on it (text/uri-list) are offered for adding.
//
// Threads: the user-interface thread.
#include <QAbstractTableModel>
#include <QPixmap>
#include <QStringList>
#include <QTreeView>

#include "app/FileList.h"

class TFileListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  // The "Trimmed Length" cell of a row with a watermark gives its mark
  // ("W") under this role, which the delegate draws as a badge.
  static constexpr int MarkRole = Qt::UserRole + 1;

  explicit TFileListModel(TFileList& list, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The list changed: a row was appended, one row's texts changed, or
  // anything at all.
  void RowAppended(int row);
  void RowChanged(int row);
  void Reset();

  TFileList& List() { return list_; }

private:
  TFileList& list_;
  int columns_ = 0;  // 0 while the list shows no columns
};

class TFileListView : public QTreeView {
  Q_OBJECT
public:
  explicit TFileListView(QWidget* parent = nullptr);

  // The picture drawn at the top-left corner while the list is empty.
  void SetBackground(const QPixmap& picture) { background_ = picture; }
  const QPixmap& Background() const { return background_; }
  // Gives the header the columns' widths when they (re)appear.
  void ApplyColumnWidths();

signals:
  void FilesDropped(const QStringList& files);
  void DeleteRequested();

protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  QPixmap background_;
};

// The local files among dropped addresses, in order.
QStringList LocalFilesOf(const QList<QUrl>& urls);
