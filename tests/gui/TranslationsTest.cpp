// The windows speak the locale's language: the German catalogue under
// LANG=de_DE.UTF-8 (set by CTest), English for a locale without one.
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "tests/gui/GuiTesting.h"
#include "tests/gui/MainWindowTesting.h"
#include "ui/AboutBox.h"
#include "ui/FileListView.h"
#include "ui/MainWindow.h"
#include "ui/Translations.h"

namespace {

QString Header(TfrmMain& window, int column) {
  return window.lvFiles->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

}  // namespace

class TranslationsTest : public QObject {
  Q_OBJECT
private slots:
  void init() { env_ = std::make_unique<TTestEnvironment>(); }
  void cleanup() { env_.reset(); }

  // Runs first: no catalogue is installed yet.
  void aLocaleWithoutACatalogueKeepsEnglish() {
    QVERIFY(!InstallTranslations(*QCoreApplication::instance(), QLocale(QLocale::French, QLocale::France)));
    QVERIFY(!InstallTranslations(*QCoreApplication::instance(), QLocale::c()));
    TfrmMain window(env_->Global(), &actions_);
    QCOMPARE(window.mnuFile->title(), QString("&File"));
    QCOMPARE(window.actAdd->text(), QString("&Add"));
    QVERIFY(AddAndWait(window, {FixturePath("tone.wav")}));
    QCOMPARE(Header(window, 0), QString("Source"));
  }

  void theMainWindowSpeaksGermanUnderAGermanLocale() {
    QCOMPARE(QLocale().name(), QString("de_DE"));  // from LANG
    QVERIFY(InstallTranslations(*QCoreApplication::instance()));
    TfrmMain window(env_->Global(), &actions_);
    window.show();
    QCOMPARE(window.mnuFile->title(), QString("&Datei"));
    QCOMPARE(window.mnuEdit->title(), QString("&Bearbeiten"));
    QCOMPARE(window.mnuHelp->title(), QString("&Hilfe"));
    QCOMPARE(window.actAdd->text(), QString("&Hinzufügen"));
    QCOMPARE(window.actRemove->text(), QString("&Entfernen"));
    QCOMPARE(window.actTrim->text(), QString("&Kürzen"));
    QCOMPARE(window.btnOpen->text(), QString("Öffnen"));
    QVERIFY(AddAndWait(window, {FixturePath("tone.wav")}));
    QCOMPARE(Header(window, 0), QString("Quelle"));
    QCOMPARE(Header(window, 3), QString("Zieldatei"));
    // The log's lines, made below the windows, too.
    QVERIFY2(window.mmoLog->toPlainText().startsWith("Hinzugefügt "),
             qPrintable(window.mmoLog->toPlainText()));
    // The skins' names in the menu.
    QCOMPARE(window.mnuSkin->actions().at(1)->text(), QString("Grau"));

    TfrmAbout about(env_->Global());
    QCOMPARE(about.windowTitle(), QString("Über"));
    QVERIFY(about.lblVersion->text().startsWith("Version "));
    QCOMPARE(about.btn1->text(), QString("&OK"));
    // The product's own name and version text stay as they are.
    QVERIFY(about.lblAppNameVer->text().contains("ver 1.32"));

    // Qt's own texts follow where the system has its catalogue.
    if (QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_de.qm"))
      QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Abbrechen"));
  }

private:
  std::unique_ptr<TTestEnvironment> env_;
  TNoActions actions_;
};

QTEST_MAIN(TranslationsTest)
#include "TranslationsTest.moc"
