/*
 * Turns a media file into the texts of the file information window and keeps the probing off the
 * user-interface thread. DescribeFileForWindow opens the file with a fresh probe through
 * DescribeFile, and the text helpers format durations, the audio codec, long paths and stream
 * lines. TFileDescriber numbers each request, runs it on the global thread pool and queues the
 * result back to the user-interface thread. There it emits only the latest request's result;
 * latest_ and pending_ are touched on that thread only.
 */
#include "app/desktop/FileDescription.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <cmath>

#include "engine/binding/MediaLibraries.h"
#include "engine/binding/ProgramFolder.h"
#include "engine/probe/AVProbe.h"
#include "engine/probe/StreamList.h"

namespace {

// Loading belongs to the user-interface thread, like every other load of the
// libraries; the workers only use them.
bool EnsureLibraries(QString& error) {
  if (MediaLibrariesLoaded()) return true;
  if (LoadMediaLibraries(BundledLibraryFolder(), true)) return true;
  // When loading fails, Describe ignores this reason, and DescribeFileForWindow then reports the
  // libraries as not loaded.
  error = QString::fromStdString(MediaLibrariesError());
  return false;
}

}  // namespace

QString DurationText(qint64 durationUs) {
  if (durationUs < 0) return {};
  const qint64 ms = durationUs / 1000;
  // The value is truncated, not rounded: 1234567 µs gives ms 1234 and the text "1.234 Second",
  // while 999 µs gives "0.000 Second".
  return QString::asprintf("%lld.%.3d Second", ms / 1000, static_cast<int>(ms % 1000));
}

QString AudioFormatFromInfoText(const QString& infoText) {
  const QString marker = QStringLiteral("Audio:");
  const int at = infoText.indexOf(marker);
  if (at < 0) return {};
  int start = at + marker.size();
  if (start < infoText.size() && infoText[start] == QLatin1Char(' ')) ++start;
  const int comma = infoText.indexOf(QLatin1Char(','), start);
  const int lineEnd = infoText.indexOf(QLatin1Char('\n'), start);
  // The name ends at the first comma or line break, whichever comes first, so "Audio: mp3, 44100
  // Hz" gives "mp3"; with neither, it runs to the end of the text.
  int end = comma < 0 ? infoText.size() : comma;
  if (lineEnd >= 0 && lineEnd < end) end = lineEnd;
  // The libraries follow the codec name with its profile and tag in
  // parentheses ("aac (LC) (mp4a / 0x6134706D)"): the name alone is shown.
  const int detail = infoText.indexOf(QStringLiteral(" ("), start);
  if (detail >= 0 && detail < end) end = detail;
  return infoText.mid(start, end - start);
}

QString ShortenedPath(const QString& path, int wholeBelow, int keep) {
  // With wholeBelow 40 and keep 20, a 60-character path ending in "clip.mp4" becomes its first 20
  // characters, "..", ".mp4" and two blanks; a name without a dot gets no extension.
  if (path.size() < wholeBelow) return path;
  const QString name = QFileInfo(path).fileName();
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  const QString extension = dot >= 0 ? name.mid(dot) : QString();
  return path.left(keep) + QStringLiteral("..") + extension + QStringLiteral("  ");
}

QString StreamLine(const TStreamDescription& stream) {
  static const char* const kTypes[] = {"Video", "Audio", "Subtitle", "Data"};
  // An attached picture is labelled "Cover picture" whatever its type; otherwise the type's value
  // indexes kTypes in the order Video, Audio, Subtitle, Data.
  const char* type = stream.AttachedPicture ? "Cover picture" : kTypes[stream.Type];
  QString line = QString("#%1 %2: %3").arg(stream.Index).arg(type, QString::fromStdString(stream.CodecName));
  if (!stream.Language.empty()) line += ", " + QString::fromStdString(stream.Language);
  if (!stream.Title.empty()) line += " \"" + QString::fromStdString(stream.Title) + "\"";
  if (stream.Type == TStreamDescription::stVideo && stream.Width > 0)
    line += QString(", %1x%2").arg(stream.Width).arg(stream.Height);
  if (stream.Type == TStreamDescription::stAudio) {
    if (stream.Channels > 0) line += QString(", %1 channels").arg(stream.Channels);
    if (stream.SampleRate > 0) line += QString(", %1 Hz").arg(stream.SampleRate);
  }
  if (stream.Type == TStreamDescription::stSubtitle)
    line += stream.BitmapSubtitle ? ", pictures" : stream.TextSubtitle ? ", text" : "";
  if (stream.Default) line += " (default)";
  return line;
}

TFileDescription DescribeFileForWindow(const QString& fileName) {
  const std::string name = fileName.toStdString();
  if (!MediaLibrariesLoaded()) {
    TFileDescription d;
    d.FileName = name;
    d.Error = "The media libraries are not loaded.";
    return d;
  }
  TAVProbe probe;
  TFileDescription d = DescribeFile(probe, name);
  // An opened file with no streams is reduced to its name alone, so the window treats it like a
  // file that did not open.
  if (d.Opened && d.Streams.empty()) {
    d = TFileDescription{};
    d.FileName = name;
  }
  return d;
}

TFileDescriber::TFileDescriber(QObject* parent) : QObject(parent) {
  qRegisterMetaType<TFileDescription>("TFileDescription");
}

TFileDescriber::~TFileDescriber() = default;

int TFileDescriber::Describe(const QString& fileName) {
  // Each request gets a fresh number. pending_ counts answers not yet back, stale ones included,
  // so Busy stays true until every worker has reported.
  const int request = ++latest_;
  ++pending_;
  QString loadError;
  EnsureLibraries(loadError);  // a failure shows as a file that does not open
  QPointer<TFileDescriber> self(this);
  QThreadPool::globalInstance()->start([self, request, fileName] {
    const TFileDescription description = DescribeFileForWindow(fileName);
    // Queued to the application object, which outlives every describer; the
    // describer is looked at on the user-interface thread only.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, request, description] {
          if (!self) return;
          --self->pending_;
          // A request overtaken by a later Describe or by Cancel still lowers pending_, but its
          // answer is dropped.
          if (request == self->latest_) emit self->Described(request, description);
        },
        Qt::QueuedConnection);
  });
  return request;
}

void TFileDescriber::Cancel() {
  // Moving latest_ past every number handed out makes all answers in flight stale; the workers
  // themselves keep running.
  ++latest_;
}
