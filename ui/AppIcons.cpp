#include "ui/AppIcons.h"

#include <QFile>

// The pictures live in a static library: referencing the resource's
// initialiser keeps the linker from dropping it (outside any namespace, as
// the initialiser's declaration requires).
static void InitPictures() {
  Q_INIT_RESOURCE(pictures);
}

namespace {

void EnsurePictures() {
  static const bool loaded = [] {
    InitPictures();
    return true;
  }();
  (void)loaded;
}

QString PicturePath(const QString& fileName) {
  return QStringLiteral(":/pictures/") + fileName;
}

}  // namespace

QIcon AppIcon(const QString& themeName, const QString& fallbackName) {
  EnsurePictures();
  return QIcon::fromTheme(themeName, QIcon(PicturePath(fallbackName + QStringLiteral(".png"))));
}

QIcon AppIcon(const TIconName& name) {
  return AppIcon(QString::fromUtf8(name.Theme), QString::fromUtf8(name.Fallback));
}

QPixmap ProgramPicture(const QString& fileName) {
  EnsurePictures();
  const QString path = PicturePath(fileName);
  return QFile::exists(path) ? QPixmap(path) : QPixmap();
}
