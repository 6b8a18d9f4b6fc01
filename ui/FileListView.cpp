/*
 * Sets the tree view up as a flat list of whole rows, one selected at a time, with no editing, and
 * sizes its columns from the kFileListColumns table. After the tree's own painting, it draws the
 * background picture while the model has no rows. Space and Delete are handled here and do not
 * reach the tree. Drops go through LocalFilesOf, so only local files are passed on, through
 * FilesDropped.
 */
#include "ui/FileListView.h"

#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QStringList>
#include <QUrl>

#include "app/desktop/DesktopBatch.h"

TFileListView::TFileListView(QWidget* parent) : QTreeView(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  // The delegate draws the focused row itself.
  setAllColumnsShowFocus(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setContextMenuPolicy(Qt::CustomContextMenu);
  setAcceptDrops(true);
  setDropIndicatorShown(false);
  viewport()->setAcceptDrops(true);
  header()->setSectionsClickable(false);
  header()->setSectionsMovable(false);
  // The Source column, not the last one, takes the width beyond the others'.
  header()->setStretchLastSection(false);
}

void TFileListView::ApplyColumnWidths() {
  if (!model()) return;
  // The loop stops at whichever is fewer, the model's columns or the table's entries, so a model
  // with no columns leaves the header untouched.
  for (int column = 0; column < model()->columnCount() && column < int(kFileListColumns.size()); ++column) {
    // Never narrower than the caption needs ("Trimmed Length" does not fit
    // its classic 90 pixels in every desktop font).
    int width =
        std::max(kFileListColumns[static_cast<size_t>(column)].Width, header()->sectionSizeHint(column));
    // "Progress" also fits the longest word a row can end with.
    if (column == 4)
      for (const QString& text : {QStringLiteral("100%"), TFileListModel::tr("Incomplete"),
                                  TFileListModel::tr(kFailedProgress), TFileListModel::tr(kStoppedProgress)})
        width = std::max(width, fontMetrics().horizontalAdvance(text) + 16);
    // Column 0 stretches, so it takes whatever width the other columns leave. The others start at
    // the computed width and the user can drag them.
    header()->setSectionResizeMode(column, column == 0 ? QHeaderView::Stretch : QHeaderView::Interactive);
    setColumnWidth(column, width);
  }
}

void TFileListView::paintEvent(QPaintEvent* event) {
  QTreeView::paintEvent(event);
  // The picture goes on after the tree's painting so it lies over the empty viewport. It is drawn
  // unscaled at the viewport's top-left, and only when a model exists, has zero rows and a picture
  // is set.
  if (model() && model()->rowCount() == 0 && !background_.isNull()) {
    QPainter painter(viewport());
    painter.drawPixmap(0, 0, background_);
  }
}

void TFileListView::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  // The check lives in column 0 whatever column is current. Any state but Checked, including
  // partly checked, becomes Checked, and Checked becomes Unchecked. Accepting the event keeps the
  // tree from also acting on Space.
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && current.isValid()) {
    const QModelIndex first = model()->index(current.row(), 0);
    const bool checked = first.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    model()->setData(first, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    event->accept();
    return;
  }
  // Emitted even when no row is current; the receiver decides what to remove.
  if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
    emit DeleteRequested();
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

// Keeps the order of urls and skips every address that is not a local file, so the result is empty
// when none is local.
QStringList LocalFilesOf(const QList<QUrl>& urls) {
  QStringList files;
  for (const QUrl& url : urls)
    if (url.isLocalFile()) files << url.toLocalFile();
  return files;
}

void TFileListView::dragEnterEvent(QDragEnterEvent* event) {
  // A drag that carries only remote addresses is refused at entry, so no drop cursor appears.
  if (event->mimeData()->hasUrls() && !LocalFilesOf(event->mimeData()->urls()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

// Only checks for addresses at all; dropEvent filters them again and ignores a drop with no local
// file.
void TFileListView::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls())
    event->acceptProposedAction();
  else
    event->ignore();
}

void TFileListView::dropEvent(QDropEvent* event) {
  const QStringList files = LocalFilesOf(event->mimeData()->urls());
  if (files.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  emit FilesDropped(files);
}
