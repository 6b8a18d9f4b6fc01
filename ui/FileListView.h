#pragma once
// The main window's file list: the tree view that shows the list's model
// (app/desktop/FileListModel.h). Every column is wide enough for its
// caption; the Source column takes the width the window gives beyond that. The view has no columns while the
// list is empty (it then shows the background picture) and the five columns once a row exists; rows are
// checkable, one row is selected at a time, Space toggles the current row's check, Delete asks for its
// removal, and local files dropped on it (text/uri-list) are offered for adding.
//
// Threads: the user-interface thread.
#include <QPixmap>
#include <QStringList>
#include <QTreeView>

#include "app/desktop/FileListModel.h"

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
