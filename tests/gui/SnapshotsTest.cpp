// Snapshot pictures: which files the switches write, replacing older ones,
// the folder fallback and the failures reported.
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QRandomGenerator>
#include <QtTest>

#include "app/Settings.h"
#include "app/desktop/Snapshots.h"
#include "tests/gui/GuiTesting.h"

namespace {

// A solid frame of one colour, so the tests can check both the size and a pixel colour of each
// written file.
QImage Picture(int width, int height, QColor colour) {
  QImage picture(width, height, QImage::Format_RGB32);
  picture.fill(colour);
  return picture;
}

// A picture with detail, so that the JPEG quality shows in the file size.
QImage NoisyPicture(int width, int height) {
  QImage picture(width, height, QImage::Format_RGB32);
  // The fixed seed 7 gives the same noise on every run, so the two JPEG sizes compared later
  // repeat. OR-ing in 0xff000000 makes the alpha byte opaque.
  QRandomGenerator random(7);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture.setPixel(x, y, random.generate() | 0xff000000u);
  return picture;
}

// Reads only the size stored in the file. A file no image reader recognises gives an invalid
// QSize, so a comparison against a real size fails.
QSize SizeOf(const QString& path) {
  return QImageReader(path).size();
}

// The flags string must hold four space-separated values, in the order of the keys below. Each
// value is stored as text as it stands, so "2" is stored as "2".
void SetFlags(const TGlobalObject& global, const QString& flags) {
  const TSettingKey keys[] = {settings::SnapFullSize, settings::SnapSmallSize, settings::SnapBmp,
                              settings::SnapJpg};
  const QStringList values = flags.split(' ');
  for (int i = 0; i < 4; ++i) WriteSetting(global, keys[i], values[i].toStdString());
}

}  // namespace

class SnapshotsTest : public QObject {
  Q_OBJECT

private slots:
  // Columns: snapFullSize snapSmallSize snapBmp snapJpg as stored.
  void SwitchesChooseTheFiles_data() {
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QStringList>("expected");
    // The expected order is full BMP, small BMP, full JPEG, small JPEG. The test compares Written
    // in this exact order, but compares the folder listing only after sorting.
    QTest::newRow("all on") << "1 1 1 1"
                            << QStringList{kSnapshotFullBmp, kSnapshotSmallBmp, kSnapshotFullJpg,
                                           kSnapshotSmallJpg};
    QTest::newRow("full JPEG only") << "1 0 0 1" << QStringList{kSnapshotFullJpg};
    QTest::newRow("small BMP only") << "0 1 1 0" << QStringList{kSnapshotSmallBmp};
    // A stored "2" does not count as on: no BMP file is written, only the two JPEGs.
    QTest::newRow("2 is not on") << "1 1 2 1" << QStringList{kSnapshotFullJpg, kSnapshotSmallJpg};
    // With every switch off, nothing is written and no error or warning is expected.
    QTest::newRow("all off") << "0 0 0 0" << QStringList{};
  }

  void SwitchesChooseTheFiles() {
    QFETCH(QString, flags);
    QFETCH(QStringList, expected);
    TTestEnvironment environment;
    const QString folder = environment.Folder("snaps");
    WriteSetting(environment.Global(), settings::SnapOutPutDir, folder.toStdString());
    SetFlags(environment.Global(), flags);

    // The two pictures have different sizes, 640x480 and 217x188, so the size check below shows
    // which picture went into which file.
    const TSnapshotResult result =
        SaveSnapshots(environment.Global(), Picture(640, 480, Qt::red), Picture(217, 188, Qt::blue));

    QVERIFY2(result.Error.isEmpty(), qPrintable(result.Error));
    QVERIFY(result.Warning.isEmpty());
    QStringList written;
    for (const QString& path : result.Written) written << QFileInfo(path).fileName();
    QCOMPARE(written, expected);
    // Both lists are sorted so that this check compares only which files exist. The order was
    // already checked against Written.
    QStringList onDisk = QDir(folder).entryList(QDir::Files);
    onDisk.sort();
    expected.sort();
    QCOMPARE(onDisk, expected);
    // A file name containing "full" is expected at 640x480 and any other at 217x188. An unreadable
    // file gives an invalid size and fails here.
    for (const QString& name : expected)
      QCOMPARE(SizeOf(folder + "/" + name), name.contains("full") ? QSize(640, 480) : QSize(217, 188));
  }

  void JpegQualityComesFromTheSettings() {
    TTestEnvironment environment;
    const QString folder = environment.Folder("snaps");
    WriteSetting(environment.Global(), settings::SnapOutPutDir, folder.toStdString());
    // Only the full JPEG is switched on, so a single path is expected. The small picture can
    // therefore be an empty QImage.
    SetFlags(environment.Global(), "1 0 0 1");
    const QImage frame = NoisyPicture(320, 240);
    const QString path = folder + "/" + kSnapshotFullJpg;

    // The same file is written at quality 10 and then at 95. Because the picture is noise, the
    // size grows with quality, and a factor of two leaves room for the encoder's variation.
    WriteSettingInt(environment.Global(), settings::JpgCmp, 10);
    QCOMPARE(SaveSnapshots(environment.Global(), frame, QImage()).Written, QStringList{path});
    const qint64 low = QFileInfo(path).size();
    WriteSettingInt(environment.Global(), settings::JpgCmp, 95);
    QCOMPARE(SaveSnapshots(environment.Global(), frame, QImage()).Written, QStringList{path});
    const qint64 high = QFileInfo(path).size();
    QVERIFY2(high > 2 * low,
             qPrintable(QString("quality 10: %1 bytes, quality 95: %2 bytes").arg(low).arg(high)));
  }

  // A second snapshot replaces the four files of the first; no temporary
  // file is left behind.
  void SecondSnapshotReplacesTheFirst() {
    TTestEnvironment environment;
    const QString folder = environment.Folder("snaps");
    WriteSetting(environment.Global(), settings::SnapOutPutDir, folder.toStdString());
    // A file that is not a picture already sits at the full JPEG's name. It must end up replaced
    // by a real 80x60 image.
    QFile stale(folder + "/" + kSnapshotFullJpg);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("not a picture");
    stale.close();

    // No switches are stored in this environment, and all four files are written.
    QCOMPARE(SaveSnapshots(environment.Global(), Picture(64, 48, Qt::red), Picture(32, 24, Qt::red))
                 .Written.size(),
             4);
    const TSnapshotResult second =
        SaveSnapshots(environment.Global(), Picture(80, 60, Qt::green), Picture(40, 30, Qt::green));
    QCOMPARE(second.Written.size(), 4);

    // Hidden files are counted too, so a left-over temporary file, even one whose name starts with
    // a dot, would make the count exceed four.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 4);
    QCOMPARE(SizeOf(folder + "/" + kSnapshotFullJpg), QSize(80, 60));
    QCOMPARE(SizeOf(folder + "/" + kSnapshotSmallBmp), QSize(40, 30));
    // The first snapshot was red and the second green, so a green pixel shows that the BMP holds
    // the second picture.
    QCOMPARE(QImage(folder + "/" + kSnapshotFullBmp).pixel(10, 10), QColor(Qt::green).rgb());
  }

  // The stored folder cannot exist (it lies below a file): the default folder
  // is used and stored, with the warning.
  void UncreatableFolderFallsBackToTheDefault() {
    TTestEnvironment environment;
    // The folder is asked for below a plain file, so it cannot be created, whatever the
    // permissions are.
    const QString blocker = environment.Folder("blocked") + "/file";
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString wanted = blocker + "/snaps";
    WriteSetting(environment.Global(), settings::SnapOutPutDir, wanted.toStdString());

    const TSnapshotResult result =
        SaveSnapshots(environment.Global(), Picture(64, 48, Qt::red), Picture(32, 24, Qt::red));

    const QString fallback = QString::fromStdString(environment.Global().DefaultFolder());
    // The warning text is compared exactly, including the missing space after the colon and the
    // fallback path at the end.
    QCOMPARE(result.Warning, "Cannot create output directory:" + wanted +
                                 ". It will create default directory " + fallback + "!");
    QVERIFY2(result.Error.isEmpty(), qPrintable(result.Error));
    QCOMPARE(result.Written.size(), 4);
    for (const QString& path : result.Written) QCOMPARE(QFileInfo(path).absolutePath(), fallback);
    // The setting is rewritten to kDefaultFolderText itself, not to the resolved path of the
    // fallback folder.
    QCOMPARE(ReadSetting(environment.Global(), settings::SnapOutPutDir), std::string(kDefaultFolderText));
  }

  // No folder setting is written here: the default folder is used and no warning is given.
  void AbsentFolderSettingUsesTheDefaultFolderQuietly() {
    TTestEnvironment environment;
    const TSnapshotResult result =
        SaveSnapshots(environment.Global(), Picture(64, 48, Qt::red), Picture(32, 24, Qt::red));
    QVERIFY(result.Warning.isEmpty());
    QCOMPARE(result.Written.size(), 4);
    QVERIFY(QFileInfo::exists(QString::fromStdString(environment.Global().DefaultFolder()) + "/" +
                              kSnapshotFullBmp));
  }

  void EmptyFullPictureWritesNothing() {
    TTestEnvironment environment;
    const QString folder = environment.Folder("snaps");
    WriteSetting(environment.Global(), settings::SnapOutPutDir, folder.toStdString());
    // With an empty full picture the call reports an error and writes nothing at all, not even the
    // small picture it was given.
    const TSnapshotResult result = SaveSnapshots(environment.Global(), QImage(), Picture(217, 188, Qt::blue));
    QVERIFY(!result.Error.isEmpty());
    QVERIFY(result.Written.isEmpty());
    QVERIFY(QDir(folder).entryList(QDir::Files).isEmpty());
  }

  // A name taken by a folder cannot be replaced: the error names that file
  // and the other pictures are still written.
  void WriteFailureNamesTheFile() {
    TTestEnvironment environment;
    const QString folder = environment.Folder("snaps");
    WriteSetting(environment.Global(), settings::SnapOutPutDir, folder.toStdString());
    // A folder takes the full BMP's name, so that file cannot be written. The other three still
    // must be, and counting Hidden files shows that the failed write left no temporary file
    // behind.
    QVERIFY(QDir(folder).mkdir(kSnapshotFullBmp));

    const TSnapshotResult result =
        SaveSnapshots(environment.Global(), Picture(64, 48, Qt::red), Picture(32, 24, Qt::red));

    QVERIFY2(result.Error.contains(folder + "/" + kSnapshotFullBmp), qPrintable(result.Error));
    QCOMPARE(result.Written.size(), 3);
    QVERIFY(!result.Written.contains(folder + "/" + kSnapshotFullBmp));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 3);
  }
};

QTEST_MAIN(SnapshotsTest)
#include "SnapshotsTest.moc"
