// The splash picture (built-in or replaced from the program folder, gone
// once the main window shows) and the about box.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "app/GlobalUnit.h"
#include "ui/AboutBox.h"
#include "ui/AppIcons.h"
#include "ui/SplashWindow.h"

class SplashAndAboutTest : public QObject {
  Q_OBJECT

private slots:
  void SplashShowsTheBuiltInPictureWithoutACoverFile() {
    QTemporaryDir programFolder;
    TfrmCover* splash = new TfrmCover(programFolder.path());
    QVERIFY(splash->PictureFile().isEmpty());
    QCOMPARE(splash->Picture().size(), QSize(TfrmCover::kWidth, TfrmCover::kHeight));
    QCOMPARE(splash->Picture().toImage(), ProgramPicture("splash.jpg").toImage());
    QCOMPARE(splash->size(), QSize(TfrmCover::kWidth, TfrmCover::kHeight));
    delete splash;
  }

  void SplashTakesTheCoverFileBesideTheProgram() {
    QTemporaryDir programFolder;
    QDir(programFolder.path()).mkpath("skin");
    QImage cover(200, 120, QImage::Format_RGB32);
    cover.fill(QColor(20, 200, 40));
    const QString file = programFolder.filePath(TfrmCover::kCoverFile);
    QVERIFY(cover.save(file, "JPEG", 95));

    TfrmCover* splash = new TfrmCover(programFolder.path());
    QCOMPARE(splash->PictureFile(), QFileInfo(file).canonicalFilePath());
    const QColor centre = splash->Picture().toImage().pixelColor(100, 60);
    QVERIFY2(qAbs(centre.green() - 200) < 8 && centre.red() < 40, qPrintable(centre.name()));
    // The window keeps its size whatever the picture's size.
    QCOMPARE(splash->size(), QSize(TfrmCover::kWidth, TfrmCover::kHeight));
    delete splash;
  }

  // The splash stays while the main window is being made and goes as soon
  // as the main window shows: with the events of that showing, not a timer
  // tick later.
  void SplashClosesOnceTheMainWindowShows() {
    QWidget mainWindow;
    QPointer<TfrmCover> splash = new TfrmCover(QTemporaryDir().path());
    splash->ShowNow();
    QVERIFY(splash->isVisible());
    splash->CloseWhenShown(&mainWindow);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(splash);
    QVERIFY(splash->isVisible());

    mainWindow.show();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(splash.isNull());

    // A main window already showing takes the splash away at once.
    QPointer<TfrmCover> second = new TfrmCover(QTemporaryDir().path());
    second->ShowNow();
    second->CloseWhenShown(&mainWindow);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(second.isNull());
  }

  void AboutShowsNameVersionAndTheWebSite() {
    TGlobalObject global;
    global.SetProductName(kProductName);
    global.SetVersionText(kVersionText);
    global.SetWebSiteUrl(kWebSiteUrl);
    TfrmAbout about(global);
    QStringList opened;
    about.OpenAddress = [&opened](const QString& url) {
      opened << url;
      return true;
    };
    about.show();
    about.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&about));

    QCOMPARE(about.windowTitle(), QString("About"));
    QCOMPARE(about.lblAppNameVer->text(), QString("Tovrin FLV Video Converter ver 1.32 "));
    QCOMPARE(about.lblVersion->text(), QString("Version " TOVRIN_EXPECTED_VERSION));
    QCOMPARE(about.btn1->text(), QString("&Ok"));
    QVERIFY(about.lblBuyNow1->text().contains(kWebSiteUrl));

    // The link is reachable and opened from the keyboard.
    about.lblBuyNow1->setFocus();
    QTest::keyClick(about.lblBuyNow1, Qt::Key_Tab);
    QTest::keyClick(about.lblBuyNow1, Qt::Key_Return);
    QCOMPARE(opened, QStringList{kWebSiteUrl});

    // Tab moves on to Ok, Space presses it.
    QTest::keyClick(about.lblBuyNow1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), about.btn1);
    QTest::keyClick(about.btn1, Qt::Key_Space);
    QVERIFY(!about.isVisible());
    QCOMPARE(about.result(), int(QDialog::Accepted));
  }
};

QTEST_MAIN(SplashAndAboutTest)
#include "SplashAndAboutTest.moc"
