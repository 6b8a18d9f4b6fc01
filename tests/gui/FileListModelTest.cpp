// The file list's model announces its changes itself: the dialogs' choices
// and the check operations for the rows they changed, and the batch's rows
// once it follows the batch.
#include <QSignalSpy>
#include <QtTest>

#include "app/SavedList.h"
#include "app/desktop/DesktopBatch.h"
#include "app/desktop/FileListModel.h"
#include "tests/gui/GuiTesting.h"

namespace {

// One record per length, named /v/0.avi, /v/1.avi and so on in order, so row n's file name is
// "n.avi".
TFileList ListOf(std::initializer_list<int> lengths) {
  TFileList list;
  int n = 0;
  for (const int length : lengths) {
    TlvFilesRecord record;
    record.SourceFile = "/v/" + std::to_string(n++) + ".avi";
    record.SourceDuration = length;
    list.Add(record);
  }
  return list;
}

// The rows the spied dataChanged signals covered, in order.
QList<int> ChangedRows(const QSignalSpy& spy) {
  // Each spied call carries the top-left and bottom-right index; every row between them is
  // appended, so one range signal yields several rows and repeats are kept.
  QList<int> rows;
  for (const QList<QVariant>& call : spy) {
    const QModelIndex first = call.at(0).toModelIndex();
    const QModelIndex last = call.at(1).toModelIndex();
    for (int row = first.row(); row <= last.row(); ++row) rows << row;
  }
  return rows;
}

}  // namespace

class FileListModelTest : public QObject {
  Q_OBJECT

private slots:
  void ChoicesAnnounceTheRowsTheyChanged() {
    // Row 1 is unchecked and row 2 is only 5 long, which sets up the two rows the trim leaves out.
    TFileList list = ListOf({60, 60, 5, 60});
    list.Row(1).Checked = false;
    TFileListModel model(list);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // The trim goes to checked rows only: rows 0 and 3 change, row 1 is skipped as unchecked, and
    // row 2 comes back in trim.Unchanged as "2.avi".
    const TRowsApplied trim =
        model.ApplyTrim(0, {TMediaTime(1000), TMediaTime(9000), 9}, TApplyTo::CheckedRows);
    QCOMPARE(ChangedRows(changed), (QList<int>{0, 3}));
    QCOMPARE(model.FileNamesOf(trim.Unchanged), QStringList{"2.avi"});
    // Column 2 shows the trimmed length, here 9.
    QCOMPARE(model.index(3, 2).data().toString(), QString("9"));
    // Every column of a changed row: the view repaints the whole row.
    QCOMPARE(changed.at(0).at(1).toModelIndex().column(), model.columnCount() - 1);

    changed.clear();
    TWatermark mark;
    mark.AddText = true;
    mark.Text = "W";
    model.ApplyWatermark(1, mark, TApplyTo::Row);
    QCOMPARE(ChangedRows(changed), QList<int>{1});
    QCOMPARE(model.index(1, 2).data(TFileListModel::MarkRole).toString(), QString("W"));

    changed.clear();
    model.ApplyCrop(2, {2, 2, 4, 4}, "orig", {320, 240}, {{3, {640, 480}}});
    QCOMPARE(ChangedRows(changed), QList<int>{2});

    changed.clear();
    model.ClearTrim(0);
    QCOMPARE(ChangedRows(changed), QList<int>{0});
    // Clearing the trim puts the row's full length, 60, back in column 2.
    QCOMPARE(model.index(0, 2).data().toString(), QString("60"));

    changed.clear();
    list.Select(1);
    // Only row 1, the selected one, is reported.
    model.CheckSelected();
    QCOMPARE(ChangedRows(changed), QList<int>{1});
    changed.clear();
    // ReverseCheck flips every row, so all four are reported and row 0, checked before, becomes
    // unchecked.
    model.ReverseCheck();
    QCOMPARE(ChangedRows(changed), (QList<int>{0, 1, 2, 3}));
    QCOMPARE(model.index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

    changed.clear();
    // The lambda edits the record inside the list the model was built on, so the change is seen
    // through list itself.
    model.EditRecord(3, [](TlvFilesRecord& record) { record.FitSize = "25M"; });
    QCOMPARE(ChangedRows(changed), QList<int>{3});
    QCOMPARE(list.Row(3).Record.FitSize, std::string("25M"));
  }

  void AnEmptyListAnnouncesNothingAndChangesNothing() {
    TFileList list;
    TFileListModel model(list);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // With no rows there is nothing to announce and no columns either.
    model.CheckAll();
    model.ApplyTrim(0, {TMediaTime(1000), TMediaTime(0), 5}, TApplyTo::CheckedRows);
    // Row -1 with TApplyTo::Row also produces no signal.
    model.ApplyTracks(-1, TTrackChoice{}, TApplyTo::Row);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(model.columnCount(), 0);
  }

  void FollowsTheBatchsRows() {
    TTestEnvironment env;
    TDesktopBatch batch(env.Global(), nullptr);
    TFileListModel model(batch.List());
    // Follow ties the model to the batch's row changes; the model is built over batch.List() so
    // both see the same rows.
    model.Follow(batch);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy columns(&model, &TFileListModel::ColumnsShown);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    TSavedList saved;
    for (const char* name : {"/gone/a.avi", "/gone/b.avi"}) {
      TFileRow row;
      row.Record.SourceFile = name;
      row.State = TRowState::Failed;
      saved.Rows.push_back(row);
    }
    // Restoring two failed rows whose files do not exist gives one reset, one ColumnsShown and 5
    // columns; column 4 of a row reads "Missing".
    QVERIFY(batch.RestoreRows(saved));
    QCOMPARE(reset.count(), 1);
    QCOMPARE(columns.count(), 1);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), 5);
    QCOMPARE(model.index(1, 4).data().toString(), QString("Missing"));

    // Columns appear once: a second reset with rows keeps them.
    batch.List().UncheckAll();
    // CheckFailed checks both failed rows and is announced as a further reset, while ColumnsShown
    // stays at 1.
    QCOMPARE(batch.CheckFailed(), 2);
    QCOMPARE(reset.count(), 2);
    QCOMPARE(columns.count(), 1);
    QCOMPARE(model.index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

    batch.List().Select(0);
    // Remove drops the selected row 0; Clear empties the list, and with no rows left the columns
    // go too.
    QVERIFY(batch.Remove());
    QCOMPARE(model.rowCount(), 1);
    QVERIFY(batch.Clear());
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
    // The batch's changes arrive only as resets; none of them emits dataChanged.
    QCOMPARE(changed.count(), 0);
  }
};

QTEST_MAIN(FileListModelTest)
#include "FileListModelTest.moc"
