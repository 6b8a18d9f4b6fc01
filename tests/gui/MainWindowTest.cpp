// The main window: menu rules, skins, the list's drawing, the exception
// handler, Add, Remove, Start without a checked row, drops.
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <stdexcept>

#include "app/Settings.h"
#include "engine/binding/EngineError.h"
#include "tests/gui/GuiTesting.h"
#include "tests/gui/MainWindowTesting.h"
#include "ui/ExceptionHandler.h"
#include "ui/FileListDelegate.h"
#include "ui/FileListView.h"
#include "ui/MainWindow.h"
#include "ui/ProgressDialog.h"
#include "ui/Skins.h"

namespace {

// Adds and waits until every name has been dealt with.
QList<TAddResult> AddAndCollect(TfrmMain& window, const QStringList& names) {
  // The spy is made before AddFiles is called, so an AddFinished emitted during the call itself is
  // still recorded; a spy only catches signals sent after it exists.
  QSignalSpy finished(&window.Batch(), &TDesktopBatch::AddFinished);
  window.AddFiles(names);
  // If the signal already came inside AddFiles, a wait would block for an emission that never
  // repeats, so the helper waits only while the spy is empty; on a timeout it returns an empty
  // list, and the callers' size checks then fail instead of hanging.
  if (finished.isEmpty() && !finished.wait(30000)) return {};
  // The first emission's first argument is the list of results; the tests below expect one
  // TAddResult per name passed, in the order given, so results[i] answers names[i].
  return finished.takeFirst().at(0).value<QList<TAddResult>>();
}

// Reads the list's rows in order; the tests compare these captions with full paths, so a row's
// caption holds its source path as it was added.
QStringList Captions(TfrmMain& window) {
  QStringList captions;
  for (int row = 0; row < window.Batch().List().Count(); ++row)
    captions << QString::fromStdString(window.Batch().List().Row(row).Caption());
  return captions;
}

// An object whose every event raises the given exception.
class TThrower : public QObject {
public:
  std::function<void()> Raise;
  // Every event sent to this object reaches Raise, so a notify on it always meets the exception
  // the test set; the return is reached only if Raise returns normally.
  bool event(QEvent*) override {
    Raise();
    return true;
  }
};

}  // namespace

// Each test slot builds its own windows on the stack from the environment that init made, and
// those windows are gone when the slot returns.
class MainWindowTest : public QObject {
  Q_OBJECT
private slots:
  // QtTest runs init before every test function, so each test gets a new environment and a new
  // recorder that catches message boxes instead of showing them.
  void init() {
    env_ = std::make_unique<TTestEnvironment>();
    messages_ = std::make_unique<TMessageRecorder>();
  }
  // The recorder goes first, the reverse of the order init made them in.
  void cleanup() {
    messages_.reset();
    env_.reset();
  }

  void firstStartDefaultsAndMenusOfAnEmptyList() {
    TfrmMain window(env_->Global(), &actions_);
    // Index 0 is the first output format; a later test sets index 0 and notes it as FLV.
    QCOMPARE(window.cbOutputFormat->currentIndex(), 0);
    // The field shows the folder files go to; the settings keep their spelling.
    QCOMPARE(window.edDirectory->text(), QString::fromStdString(env_->Global().DefaultFolder()));
    // The stored value keeps its own spelling while the field above shows the folder actually
    // used; a later test shows that any letter case of this spelling, with a trailing backslash,
    // also maps to the default folder.
    QCOMPARE(ReadSetting(env_->Global(), settings::OutPutDir), std::string("c:\\dorozovizarizu"));
    QCOMPARE(CurrentSkin(), 0);
    // Emitting aboutToShow by hand runs what opening the menu would run, which sets the check
    // marks and enabled states; without it the states read here would be the ones set at
    // construction.
    emit window.mnuSkin->aboutToShow();
    // On a first start skin 0 is current, so only the first of the kSkinCount entries carries the
    // check mark.
    for (int i = 0; i < kSkinCount; ++i) QCOMPARE(window.actSkins[size_t(i)]->isChecked(), i == 0);

    // With no rows every row-dependent Edit entry is disabled, while the watermark entry stays
    // visible.
    emit window.mnuEdit->aboutToShow();
    QVERIFY(window.actWaterMark->isVisible());
    for (QAction* entry : {window.actCrop, window.actTrim, window.actWaterMark, window.actCheckAll,
                           window.actUncheckAll, window.actReverseCheck, window.actCheck, window.actUncheck})
      QVERIFY2(!entry->isEnabled(), qPrintable(entry->text()));

    emit window.popup->aboutToShow();
    QVERIFY(window.popWaterMark->isVisible());
    // On the empty list every popup entry except Add is disabled; separators are skipped because
    // they have no enabled state worth checking.
    for (QAction* entry : window.popup->actions()) {
      if (entry->isSeparator()) continue;
      QCOMPARE(entry->isEnabled(), entry == window.popAdd);
    }
    // The empty list shows no columns and no remove, clear or start.
    QCOMPARE(window.listModel->columnCount(), 0);
    // Remove, Clear and Start all need at least one row.
    QVERIFY(!window.actRemove->isEnabled() && !window.actClear->isEnabled() && !window.actStart->isEnabled());
    // A window that is not there yet keeps its entries disabled; the folder
    // chooser and the about box are there.
    QVERIFY(!window.actSettings->isEnabled() && !window.btnOptions->isEnabled());
    // Preferences, like Settings and the Options button, stays disabled while no dialog is
    // connected to it.
    QVERIFY(!window.actPreference->isEnabled());
    // The folder chooser and the about box need no connected dialog, so they are enabled from the
    // start.
    QVERIFY(window.btnBrows->isEnabled() && window.actAbout->isEnabled());
  }

  // Rows are added without showing the window; the menus are driven through aboutToShow and
  // trigger alone.
  void menusWithRowsAndConnectedDialogs() {
    TfrmMain window(env_->Global(), &actions_);
    AddAndCollect(window, {FixturePath("avi_mpeg4_mp3.avi"), FixturePath("tone.wav")});
    // Five columns once the list has rows, against zero for the empty list in the test above.
    QCOMPARE(window.listModel->columnCount(), 5);

    emit window.mnuEdit->aboutToShow();
    for (QAction* entry : {window.actCheckAll, window.actUncheckAll, window.actReverseCheck, window.actCheck,
                           window.actUncheck})
      QVERIFY2(entry->isEnabled(), qPrintable(entry->text()));
    // Crop needs both a row and a connected crop dialog; here only the row is present.
    QVERIFY(!window.actCrop->isEnabled());  // no crop window connected

    int opened = 0;
    // The two callbacks add 1 and 10 to one counter, so a final 11 proves each ran exactly once
    // and neither ran twice.
    window.ConnectDialog(TfrmMain::dlgCrop, [&] { ++opened; });
    window.ConnectDialog(TfrmMain::dlgSettings, [&] { opened += 10; });
    emit window.mnuEdit->aboutToShow();
    QVERIFY(window.actCrop->isEnabled());
    window.actCrop->trigger();
    // Connecting the settings dialog is what enables the Options button, which was disabled in the
    // first test.
    QVERIFY(window.btnOptions->isEnabled());
    QTest::mouseClick(window.btnOptions, Qt::LeftButton);
    QCOMPARE(opened, 11);

    // The popup needs a selected row for everything but Add.
    window.Batch().List().Select(-1);
    // Select(-1) leaves no row selected, the case the popup's rules below depend on.
    emit window.popup->aboutToShow();
    QVERIFY(!window.popRemove->isEnabled() && !window.popCrop->isEnabled() && window.popAdd->isEnabled());
    window.Batch().List().Select(1);
    emit window.popup->aboutToShow();
    for (QAction* entry : {window.popRemove, window.popClear, window.popStart, window.popCrop})
      QVERIFY2(entry->isEnabled(), qPrintable(entry->text()));
    // Information and Watermark stay disabled even with a selected row, since neither dialog is
    // connected.
    QVERIFY(!window.popInfo->isEnabled());       // no information window connected
    QVERIFY(!window.popWaterMark->isEnabled());  // no watermark window connected
  }

  // Within each menu, and across the menu bar, no two entries answer to
  // the same access key.
  void accessKeysAreUniqueWithinEachMenu() {
    TfrmMain window(env_->Global(), &actions_);
    // A doubled "&&" is a literal ampersand, so it is replaced by two other characters of the same
    // length before the search, keeping the index valid in the original text; the letter after the
    // first single "&" is the key, in lower case. Example: "Save && &Close" becomes "Save __
    // &Close", the "&" is at 8 and the key is 'c'. A text ending in "&" or without one gives a
    // null QChar.
    auto keyOf = [](const QString& text) {
      const int at = QString(text).replace("&&", "__").indexOf('&');
      return at >= 0 && at + 1 < text.size() ? text[at + 1].toLower() : QChar();
    };
    // The menu bar's own entries form one group, so the top-level menu titles are checked against
    // each other as well as each menu's items.
    QList<QList<QAction*>> menus{window.menuBar()->actions()};
    for (QMenu* menu :
         {window.mnuFile, window.mnuEdit, window.mnuTools, window.mnuSkin, window.mnuHelp, window.popup})
      menus << menu->actions();
    for (const QList<QAction*>& entries : menus) {
      QMap<QChar, QString> taken;
      for (QAction* entry : entries) {
        const QChar key = keyOf(entry->text());
        // Separators and entries without an access key take no key, so they cannot clash.
        if (entry->isSeparator() || key.isNull()) continue;
        // On a clash the failure message names both entries that share the key.
        QVERIFY2(!taken.contains(key), qPrintable(taken.value(key) + " and " + entry->text()));
        taken.insert(key, entry->text());
      }
    }
    // Pins Crop's key to "c" and keeps Check All off that key.
    QCOMPARE(keyOf(window.actCrop->text()), QChar('c'));
    QVERIFY(keyOf(window.actCheckAll->text()) != QChar('c'));
  }

  void helpEntriesOpenTheProjectsPages() {
    TfrmMain window(env_->Global(), &actions_);
    QStringList opened;
    // OpenAddress is replaced so the Help entries record the address they would open instead of
    // starting a browser.
    window.OpenAddress = [&](const QString& address) { opened << address; };
    window.actWebSite->trigger();
    window.actSupport->trigger();
    window.actHelp->trigger();
    QCOMPARE(opened.size(), 3);
    QCOMPARE(opened[0], QString(kWebSiteUrl));
    // Support uses a secure address distinct from the web site's.
    QVERIFY(opened[1].startsWith("https://") && opened[1] != opened[0]);
    QVERIFY(!opened[2].isEmpty());
  }

  void skinChoiceIsStoredAndMarked() {
    TfrmMain window(env_->Global(), &actions_);
    // Index 4 is the skin named Red in this build's list of skins.
    window.actSkins[4]->trigger();  // "Red"
    // One trigger stores the index, makes it the current skin, applies its style sheet to the
    // whole application and passes it to the list's delegate.
    QCOMPARE(ReadSettingInt(env_->Global(), settings::SkinIndex), 4);
    QCOMPARE(CurrentSkin(), 4);
    QCOMPARE(qApp->styleSheet(), SkinStyleSheet(4));
    QCOMPARE(window.listDelegate->Skin(), 4);
    emit window.mnuSkin->aboutToShow();
    for (int i = 0; i < kSkinCount; ++i) QCOMPARE(window.actSkins[size_t(i)]->isChecked(), i == 4);

    // Choosing the current skin changes nothing: not even the stored value.
    WriteSettingInt(env_->Global(), settings::SkinIndex, 2);
    // The stored value was changed to 2 behind the window's back; choosing skin 4, which is
    // already current, leaves that 2 untouched, so the handler writes nothing when the skin does
    // not change.
    window.actSkins[4]->trigger();
    QCOMPARE(ReadSettingInt(env_->Global(), settings::SkinIndex), 2);
    QCOMPARE(CurrentSkin(), 4);

    // A new window takes the stored skin.
    WriteSettingInt(env_->Global(), settings::SkinIndex, 6);
    // Constructing a window reads SkinIndex and applies it to the application and to the new
    // window's delegate.
    TfrmMain second(env_->Global(), &actions_);
    QCOMPARE(CurrentSkin(), 6);
    QCOMPARE(second.listDelegate->Skin(), 6);
  }

  void skinsDifferAndOddRowColours() {
    // Each skin has its own odd-row colour; indices 7 and -1, like 9 in the data below, fall back
    // to the same grey.
    QCOMPARE(OddRowColour(0), QColor(226, 230, 246));
    QCOMPARE(OddRowColour(4), QColor(247, 225, 225));
    QCOMPARE(OddRowColour(6), QColor(225, 240, 247));
    QCOMPARE(OddRowColour(7), QColor(235, 235, 235));
    QCOMPARE(OddRowColour(-1), QColor(235, 235, 235));
    QSet<QString> sheets;
    // No two skins share a style sheet: the set of sheets has one entry per skin.
    for (int i = 0; i < kSkinCount; ++i) sheets.insert(SkinStyleSheet(i));
    QCOMPARE(sheets.size(), kSkinCount);
  }

  // Each row pairs a skin index with the odd-row colour expected on screen; 9 is outside the skins
  // and expects the fallback grey.
  void listRowsAreDrawnWithTheSkinColours_data() {
    QTest::addColumn<int>("skin");
    QTest::addColumn<QColor>("odd");
    QTest::newRow("Default") << 0 << QColor(226, 230, 246);
    QTest::newRow("Orange") << 2 << QColor(248, 242, 224);
    QTest::newRow("Green") << 5 << QColor(226, 247, 225);
    QTest::newRow("none of the seven") << 9 << QColor(235, 235, 235);
  }
  // A copied video with a trim starts at the key frame before the asked
  // start; its row says so in the "Trimmed Length" column's tooltip, after a
  // watermark's mark.
  void trimmedLengthTooltipSaysWhereACopiedTrimStarts() {
    // The model is built straight on a list, without a main window, so only the tooltip logic is
    // exercised.
    TFileList list;
    for (const char* name : {"/a/plain.mkv", "/a/copied.mkv", "/a/marked.mkv"}) {
      TlvFilesRecord record;
      record.SourceFile = name;
      record.DestFile = std::string(name) + ".mp4";
      list.Add(record);
    }
    // Row 0 gets no note, row 1 only a note and row 2 both a note and a text watermark.
    list.Row(1).Record.StartNote = "starts at key frame 00:01:58.4";
    list.Row(2).Record.StartNote = "starts at key frame 00:00:02.0";
    list.Row(2).Record.Watermark.AddText = true;
    list.Row(2).Record.Watermark.Text = "Holiday";
    TFileListModel model(list);
    model.Reset();
    // Column 2 is the Trimmed Length column; its tooltip is read for a given row.
    auto tip = [&](int row) { return model.data(model.index(row, 2), Qt::ToolTipRole).toString(); };
    QVERIFY(tip(0).isEmpty());
    QCOMPARE(tip(1), QString("starts at key frame 00:01:58.4"));
    // With a watermark the tooltip has two lines: the mark's line first, then the start note.
    const QStringList lines = tip(2).split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[1], QString("starts at key frame 00:00:02.0"));
    QVERIFY(!lines[0].isEmpty());
  }
  void listRowsAreDrawnWithTheSkinColours() {
    QFETCH(int, skin);
    QFETCH(QColor, odd);
    TFileList list;
    for (const char* name : {"/a/one.avi", "/a/two.avi", "/a/three.avi", "/a/four.avi"}) {
      TlvFilesRecord record;
      record.SourceFile = name;
      record.DestFile = std::string(name) + ".flv";
      list.Add(record);
    }
    // Row 1 is unchecked so the check box drawing can be compared between a checked and an
    // unchecked row.
    list.Row(1).Checked = false;
    TFileListModel model(list);
    model.Reset();
    TFileListView view;
    view.setModel(&model);
    // The view is the delegate's parent and so deletes it.
    auto* delegate = new TFileListDelegate(&view);
    delegate->SetSkin(skin);
    view.setItemDelegate(delegate);
    view.resize(500, 200);
    // Column widths are applied before showing so column 1 is wide enough to leave a text-free
    // strip near its left edge.
    view.ApplyColumnWidths();
    view.show();
    // Grabbing before the view is exposed could return an undrawn image.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Row 3 becomes the current, fully selected row; the focus is then cleared so the first grab
    // shows the unfocused selection colours.
    view.selectionModel()->setCurrentIndex(model.index(3, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view.clearFocus();

    auto rowRect = [&](int row) { return view.visualRect(model.index(row, 1)); };
    // Samples a pixel at the vertical centre of a row at a fixed x.
    auto pixel = [&](const QImage& image, int row, int x) {
      const QRect r = rowRect(row);
      return QColor(image.pixel(x, r.center().y()));
    };
    // Sample inside column 1 where no text reaches: its right part holds
    // right-aligned digits, so take a point just right of its left edge.
    const int x = rowRect(0).left() + 4;
    QImage image = view.viewport()->grab().toImage();
    // Rows alternate: rows 0 and 2 are white and row 1 takes the skin's odd colour; row 3 is odd
    // too, but its selection fill replaces that colour.
    QCOMPARE(pixel(image, 0, x), QColor(Qt::white));
    QCOMPARE(pixel(image, 1, x), odd);
    QCOMPARE(pixel(image, 2, x), QColor(Qt::white));
    // The selected row without the focus: the light fill and frame.
    QCOMPARE(pixel(image, 3, x), QColor::fromRgb(TFileListDelegate::kSelected));
    // The top edge of the selected row carries the frame colour rather than the fill.
    QCOMPARE(QColor(image.pixel(x, rowRect(3).top())), QColor::fromRgb(TFileListDelegate::kFrame));

    // The check boxes: a black frame on every row, a tick only on checked
    // ones (row 1 is unchecked). The tick's middle point is at (6, 11)
    // from the row's corner.
    const QRect first0 = view.visualRect(model.index(0, 0));
    const QRect first1 = view.visualRect(model.index(1, 0));
    // Two pixels right and eight down from the cell's corner lies on the check box's left border,
    // black whether or not the row is checked.
    QCOMPARE(QColor(image.pixel(first0.left() + 2, first0.top() + 8)), QColor(Qt::black));
    QCOMPARE(QColor(image.pixel(first1.left() + 2, first1.top() + 8)), QColor(Qt::black));
    // A lightness under 100, on the 0 to 255 scale, counts as part of the tick.
    auto dark = [](QColor c) { return c.lightness() < 100; };
    // The same point inside the box is dark on checked row 0 and light on unchecked row 1.
    QVERIFY(dark(QColor(image.pixel(first0.left() + 6, first0.top() + 10))));
    QVERIFY(!dark(QColor(image.pixel(first1.left() + 6, first1.top() + 10))));

    // With the focus the selected row takes the darker fill and frame.
    view.activateWindow();
    view.setFocus();
    QTRY_VERIFY(view.hasFocus());
    // A new grab is needed: the old image still holds the unfocused colours.
    image = view.viewport()->grab().toImage();
    QCOMPARE(pixel(image, 3, x), QColor::fromRgb(TFileListDelegate::kSelectedFocused));
    QCOMPARE(QColor(image.pixel(x, rowRect(3).top())), QColor::fromRgb(TFileListDelegate::kFrameFocused));
  }

  // A full stop is added after a letter or a digit; a message ending in a full stop, an
  // exclamation mark or a closing bracket is kept, and the empty message stays empty.
  void exceptionMessagesGetAFullStop_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "Cannot open file"
                            << "Cannot open file.";
    QTest::newRow("digit") << "error 22"
                           << "error 22.";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("exclamation mark") << "Stop!"
                                      << "Stop!";
    QTest::newRow("closing bracket") << "bad value (x)"
                                     << "bad value (x)";
    QTest::newRow("empty") << ""
                           << "";
  }
  void exceptionMessagesGetAFullStop() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(WithFullStop(message), shown);
  }

  void exceptionHandlerShowsAndTheProgramGoesOn() {
    TThrower thrower;
    // An FFMpegException is expected to show as a warning, and the runtime_error below as a
    // critical error.
    thrower.Raise = [] { throw FFMpegException("Could not open codec"); };
    QEvent event(QEvent::User);
    // notify returns false after the handler has caught the exception, and the test keeps running,
    // so the exception does not leave notify.
    QCOMPARE(qApp->notify(&thrower, &event), false);
    thrower.Raise = [] { throw std::runtime_error("Value is not a number"); };
    qApp->notify(&thrower, &event);
    // The recorder caught both boxes in the order raised instead of showing them.
    QCOMPARE(messages_->Messages.size(), size_t(2));
    QCOMPARE(messages_->Messages[0].Icon, QMessageBox::Warning);
    // The message gained its full stop, and the box is titled with the application's caption.
    QCOMPARE(messages_->Messages[0].Text, QString("Could not open codec."));
    QCOMPARE(messages_->Messages[0].Caption, QString("Tovrin FLV Video Converter"));
    QCOMPARE(messages_->Messages[1].Icon, QMessageBox::Critical);
    QCOMPARE(messages_->Messages[1].Text, QString("Value is not a number."));
  }

  void addSkipsDuplicatesFoldersAndDamagedFilesInOrder() {
    TfrmMain window(env_->Global(), &actions_);
    const QString avi = FixturePath("avi_mpeg4_mp3.avi");
    const QString mp4 = FixturePath("mp4_h264_aac.mp4");
    const QString wav = FixturePath("tone.wav");
    const QString mov = FixturePath("mov_h264_aac.mov");
    // Eight names: the avi twice, an empty folder, a damaged file, the mp4, a path in a folder
    // with no such file, the wav and the mov.
    const QList<TAddResult> results =
        AddAndCollect(window, {avi, avi, env_->Folder("a folder"), FixturePath("garbage.avi"), mp4,
                               env_->Folder("x") + "/missing.avi", wav, mov});
    // One result per name, duplicates and failures included.
    QCOMPARE(results.size(), 8);
    QCOMPARE(results[1].Status, TAddResult::arDuplicate);
    QCOMPARE(results[2].Status, TAddResult::arFolder);
    QCOMPARE(results[3].Status, TAddResult::arOpenError);
    // The damaged file fails to open, while the missing path is unreadable; they get different
    // statuses.
    QCOMPARE(results[5].Status, TAddResult::arUnreadable);
    // Rows come in the selection's order, whichever description ends first.
    QCOMPARE(Captions(window), (QStringList{avi, mp4, wav, mov}));
    QVERIFY(window.mmoLog->toPlainText().contains("***File open error: "));
    for (int row = 0; row < 4; ++row) {
      const TFileRow& entry = window.Batch().List().Row(row);
      QVERIFY(entry.Checked);
      // With the default format each destination is the source's base name with "_(new).flv".
      QVERIFY2(QString::fromStdString(entry.Destination).endsWith("_(new).flv"), entry.Destination.c_str());
    }
    // Column 1 of the avi row shows 3, the same figure the log gives as "(3 s)" for this file.
    QCOMPARE(window.listModel->data(window.listModel->index(0, 1), Qt::DisplayRole).toString(), QString("3"));
    QCOMPARE(window.listModel->data(window.listModel->index(0, 0), Qt::CheckStateRole).toInt(),
             int(Qt::Checked));

    // Adding again later gives no second row.
    AddAndCollect(window, {mp4});
    // The mp4 is already a row, so a second Add leaves the count at 4.
    QCOMPARE(window.Batch().List().Count(), 4);
    QVERIFY(window.actRemove->isEnabled() && window.actStart->isEnabled());
  }

  // The Output Directory field shows the folder files really go to: the
  // default folder for the default's spelling in any letter case, and for a
  // stored folder that cannot be made (which the first Add replaces, with a
  // warning naming the real folder).
  void outputFolderFieldShowsTheFolderReallyUsed() {
    const QString fallback = QString::fromStdString(env_->Global().DefaultFolder());
    // Upper case with a trailing backslash is still the default's spelling and maps to the default
    // folder.
    WriteSetting(env_->Global(), settings::OutPutDir, "C:\\DOROZOVIZARIZU\\");
    {
      // Each window lives in its own block, so it is destroyed before the setting is changed
      // again.
      TfrmMain window(env_->Global(), &actions_);
      QCOMPARE(window.edDirectory->text(), fallback);
    }
    // A folder that does not exist yet but can be made is shown as stored.
    const QString own = env_->Folder("mine") + "/not yet made";
    WriteSetting(env_->Global(), settings::OutPutDir, own.toStdString());
    {
      TfrmMain window(env_->Global(), &actions_);
      QCOMPARE(window.edDirectory->text(), own);
    }

    // A plain file named "file" makes "file/out" impossible to create, since no folder can be made
    // under a file.
    QFile blocker(env_->Folder("blocked") + "/file");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString broken = blocker.fileName() + "/out";
    WriteSetting(env_->Global(), settings::OutPutDir, broken.toStdString());
    TfrmMain window(env_->Global(), &actions_);
    QCOMPARE(window.edDirectory->text(), fallback);
    // The first Add tries to create the stored folder, fails, warns once and switches to the
    // default folder.
    AddAndCollect(window, {FixturePath("tone.wav")});
    QCOMPARE(messages_->Messages.size(), size_t(1));
    // The warning names both the broken folder and the one used instead.
    QCOMPARE(messages_->Messages[0].Text, "Cannot create output directory:" + broken +
                                              ". It will create default directory " + fallback + "!");
    QCOMPARE(window.edDirectory->text(), fallback);
    const QString destination = QString::fromStdString(window.Batch().List().Row(0).Record.DestFile);
    // The row's destination is in the default folder, not the broken one.
    QCOMPARE(QFileInfo(destination).absolutePath(), fallback);
  }

  // "Destination File" follows a new format and a new folder at once; two
  // sources of the same name never share a destination.
  void destinationsFollowTheFormatAndTheFolder() {
    // Two copies with the same name in different folders, plus tone.mp3, give three sources with
    // the same base name.
    const QString first = env_->Folder("a") + "/tone.wav";
    const QString second = env_->Folder("b") + "/tone.wav";
    QVERIFY(QFile::copy(FixturePath("tone.wav"), first) && QFile::copy(FixturePath("tone.wav"), second));
    TfrmMain window(env_->Global(), &actions_);
    window.cbOutputFormat->setCurrentIndex(0);  // FLV
    AddAndCollect(window, {first, second, FixturePath("tone.mp3")});
    auto destinations = [&] {
      QStringList names;
      for (int row = 0; row < window.Batch().List().Count(); ++row)
        names << window.listModel->data(window.listModel->index(row, 3), Qt::DisplayRole).toString();
      return names;
    };
    // Numbering keeps the three destinations apart: the first gets "_(new)", the next ones
    // "_(new_1)" and "_(new_2)".
    QCOMPARE(destinations(), (QStringList{"tone_(new).flv", "tone_(new_1).flv", "tone_(new_2).flv"}));

    // Index 9 is MP4; changing the format renames every destination at once, keeping the numbers.
    window.cbOutputFormat->setCurrentIndex(9);  // MP4
    QCOMPARE(destinations(), (QStringList{"tone_(new).mp4", "tone_(new_1).mp4", "tone_(new_2).mp4"}));

    const QString folder = env_->Folder("elsewhere");
    // An existing "tone_(new).mp4" in the new folder takes the first name, so the rows move up to
    // 1, 2 and 3.
    QFile taken(folder + "/tone_(new).mp4");
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.close();
    // Replaces the folder dialog: it writes the setting itself and reports an accepted choice.
    window.ChooseOutputFolder = [&](QString& chosen) {
      WriteSetting(env_->Global(), settings::OutPutDir, folder.toStdString());
      chosen = folder;
      return true;
    };
    // The Browse button runs the chooser and then renames every destination for the new folder.
    QTest::mouseClick(window.btnBrows, Qt::LeftButton);
    QCOMPARE(window.edDirectory->text(), folder);
    QCOMPARE(destinations(), (QStringList{"tone_(new_1).mp4", "tone_(new_2).mp4", "tone_(new_3).mp4"}));
    for (int row = 0; row < 3; ++row)
      QCOMPARE(
          QFileInfo(QString::fromStdString(window.Batch().List().Row(row).Record.DestFile)).absolutePath(),
          folder);
  }

  // The log says what happened, in words: each file added or not and why,
  // never the libraries' stream dumps or bare numbers, unless technical
  // details are asked for.
  void theLogTellsPeopleWhatHappened() {
    TfrmMain window(env_->Global(), &actions_);
    const QString avi = FixturePath("avi_mpeg4_mp3.avi");
    const QString folder = env_->Folder("a folder");
    // One good file, its duplicate, a folder and a damaged file give one line of each kind.
    AddAndCollect(window, {avi, avi, folder, FixturePath("garbage.avi")});
    const QString log = window.mmoLog->toPlainText();
    // A file added is logged with its length in seconds in brackets.
    QVERIFY2(log.contains("Added " + avi + " (3 s)."), qPrintable(log));
    QVERIFY2(log.contains("Not added " + avi + ": it is already in the list."), qPrintable(log));
    QVERIFY2(log.contains("Not added " + folder + ": it is a folder."), qPrintable(log));
    QVERIFY2(log.contains("***File open error: " + FixturePath("garbage.avi")), qPrintable(log));
    // Every line is checked: none empty, none a bare number, none carrying a stream dump or an
    // object address.
    const QStringList lines = log.split('\n');
    for (const QString& line : lines) {
      QVERIFY2(!line.trimmed().isEmpty(), qPrintable(log));
      QVERIFY2(!QRegularExpression("^\\s*\\d+\\s*$").match(line).hasMatch(), qPrintable(line));
      QVERIFY2(!line.contains("Stream #") && !line.contains(" @ 0x"), qPrintable(line));
    }

    // With technical details on, the stream dumps are expected in the log.
    window.Batch().SetTechnicalDetails(true);
    AddAndCollect(window, {FixturePath("tone.mp3")});
    QVERIFY(window.mmoLog->toPlainText().contains("Added " + FixturePath("tone.mp3")));
    QVERIFY(window.mmoLog->toPlainText().contains("Stream #"));
  }

  // Add's dialog opens in the home folder, then in the folder files were
  // last added from (by the dialog or dropped), also in the next run.
  void addDialogOpensInTheFolderLastAddedFrom() {
    // Collects the folder each Add dialog was opened in, across both windows.
    QStringList openedIn;
    {
      // The first window lives in a block, so the second one must find the last folder in what was
      // stored, not in the first window's state.
      TfrmMain window(env_->Global(), &actions_);
      window.ChooseFiles = [&](const QString& folder) {
        openedIn << folder;
        return QStringList{FixturePath("tone.wav")};
      };
      QSignalSpy finished(&window.Batch(), &TDesktopBatch::AddFinished);
      // The first Add opens in the home folder and adds tone.wav from the fixtures.
      window.actAdd->trigger();
      QVERIFY(finished.wait(30000));
      window.ChooseFiles = [&](const QString& folder) {
        openedIn << folder;
        return QStringList();
      };
      // The second Add opens in the fixtures folder; it returns no files, so nothing is added.
      window.actAdd->trigger();
    }
    TfrmMain window(env_->Global(), &actions_);
    window.ChooseFiles = [&](const QString& folder) {
      openedIn << folder;
      return QStringList();
    };
    window.actAdd->trigger();
    const QString fixtures = QFileInfo(FixturePath("tone.wav")).absolutePath();
    // Home once, then the fixtures folder in both the first window and the new one.
    QCOMPARE(openedIn, (QStringList{QDir::homePath(), fixtures, fixtures}));
    const QString other = env_->Folder("dropped here");
    QVERIFY(QFile::copy(FixturePath("tone.mp3"), other + "/tone.mp3"));
    // A file added through AddFiles, as a drop does, also becomes the last folder.
    AddAndCollect(window, {other + "/tone.mp3"});
    window.actAdd->trigger();
    QCOMPARE(openedIn.last(), other);
  }

  void removeFollowsTheSelectionRules() {
    TfrmMain window(env_->Global(), &actions_);
    const QString a = FixturePath("avi_mpeg4_mp3.avi"), b = FixturePath("tone.wav"),
                  c = FixturePath("tone.mp3");
    AddAndCollect(window, {a, b, c});
    TFileList& list = window.Batch().List();
    // After the first Add the first row is selected.
    QCOMPARE(list.Selected(), 0);

    // File > Remove of the last row selects the new last row.
    window.lvFiles->setCurrentIndex(window.listModel->index(2, 0));
    // Setting the view's current index updates the list's selection.
    QCOMPARE(list.Selected(), 2);
    window.actRemove->trigger();
    QCOMPARE(Captions(window), (QStringList{a, b}));
    // Removing the last row selects the new last row, and the view's current row follows.
    QCOMPARE(list.Selected(), 1);
    QCOMPARE(window.lvFiles->currentIndex().row(), 1);

    // Delete on the list removes the current row; the next one takes its place.
    window.lvFiles->setCurrentIndex(window.listModel->index(0, 0));
    // Delete removes the current row; the next one moves up and stays selected at 0.
    QTest::keyClick(window.lvFiles, Qt::Key_Delete);
    QCOMPARE(Captions(window), (QStringList{b}));
    QCOMPARE(list.Selected(), 0);

    // Space toggles the current row's check.
    QTest::keyClick(window.lvFiles, Qt::Key_Space);
    // Space toggles the current row's check, and a second press restores it.
    QVERIFY(!list.Row(0).Checked);
    QTest::keyClick(window.lvFiles, Qt::Key_Space);
    QVERIFY(list.Row(0).Checked);

    // The only row removed: no columns, Remove and Start disabled.
    window.btnRemoveClick();
    // Removing the only row empties the list.
    QCOMPARE(list.Count(), 0);
    // With no rows the model shows no columns again.
    QCOMPARE(window.listModel->columnCount(), 0);
    QVERIFY(!window.actRemove->isEnabled() && !window.actStart->isEnabled());
    // Nothing selected: Remove does nothing.
    AddAndCollect(window, {a});
    list.Select(-1);
    // With no selected row Remove is a no-op.
    window.btnRemoveClick();
    QCOMPARE(list.Count(), 1);
  }

  void startWithNoCheckedRowWarnsAndStartsNothing() {
    TfrmMain window(env_->Global(), &actions_);
    AddAndCollect(window, {FixturePath("tone.wav"), FixturePath("tone.mp3")});
    window.actUncheckAll->trigger();
    QCOMPARE(window.Batch().List().CheckedCount(), 0);
    // Start with no checked row shows one warning and starts neither a batch nor a progress
    // dialog.
    window.actStart->trigger();
    QCOMPARE(messages_->Messages.size(), size_t(1));
    QCOMPARE(messages_->Messages[0].Caption, QString("Warning"));
    QCOMPARE(messages_->Messages[0].Text, QString("Please select a file by clicking the check box!"));
    QVERIFY(!window.Batch().Running());
    QVERIFY(!window.HasProgressDialog());

    // Start waits while an Add is under way.
    QSignalSpy added(&window.Batch(), &TDesktopBatch::AddFinished);
    // AddFiles returns while the Add is still under way; Start stays disabled until AddFinished.
    window.AddFiles({FixturePath("mov_h264_aac.mov")});
    QVERIFY(window.Batch().Adding());
    QVERIFY(!window.actStart->isEnabled());
    QVERIFY(added.wait(30000));
    QVERIFY(window.actStart->isEnabled());
    // Removing the new third row brings the list back to two rows, both unchecked.
    window.Batch().List().Select(2);
    window.actRemove->trigger();

    // Reverse Check flips both unchecked rows, so two become checked.
    window.actReverseCheck->trigger();
    QCOMPARE(window.Batch().List().CheckedCount(), 2);
    window.Batch().List().Select(1);
    // Uncheck acts only on the selected row, row 1.
    window.actUncheck->trigger();
    QVERIFY(window.Batch().List().Row(0).Checked && !window.Batch().List().Row(1).Checked);
  }

  void controlsHaveAccessibleNamesAndRowsTheirCheckState() {
    TfrmMain window(env_->Global(), &actions_);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    AddAndCollect(window, {FixturePath("tone.wav"), FixturePath("tone.mp3")});
    // The check is changed in the list directly, then RowChanged tells the model so the view and
    // its accessibility follow.
    window.Batch().List().Row(1).Checked = false;
    window.listModel->RowChanged(1);
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    // The progress dialog's controls are checked as well as the main window's.
    widgets += window.ProgressDialog().findChildren<QWidget*>();
    int checked = 0;
    for (QWidget* widget : widgets) {
      // Skips widgets that take no focus, scroll bars, splitter handles, a combo box's own
      // children and anything in another top-level window.
      if (widget->focusPolicy() == Qt::NoFocus || widget->inherits("QScrollBar") ||
          widget->inherits("QSplitterHandle") || widget->parentWidget()->inherits("QComboBox") ||
          (widget->window() != &window && widget->window() != &window.ProgressDialog()))
        continue;
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
      QVERIFY(accessible);
      // Each control needs a name, and one free of "&" so an access-key marker is not read aloud.
      QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(), widget->metaObject()->className());
      QVERIFY2(!accessible->text(QAccessible::Name).contains('&'),
               qPrintable(accessible->text(QAccessible::Name)));
      ++checked;
    }
    // More than 20 controls checked, so the loop cannot pass by skipping nearly everything.
    QVERIFY(checked > 20);

    // The rows as assistive technology reads them: the first cell of each
    // row names the file as shown, with its whole path as the description,
    // and carries the check state.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(window.lvFiles);
    QVERIFY(list);
    QMap<QString, QAccessible::State> rows;
    QMap<QString, QString> paths;
    // Only checkable children are the rows' first cells; each is keyed by the name read aloud.
    for (int i = 0; i < list->childCount(); ++i) {
      QAccessibleInterface* child = list->child(i);
      if (!child || !child->state().checkable) continue;
      rows[child->text(QAccessible::Name)] = child->state();
      paths[child->text(QAccessible::Name)] = child->text(QAccessible::Description);
    }
    QCOMPARE(rows.size(), 2);
    QVERIFY(rows.value("tone.wav").checked);
    QVERIFY(!rows.value("tone.mp3").checked);
    // The description carries the whole path while the name is the file name alone.
    QCOMPARE(paths.value("tone.wav"), FixturePath("tone.wav"));
  }

  // The Source column shows the file's name, cut in the middle when it is
  // too long; every caption fits its column; the window's extra width goes
  // to Source; a watermarked row shows its mark.
  void listColumnsShowWhatMatters() {
    TfrmMain window(env_->Global(), &actions_);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A long file name in a nested folder forces elision in a narrow column.
    const QString longName =
        env_->Folder("deep/er/still deeper") + "/a holiday film with a long name, part two.wav";
    QVERIFY(QFile::copy(FixturePath("tone.wav"), longName));
    AddAndCollect(window, {FixturePath("tone.wav"), longName});
    const QModelIndex source = window.listModel->index(1, 0);
    QCOMPARE(source.data(Qt::DisplayRole).toString(), QFileInfo(longName).fileName());
    QCOMPARE(source.data(Qt::ToolTipRole).toString(), longName);
    // At 120 pixels the name keeps its start and end, with an ellipsis character in the middle.
    const QString shown = TFileListDelegate::ElidedText(window.lvFiles->fontMetrics(), source, 120);
    QVERIFY2(shown.startsWith("a hol") && shown.endsWith("two.wav") && shown.contains(QChar(0x2026)),
             qPrintable(shown));
    // The destination is elided in the middle too, keeping its "_(new).flv" ending.
    const QString destination =
        TFileListDelegate::ElidedText(window.lvFiles->fontMetrics(), window.listModel->index(1, 3), 170);
    QVERIFY2(destination.endsWith("_(new).flv") && destination.contains(QChar(0x2026)),
             qPrintable(destination));

    QHeaderView* header = window.lvFiles->header();
    // Each of the five columns is at least as wide as its header hint.
    for (int column = 0; column < 5; ++column)
      QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column),
               qPrintable(QString::fromUtf8(kFileListColumns[size_t(column)].Caption)));
    QVERIFY(header->sectionSize(2) >= QFontMetrics(header->font()).horizontalAdvance("Trimmed Length"));
    // A row's last word fits its Progress cell whole (the cell less the
    // delegate's margins).
    const QRect progressCell = window.lvFiles->visualRect(window.listModel->index(0, 4));
    // The word is set on the row directly, and the cell width less 8 stands for the delegate's
    // margins.
    window.Batch().List().Row(0).Progress = "Incomplete";
    QCOMPARE(TFileListDelegate::ElidedText(window.lvFiles->fontMetrics(), window.listModel->index(0, 4),
                                           progressCell.width() - 8),
             QString("Incomplete"));
    // Cleared so the later grabs of row 0 are not affected.
    window.Batch().List().Row(0).Progress.clear();
    const int sourceWidth = header->sectionSize(0);
    const int progressWidth = header->sectionSize(4);
    // Widening by 300 gives Source at least 250 more pixels while Progress keeps its width;
    // QTRY_VERIFY polls because the resize arrives through events.
    window.resize(window.width() + 300, window.height());
    QTRY_VERIFY(header->sectionSize(0) >= sourceWidth + 250);
    QCOMPARE(header->sectionSize(4), progressWidth);

    // The watermarked row: a badge in Trimmed Length, not only a tooltip.
    auto trimmedCell = [&](int row) {
      const QRect cell = window.lvFiles->visualRect(window.listModel->index(row, 2));
      return window.lvFiles->viewport()->grab(cell).toImage();
    };
    // Counts pixels of exactly the badge colour in a grabbed cell.
    auto badgePixels = [](const QImage& image) {
      int count = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          count += QColor(image.pixel(x, y)) == QColor::fromRgb(TFileListDelegate::kMarkBadge);
      return count;
    };
    // The selection is cleared in both the list and the view so no selection fill covers the cell;
    // without a watermark it has no badge pixels.
    window.Batch().List().Select(-1);
    window.lvFiles->selectionModel()->clear();
    QCOMPARE(badgePixels(trimmedCell(0)), 0);
    window.Batch().List().Row(0).Record.Watermark.AddText = true;
    window.Batch().List().Row(0).Record.Watermark.Text = "mine";
    window.listModel->RowChanged(0);
    // After RowChanged the watermarked row's cell shows more than 20 badge pixels.
    QVERIFY(badgePixels(trimmedCell(0)) > 20);
    // The tooltip holds the mark's text, and the accessible text mentions the watermark.
    QCOMPARE(window.listModel->index(0, 2).data(Qt::ToolTipRole).toString(), QString("W"));
    QVERIFY(window.listModel->index(0, 2).data(Qt::AccessibleTextRole).toString().contains("watermark"));
  }

  void droppedFilesAreAddedAsAddAddsThem() {
    TfrmMain window(env_->Global(), &actions_);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QMimeData data;
    // Four URLs: a local file, a remote address, a folder and another local file; only the two
    // local files are expected as rows.
    data.setUrls({QUrl::fromLocalFile(FixturePath("tone.wav")), QUrl("https://example.org/a.mp4"),
                  QUrl::fromLocalFile(env_->Folder("dropped folder")),
                  QUrl::fromLocalFile(FixturePath("tone.mp3"))});
    QVERIFY(data.hasFormat("text/uri-list"));
    QSignalSpy finished(&window.Batch(), &TDesktopBatch::AddFinished);
    const QPoint at = window.lvFiles->viewport()->rect().center();
    // The drag enter must be accepted, or a real drag would never deliver the drop.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.lvFiles->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.lvFiles->viewport(), &drop);
    // count() covers an AddFinished emitted during the drop itself.
    QVERIFY(finished.count() > 0 || finished.wait(30000));
    QCOMPARE(Captions(window), (QStringList{FixturePath("tone.wav"), FixturePath("tone.mp3")}));
  }

  void relativeNamesFromTheCommandLineBecomeFullPaths() {
    TfrmMain window(env_->Global(), &actions_);
    // The current folder is saved so it can be restored for the tests that follow.
    const QString old = QDir::currentPath();
    // Relative names are resolved against the current folder, here set to the fixtures folder
    // named by the environment.
    QDir::setCurrent(qEnvironmentVariable("TOVRIN_FIXTURES"));
    AddAndCollect(window, {"tone.wav", "no such file.avi"});
    // Restored before any check, so a failing comparison cannot leave the folder changed.
    QDir::setCurrent(old);
    // The missing file is dropped and tone.wav appears under its full path.
    QCOMPARE(Captions(window), QStringList{FixturePath("tone.wav")});
  }

private:
  std::unique_ptr<TTestEnvironment> env_;
  std::unique_ptr<TMessageRecorder> messages_;
  TNoActions actions_;
};

// A hand-written main constructs a TApplication, so qApp in these tests is that class rather than
// the QApplication QTEST_MAIN would make; the exception test sends its events through it.
int main(int argc, char** argv) {
  TApplication application(argc, argv);
  MainWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "MainWindowTest.moc"
