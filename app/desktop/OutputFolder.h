#pragma once
// The output folder as the main window shows it: the folder converted files
// really go to, which is not always the stored text. The stored default
// spelling names the default folder in the home folder, and a stored folder
// that cannot be made is replaced by the default folder when the next file
// is named.
//
// Threads: the user-interface thread (reads the main settings file).
#include <QString>

#include "app/GlobalUnit.h"

// Whether folder exists as a folder, or could be made: its nearest existing
// parent is a folder the user may create entries in. Nothing is created.
bool FolderCanBeMade(const QString& folder);

// The stored "OutPutDir" as a real folder when it exists or can be made,
// else the default folder.
QString OutputFolderInUse(const TGlobalObject& global);
