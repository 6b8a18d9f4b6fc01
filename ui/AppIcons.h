#pragma once
// Button and window pictures: the desktop's icon theme first, the program's
// own pictures (compiled in) where the theme has none, so the windows look
// complete without an icon theme.
//
// Threads: the user-interface thread.
#include <QIcon>
#include <QPixmap>
#include <QString>

// A picture by its icon-theme name and the name of the program's own
// fallback picture.
struct TIconName {
  const char* Theme;
  const char* Fallback;
};

namespace icons {
inline constexpr TIconName Add{"list-add", "add"};
inline constexpr TIconName Remove{"list-remove", "remove"};
inline constexpr TIconName Clear{"edit-clear", "clear"};
inline constexpr TIconName Start{"system-run", "start"};
inline constexpr TIconName Exit{"application-exit", "exit"};
inline constexpr TIconName CheckAll{"edit-select-all", "check-all"};
inline constexpr TIconName UncheckAll{"edit-select-none", "uncheck-all"};
inline constexpr TIconName ReverseCheck{"edit-select-invert", "reverse-check"};
inline constexpr TIconName Settings{"document-properties", "settings"};
inline constexpr TIconName Preferences{"preferences-system", "preferences"};
inline constexpr TIconName FolderOpen{"folder-open", "folder-open"};
inline constexpr TIconName FolderBrowse{"document-open", "folder-browse"};
inline constexpr TIconName Help{"help-contents", "help"};
inline constexpr TIconName Play{"media-playback-start", "play"};
inline constexpr TIconName Pause{"media-playback-pause", "pause"};
inline constexpr TIconName Stop{"media-playback-stop", "stop"};
inline constexpr TIconName Snapshot{"camera-photo", "snapshot"};
inline constexpr TIconName Program{"tovrin-flv-video-converter", "program"};

inline constexpr TIconName kAll[] = {
    Add,         Remove,     Clear,        Start, Exit, CheckAll, UncheckAll, ReverseCheck, Settings,
    Preferences, FolderOpen, FolderBrowse, Help,  Play, Pause,    Stop,       Snapshot,     Program};
}  // namespace icons

// QIcon::fromTheme(themeName) with the program's picture fallbackName
// (":/pictures/<fallbackName>.png") where the theme has no such icon.
QIcon AppIcon(const QString& themeName, const QString& fallbackName);
QIcon AppIcon(const TIconName& name);

// The program's own picture of the given file name in the compiled-in
// pictures ("splash.jpg", "lvBack.png", "add.png" ...); null when unknown.
QPixmap ProgramPicture(const QString& fileName);
