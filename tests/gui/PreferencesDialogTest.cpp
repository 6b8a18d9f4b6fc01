// The preferences dialog against the settings file: the stored values and
// their key spellings, the check-box pairs, the quality pair, Default,
// Ok, Cancel, the folder stored at once by Brows, and the deinterlacing
// choice.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

#include "app/IniFile.h"
#include "app/Settings.h"
#include "tests/gui/GuiTesting.h"
#include "ui/PreferencesDialog.h"

namespace {

// Reads one key of the settings section straight from the file rather than through the dialog;
// "<absent>" marks a key never written, so tests can tell it from a key stored empty.
std::string Stored(const TGlobalObject& global, const std::string& key) {
  return TIniFile(global.MainIniFile()).ReadString("settings", key, "<absent>");
}

// Whole-file snapshot for byte comparisons; a missing or unreadable file gives the same marker
// each time, so two snapshots of no file still compare equal.
QByteArray FileBytes(const std::string& path) {
  QFile file(QString::fromStdString(path));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

// The keys as another program version may have spelled them.
void StoreSample(const TGlobalObject& global, const QString& folder) {
  // Full size off, small on, bmp on, jpg off, quality 55 and priority 3, so each loaded value
  // differs from the missing-key defaults (all boxes on, quality 30, priority 1).
  TIniFile ini(global.MainIniFile());
  ini.WriteString("settings", "SnapOutPutDir", folder.toStdString());
  ini.WriteString("settings", "snapFullSize", "0");
  ini.WriteString("settings", "snapSmallSize", "1");
  ini.WriteString("settings", "snapBmp", "1");
  ini.WriteString("settings", "snapJpg", "0");
  ini.WriteString("settings", "jpgCmp", "55");
  ini.WriteString("settings", "Priority", "3");
}

}  // namespace

// Each slot builds its own TTestEnvironment and dialog; each *_data slot supplies rows that QtTest
// runs through the test of the same name.
class PreferencesDialogTest : public QObject {
  Q_OBJECT

private slots:
  void ShowsTheStoredValues() {
    TTestEnvironment env;
    const QString folder = env.Folder("snaps");
    StoreSample(env.Global(), folder);
    TfrmPreference dialog(env.Global());
    dialog.LoadSettings();
    QCOMPARE(dialog.edtSnapDirectory->text(), folder);
    QVERIFY(!dialog.ckFullSize->isChecked());
    QVERIFY(dialog.ckSmallSize->isChecked());
    QVERIFY(dialog.ckBmp->isChecked());
    QVERIFY(!dialog.ckJpg->isChecked());
    QCOMPARE(dialog.spedCmp->value(), 55);
    QCOMPARE(dialog.trcCmp->value(), 55);
    // Jpg is off in the sample, so the quality pair loads disabled although it holds 55.
    QVERIFY(!dialog.spedCmp->isEnabled());
    QVERIFY(!dialog.trcCmp->isEnabled());
    QCOMPARE(dialog.Priority(), 3);
  }

  void MissingKeysShowTheDefaults() {
    TTestEnvironment env;
    TfrmPreference dialog(env.Global());
    dialog.LoadSettings();
    QCOMPARE(dialog.edtSnapDirectory->text(), QString::fromStdString(env.Global().DefaultFolder()));
    for (QCheckBox* box : {dialog.ckFullSize, dialog.ckSmallSize, dialog.ckBmp, dialog.ckJpg})
      QVERIFY2(box->isChecked(), qPrintable(box->text()));
    // 30 is the quality shown for a missing key; the Default button sets 20 instead, so the two
    // kinds of default differ.
    QCOMPARE(dialog.spedCmp->value(), 30);
    QCOMPARE(dialog.Priority(), 1);
  }

  void CheckBoxPairsCannotBothBeOff_data() {
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<QString>("other");
    // Each box of both pairs is the clicked one in one row, so both directions are covered.
    QTest::newRow("bmp") << "ckBmp"
                         << "ckJpg";
    QTest::newRow("jpg") << "ckJpg"
                         << "ckBmp";
    QTest::newRow("full") << "ckFullSize"
                          << "ckSmallSize";
    QTest::newRow("small") << "ckSmallSize"
                           << "ckFullSize";
  }
  void CheckBoxPairsCannotBothBeOff() {
    QFETCH(QString, clicked);
    QFETCH(QString, other);
    TTestEnvironment env;
    TfrmPreference dialog(env.Global());
    // With no stored keys all four boxes load checked, so the first click can turn one off while
    // its partner stays on.
    dialog.LoadSettings();
    dialog.show();
    auto* box = dialog.findChild<QCheckBox*>(clicked);
    auto* partner = dialog.findChild<QCheckBox*>(other);
    // findChild looks up object names, so the names in the data rows must match the widgets'
    // object names or this check fails.
    QVERIFY(box && partner);
    // Off while the partner is on: allowed.
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(!box->isChecked());
    // The partner off too: it comes straight back on.
    QTest::mouseClick(partner, Qt::LeftButton);
    QVERIFY(partner->isChecked());
    QVERIFY(!box->isChecked());
  }

  void QualityFollowsTheJpgBoxAndTheTwoControlsMoveTogether() {
    TTestEnvironment env;
    TfrmPreference dialog(env.Global());
    dialog.LoadSettings();
    dialog.show();
    // Jpg starts checked here, so this click turns it off and disables both quality controls.
    QTest::mouseClick(dialog.ckJpg, Qt::LeftButton);
    QVERIFY(!dialog.spedCmp->isEnabled() && !dialog.trcCmp->isEnabled());
    QTest::mouseClick(dialog.ckJpg, Qt::LeftButton);
    QVERIFY(dialog.spedCmp->isEnabled() && dialog.trcCmp->isEnabled());

    // End moves the slider to its maximum, 100, and the spin box follows; Down then steps the spin
    // box to 99 and the slider follows, so each control drives the other.
    dialog.trcCmp->setFocus();
    QTest::keyClick(dialog.trcCmp, Qt::Key_End);
    QCOMPARE(dialog.spedCmp->value(), 100);
    dialog.spedCmp->setFocus();
    QTest::keyClick(dialog.spedCmp, Qt::Key_Down);
    QCOMPARE(dialog.trcCmp->value(), 99);
    // Arrows only: typing changes nothing.
    QTest::keyClicks(dialog.spedCmp, "5");
    QCOMPARE(dialog.spedCmp->value(), 99);
  }

  void DefaultThenCancelWritesNothingAndReopeningShowsTheStoredValues() {
    TTestEnvironment env;
    StoreSample(env.Global(), env.Folder("snaps"));
    // Snapshot taken after the sample is written, so any write by Default or Cancel would change
    // these bytes.
    const QByteArray before = FileBytes(env.Global().MainIniFile());
    TfrmPreference dialog(env.Global());
    dialog.LoadSettings();
    dialog.show();
    // Default only resets the widgets (quality 20, bmp only, full size only, priority 1); the file
    // stays byte for byte as before.
    QTest::mouseClick(dialog.btnDefault, Qt::LeftButton);
    QCOMPARE(dialog.spedCmp->value(), 20);
    QCOMPARE(dialog.trcCmp->value(), 20);
    QVERIFY(dialog.ckBmp->isChecked() && !dialog.ckJpg->isChecked());
    QVERIFY(dialog.ckFullSize->isChecked() && !dialog.ckSmallSize->isChecked());
    QCOMPARE(dialog.Priority(), 1);
    QCOMPARE(FileBytes(env.Global().MainIniFile()), before);
    QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(FileBytes(env.Global().MainIniFile()), before);

    // The same dialog reloaded from the file shows the sample again, so none of the Default values
    // were stored.
    dialog.LoadSettings();
    QCOMPARE(dialog.spedCmp->value(), 55);
    QCOMPARE(dialog.Priority(), 3);
    QVERIFY(!dialog.ckFullSize->isChecked());
  }

  void OkWritesEveryValueUnderItsSpelling() {
    TTestEnvironment env;
    StoreSample(env.Global(), env.Folder("snaps"));
    TfrmPreference dialog(env.Global());
    dialog.LoadSettings();
    dialog.show();
    // Default first replaces the sample's values, so every value checked below comes from Ok
    // storing the Default state plus the lower priority.
    QTest::mouseClick(dialog.btnDefault, Qt::LeftButton);
    QAbstractButton* lower = dialog.rdGrpPriority->button(2);
    // Clicking the group's button with id 2 is what makes Ok store priority 2.
    QTest::mouseClick(lower, Qt::LeftButton, {}, QPoint(6, lower->height() / 2));  // on its circle
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    const TGlobalObject& g = env.Global();
    // Ok stores the folder shown after Default, the environment's default folder, not the sample's
    // snaps folder.
    QCOMPARE(Stored(g, "snapOutPutDir"), env.Global().DefaultFolder());
    QCOMPARE(Stored(g, "snapBmp"), std::string("1"));
    QCOMPARE(Stored(g, "snapJpg"), std::string("0"));
    QCOMPARE(Stored(g, "snapFullSize"), std::string("1"));
    QCOMPARE(Stored(g, "snapSmallSize"), std::string("0"));
    QCOMPARE(Stored(g, "jpgCmp"), std::string("20"));
    QCOMPARE(Stored(g, "priority"), std::string("2"));
    // The next batch takes the priority from here.
    QCOMPARE(ReadSettingInt(g, settings::Priority), 2);
    const QStringList keys = [&] {
      QStringList names;
      for (const std::string& key : TIniFile(g.MainIniFile()).KeyNames("settings"))
        names << QString::fromStdString(key);
      return names;
    }();
    // The sample wrote Priority; counting key names without regard to case checks that Ok left a
    // single priority key rather than a second spelling beside it.
    QCOMPARE(keys.filter("priority", Qt::CaseInsensitive).size(), 1);
  }

  // "Show technical details" is off until chosen, stored by Ok only, shown
  // again when the dialog reopens, and turned off by Default.
  void TechnicalDetailsAreChosenAndStored() {
    TTestEnvironment env;
    TfrmPreference dialog(env.Global());
    dialog.LoadSettings();
    dialog.show();
    QVERIFY(!dialog.ckTechnicalDetails->isChecked());
    // Clicking at x 6, mid-height, aims at the check box's indicator, as with the priority button.
    QTest::mouseClick(dialog.ckTechnicalDetails, Qt::LeftButton, {},
                      QPoint(6, dialog.ckTechnicalDetails->height() / 2));
    QVERIFY(dialog.ckTechnicalDetails->isChecked());
    // Ticking the box alone writes nothing.
    QCOMPARE(Stored(env.Global(), "showTechnicalDetails"), std::string("<absent>"));
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    QVERIFY(ReadSettingFlag(env.Global(), settings::ShowTechnicalDetails));

    // A second dialog reads the value back from the file, not from the first dialog's widgets.
    TfrmPreference again(env.Global());
    again.LoadSettings();
    QVERIFY(again.ckTechnicalDetails->isChecked());
    again.show();
    QTest::mouseClick(again.btnDefault, Qt::LeftButton);
    QVERIFY(!again.ckTechnicalDetails->isChecked());
    QTest::mouseClick(again.btnOk, Qt::LeftButton);
    QVERIFY(!ReadSettingFlag(env.Global(), settings::ShowTechnicalDetails));
  }

  // The deinterlacing choice: reached by its access key, picked from the
  // open list, stored by Ok in its stored spelling, shown again on reopening.
  void DeinterlaceIsChosenStoredAndShownAgain() {
    TTestEnvironment env;
    TfrmPreference dialog(env.Global());
    dialog.LoadSettings();
    dialog.show();
    // The Alt+E access key only reaches an active window, so activation is awaited first.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(dialog.cbDeinterlace->currentText(), QString("Interlaced sources only"));
    QTest::keyClick(&dialog, Qt::Key_E, Qt::AltModifier);
    QVERIFY(dialog.cbDeinterlace->hasFocus());

    // The popup list opens and closes asynchronously, hence QTRY_VERIFY.
    QTest::mouseClick(dialog.cbDeinterlace, Qt::LeftButton);
    QAbstractItemView* list = dialog.cbDeinterlace->view();
    QTRY_VERIFY(list->isVisible());
    // The row of "Never" is found by its text, so the test does not depend on the order of the
    // choices.
    const QModelIndex never = list->model()->index(dialog.cbDeinterlace->findText("Never"), 0);
    QVERIFY(never.isValid());
    const QPoint at = list->visualRect(never).center();
    // The click lands on the centre of that row in the list's viewport.
    QTest::mouseMove(list->viewport(), at);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTRY_VERIFY(!list->isVisible());
    QCOMPARE(dialog.cbDeinterlace->currentText(), QString("Never"));
    // Picking a choice writes nothing until Ok.
    QCOMPARE(Stored(env.Global(), "deinterlace"), std::string("<absent>"));

    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    // The shown "Never" is stored as "off", and DeinterlaceModeFrom reads that setting back as the
    // same mode.
    QCOMPARE(Stored(env.Global(), "deinterlace"), std::string("off"));
    QCOMPARE(DeinterlaceModeFrom(ReadSetting(env.Global(), settings::Deinterlace)), std::string("off"));

    TfrmPreference again(env.Global());
    again.LoadSettings();
    QCOMPARE(again.cbDeinterlace->currentText(), QString("Never"));
    // Default goes back to interlaced sources only; Cancel keeps the file.
    again.show();
    QTest::mouseClick(again.btnDefault, Qt::LeftButton);
    QCOMPARE(again.cbDeinterlace->currentText(), QString("Interlaced sources only"));
    QTest::mouseClick(again.btnCancel, Qt::LeftButton);
    QCOMPARE(Stored(env.Global(), "deinterlace"), std::string("off"));
  }

  // Stored values in any letter case show their choice; anything else shows
  // the default, which Ok then stores.
  void DeinterlaceShowsTheStoredValue_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("written");
    QTest::newRow("on") << "on"
                        << "Always"
                        << "on";
    QTest::newRow("upper case") << "OFF"
                                << "Never"
                                << "off";
    QTest::newRow("auto") << "Auto"
                          << "Interlaced sources only"
                          << "auto";
    QTest::newRow("unknown") << "sometimes"
                             << "Interlaced sources only"
                             << "auto";
    QTest::newRow("empty") << ""
                           << "Interlaced sources only"
                           << "auto";
  }
  void DeinterlaceShowsTheStoredValue() {
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, written);
    TTestEnvironment env;
    // Written under the spelling Deinterlace while the checks below read deinterlace; LoadSettings
    // has to show the value from this key.
    TIniFile(env.Global().MainIniFile()).WriteString("settings", "Deinterlace", stored.toStdString());
    TfrmPreference dialog(env.Global());
    dialog.LoadSettings();
    QCOMPARE(dialog.cbDeinterlace->currentText(), shown);
    dialog.show();
    // Ok writes the shown choice back: OFF becomes off, and unknown or empty values become auto.
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    QCOMPARE(QString::fromStdString(Stored(env.Global(), "deinterlace")), written);
  }

  void BrowsStoresTheChosenFolderAtOnceAndOpenOpensTheStoredOne() {
    TTestEnvironment env;
    const QString chosen = env.Folder("picked");
    TfrmPreference dialog(env.Global());
    int asked = 0;
    // The injected chooser replaces the folder dialog: it counts calls, hands back the chosen
    // folder and returns true as if the user confirmed.
    dialog.SetFolderChooser([&](QWidget*, const TGlobalObject&, const TSettingKey&, QString& folder) {
      ++asked;
      folder = chosen;
      return true;
    });
    QStringList opened;
    // The opener records folders instead of opening them, so Open can be checked without a file
    // manager.
    dialog.SetFolderOpener([&](const QString& folder) { opened << folder; });
    dialog.LoadSettings();
    dialog.show();
    QTest::mouseClick(dialog.btnBrows, Qt::LeftButton);
    QCOMPARE(asked, 1);
    QCOMPARE(dialog.edtSnapDirectory->text(), chosen);
    // Brows writes the folder to the file at once, before any Ok.
    QCOMPARE(Stored(env.Global(), "SnapOutPutDir"), chosen.toStdString());

    QTest::mouseClick(dialog.btnOpen, Qt::LeftButton);
    QCOMPARE(opened, QStringList{chosen});
    // Cancel keeps the folder Brows stored.
    QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
    QCOMPARE(Stored(env.Global(), "SnapOutPutDir"), chosen.toStdString());
  }
};

// QTEST_MAIN builds the application and runs the private slots; the .moc include below is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(PreferencesDialogTest)
#include "PreferencesDialogTest.moc"
