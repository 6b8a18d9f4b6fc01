// The Add dialog's filter and the desktop entry: the containers people have
// today are offered in both letter cases, files of those kinds are read
// when added, and the desktop offers the converter for the same kinds.
#include <QFile>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "app/desktop/SourceFilter.h"
#include "tests/fixtures/FixtureGenerator.h"
#include "tests/gui/GuiTesting.h"
#include "tests/gui/MainWindowTesting.h"
#include "ui/ExceptionHandler.h"
#include "ui/MainWindow.h"

namespace {

// The patterns of the filter's group caption.
QStringList PatternsOf(const QString& filter, const QString& caption) {
  for (const QString& group : filter.split(";;")) {
    if (!group.startsWith(caption + " (")) continue;
    return group.mid(caption.size() + 2).chopped(1).split(' ');
  }
  return {};
}

QStringList DesktopMimeTypes() {
  QFile entry(QStringLiteral(TOVRIN_SOURCE_DIR "/data/tovrin-flv-video-converter.desktop"));
  if (!entry.open(QIODevice::ReadOnly)) return {};
  const QString text = QString::fromUtf8(entry.readAll());
  const auto match = QRegularExpression("^MimeType=(.*)$", QRegularExpression::MultilineOption).match(text);
  return match.captured(1).split(';', Qt::SkipEmptyParts);
}

}  // namespace

class SourceFilterTest : public QObject {
  Q_OBJECT

private slots:
  void everyExtensionInBothLetterCases() {
    const QString filter = SourceFilter();
    QVERIFY(filter.endsWith(";;All Files (*)"));
    const QStringList all = PatternsOf(filter, "Video/Audio/Picture Files");
    for (const char* wanted : {"webm", "m4v", "3g2", "opus", "m2ts", "mts", "avi", "mkv", "flac", "png"}) {
      QVERIFY2(all.contains(QString("*.") + wanted), wanted);
      QVERIFY2(all.contains(QString("*.") + QString(wanted).toUpper()), wanted);
    }
    for (const TSourceGroup& group : SourceGroups()) {
      const QStringList patterns = PatternsOf(filter, group.Caption);
      QCOMPARE(patterns.size(), group.Extensions.size() * 2);
      for (const QString& extension : group.Extensions) {
        QCOMPARE(extension, extension.toLower());
        QVERIFY2(patterns.contains("*." + extension) && patterns.contains("*." + extension.toUpper()),
                 qPrintable(extension));
        QVERIFY2(all.contains("*." + extension), qPrintable(extension));
      }
    }
    QVERIFY(MatchesSourceFilter("/v/CLIP.WEBM") && MatchesSourceFilter("/v/a.m2ts"));
    QVERIFY(!MatchesSourceFilter("/v/notes.txt") && !MatchesSourceFilter("/v/a.WebM"));
  }

  // The desktop offers the converter for the kinds of file the dialog lists:
  // each video and audio extension with a known MIME type has it (or a type
  // it belongs to) in the desktop entry.
  void desktopEntryNamesTheSameKinds() {
    const QStringList listed = DesktopMimeTypes();
    QVERIFY(listed.size() > 20);
    QVERIFY(listed.contains("video/webm"));
    const QMimeDatabase database;
    QStringList missing;
    for (const TSourceGroup& group : SourceGroups().mid(1, 2)) {
      for (const QString& extension : group.Extensions) {
        // Some extensions have several meanings (".ts" is also a
        // translation file): one media meaning must be there.
        const QList<QMimeType> types = database.mimeTypesForFileName("x." + extension);
        if (types.isEmpty()) continue;
        bool covered = false;
        for (const QMimeType& type : types)
          for (const QString& name : listed) covered = covered || type.inherits(name);
        if (!covered) missing << extension + " " + types.first().name();
      }
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
  }

  // Files of the kinds the dialog once hid are read: each becomes a row.
  void filesOfTheNewKindsAreAdded() {
    TTestEnvironment env;
    TMessageRecorder messages;
    QTemporaryDir folder;
    struct TKind {
      const char* name;
      const char* muxer;
      const char* video;
      const char* audio;
    };
    const TKind kinds[] = {
        {"clip.webm", "webm", "libvpx", "libopus"},
        {"clip.m4v", "mp4", "mpeg4", "aac"},
        {"clip.3g2", "3g2", "mpeg4", "aac"},
        {"song.opus", "opus", "", "libopus"},
        {"camera.m2ts", "mpegts", "mpeg2video", "mp2"},
        {"CAMERA.MTS", "mpegts", "mpeg2video", "mp2"},
    };
    QStringList files;
    for (const TKind& kind : kinds) {
      fixtures::MediaSpec recipe;
      recipe.muxer = kind.muxer;
      recipe.videoCodec = kind.video;
      recipe.audioCodec = kind.audio;
      recipe.sampleRate = 48000;
      recipe.seconds = 1.0;
      const QString file = folder.filePath(kind.name);
      std::string error;
      QVERIFY2(fixtures::WriteMedia(file.toStdString(), recipe, &error),
               (kind.name + (": " + error)).c_str());
      QVERIFY2(MatchesSourceFilter(file), kind.name);
      files << file;
    }
    TNoActions actions;
    TfrmMain window(env.Global(), &actions);
    QSignalSpy finished(&window.Batch(), &TDesktopBatch::AddFinished);
    window.AddFiles(files);
    QVERIFY(finished.wait(30000));
    const auto results = finished.takeFirst().at(0).value<QList<TAddResult>>();
    QCOMPARE(results.size(), files.size());
    for (const TAddResult& result : results)
      QVERIFY2(result.Status == TAddResult::arAdded,
               qPrintable(QString::fromStdString(result.FileName + ": " + result.Message)));
  }
};

int main(int argc, char** argv) {
  TApplication application(argc, argv);
  SourceFilterTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "SourceFilterTest.moc"
