#pragma once
// The windows' language: the catalogue of the user's locale (LANG, LC_ALL,
// LC_MESSAGES), compiled into the program; English, the source language,
// when there is none.
//
// Threads: the user-interface thread, before the first window is made.
#include <QLocale>

class QCoreApplication;

// Installs the program's catalogue for locale, and Qt's own (the standard
// buttons of message boxes and file dialogs) when the system has it. True
// when the program's catalogue was found.
bool InstallTranslations(QCoreApplication& application, const QLocale& locale = QLocale());
