// Fitting frames into preview boxes: the target rectangle's arithmetic and
// what DrawFitted paints (and leaves alone).
#include <QPainter>
#include <QtTest>

#include "app/desktop/PictureFit.h"

class PictureFitTest : public QObject {
  Q_OBJECT

private slots:
  void FitRectKeepsAspect_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("box");
    QTest::addColumn<QRect>("expected");
    // a = 2.949 >= b = 2.553: full width, (188 - 162.75) / 2 = 12.625 -> 13.
    QTest::newRow("640x480 in the main preview")
        << QSize(640, 480) << QRect(0, 0, 217, 188) << QRect(0, 13, 217, 162);
    QTest::newRow("box not at the origin")
        << QSize(640, 480) << QRect(10, 20, 217, 188) << QRect(10, 33, 217, 162);
    // b > a: full height, (217 - 141) / 2 = 38 at left and right.
    QTest::newRow("tall picture") << QSize(480, 640) << QRect(0, 0, 217, 188) << QRect(38, 0, 141, 188);
    QTest::newRow("wide film in the progress box")
        << QSize(1920, 800) << QRect(0, 0, 372, 210) << QRect(0, 28, 372, 154);
    QTest::newRow("same aspect fills the box")
        << QSize(434, 376) << QRect(0, 0, 217, 188) << QRect(0, 0, 217, 188);
    // Ties go to the even neighbour: 12.5 -> 12, 13.5 -> 14.
    QTest::newRow("tie down to even, wide")
        << QSize(100, 75) << QRect(0, 0, 100, 100) << QRect(0, 12, 100, 76);
    QTest::newRow("tie up to even, wide") << QSize(100, 73) << QRect(0, 0, 100, 100) << QRect(0, 14, 100, 72);
    QTest::newRow("tie down to even, tall")
        << QSize(75, 100) << QRect(0, 0, 100, 100) << QRect(12, 0, 76, 100);
    QTest::newRow("small picture is enlarged")
        << QSize(16, 9) << QRect(0, 0, 160, 160) << QRect(0, 35, 160, 90);
    QTest::newRow("empty picture gives the box")
        << QSize(0, 0) << QRect(0, 0, 217, 188) << QRect(0, 0, 217, 188);
  }

  void FitRectKeepsAspect() {
    QFETCH(QSize, picture);
    QFETCH(QRect, box);
    QFETCH(QRect, expected);
    QCOMPARE(FitRect(picture, box), expected);
  }

  // The picture lands in the fitted rectangle; the margins keep what the box
  // showed before.
  void DrawFittedPaintsOnlyTheTarget() {
    QImage canvas(217, 188, QImage::Format_RGB32);
    canvas.fill(kPreviewBackground);
    QImage frame(640, 480, QImage::Format_RGB32);
    frame.fill(Qt::darkGreen);
    {
      QPainter painter(&canvas);
      DrawFitted(painter, frame, canvas.rect());
    }
    const QRgb background = kPreviewBackground.rgb();
    const QRgb green = QColor(Qt::darkGreen).rgb();
    for (int x : {0, 108, 216}) {
      QCOMPARE(canvas.pixel(x, 12), background);
      QCOMPARE(canvas.pixel(x, 13), green);
      QCOMPARE(canvas.pixel(x, 174), green);
      QCOMPARE(canvas.pixel(x, 175), background);
    }
  }

  // The picture is stretched, not cut: its left and right halves stay at the
  // left and right of the target.
  void DrawFittedStretchesTheWholePicture() {
    QImage canvas(100, 100, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QImage frame(400, 200, QImage::Format_RGB32);
    frame.fill(Qt::red);
    QPainter(&frame).fillRect(200, 0, 200, 200, Qt::blue);
    {
      QPainter painter(&canvas);
      DrawFitted(painter, frame, canvas.rect());
    }
    QCOMPARE(canvas.pixel(5, 50), QColor(Qt::red).rgb());
    QCOMPARE(canvas.pixel(94, 50), QColor(Qt::blue).rgb());
    QCOMPARE(canvas.pixel(50, 10), QColor(Qt::white).rgb());
  }

  void DrawFittedIgnoresAnEmptyPicture() {
    QImage canvas(50, 40, QImage::Format_RGB32);
    canvas.fill(kPreviewBackground);
    const QImage before = canvas.copy();
    {
      QPainter painter(&canvas);
      DrawFitted(painter, QImage(), canvas.rect());
      DrawFitted(painter, QImage(0, 10, QImage::Format_RGB32), canvas.rect());
    }
    QCOMPARE(canvas, before);
  }
};

QTEST_MAIN(PictureFitTest)
#include "PictureFitTest.moc"
