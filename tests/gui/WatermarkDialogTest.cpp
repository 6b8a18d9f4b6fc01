// The watermark dialog: the source name, Ok storing in the selected row or
// in every checked row, Default, the position notes, pictures that are not
// there, Brows, and Cancel.
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include "tests/gui/GuiTesting.h"
#include "ui/Skins.h"
#include "ui/WatermarkDialog.h"

namespace {

// Only the source file is set on each row, so every row starts with no watermark (Any() false) and
// with the list's default check mark.
TFileList ListOf(const QStringList& files) {
  TFileList list;
  for (const QString& file : files) {
    TlvFilesRecord record;
    record.SourceFile = file.toStdString();
    list.Add(record);
  }
  return list;
}

// A click on the box itself: the check box may be wider than its text.
void Toggle(QCheckBox* box) {
  // The click lands 6 pixels from the left at half height, on the indicator, because a click on
  // empty space to the right of the text would not toggle the box.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// Focus and select-all make the typed text replace the field's content. ASCII characters go
// through keyClick; others, such as 'é', are sent as a key event that carries the character as its
// text.
void Type(QLineEdit* field, const QString& text) {
  field->setFocus();
  field->selectAll();
  for (const QChar c : text) {
    if (c.unicode() < 128)
      QTest::keyClick(field, c.toLatin1());
    else  // no key of its own: typed as text
      QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

}  // namespace

class WatermarkDialogTest : public QObject {
  Q_OBJECT

private slots:
  // With no rows, Ok still closes the dialog and emits WatermarkStored once, with an empty list of
  // row indexes.
  void AnEmptyListShowsNoSourceAndStoresNothing() {
    TFileList list;
    TFileListModel rows(list);
    TfrmWaterMark dialog;
    QSignalSpy stored(&dialog, &TfrmWaterMark::WatermarkStored);
    dialog.LoadRows(rows);
    dialog.show();
    QVERIFY(dialog.lblSourceName->text().isEmpty());
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(stored.count(), 1);
    QVERIFY(stored.at(0).at(0).value<QList<int>>().isEmpty());
  }

  // The path's length is 1 + (length − 5) + 4 = length characters. At 56 or more, the label shows
  // the first 50 characters, "...avi" and two spaces.
  void SourceNameIsShortenedFrom56Characters_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("whole");
    QTest::newRow("55") << 55 << true;
    QTest::newRow("56") << 56 << false;
  }
  void SourceNameIsShortenedFrom56Characters() {
    QFETCH(int, length);
    QFETCH(bool, whole);
    const QString path = "/" + QString(length - 5, 'v') + ".avi";
    TFileList list = ListOf({path});
    TFileListModel rows(list);
    TfrmWaterMark dialog;
    dialog.LoadRows(rows);
    QCOMPARE(dialog.lblSourceName->text(), whole ? path : path.left(50) + "...avi  ");
  }

  // Only the selected row, row 1, is written. The text position defaults to 10, 10, and
  // WatermarkMark gives "W" for that row and an empty string for rows without a watermark.
  void OkStoresTheWatermarkInTheSelectedRowOnly() {
    TTestEnvironment env;
    TFileList list = ListOf({"/videos/a.avi", "/videos/b.avi", "/videos/c.avi"});
    TFileListModel rows(list);
    list.Select(1);
    TfrmWaterMark dialog;
    dialog.LoadRows(rows);
    dialog.show();
    QCOMPARE(dialog.lblSourceName->text(), QString("/videos/b.avi"));
    // The text group's controls wait for its check box.
    QVERIFY(!dialog.edtAddText->isEnabled());
    Toggle(dialog.ckAddText);
    QVERIFY(dialog.edtAddText->isEnabled());
    Type(dialog.edtAddText, "Café: \"x\"");
    Toggle(dialog.ckTextScrolling);
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);

    QVERIFY(!dialog.isVisible());
    const TWatermark& stored = list.Row(1).Record.Watermark;
    QVERIFY(stored.AddText);
    QCOMPARE(QString::fromStdString(stored.Text), QString("Café: \"x\""));
    QCOMPARE(stored.TextX, 10);
    QCOMPARE(stored.TextY, 10);
    QVERIFY(stored.TextScrolling);
    QVERIFY(!stored.AddImage && !stored.AddWatermarkImage);
    QVERIFY(!list.Row(0).Record.Watermark.Any());
    QVERIFY(!list.Row(2).Record.Watermark.Any());
    QCOMPARE(WatermarkMark(list.Row(1).Record.Watermark), std::string("W"));
    QCOMPARE(WatermarkMark(list.Row(0).Record.Watermark), std::string());

    // Opening again shows what the row holds.
    dialog.LoadRows(rows);
    QVERIFY(dialog.ckAddText->isChecked());
    QCOMPARE(dialog.edtAddText->text(), QString("Café: \"x\""));
  }

  // Row 0 is selected and row 1 unchecked. Applying to checked rows writes rows 0 and 2 and
  // reports exactly those indexes in the signal.
  void ApplyToAllCheckedRows() {
    TFileList list = ListOf({"/v/a.avi", "/v/b.avi", "/v/c.avi"});
    TFileListModel rows(list);
    list.Select(0);
    list.Row(1).Checked = false;
    const QString picture = FixturePath("still.png");
    TfrmWaterMark dialog;
    QSignalSpy stored(&dialog, &TfrmWaterMark::WatermarkStored);
    dialog.LoadRows(rows);
    dialog.show();
    Toggle(dialog.ckAddWatermark);
    Type(dialog.edtAddWatermark, picture);
    Toggle(dialog.ckApplyToChecked);
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    QCOMPARE(stored.count(), 1);
    QCOMPARE(stored.at(0).at(0).value<QList<int>>(), (QList<int>{0, 2}));
    QVERIFY(list.Row(0).Record.Watermark.AddWatermarkImage);
    QVERIFY(!list.Row(1).Record.Watermark.Any());
    QCOMPARE(QString::fromStdString(list.Row(2).Record.Watermark.WatermarkFile), picture);
  }

  // The position must lie strictly inside the 320×240 picture: 0 and the full width or height are
  // refused, and 319, 239 is accepted.
  void PositionsOutsideTheVideoAreRefusedWithTheirNote_data() {
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<QString>("note");
    QTest::newRow("x 0") << 0 << 10 << "X must > 0 ,and < video width";
    QTest::newRow("x = width") << 320 << 10 << "X must > 0 ,and < video width";
    QTest::newRow("y 0") << 10 << 0 << "Y must > 0 ,and < video height";
    QTest::newRow("y = height") << 10 << 240 << "Y must > 0 ,and < video height";
    QTest::newRow("inside") << 319 << 239 << "";
  }
  void PositionsOutsideTheVideoAreRefusedWithTheirNote() {
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(QString, note);
    TMessageRecorder messages;
    TFileList list = ListOf({"/v/a.avi"});
    TFileListModel rows(list);
    TfrmWaterMark dialog;
    dialog.LoadRows(rows);
    // The size is set by hand because the row's path is never opened.
    dialog.SetVideoSize(320, 240);
    dialog.show();
    Toggle(dialog.ckAddText);
    Type(dialog.edtAddText, "mark");
    dialog.edtPosX->setValue(x);
    dialog.edtPosY->setValue(y);
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    // An accepted position closes the dialog and stores the text. A refused one shows its note
    // once, leaves the dialog open and stores nothing.
    if (note.isEmpty()) {
      QVERIFY2(messages.Messages.empty(), qPrintable(messages.Texts()));
      QVERIFY(!dialog.isVisible());
      QVERIFY(list.Row(0).Record.Watermark.AddText);
    } else {
      QCOMPARE(int(messages.Messages.size()), 1);
      QCOMPARE(messages.Messages[0].Text, note);
      QVERIFY(dialog.isVisible());
      QVERIFY(!list.Row(0).Record.Watermark.Any());
    }
  }

  // The size is read from the file after LoadRows without showing the dialog, so the test polls
  // for up to 30 seconds.
  void TheVideoSizeComesFromTheFile() {
    TFileList list = ListOf({FixturePath("mp4_h264_aac.mp4")});
    TFileListModel rows(list);
    TfrmWaterMark dialog;
    dialog.LoadRows(rows);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.VideoWidth(), 320, 30000);
    QCOMPARE(dialog.VideoHeight(), 240);
  }

  // A missing picture path is named in the message; the dialog stays open and the row stays empty.
  void APictureThatIsNotThereKeepsTheDialogOpen() {
    TMessageRecorder messages;
    TFileList list = ListOf({"/v/a.avi"});
    TFileListModel rows(list);
    TfrmWaterMark dialog;
    dialog.LoadRows(rows);
    dialog.show();
    Toggle(dialog.ckAddImage);
    Type(dialog.edtAddImage, "/no/such/picture.png");
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    QVERIFY2(messages.Contains("/no/such/picture.png"), qPrintable(messages.Texts()));
    QVERIFY(!list.Row(0).Record.Watermark.Any());
  }

  // The chooser replaces the file dialog and returns the answers in order. The empty second answer
  // stands for a cancel and leaves the field unchanged.
  void BrowsFillsThePictureFieldsAndDefaultClearsTheGroups() {
    TFileList list = ListOf({"/v/a.avi"});
    TFileListModel rows(list);
    TfrmWaterMark dialog;
    QStringList answers{"/pictures/logo.png", "", "/pictures/corner.bmp"};
    dialog.SetPictureChooser([&](QWidget*, const QString&) { return answers.takeFirst(); });
    dialog.LoadRows(rows);
    dialog.show();
    // The Brows button is enabled only while its group's check box is ticked.
    QVERIFY(!dialog.btnBrows->isEnabled());
    Toggle(dialog.ckAddImage);
    QTest::mouseClick(dialog.btnBrows, Qt::LeftButton);
    QCOMPARE(dialog.edtAddImage->text(), QString("/pictures/logo.png"));
    QTest::mouseClick(dialog.btnBrows, Qt::LeftButton);  // cancelled: unchanged
    QCOMPARE(dialog.edtAddImage->text(), QString("/pictures/logo.png"));
    Toggle(dialog.ckAddWatermark);
    QTest::mouseClick(dialog.btnBrows1, Qt::LeftButton);
    QCOMPARE(dialog.edtAddWatermark->text(), QString("/pictures/corner.bmp"));
    Toggle(dialog.ckImageDancing);

    // Default clears every group and both picture paths and puts X back to 10, but keeps the
    // dialog open.
    QTest::mouseClick(dialog.btnDefault, Qt::LeftButton);
    QVERIFY(!dialog.Watermark().Any());
    QVERIFY(dialog.edtAddImage->text().isEmpty());
    QVERIFY(dialog.edtAddWatermark->text().isEmpty());
    QVERIFY(!dialog.ckImageDancing->isChecked());
    QCOMPARE(dialog.edtPosX->value(), 10);
    QVERIFY(dialog.isVisible());
  }

  // Cancel closes the dialog without writing anything to the row.
  void CancelStoresNothing() {
    TFileList list = ListOf({"/v/a.avi"});
    TFileListModel rows(list);
    TfrmWaterMark dialog;
    dialog.LoadRows(rows);
    dialog.show();
    Toggle(dialog.ckAddText);
    Type(dialog.edtAddText, "never");
    QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!list.Row(0).Record.Watermark.Any());
  }

  // A field that takes input is painted like any other field that takes
  // input, focused or not, under the program's skin; only a field whose
  // group is off takes the grey of a disabled one.
  void FieldsThatTakeInputAreNotPaintedGrey() {
    // The reference field is a plain QLineEdit under the same skin, so its colour is what an
    // enabled field should show.
    ApplySkin(0);
    QLineEdit reference;
    reference.resize(200, 28);
    reference.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reference));
    // A point inside the frame where no text goes.
    auto background = [](QWidget* field) {
      // The pixel 8 pixels in from the right edge at half height lies inside the frame where this
      // test's text does not reach.
      const QImage image = field->grab().toImage();
      return QColor(image.pixel(image.width() - 8, image.height() / 2));
    };
    const QColor normal = background(&reference);

    TFileList list = ListOf({"/v/a.avi"});
    TFileListModel rows(list);
    TfrmWaterMark dialog;
    dialog.LoadRows(rows);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The text group starts off, so its field must differ from the reference.
    QVERIFY(!dialog.edtAddText->isEnabled());
    const QColor off = background(dialog.edtAddText);
    QVERIFY2(off != normal, qPrintable(off.name()));

    // The enabled field must match the reference both with focus and without it, as the image
    // field shows.
    Toggle(dialog.ckAddText);
    dialog.activateWindow();
    dialog.edtAddText->setFocus();
    QTRY_VERIFY(dialog.edtAddText->hasFocus());
    QCOMPARE(background(dialog.edtAddText), normal);
    Toggle(dialog.ckAddImage);
    QCOMPARE(background(dialog.edtAddImage), normal);
    // Resets the application's style sheet so the skin does not carry over into later tests in
    // this process.
    qApp->setStyleSheet(QString());
  }
};

QTEST_MAIN(WatermarkDialogTest)
#include "WatermarkDialogTest.moc"
