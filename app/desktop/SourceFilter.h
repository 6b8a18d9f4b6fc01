#pragma once
// The Add dialog's groups of source files: every container, audio and
// picture file the converter reads, each extension in lower and upper case,
// as Qt name filters ("Video Files (*.avi *.AVI ...)").
//
// Threads: any.
#include <QString>
#include <QStringList>

struct TSourceGroup {
  QString Caption;         // "Video Files"
  QStringList Extensions;  // lower case, without the dot
};

// "Video/Audio/Picture Files" (the three together), "Video Files",
// "Audio Files", "Picture Files", in that order.
QList<TSourceGroup> SourceGroups();
// The open dialog's filter: the groups, then "All Files (*)".
QString SourceFilter();
// Whether fileName ends in one of the extensions of the first group (the
// letter case as the filter spells it: all lower or all upper).
bool MatchesSourceFilter(const QString& fileName);
// Names as Add takes them from a command line or a drop: each folder is
// replaced by the source files directly inside it (any letter case of the
// extensions; no sub-folders), sorted by name with numbers in numeric order;
// other names, and a folder without any such file (Add then says it is a
// folder), are kept in place.
QStringList ExpandSourceFolders(const QStringList& names);
