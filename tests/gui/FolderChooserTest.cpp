// The folder chooser: Ok's refusals (optical discs, folders nobody may write
// to) through the test seams, its enabling, Cancel, and the caller contract
// that stores a newly chosen folder.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include "tests/gui/GuiTesting.h"
#include "ui/FolderChooser.h"

namespace {

// Installs folder tests for the life of the object.
class TFolderTestsScope {
public:
  // Keeps the tests that were installed before and puts them back in the destructor, so each test
  // function leaves the seam as it found it.
  explicit TFolderTestsScope(TfmDirectory::TFolderTests tests)
      : previous_(TfmDirectory::SetFolderTests(tests)) {}
  ~TFolderTestsScope() { TfmDirectory::SetFolderTests(previous_); }

private:
  TfmDirectory::TFolderTests previous_;
};

// Runs act on the chooser once its modal loop is running.
void WhenChooserOpens(std::function<void(TfmDirectory&)> act) {
  // The zero timer fires once the caller's modal loop processes events, that is, after the chooser
  // has been shown.
  QTimer::singleShot(0, [act] {
    auto* chooser = qobject_cast<TfmDirectory*>(QApplication::activeModalWidget());
    // If the active modal widget is not a chooser, any chooser among the top-level windows is
    // rejected so the caller's exec returns, and only then does the test fail.
    if (!chooser) {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<TfmDirectory*>(widget)) found->reject();
      QFAIL("the chooser was not shown modally");
    }
    act(*chooser);
  });
}

}  // namespace

class FolderChooserTest : public QObject {
  Q_OBJECT

private slots:
  void OkRefusesAndStaysOpen_data() {
    QTest::addColumn<bool>("optical");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("message");
    QTest::newRow("optical disc")
        << true << true << int(QMessageBox::Information)
        << "Output folder cannot be located in CD-ROM.Please select another folder.";
    // Here the optical test answers false and the writable test refuses, which gives a warning
    // instead of the information box.
    QTest::newRow("not writable") << false << false << int(QMessageBox::Warning)
                                  << "You cannot write to the folder";
  }

  void OkRefusesAndStaysOpen() {
    QFETCH(bool, optical);
    QFETCH(bool, writable);
    QFETCH(int, icon);
    QFETCH(QString, message);
    TTestEnvironment environment;
    const QString folder = environment.Folder("target");
    QStringList asked;
    // The first test records each folder it is asked about and answers optical; the second answers
    // writable for any path.
    TFolderTestsScope tests({[&](const QString& path) {
                               asked << path;
                               return optical;
                             },
                             [=](const QString&) { return writable; }});
    TMessageRecorder messages;
    TfmDirectory chooser;
    chooser.show();
    chooser.SelectFolder(folder);
    QVERIFY(chooser.btnOk->isEnabled());

    QTest::mouseClick(chooser.btnOk, Qt::LeftButton);

    // The optical test runs in both rows, exactly once, on the selected folder.
    QCOMPARE(asked, QStringList{folder});
    // One message box per refusal, captioned with the product name; startsWith allows the text to
    // go on past the expected words.
    QCOMPARE(messages.Messages.size(), size_t(1));
    QVERIFY2(messages.Messages[0].Text.startsWith(message), qPrintable(messages.Texts()));
    QCOMPARE(int(messages.Messages[0].Icon), icon);
    QCOMPARE(messages.Messages[0].Caption, QString(kProductName));
    // After a refusal the chooser stays open and has no folder chosen.
    QVERIFY(chooser.isVisible());
    QVERIFY(chooser.SelectedFolder().isEmpty());
  }

  // Ok takes a sound folder; showing the chooser again and leaving with
  // Cancel or Escape gives no folder, whatever was chosen before.
  void CancelAfterAChoiceGivesNothing() {
    TTestEnvironment environment;
    const QString folder = environment.Folder("target");
    // Not optical and writable, so Ok accepts.
    TFolderTestsScope tests({[](const QString&) { return false; }, [](const QString&) { return true; }});
    TfmDirectory chooser;
    chooser.show();
    chooser.SelectFolder(folder);
    QTest::mouseClick(chooser.btnOk, Qt::LeftButton);
    QVERIFY(!chooser.isVisible());
    QCOMPARE(chooser.SelectedFolder(), folder);

    chooser.show();
    // Showing the chooser again drops the folder chosen before.
    QVERIFY(chooser.SelectedFolder().isEmpty());
    chooser.SelectFolder(folder);
    QTest::mouseClick(chooser.btnCancel, Qt::LeftButton);
    QVERIFY(!chooser.isVisible());
    QVERIFY(chooser.SelectedFolder().isEmpty());

    chooser.show();
    chooser.SelectFolder(folder);
    // Escape closes the chooser like Cancel and gives no folder.
    QTest::keyClick(&chooser, Qt::Key_Escape);
    QVERIFY(!chooser.isVisible());
    QVERIFY(chooser.SelectedFolder().isEmpty());
  }

  void OkNeedsASelectedFolder() {
    TTestEnvironment environment;
    TfmDirectory chooser;
    chooser.show();
    chooser.SelectFolder(environment.Folder("target"));
    QVERIFY(chooser.btnOk->isEnabled());
    // Clearing the selection disables Ok, and so does removing the current index; a click on the
    // disabled button leaves the chooser open.
    chooser.stview_selectdir->clearSelection();
    QVERIFY(!chooser.btnOk->isEnabled());
    chooser.stview_selectdir->setCurrentIndex(QModelIndex());
    QVERIFY(!chooser.btnOk->isEnabled());
    QTest::mouseClick(chooser.btnOk, Qt::LeftButton);
    QVERIFY(chooser.isVisible());
  }

  void OpticalMounts_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("optical");
    // Optical is decided by the file system type (iso9660, UDF in any letter case) or by an
    // optical drive device such as /dev/sr0, whatever its file system.
    QTest::newRow("iso9660 image on a loop device") << "iso9660"
                                                    << "/dev/loop3" << true;
    QTest::newRow("udf, any letter case") << "UDF"
                                          << "/dev/sdb" << true;
    QTest::newRow("optical drive with another file system") << "hfsplus"
                                                            << "/dev/sr0" << true;
    QTest::newRow("disk partition") << "ext4"
                                    << "/dev/sda1" << false;
    QTest::newRow("memory file system") << "tmpfs"
                                        << "tmpfs" << false;
  }

  void OpticalMounts() {
    QFETCH(QString, type);
    QFETCH(QString, device);
    QFETCH(bool, optical);
    QCOMPARE(TfmDirectory::IsOpticalMount(type, device), optical);
  }

  void RealChecksAcceptATemporaryFolder() {
    TTestEnvironment environment;
    const QString folder = environment.Folder("target");
    // The real checks, with no seam installed: a temporary folder is neither optical nor
    // unwritable, and a folder that does not exist is not writable.
    QVERIFY(!TfmDirectory::IsOnOpticalDrive(folder));
    QVERIFY(TfmDirectory::IsWritableFolder(folder));
    QVERIFY(!TfmDirectory::IsWritableFolder(folder + "/missing"));
  }

  // The caller contract: a new folder is stored at once and shown in the
  // field; the same folder or Cancel changes nothing.
  void ChooseFolderForStoresANewChoice() {
    TTestEnvironment environment;
    const QString chosen = environment.Folder("chosen");
    TFolderTestsScope tests({[](const QString&) { return false; }, [](const QString&) { return true; }});
    // The default folder is created so the chooser can start in it.
    QDir().mkpath(QString::fromStdString(environment.Global().DefaultFolder()));
    QString field = kDefaultFolderText;
    QString startedAt;

    // Queued before ChooseFolderFor, because that call blocks in the chooser's modal loop until
    // the timer's actions close it.
    WhenChooserOpens([&](TfmDirectory& chooser) {
      startedAt = chooser.CurrentFolder();
      chooser.SelectFolder(chosen);
      QTest::mouseClick(chooser.btnOk, Qt::LeftButton);
    });
    QVERIFY(ChooseFolderFor(nullptr, environment.Global(), settings::OutPutDir, field));
    QCOMPARE(startedAt, QString::fromStdString(environment.Global().DefaultFolder()));
    QCOMPARE(field, chosen);
    QCOMPARE(QString::fromStdString(ReadSetting(environment.Global(), settings::OutPutDir)), chosen);

    // The setting is overwritten with a marker, so any later write would show.
    WriteSetting(environment.Global(), settings::OutPutDir, "untouched");
    // Ok with no new folder chosen makes ChooseFolderFor return false and store nothing.
    WhenChooserOpens([&](TfmDirectory& chooser) { QTest::mouseClick(chooser.btnOk, Qt::LeftButton); });
    QVERIFY(!ChooseFolderFor(nullptr, environment.Global(), settings::OutPutDir, field));
    WhenChooserOpens([&](TfmDirectory& chooser) {
      chooser.SelectFolder(environment.Folder("other"));
      QTest::mouseClick(chooser.btnCancel, Qt::LeftButton);
    });
    // Cancel with another folder selected, for the snapshot setting: false, the field keeps its
    // folder and that setting keeps its default text.
    QVERIFY(!ChooseFolderFor(nullptr, environment.Global(), settings::SnapOutPutDir, field));
    QCOMPARE(field, chosen);
    QCOMPARE(ReadSetting(environment.Global(), settings::OutPutDir), std::string("untouched"));
    QCOMPARE(ReadSetting(environment.Global(), settings::SnapOutPutDir), std::string(kDefaultFolderText));
  }
};

QTEST_MAIN(FolderChooserTest)
#include "FolderChooserTest.moc"
