/*
 * Presents a TFileList as a Qt table whose rows are the list's rows, read live on every call
 * rather than cached. columns_ stays at zero while the list is empty, so an empty list shows no
 * columns. The first row appended, or a reset that finds rows, brings the columns back and emits
 * ColumnsShown. Follow ties the model to a TDesktopBatch, whose RowAdded, RowsReset and RowChanged
 * signals drive row insertion, resets and repaints. Trim, crop, watermark and track edits go
 * through the free functions of the same names and then repaint each row those functions report as
 * changed.
 */
#include "app/desktop/FileListModel.h"

#include <QStringList>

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
  // An index past the list's current end yields an empty value instead of reading outside the
  // list.
  if (!index.isValid() || index.row() >= list_.Count()) return {};
  const TFileRow& row = list_.Row(index.row());
  const bool marked = row.Record.Watermark.Any();
  switch (role) {
    case Qt::AccessibleTextRole:
      // For a screen reader, the trimmed length of a marked row also says it has a watermark;
      // every other column, and every unmarked row, falls through to the displayed text.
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
          // The progress word is stored untranslated in the row and translated here, in the
          // TFileListModel context where kListTexts registers "Incomplete", "Failed" and
          // "Stopped".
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
        // Both lines can appear, joined by a line break: the watermark's mark first, then the
        // start note.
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
    // MarkRole gives the watermark's mark only on the trimmed length column, and only for a marked
    // row.
    case MarkRole:
      if (index.column() == 2 && marked) return QString::fromStdString(WatermarkMark(row.Record.Watermark));
      return {};
  }
  return {};
}

bool TFileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Only the first column's check state can be edited; any other role, any other column or a row
  // past the end is refused with false.
  if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0 || index.row() >= list_.Count())
    return false;
  // Any value other than Qt::Checked, including partially checked, unchecks the row.
  list_.Row(index.row()).Checked = value.toInt() == Qt::Checked;
  // The whole row is repainted, not just the check box cell.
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

void TFileListModel::Follow(TDesktopBatch& batch) {
  connect(&batch, &TDesktopBatch::RowAdded, this, &TFileListModel::RowAppended);
  connect(&batch, &TDesktopBatch::RowsReset, this, &TFileListModel::Reset);
  connect(&batch, &TDesktopBatch::RowChanged, this, &TFileListModel::RowChanged);
}

void TFileListModel::RowAppended(int row) {
  // While columns_ is zero the view has no columns to insert into, so the first row resets the
  // model instead. The reset also sets the column count and emits ColumnsShown.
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
  // This is read before the reset, so ColumnsShown is emitted only when the columns go from none
  // to all, not on every reset of a list that already has rows.
  const bool shown = columns_ == 0 && !list_.Empty();
  beginResetModel();
  columns_ = list_.Empty() ? 0 : static_cast<int>(kFileListColumns.size());
  endResetModel();
  if (shown) emit ColumnsShown();
}

void TFileListModel::Announce(const TRowsApplied& applied) {
  // Only the rows the edit reports as changed are repainted; RowChanged drops any numbers that are
  // out of range.
  for (const int row : applied.Changed) RowChanged(row);
}

void TFileListModel::AllRowsChanged() {
  if (list_.Empty() || columns_ == 0) return;
  emit dataChanged(index(0, 0), index(list_.Count() - 1, columns_ - 1));
}

TRowsApplied TFileListModel::ApplyTrim(int row, const TTrimChoice& choice, TApplyTo to) {
  TRowsApplied applied = ::ApplyTrim(list_, row, choice, to);
  Announce(applied);
  return applied;
}

TRowsApplied TFileListModel::ClearTrim(int row) {
  TRowsApplied applied = ::ClearTrim(list_, row);
  Announce(applied);
  return applied;
}

TRowsApplied TFileListModel::ApplyCrop(int row, const TCropBorders& borders, const std::string& zoomMode,
                                       const TPictureSize& size, const std::vector<TRowPicture>& others) {
  TRowsApplied applied = ::ApplyCrop(list_, row, borders, zoomMode, size, others);
  Announce(applied);
  return applied;
}

TRowsApplied TFileListModel::ApplyWatermark(int row, const TWatermark& watermark, TApplyTo to) {
  TRowsApplied applied = ::ApplyWatermark(list_, row, watermark, to);
  Announce(applied);
  return applied;
}

TRowsApplied TFileListModel::ApplyTracks(int row, const TTrackChoice& tracks, TApplyTo to) {
  TRowsApplied applied = ::ApplyTracks(list_, row, tracks, to);
  Announce(applied);
  return applied;
}

void TFileListModel::EditRecord(int row, const std::function<void(TlvFilesRecord&)>& edit) {
  if (row < 0 || row >= list_.Count()) return;
  // The edit changes the row's record in place, and the row is repainted afterwards whatever the
  // edit did.
  edit(list_.Row(row).Record);
  RowChanged(row);
}

void TFileListModel::CheckAll() {
  list_.CheckAll();
  AllRowsChanged();
}

void TFileListModel::UncheckAll() {
  list_.UncheckAll();
  AllRowsChanged();
}

void TFileListModel::ReverseCheck() {
  list_.ReverseCheck();
  AllRowsChanged();
}

void TFileListModel::CheckSelected() {
  list_.CheckSelected();
  // Only the selected row is repainted; when no valid row is selected, RowChanged's range check
  // makes this call do nothing.
  RowChanged(list_.Selected());
}

void TFileListModel::UncheckSelected() {
  list_.UncheckSelected();
  RowChanged(list_.Selected());
}

QStringList TFileListModel::FileNamesOf(const std::vector<TRowLeft>& rows) const {
  QStringList names;
  for (const TRowLeft& left : rows)
    if (left.Row >= 0 && left.Row < list_.Count())
      names << QString::fromStdString(FileNameOf(list_.Row(left.Row).Record.SourceFile));
  return names;
}
