/*
 * Holds the extension lists of files that can be opened and derives three things from them: the
 * open dialog's filter string, a check on a file name, and the expansion of folders into files.
 * The first group of SourceGroups, which joins all three lists, drives both MatchesSourceFilter
 * and ExpandSourceFolders. An extension added to a list therefore reaches the dialog, the check
 * and the folder expansion alike.
 */
#include "app/desktop/SourceFilter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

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

// Each extension appears in lower and upper case, so "mp4" becomes "*.mp4 *.MP4"; a mixed-case
// form such as "Mp4" has no pattern.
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

// The filters are joined by ";;", Qt's separator for file dialog filters, for example "Video Files
// (*.avi *.AVI …);;…;;All Files (*)".
QString SourceFilter() {
  QStringList filters;
  for (const TSourceGroup& group : SourceGroups())
    filters << group.Caption + " (" + Patterns(group.Extensions) + ")";
  filters << QCoreApplication::translate("SourceFilter", "All Files (*)");
  return filters.join(";;");
}

bool MatchesSourceFilter(const QString& fileName) {
  const QString suffix = QFileInfo(fileName).suffix();
  // Mixed-case suffixes are turned away, just as the dialog's patterns leave them out. A name
  // without a suffix has an empty suffix, which no list contains.
  if (suffix != suffix.toLower() && suffix != suffix.toUpper()) return false;
  return SourceGroups().first().Extensions.contains(suffix.toLower());
}

namespace {

// Names in the order people expect: letters without regard to case, runs of
// digits by their value ("clip2" before "clip10"); the same whatever the
// locale.
bool NaturalLess(const QString& a, const QString& b) {
  // i and j move separately because the digit runs being compared can differ in length.
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].isDigit() && b[j].isDigit()) {
      qsizetype endA = i, endB = j;
      while (endA < a.size() && a[endA].isDigit()) ++endA;
      while (endB < b.size() && b[endB].isDigit()) ++endB;
      // Leading zeros do not count; then the longer run is the larger number.
      QStringView digitsA = QStringView(a).sliced(i, endA - i), digitsB = QStringView(b).sliced(j, endB - j);
      while (digitsA.size() > 1 && digitsA.front() == u'0') digitsA = digitsA.sliced(1);
      while (digitsB.size() > 1 && digitsB.front() == u'0') digitsB = digitsB.sliced(1);
      // For "clip2" against "clip10" the runs are "2" and "10"; the shorter run is smaller, so
      // clip2 comes first. "007" and "7" compare equal and the walk goes on.
      if (digitsA.size() != digitsB.size()) return digitsA.size() < digitsB.size();
      if (const int order = digitsA.compare(digitsB); order != 0) return order < 0;
      i = endA;
      j = endB;
      continue;
    }
    // Case folding makes "A" and "a" equal at this step.
    const QChar x = a[i].toCaseFolded(), y = b[j].toCaseFolded();
    if (x != y) return x < y;
    ++i;
    ++j;
  }
  // When one name runs out, the one with less left is smaller. Names still tied, such as "a1" and
  // "a01" or names that differ only in case, fall back to QString's plain order, so the sort is
  // deterministic.
  if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
  return a < b;
}

}  // namespace

QStringList ExpandSourceFolders(const QStringList& names) {
  const QStringList extensions = SourceGroups().first().Extensions;
  QStringList expanded;
  for (const QString& name : names) {
    const QFileInfo info(name);
    if (!info.isDir()) {
      expanded << name;
      continue;
    }
    QStringList files;
    const QDir folder(info.absoluteFilePath());
    // Only readable files in the folder itself are taken, not subfolders. The suffix is lowercased
    // here, so files with a suffix in any case are taken.
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::Readable)) {
      if (extensions.contains(entry.suffix().toLower())) files << entry.absoluteFilePath();
    }
    std::sort(files.begin(), files.end(), NaturalLess);
    // A folder with no matching files is passed on under its own name, just as names that are not
    // folders pass through unchanged.
    if (files.isEmpty())
      expanded << name;
    else
      expanded << files;
  }
  return expanded;
}
