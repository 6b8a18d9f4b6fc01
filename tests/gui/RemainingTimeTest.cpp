// The progress dialog's remaining-time estimate.
#include <QtTest>

#include "app/desktop/RemainingTime.h"

class RemainingTimeTest : public QObject {
  Q_OBJECT
private slots:
  void estimateFollowsTheRateAndSkipsPausedTime() {
    TRemainingEstimate estimate;
    estimate.Begin(100000, 0);  // 100 s of media
    // Under 2 s of work nothing is said, however far the batch got.
    estimate.Update(20000, 1500);
    QVERIFY(!estimate.Remaining());
    // 20 s of media in 4 s: 5x real time, 80 s left take about 16 s.
    estimate.Update(20000, 4000);
    auto range = estimate.Remaining();
    QVERIFY(range.has_value());
    QVERIFY2(range->first <= 16000 && range->second >= 16000,
             qPrintable(QString("%1-%2").arg(range->first).arg(range->second)));
    QVERIFY(range->first < range->second);

    // Paused: no estimate; the 10 s spent paused do not slow the rate.
    estimate.Pause(4000);
    estimate.Update(20000, 14000);
    QVERIFY(!estimate.Remaining());
    estimate.Resume(14000);
    estimate.Update(40000, 18000);  // 40 s of media in 8 s of work
    range = estimate.Remaining();
    QVERIFY(range.has_value());
    QVERIFY(range->first <= 12000 && range->second >= 12000);  // 60 s left at 5x
  }

  void noEstimateWithoutATotalOrBeforeTwoPercent() {
    TRemainingEstimate estimate;
    estimate.Begin(0, 0);
    estimate.Update(5000, 10000);
    QVERIFY(!estimate.Remaining());
    estimate.Begin(1000000, 0);
    estimate.Update(10000, 10000);  // 1 %
    QVERIFY(!estimate.Remaining());
    // Everything converted: nothing remains, not "about 5-10 s".
    estimate.Update(1000000, 20000);
    QVERIFY(!estimate.Remaining());
  }

  void rangeTexts_data() {
    QTest::addColumn<qint64>("low");
    QTest::addColumn<qint64>("high");
    QTest::addColumn<QString>("text");
    QTest::newRow("seconds") << qint64(21000) << qint64(29000) << "about 20–30 s";
    QTest::newRow("a few seconds") << qint64(1000) << qint64(2000) << "about 5–10 s";
    QTest::newRow("minutes") << qint64(150000) << qint64(200000) << "about 2–4 min";
    QTest::newRow("hours") << qint64(4200000) << qint64(5400000) << "about 1 h 10 min – 1 h 30 min";
  }
  void rangeTexts() {
    QFETCH(qint64, low);
    QFETCH(qint64, high);
    QFETCH(QString, text);
    QCOMPARE(RemainingText({low, high}), text);
  }
};

QTEST_GUILESS_MAIN(RemainingTimeTest)
#include "RemainingTimeTest.moc"
