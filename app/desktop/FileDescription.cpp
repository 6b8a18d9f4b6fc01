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
  error = QString::fromStdString(MediaLibrariesError());
  return false;
}

}  // namespace

QString DurationText(qint64 durationUs) {
  if (durationUs < 0) return {};
  const qint64 ms = durationUs / 1000;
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
  int end = comma < 0 ? infoText.size() : comma;
  if (lineEnd >= 0 && lineEnd < end) end = lineEnd;
  // The libraries follow the codec name with its profile and tag in
  // parentheses ("aac (LC) (mp4a / 0x6134706D)"): the name alone is shown.
  const int detail = infoText.indexOf(QStringLiteral(" ("), start);
  if (detail >= 0 && detail < end) end = detail;
  return infoText.mid(start, end - start);
}

QString ShortenedPath(const QString& path, int wholeBelow, int keep) {
  if (path.size() < wholeBelow) return path;
  const QString name = QFileInfo(path).fileName();
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  const QString extension = dot >= 0 ? name.mid(dot) : QString();
  return path.left(keep) + QStringLiteral("..") + extension + QStringLiteral("  ");
}

QString StreamLine(const TStreamDescription& stream) {
  static const char* const kTypes[] = {"Video", "Audio", "Subtitle", "Data"};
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

TFileDescription DescribeFile(const QString& fileName) {
  TFileDescription d;
  d.FileName = fileName;
  if (!MediaLibrariesLoaded()) {
    d.Error = QStringLiteral("The media libraries are not loaded.");
    return d;
  }
  try {
    TAVProbe probe;
    if (!probe.OpenFile(fileName.toStdString()) || probe.StreamCount() == 0) {
      d.Error = QString::fromStdString(probe.LastError());
      return d;
    }
    d.Opened = true;
    d.Streams = DescribeStreams(probe);
    TFormatInfo format;
    probe.GetFormatInfo(format);
    if (format.Duration >= 0) d.DurationUs = format.Duration;
    d.FormatName = QString::fromStdString(probe.GetFormatName());
    d.InfoText =
        QString::fromStdString(probe.GetInfoText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

    if (const int video = probe.FirstVideoStream(); video >= 0) {
      TVideoStreamInfo info;
      probe.GetVideoStreamInfo(video, info);
      d.HasVideo = true;
      d.Width = std::max(info.Width, 0);
      d.Height = std::max(info.Height, 0);
      d.VideoBitRate = std::max(info.BitRate, 0);
      if (info.FrameRateNum > 0 && info.FrameRateDen > 0) {
        const double rate = double(info.FrameRateNum) / info.FrameRateDen;
        d.FrameRate = static_cast<int>(std::lround(rate));
        // The stream's own duration, else the file's; a picture stream
        // holds at least one picture.
        const qint64 duration = info.DurationUs > 0 ? info.DurationUs : d.DurationUs;
        d.TotalFrames = duration > 0 ? std::llround(duration * rate / 1e6) : 0;
        if (d.TotalFrames < 1) d.TotalFrames = 1;
      }
    }
    if (const int audio = probe.FirstAudioStream(); audio >= 0) {
      TAudioStreamInfo info;
      probe.GetAudioStreamInfo(audio, info);
      d.HasAudio = true;
      d.AudioBitRate = std::max(info.BitRate, 0);
      d.SampleRate = std::max(info.SampleRate, 0);
      d.Channels = std::max(info.Channels, 0);
      d.AudioFormat = AudioFormatFromInfoText(QString::fromStdString(probe.GetInfoText()));
    }
  } catch (const std::exception& e) {
    d = TFileDescription{};
    d.FileName = fileName;
    d.Error = QString::fromUtf8(e.what());
  }
  return d;
}

TFileDescriber::TFileDescriber(QObject* parent) : QObject(parent) {
  qRegisterMetaType<TFileDescription>("TFileDescription");
}

TFileDescriber::~TFileDescriber() = default;

int TFileDescriber::Describe(const QString& fileName) {
  const int request = ++latest_;
  ++pending_;
  QString loadError;
  EnsureLibraries(loadError);  // a failure shows as a file that does not open
  QPointer<TFileDescriber> self(this);
  QThreadPool::globalInstance()->start([self, request, fileName] {
    const TFileDescription description = DescribeFile(fileName);
    // Queued to the application object, which outlives every describer; the
    // describer is looked at on the user-interface thread only.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, request, description] {
          if (!self) return;
          --self->pending_;
          if (request == self->latest_) emit self->Described(request, description);
        },
        Qt::QueuedConnection);
  });
  return request;
}

void TFileDescriber::Cancel() {
  ++latest_;
}
