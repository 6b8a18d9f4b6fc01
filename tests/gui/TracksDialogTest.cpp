// The tracks dialog: the row's audio and subtitle tracks listed with their
// ticks, Ok storing the choice in the selected row, or by language in every
// checked row, and the subtitle track to burn in.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/fixtures/FixtureGenerator.h"
#include "tests/gui/GuiTesting.h"
#include "ui/TracksDialog.h"

namespace {

// A film with audio "eng" (default) and "deu", text subtitles "eng" and
// picture subtitles "deu".
QString MakeFilm(const QTemporaryDir& folder) {
  // When writing the film fails, only a warning is logged and the path is still returned. The
  // track counts checked by the callers then fail.
  const QString path = folder.filePath("film.mkv");
  fixtures::MultiTrackRecipe recipe;
  recipe.base = fixtures::SmallRecipe("matroska", "mpeg4", "aac", 1.0);
  recipe.base.width = 160;
  recipe.base.height = 120;
  recipe.base.subtitles = true;
  std::string error;
  if (!fixtures::WriteMultiTrackMedia(path.toStdString(), recipe, &error)) qWarning("%s", error.c_str());
  return path;
}

// Each record gets only its source file, and the rows keep the order of the list given.
TFileList ListOf(const QStringList& files) {
  TFileList list;
  for (const QString& file : files) {
    TlvFilesRecord record;
    record.SourceFile = file.toStdString();
    list.Add(record);
  }
  return list;
}

// Clicks 8 pixels in from the row's left edge, at its vertical centre, where the tick box is
// expected. The callers check that the tick toggled.
void ClickBox(QListWidget* list, int row) {
  const QRect rect = list->visualItemRect(list->item(row));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 8, rect.center().y()));
}

}  // namespace

class TracksDialogTest : public QObject {
  Q_OBJECT

private slots:
  void ListsTheTracksAndStoresTheChoiceOfTheRow() {
    QTemporaryDir folder;
    const QString film = MakeFilm(folder);
    // Two rows hold the same film and row 1 is selected. The choice must be stored in row 1 alone,
    // and row 0 must keep the default TTrackChoice.
    TFileList list = ListOf({film, film});
    TFileListModel rows(list);
    list.Select(1);
    TfrmTracks dialog;
    QSignalSpy stored(&dialog, &TfrmTracks::TracksStored);
    dialog.LoadRows(rows);
    dialog.show();
    // Describing stays true while the tracks are read. The dialog's lists are checked only after
    // it turns false, waiting up to 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.Describing(), 30000);
    QCOMPARE(dialog.lstAudio->count(), 2);
    QCOMPARE(dialog.lstSubtitles->count(), 2);
    // The burn box has three entries, one more than the two subtitle tracks.
    QCOMPARE(dialog.cbBurn->count(), 3);
    QVERIFY(dialog.lstAudio->item(1)->text().contains("deu"));
    for (int i = 0; i < 2; ++i) QCOMPARE(dialog.lstAudio->item(i)->checkState(), Qt::Checked);

    // Unticking audio item 0 ("eng") leaves only item 1 ("deu"). That item is stored as track
    // number 2: item index 1 gives number 2.
    ClickBox(dialog.lstAudio, 0);
    QCOMPARE(dialog.lstAudio->item(0)->checkState(), Qt::Unchecked);
    dialog.cbBurn->setCurrentIndex(1);
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    QCOMPARE(stored.count(), 1);
    // The signal's argument lists the rows that were stored, here only row 1.
    QCOMPARE(stored.at(0).at(0).value<QList<int>>(), QList<int>{1});
    const TTrackChoice& choice = list.Row(1).Record.Tracks;
    QCOMPARE(choice.Audio, TTrackChoice::amChosen);
    QCOMPARE(choice.AudioNumbers, std::vector<int>{2});
    QCOMPARE(choice.BurnNumber, 1);
    QCOMPARE(list.Row(0).Record.Tracks, TTrackChoice{});
  }

  void ApplyToAllCheckedRowsStoresByLanguage() {
    QTemporaryDir folder;
    const QString film = MakeFilm(folder);
    TFileList list = ListOf({film, film, film});
    TFileListModel rows(list);
    list.Select(0);
    // Row 2 is unchecked, so applying to the checked rows must leave it with the default choice.
    list.Row(2).Checked = false;
    TfrmTracks dialog;
    dialog.LoadRows(rows);
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.Describing(), 30000);
    // Unticking the "deu" audio and subtitle tracks leaves "eng" in both lists. With the box below
    // ticked, that is stored by language in rows 0 and 1.
    ClickBox(dialog.lstAudio, 1);
    ClickBox(dialog.lstSubtitles, 1);
    // Clicks 6 pixels from the check box's left edge, at mid-height, so the press lands on its
    // indicator.
    QTest::mouseClick(dialog.ckApplyToChecked, Qt::LeftButton, {},
                      QPoint(6, dialog.ckApplyToChecked->height() / 2));
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    for (int row : {0, 1}) {
      const TTrackChoice& choice = list.Row(row).Record.Tracks;
      QCOMPARE(choice.AudioLanguages, std::vector<std::string>{"eng"});
      QCOMPARE(choice.Subtitles, TTrackChoice::smChosen);
      QCOMPARE(choice.SubtitleLanguages, std::vector<std::string>{"eng"});
    }
    QCOMPARE(list.Row(2).Record.Tracks, TTrackChoice{});

    // Shown again, the stored choice gives the same ticks.
    dialog.LoadRows(rows);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.Describing(), 30000);
    // Loading the rows again turns the stored "eng" language back into ticks: the first item is
    // ticked and the "deu" one is not.
    QCOMPARE(dialog.lstAudio->item(0)->checkState(), Qt::Checked);
    QCOMPARE(dialog.lstAudio->item(1)->checkState(), Qt::Unchecked);
  }
};

QTEST_MAIN(TracksDialogTest)
#include "TracksDialogTest.moc"
