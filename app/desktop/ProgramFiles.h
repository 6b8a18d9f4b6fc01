#pragma once
// Data files of the program (skin pictures, the help page): beside the
// program in the build's program folder, or in the data folder of an
// installed program (<prefix>/share/tovrinflvvideoconverter/ for
// <prefix>/bin/).
//
// Threads: any.
#include <QString>

inline constexpr const char* kInstalledDataFolder = "../share/tovrinflvvideoconverter/";

// The path of relative (e.g. "skin/lvBack.png") beside the program in
// programFolder, else in the installed data folder; empty when neither exists.
QString FindProgramFile(const QString& relative, const QString& programFolder);
// The same for the running program's folder.
QString FindProgramFile(const QString& relative);
