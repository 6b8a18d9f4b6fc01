// The four windows on the main window's entries: the Settings button opens
// the format settings and its OK sets the main window's format, the
// preferences entry, the information entry for the selected row, and the
// watermark entries, shown with their neighbours' rules, storing a mark the
// list shows.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "app/Settings.h"
#include "tests/gui/GuiTesting.h"
#include "tests/gui/MainWindowTesting.h"
#include "ui/FileInfoDialog.h"
#include "ui/FileListView.h"
#include "ui/MainDialogs.h"
#include "ui/MainWindow.h"
#include "ui/PreferencesDialog.h"
#include "ui/SettingsDialog.h"
#include "ui/WatermarkDialog.h"

namespace {

// Runs answer inside the modal window's own event loop: the zero timer
// fires once exec() has shown the window. ran tells whether it did.
template <typename T>
void WhenShown(TfrmMain& window, std::function<void(T&)> answer, bool& ran) {
  ran = false;
  QTimer::singleShot(0, &window, [&window, answer, &ran] {
    T* dialog = window.findChild<T*>();
    QVERIFY(dialog && dialog->isVisible() && dialog->isModal());
    answer(*dialog);
    ran = true;
  });
}

}  // namespace

class MainDialogsTest : public QObject {
  Q_OBJECT

private slots:
  void SettingsOkSetsTheMainWindowsFormat() {
    TTestEnvironment env;
    TNoActions actions;
    TfrmMain window(env.Global(), &actions);
    ConnectFormatAndFileDialogs(window);
    QVERIFY(window.actSettings->isEnabled());
    bool ran = false;
    WhenShown<TfrmSettings>(
        window,
        [](TfrmSettings& dialog) {
          QCOMPARE(dialog.FormatIndex(), 0);
          dialog.cbOutputFormat->setCurrentIndex(16);
          QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
        },
        ran);
    QTest::mouseClick(window.btnOptions, Qt::LeftButton);
    QVERIFY(ran);
    QCOMPARE(window.cbOutputFormat->currentIndex(), 16);
    QCOMPARE(ReadSettingInt(env.Global(), settings::OutPutFormat), 16);

    // Cancel changes nothing; the window is the one kept from before.
    WhenShown<TfrmSettings>(
        window,
        [](TfrmSettings& dialog) {
          QCOMPARE(dialog.FormatIndex(), 16);
          dialog.cbOutputFormat->setCurrentIndex(3);
          QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
        },
        ran);
    window.actSettings->trigger();
    QVERIFY(ran);
    QCOMPARE(window.cbOutputFormat->currentIndex(), 16);
    QCOMPARE(window.findChildren<TfrmSettings*>().size(), 1);
  }

  void PreferencesOpenFromTheToolsMenu() {
    TTestEnvironment env;
    TNoActions actions;
    TfrmMain window(env.Global(), &actions);
    ConnectFormatAndFileDialogs(window);
    QVERIFY(window.actPreference->isEnabled());
    bool ran = false;
    WhenShown<TfrmPreference>(
        window,
        [](TfrmPreference& dialog) {
          QTest::mouseClick(dialog.btnDefault, Qt::LeftButton);
          QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
        },
        ran);
    window.actPreference->trigger();
    QVERIFY(ran);
    QCOMPARE(ReadSettingInt(env.Global(), settings::JpgCmp), 20);

    // Technical details chosen there reach the log at once.
    QVERIFY(!window.Batch().TechnicalDetails());
    WhenShown<TfrmPreference>(
        window,
        [](TfrmPreference& dialog) {
          dialog.ckTechnicalDetails->setChecked(true);
          QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
        },
        ran);
    window.actPreference->trigger();
    QVERIFY(ran);
    QVERIFY(window.Batch().TechnicalDetails());
    // and in the next run.
    TfrmMain next(env.Global(), &actions);
    QVERIFY(next.Batch().TechnicalDetails());
  }

  void InformationAndWatermarkFollowTheSelectedRow() {
    TTestEnvironment env;
    TNoActions actions;
    TfrmMain window(env.Global(), &actions);
    ConnectFormatAndFileDialogs(window);
    QVERIFY(AddAndWait(window, {FixturePath("tone.mp3"), FixturePath("mp4_h264_aac.mp4")}));
    window.Batch().List().Select(1);

    emit window.mnuEdit->aboutToShow();
    QVERIFY(window.actWaterMark->isVisible());
    QVERIFY(window.actWaterMark->isEnabled());
    emit window.popup->aboutToShow();
    QVERIFY(window.popWaterMark->isVisible());
    QVERIFY(window.popWaterMark->isEnabled());
    QVERIFY(window.popInfo->isEnabled());

    bool ran = false;
    QString resolution;
    WhenShown<TfrmFileInfo>(
        window,
        [&resolution](TfrmFileInfo& dialog) {
          QTRY_VERIFY_WITH_TIMEOUT(!dialog.Describing(), 30000);
          resolution = dialog.edtResloution->text();
          QTest::mouseClick(dialog.btn1, Qt::LeftButton);
        },
        ran);
    window.popInfo->trigger();
    QVERIFY(ran);
    QCOMPARE(resolution, QString("320x240"));

    WhenShown<TfrmWaterMark>(
        window,
        [](TfrmWaterMark& dialog) {
          QVERIFY(dialog.lblSourceName->text().endsWith("mp4_h264_aac.mp4"));
          dialog.ckAddText->setChecked(true);
          dialog.edtAddText->setText("mark");
          QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
        },
        ran);
    QSignalSpy changed(window.listModel, &QAbstractItemModel::dataChanged);
    window.popWaterMark->trigger();
    QVERIFY(ran);
    // The list is told, so the marked row is drawn with its badge at once.
    bool rowOneChanged = false;
    for (const QList<QVariant>& change : changed)
      rowOneChanged =
          rowOneChanged || (change.at(0).toModelIndex().row() <= 1 && change.at(1).toModelIndex().row() >= 1);
    QVERIFY(rowOneChanged);
    QVERIFY(window.Batch().List().Row(1).Record.Watermark.AddText);
    QVERIFY(!window.Batch().List().Row(0).Record.Watermark.Any());
    // The row shows its mark in the "Trimmed Length" column's tooltip.
    QCOMPARE(window.listModel->data(window.listModel->index(1, 2), Qt::ToolTipRole).toString(), QString("W"));
    QVERIFY(window.listModel->data(window.listModel->index(0, 2), Qt::ToolTipRole).toString().isEmpty());
  }
};

QTEST_MAIN(MainDialogsTest)
#include "MainDialogsTest.moc"
