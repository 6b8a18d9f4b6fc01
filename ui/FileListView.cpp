#include "ui/FileListView.h"

#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QStringList>
#include <QUrl>

#include "app/desktop/DesktopBatch.h"

TFileListModel::TFileListModel(TFileList& list, QObject* parent) : QAbstractTableModel(parent), list_(list) {
  columns_ = list_.Empty() ? 0 : static_cast<int>(kFileListColumns.size());
}

int TFileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : list_.Count();
}

int TFileListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columns_;
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= list_.Count()) return {};
  const TFileRow& row = list_.Row(index.row());
  const bool marked = row.Record.Watermark.Any();
  switch (role) {
    case Qt::AccessibleTextRole:
      if (index.column() == 2 && marked)
        return QString::fromStdString(row.TrimmedLength) + tr(", with a watermark");
      [[fallthrough]];
    case Qt::DisplayRole:
      switch (index.column()) {
        case 0:
          return QString::fromStdString(FileNameOf(row.Caption()));
        case 1:
          return QString::fromStdString(row.Length);
        case 2:
          return QString::fromStdString(row.TrimmedLength);
        case 3:
          return QString::fromStdString(row.Destination);
        case 4:
          return tr(row.Progress.c_str());
      }
      return {};
    case Qt::CheckStateRole:
      if (index.column() == 0) return row.Checked ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::TextAlignmentRole:
      // Texts left, the two lengths right, the progress centred.
      if (index.column() == 1 || index.column() == 2) return int(Qt::AlignRight | Qt::AlignVCenter);
      if (index.column() == 4) return int(Qt::AlignHCenter | Qt::AlignVCenter);
      return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ToolTipRole:
      if (index.column() == 0) return QString::fromStdString(row.Caption());
      // A row with a watermark carries its mark; a copied video with a trim
      // says where it really starts.
      if (index.column() == 2) {
        QStringList lines;
        if (marked) lines << QString::fromStdString(WatermarkMark(row.Record.Watermark));
        if (!row.Record.StartNote.empty()) lines << QString::fromStdString(row.Record.StartNote);
        if (!lines.isEmpty()) return lines.join('\n');
      }
      // Why a row failed, was stopped or came from an incomplete source.
      if (index.column() == 4 && !row.ProgressNote.empty()) return QString::fromStdString(row.ProgressNote);
      return {};
    case Qt::AccessibleDescriptionRole:
      if (index.column() == 0) return QString::fromStdString(row.Caption());
      if (index.column() == 4 && !row.ProgressNote.empty()) return QString::fromStdString(row.ProgressNote);
      return {};
    case MarkRole:
      if (index.column() == 2 && marked) return QString::fromStdString(WatermarkMark(row.Record.Watermark));
      return {};
  }
  return {};
}

bool TFileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0 || index.row() >= list_.Count())
    return false;
  list_.Row(index.row()).Checked = value.toInt() == Qt::Checked;
  emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columns_ - 1));
  return true;
}

// The columns' captions and the progress words come from app/; named here
// so that the catalogue holds them.
[[maybe_unused]] static constexpr const char* kListTexts[] = {
    QT_TRANSLATE_NOOP("TFileListModel", "Source"),
    QT_TRANSLATE_NOOP("TFileListModel", "Length"),
    QT_TRANSLATE_NOOP("TFileListModel", "Trimmed Length"),
    QT_TRANSLATE_NOOP("TFileListModel", "Destination File"),
    QT_TRANSLATE_NOOP("TFileListModel", "Progress"),
    QT_TRANSLATE_NOOP("TFileListModel", "Incomplete"),
    QT_TRANSLATE_NOOP("TFileListModel", "Failed"),
    QT_TRANSLATE_NOOP("TFileListModel", "Stopped"),
};

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columns_) return {};
  if (role == Qt::DisplayRole)
    return tr(std::string(kFileListColumns[static_cast<size_t>(section)].Caption).c_str());
  return {};
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  if (index.column() == 0) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

void TFileListModel::RowAppended(int row) {
  if (columns_ == 0) {
    // The first row brings the report view's columns.
    Reset();
    return;
  }
  beginInsertRows({}, row, row);
  endInsertRows();
}

void TFileListModel::RowChanged(int row) {
  if (row < 0 || row >= list_.Count() || columns_ == 0) return;
  emit dataChanged(index(row, 0), index(row, columns_ - 1));
}

void TFileListModel::Reset() {
  beginResetModel();
  columns_ = list_.Empty() ? 0 : static_cast<int>(kFileListColumns.size());
  endResetModel();
}

// ---------------------------------------------------------------------------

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
    header()->setSectionResizeMode(column, column == 0 ? QHeaderView::Stretch : QHeaderView::Interactive);
    setColumnWidth(column, width);
  }
}

void TFileListView::paintEvent(QPaintEvent* event) {
  QTreeView::paintEvent(event);
  if (model() && model()->rowCount() == 0 && !background_.isNull()) {
    QPainter painter(viewport());
    painter.drawPixmap(0, 0, background_);
  }
}

void TFileListView::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && current.isValid()) {
    const QModelIndex first = model()->index(current.row(), 0);
    const bool checked = first.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    model()->setData(first, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
    emit DeleteRequested();
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

QStringList LocalFilesOf(const QList<QUrl>& urls) {
  QStringList files;
  for (const QUrl& url : urls)
    if (url.isLocalFile()) files << url.toLocalFile();
  return files;
}

void TFileListView::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls() && !LocalFilesOf(event->mimeData()->urls()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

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
