#include "app/desktop/SourceFilter.h"

#include <QCoreApplication>

#include <QFileInfo>

namespace {

// The long-standing lists first, then what the installed libraries read
// besides: web video, camera and broadcast containers, and today's audio.
const QStringList kVideo{"avi", "avm",  "asf",  "wmv",  "avs", "flv",  "mkv",  "mov", "3gp", "mp4",
                         "mpg", "mpeg", "dat",  "ogm",  "vob", "rm",   "rmvb", "ts",  "tp",  "ifo",
                         "nsv", "swf",  "webm", "m4v",  "3g2", "3gpp", "m2ts", "mts", "m2t", "f4v",
                         "ogv", "mxf",  "dv",   "divx", "mpe", "m1v",  "m2v",  "mod", "tod", "vro",
                         "evo", "wtv",  "nut",  "y4m",  "amv", "mk3d", "qt",   "mj2", "ismv"};
const QStringList kAudio{"mp3",  "aac", "wav",  "wma", "cda", "flac", "m4a",  "mid", "mka", "mp2",
                         "mpa",  "mpc", "ape",  "ofr", "ogg", "ra",   "wv",   "tta", "ac3", "dts",
                         "opus", "oga", "weba", "m4b", "aif", "aiff", "aifc", "au",  "snd", "amr",
                         "awb",  "caf", "w64",  "dsf", "dff", "eac3", "ec3",  "spx", "tak", "voc"};
const QStringList kPicture{"bmp", "gif", "jpeg", "jpg", "png", "webp", "tif", "tiff"};

QString Patterns(const QStringList& extensions) {
  QStringList patterns;
  for (const QString& extension : extensions) patterns << "*." + extension << "*." + extension.toUpper();
  return patterns.join(' ');
}

}  // namespace

QList<TSourceGroup> SourceGroups() {
  return {
      {QCoreApplication::translate("SourceFilter", "Video/Audio/Picture Files"), kVideo + kAudio + kPicture},
      {QCoreApplication::translate("SourceFilter", "Video Files"), kVideo},
      {QCoreApplication::translate("SourceFilter", "Audio Files"), kAudio},
      {QCoreApplication::translate("SourceFilter", "Picture Files"), kPicture}};
}

QString SourceFilter() {
  QStringList filters;
  for (const TSourceGroup& group : SourceGroups())
    filters << group.Caption + " (" + Patterns(group.Extensions) + ")";
  filters << QCoreApplication::translate("SourceFilter", "All Files (*)");
  return filters.join(";;");
}

bool MatchesSourceFilter(const QString& fileName) {
  const QString suffix = QFileInfo(fileName).suffix();
  if (suffix != suffix.toLower() && suffix != suffix.toUpper()) return false;
  return SourceGroups().first().Extensions.contains(suffix.toLower());
}
