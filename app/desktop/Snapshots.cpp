/*
 * Checks the frame, settles the snapshot folder from the settings (falling back to the default
 * folder and storing that choice), then writes up to four pictures through WritePicture. The
 * written paths and each file's failure are collected into one result.
 */
#include "app/desktop/Snapshots.h"

#include <QCoreApplication>

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

#include "app/Settings.h"

namespace {

QString FromStd(const std::string& text) {
  return QString::fromStdString(text);
}

// An existing path that is not a folder counts as a failure; mkpath also creates any missing
// parent folders.
bool MakeFolder(const QString& folder) {
  if (folder.isEmpty()) return false;
  const QFileInfo info(folder);
  if (info.exists()) return info.isDir();
  return QDir().mkpath(folder);
}

// Writes picture to path through a temporary file that replaces path only
// once it is complete; an empty text on success, else why it failed.
QString WritePicture(const QImage& picture, const QString& path, const char* format, int quality) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  // When encoding fails without a file error, a general reason is given instead. cancelWriting
  // discards the temporary file, so any older picture stays.
  if (!picture.save(&file, format, quality)) {
    const QString why = file.error() != QFileDevice::NoError ? file.errorString() : QString();
    file.cancelWriting();
    return why.isEmpty() ? QCoreApplication::translate("Snapshots", "the picture could not be encoded") : why;
  }
  if (!file.commit()) return file.errorString();
  return {};
}

}  // namespace

TSnapshotResult SaveSnapshots(const TGlobalObject& global, const QImage& full, const QImage& small) {
  TSnapshotResult result;
  if (full.isNull() || full.width() <= 0 || full.height() <= 0) {
    result.Error =
        QCoreApplication::translate("Snapshots", "No picture has been decoded yet: nothing to save.");
    return result;
  }

  QString folder = FromStd(ReadFolderSetting(global, settings::SnapOutPutDir));
  if (!MakeFolder(folder)) {
    // The warning names the folder the pictures really go to.
    const QString fallback = FromStd(global.DefaultFolder());
    result.Warning = QCoreApplication::translate("Snapshots", "Cannot create output directory:") + folder +
                     QCoreApplication::translate("Snapshots", ". It will create default directory ") +
                     fallback + QStringLiteral("!");
    folder = fallback;
    if (!MakeFolder(folder)) {
      result.Error = QCoreApplication::translate("Snapshots", "Cannot create the snapshot folder ") + folder +
                     QStringLiteral(".");
      return result;
    }
    // This is reached only after the fallback folder exists, so the setting changes only to a
    // folder that works.
    WriteSetting(global, settings::SnapOutPutDir, kDefaultFolderText);
  }
  // The trailing slash lets the file names be appended directly.
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');

  const bool fullSize = ReadSettingFlag(global, settings::SnapFullSize);
  // A null small picture leaves out both small files, even when the switch is on.
  const bool smallSize = ReadSettingFlag(global, settings::SnapSmallSize) && !small.isNull();
  const bool bmp = ReadSettingFlag(global, settings::SnapBmp);
  const bool jpg = ReadSettingFlag(global, settings::SnapJpg);
  // The JPEG quality is kept within 1 to 100. The BMP entries pass -1, which is Qt's default
  // quality.
  const int quality = std::clamp(ReadSettingInt(global, settings::JpgCmp), 1, 100);

  // Picture refers to full or small, which outlive the loop that uses it.
  struct TPlanned {
    bool On;
    const QImage& Picture;
    const char* Name;
    const char* Format;
    int Quality;
  };
  const TPlanned planned[] = {
      {fullSize && bmp, full, kSnapshotFullBmp, "BMP", -1},
      {smallSize && bmp, small, kSnapshotSmallBmp, "BMP", -1},
      {fullSize && jpg, full, kSnapshotFullJpg, "JPEG", quality},
      {smallSize && jpg, small, kSnapshotSmallJpg, "JPEG", quality},
  };
  QStringList failures;
  // A failed file does not stop the rest. Error stays empty when every write succeeds, and it can
  // be set together with Warning.
  for (const TPlanned& item : planned) {
    if (!item.On) continue;
    const QString path = folder + QLatin1String(item.Name);
    const QString failure = WritePicture(item.Picture, path, item.Format, item.Quality);
    if (failure.isEmpty())
      result.Written << path;
    else
      failures << QCoreApplication::translate("Snapshots", "Cannot write the snapshot picture ") + path +
                      QStringLiteral(": ") + failure;
  }
  result.Error = failures.join(QLatin1Char('\n'));
  return result;
}
