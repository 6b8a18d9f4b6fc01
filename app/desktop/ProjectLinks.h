#pragma once
// The addresses of the project's own pages, in one place: the Help menu, the
// about box and the notifications take them from here.
//
// Threads: any.
#include <QString>
#include <QUrl>

#include "app/GlobalUnit.h"

// The web site and the web help page are the global object's (kWebSiteUrl,
// kHelpPageUrl); support and contact are pages of the same site.
inline constexpr const char* kSupportPageUrl = "https://tovrin.example.org/support.html";
inline constexpr const char* kContactPageUrl = "https://tovrin.example.org/contact.html";

// The help page shipped with the program, relative to the program folder
// (beside the program when built, in the data folder when installed).
inline constexpr const char* kLocalHelpPage = "help/index.html";

// The help page to open: the local copy beside the program (programFolder,
// with or without a trailing "/") or in the installed data folder when one
// exists, else the global object's web help page.
QUrl HelpPageUrl(const TGlobalObject& global, const QString& programFolder);
// The same for the running program's folder.
QUrl HelpPageUrl(const TGlobalObject& global);

inline QUrl WebSiteUrl(const TGlobalObject& global) {
  return QUrl(QString::fromStdString(global.WebSiteUrl()));
}
inline QUrl SupportPageUrl() {
  return QUrl(QString::fromUtf8(kSupportPageUrl));
}
inline QUrl ContactPageUrl() {
  return QUrl(QString::fromUtf8(kContactPageUrl));
}
