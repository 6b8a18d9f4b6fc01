// End to end: a row trimmed and cropped through the two dialogs, converted
// by Start, has the asked length and picture size when decoded back.
#include <QComboBox>
#include <QSignalSpy>
#include <QtTest>

#include "app/Settings.h"
#include "engine/probe/AVProbe.h"
#include "tests/gui/GuiTesting.h"
#include "tests/gui/MainWindowTesting.h"
#include "ui/CropDialog.h"
#include "ui/MainPreview.h"
#include "ui/MainWindow.h"
#include "ui/TrimDialog.h"

namespace {

constexpr int kWaitMs = 30000;
constexpr int kMp4 = 9;  // MP4 with H.264 keeps a cropped picture at its own size

void TypeAndLeave(QLineEdit* field, const QString& digits) {
  QTest::mouseClick(field, Qt::LeftButton);
  QTest::keyClick(field, Qt::Key_Home);
  QTest::keyClicks(field, digits);
  QTest::keyClick(field, Qt::Key_Tab);
}

}  // namespace

class TrimCropConvertTest : public QObject {
  Q_OBJECT
private slots:
  void ATrimmedAndCroppedRowConvertsToThatPart() {
    TTestEnvironment environment;
    TMessageRecorder messages;
    const QString output = environment.Folder("converted");
    WriteSetting(environment.Global(), settings::OutPutDir, output.toStdString());
    TNoActions actions;
    TfrmMain window(environment.Global(), &actions);
    auto* preview = new TMainPreview(window);
    window.cbOutputFormat->setCurrentIndex(kMp4);
    QSignalSpy added(&window.Batch(), &TDesktopBatch::AddFinished);
    window.AddFiles({FixturePath("long_gop.mp4")});
    QVERIFY(!added.isEmpty() || added.wait(kWaitMs));
    TFileList& list = window.Batch().List();
    QCOMPARE(list.Count(), 1);

    TfrmTrim& trim = preview->TrimDialog();
    trim.Load(*window.listModel, 0);
    trim.show();
    QVERIFY(QTest::qWaitForWindowActive(&trim));
    QTRY_VERIFY_WITH_TIMEOUT(!trim.lblLength->text().isEmpty(), kWaitMs);
    TypeAndLeave(trim.maskedtStartTime, "000002");
    TypeAndLeave(trim.maskedtEndTime, "000006");
    QTest::mouseClick(trim.btnOk, Qt::LeftButton);
    QCOMPARE(list.Row(0).Record.TrimStart, TMediaTime(2000));
    QCOMPARE(list.Row(0).Record.TrimLength, TMediaTime(4000));

    TfrmCrop& crop = preview->CropDialog();
    crop.Load(*window.listModel, 0);
    crop.show();
    QVERIFY(QTest::qWaitForWindowActive(&crop));
    QTRY_VERIFY_WITH_TIMEOUT(crop.RectTracker->isVisible(), kWaitMs);
    QCOMPARE(crop.PictureRect().size(), QSize(320, 240));  // the video's own size
    for (int i = 0; i < 20; ++i) QTest::keyClick(crop.spedDown, Qt::Key_Up);
    for (int i = 0; i < 10; ++i) QTest::keyClick(crop.spedRight, Qt::Key_Up);
    // The hidden zoom selector's "Keep Original(crop and pan)": the kept part
    // at its own size rather than fitted into the format's.
    crop.cmbZoom->setCurrentIndex(3);
    QTest::mouseClick(crop.btnOk, Qt::LeftButton);
    QCOMPARE(list.Row(0).Record.ZoomMode, std::string("orig"));
    QCOMPARE(list.Row(0).Record.CropBottom, 20);
    QCOMPARE(list.Row(0).Record.CropRight, 10);

    QSignalSpy ended(&window.Batch(), &TDesktopBatch::BatchEnded);
    window.actStart->trigger();
    QVERIFY(ended.wait(120000));
    QVERIFY2(messages.Messages.empty(), qPrintable(messages.Texts()));

    TAVProbe probe;
    QVERIFY(probe.OpenFile((output + "/long_gop_(new).mp4").toStdString()));
    TFormatInfo format;
    probe.GetFormatInfo(format);
    QVERIFY2(qAbs(format.Duration / 1e6 - 4.0) < 0.3, qPrintable(QString::number(format.Duration / 1e6)));
    // Kept at its own size: the picture less the crop.
    const TBitmap& picture = probe.DecodeFrame(-1);
    QCOMPARE(picture.Width(), 310);
    QCOMPARE(picture.Height(), 220);
  }
};

QTEST_MAIN(TrimCropConvertTest)
#include "TrimCropConvertTest.moc"
