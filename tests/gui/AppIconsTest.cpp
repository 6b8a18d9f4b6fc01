// Every button picture has the program's own fallback, used where the icon
// theme has no such icon; the empty-list picture lies in the program folder.
#include <QtTest>

#include "ui/AppIcons.h"

class AppIconsTest : public QObject {
  Q_OBJECT

private slots:
  void EveryIconHasItsOwnPicture() {
    for (const TIconName& name : icons::kAll) {
      const QPixmap own = ProgramPicture(QString(name.Fallback) + ".png");
      QVERIFY2(!own.isNull(), name.Fallback);
      // Not blank: a fair part of the picture is drawn.
      const QImage image = own.toImage().convertToFormat(QImage::Format_ARGB32);
      int drawn = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) drawn += qAlpha(image.pixel(x, y)) > 0;
      QVERIFY2(drawn > image.width() * image.height() / 10, name.Fallback);
    }
  }

  void MissingThemeIconFallsBackToTheOwnPicture() {
    const QIcon icon = AppIcon("tovrin-no-such-theme-icon", "play");
    QVERIFY(!icon.isNull());
    const QImage drawn = icon.pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage own = ProgramPicture("play.png").toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(drawn, own);
    QVERIFY(ProgramPicture("no-such-picture.png").isNull());
  }

  void PicturesOfTheWindows() {
    QCOMPARE(ProgramPicture("splash.jpg").size(), QSize(399, 239));
    QVERIFY(!ProgramPicture("lvBack.png").isNull());
    QVERIFY2(QFile::exists(QString(TOVRIN_BUILT_PROGRAM_DIR) + "/skin/lvBack.png"),
             "the empty-list picture is not in the program folder");
  }
};

QTEST_MAIN(AppIconsTest)
#include "AppIconsTest.moc"
