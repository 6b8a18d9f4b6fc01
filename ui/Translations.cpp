#include "ui/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

// The catalogues live in a static library: referencing the resource's
// initialiser keeps the linker from dropping it (outside any namespace, as
// the initialiser's declaration requires).
static void InitTranslations() {
  Q_INIT_RESOURCE(translations);
}

bool InstallTranslations(QCoreApplication& application, const QLocale& locale) {
  static const bool initialised = [] {
    InitTranslations();
    return true;
  }();
  (void)initialised;
  auto* own = new QTranslator(&application);
  const bool found =
      own->load(locale, QStringLiteral("tovrin"), QStringLiteral("_"), QStringLiteral(":/translations"));
  if (found) {
    application.installTranslator(own);
  } else {
    delete own;
  }
  auto* qt = new QTranslator(&application);
  if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    application.installTranslator(qt);
  } else {
    delete qt;
  }
  return found;
}
