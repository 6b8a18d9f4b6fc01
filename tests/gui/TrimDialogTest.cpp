// The trim dialog: the checks made when a time field is left (the four
// messages and their resets), Ok's rules, Reset, Cancel, the start and end
// at the preview's time, applying to checked rows, and files that show no
// picture.
#include <QSignalSpy>
#include <QtTest>

#include "app/desktop/TimeTexts.h"
#include "app/desktop/TrimRules.h"
#include "engine/binding/MediaLibraries.h"
#include "tests/gui/GuiTesting.h"
#include "ui/TrimDialog.h"

namespace {

constexpr int kWaitMs = 20000;

// Strips every ':' so a masked field's text compares as the bare six digits (hours, minutes,
// seconds) that TypeAndLeave types.
QString Digits(const QLineEdit* field) {
  return field->text().remove(':');
}

// Only the source file and its length in whole seconds are set; TrimStart and TrimLength keep
// their defaults, which the tests read as "no trim" when they are both 0.
TlvFilesRecord Record(const QString& file, int seconds) {
  TlvFilesRecord record;
  record.SourceFile = file.toStdString();
  record.SourceDuration = seconds;
  return record;
}

// Types into a masked field with the keyboard and leaves it with Tab.
void TypeAndLeave(QLineEdit* field, const QString& digits) {
  // The click gives the field focus and Home puts the cursor at the first digit, so the typed
  // digits overwrite the mask from the start; the Tab afterwards leaves the field, which is what
  // runs the dialog's check.
  QTest::mouseClick(field, Qt::LeftButton);
  QTest::keyClick(field, Qt::Key_Home);
  QTest::keyClicks(field, digits);
  QTest::keyClick(field, Qt::Key_Tab);
}

}  // namespace

class TrimDialogTest : public QObject {
  Q_OBJECT

private slots:
  // Runs once before every test in this class: the dialog cannot open a file until the media
  // libraries are loaded, and quieting their log keeps decoder chatter out of the test output.
  void initTestCase() {
    QVERIFY2(LoadMediaLibraries("", true), MediaLibrariesError().c_str());
    FF.av_log_set_level(AV_LOG_QUIET);
  }

  // The rules on a 90-minute file.
  void LeavingAFieldChecksItsTime_data() {
    // startField picks which field is left; startMs and endMs are the times held before leaving;
    // fieldAfter and lengthAfter are what the field and the length field must show afterwards.
    QTest::addColumn<bool>("startField");
    QTest::addColumn<qint64>("startMs");  // before leaving
    QTest::addColumn<qint64>("endMs");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("fieldAfter");
    QTest::addColumn<QString>("lengthAfter");  // "" = unchanged
    // 90 minutes is 5400000 ms, and the extra 40 ms makes a file whose end shows as "013000" while
    // lying just past that whole second.
    const qint64 end = 5400040;                // the default end: the whole file
    QTest::newRow("end left unchanged") << false << qint64(0) << end << "013000"
                                        << ""
                                        << "013000"
                                        << "013000";
    QTest::newRow("start inside") << true << qint64(0) << end << "000130"
                                  << ""
                                  << "000130"
                                  << "012830";
    // With the end at 00:01:00, a start of 00:02:00 lies past it: the start field goes back to
    // 000000 and the length shows the whole 000100.
    QTest::newRow("start past the end") << true << qint64(0) << qint64(60000) << "000200"
                                        << "Incorrect start time!"
                                        << "000000"
                                        << "000100";
    // Minutes and seconds above 59 are refused, even though 00:60:00 would still lie inside the
    // 90-minute file.
    QTest::newRow("start minutes 60") << true << qint64(0) << end << "006000"
                                      << "Incorrect start time!"
                                      << "000000"
                                      << "013000";
    QTest::newRow("start seconds 75") << true << qint64(0) << end << "000075"
                                      << "Incorrect start time!"
                                      << "000000"
                                      << "013000";
    // An end of 60500 ms shows as 000100, so a typed start of 000100 falls in the same second and
    // counts as equal.
    QTest::newRow("start in the end's second") << true << qint64(0) << qint64(60500) << "000100"
                                               << "The start time cannot equal to the end time!"
                                               << "000000"
                                               << "000100";
    // With the start at 2 minutes, an end of 00:01:00 is refused, the end field shows 013000, and
    // the length reads 012800, which is 1:30:00 less 0:02:00.
    QTest::newRow("end before the start") << false << qint64(120000) << end << "000100"
                                          << "Incorrect end time!"
                                          << "013000"
                                          << "012800";
    QTest::newRow("end past the file") << false << qint64(0) << end << "020000"
                                       << "Incorrect end time!"
                                       << "013000"
                                       << "013000";
    QTest::newRow("end in the start's second") << false << qint64(120000) << end << "000200"
                                               << "The end time cannot equal to the start time!!"
                                               << "013000"
                                               << "012800";
    // Both 0: the same second, but no message.
    QTest::newRow("end 0 with start 0") << false << qint64(0) << end << "000000"
                                        << ""
                                        << "000000"
                                        << "";
  }

  // Tests the pure rule functions without the dialog. LeaveStartField and LeaveEndField take the
  // times by reference, update them, and return the message, the reset flag and the texts to show.
  void LeavingAFieldChecksItsTime() {
    QFETCH(bool, startField);
    QFETCH(qint64, startMs);
    QFETCH(qint64, endMs);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QString, fieldAfter);
    QFETCH(QString, lengthAfter);
    // The three times are start, end and the file's length, all in milliseconds.
    TTrimTimes times{TMediaTime(startMs), TMediaTime(endMs), TMediaTime(5400040)};
    const TTrimFieldCheck check = startField ? LeaveStartField(times, typed) : LeaveEndField(times, typed);
    QCOMPARE(TrimMessageText(check.Message), message);
    // A reset of the field happens exactly when a message is shown, and never on an accepted time.
    QCOMPARE(check.Reset, !message.isEmpty());
    QCOMPARE(check.FieldText, fieldAfter);
    QCOMPARE(check.LengthText, lengthAfter);
    // What the field shows is what is kept.
    QCOMPARE(FormatHMS(startField ? times.Start : times.End), fieldAfter);
  }

  // trimStart and trimLength are the stored milliseconds. column is the trimmed length in whole
  // seconds for the list, and -1 where Ok refuses the times.
  void OkStoresThePart_data() {
    QTest::addColumn<qint64>("startMs");
    QTest::addColumn<qint64>("endMs");
    QTest::addColumn<qint64>("trimStart");
    QTest::addColumn<qint64>("trimLength");
    QTest::addColumn<qint64>("column");
    const qint64 duration = 5400040;
    Q_UNUSED(duration);
    // One minute to three minutes: stored as a 60000 ms start with a 120000 ms length, shown as
    // 120 seconds.
    QTest::newRow("a part") << qint64(60000) << qint64(180000) << qint64(60000) << qint64(120000)
                            << qint64(120);
    // The whole file stores no trim (0 and 0), while the column shows the full 5400 seconds.
    QTest::newRow("whole file") << qint64(0) << qint64(5400040) << qint64(0) << qint64(0) << qint64(5400);
    // An end 40 ms short of the file's end is in the file's last second, so it still counts as the
    // whole file.
    QTest::newRow("end within a second of the file")
        << qint64(0) << qint64(5400000) << qint64(0) << qint64(0) << qint64(5400);
    // From 5399500 to the end is only 540 ms: the start is kept, but the length becomes 0 and the
    // column shows 0.
    QTest::newRow("under a second keeps the start")
        << qint64(5399500) << qint64(5400040) << qint64(5399500) << qint64(0) << qint64(0);
    // A start after the end, an end past the file, or a negative start all give -1 and store no
    // trim.
    QTest::newRow("start after end") << qint64(7000) << qint64(5000) << qint64(0) << qint64(0) << qint64(-1);
    QTest::newRow("end past the file")
        << qint64(0) << qint64(6000000) << qint64(0) << qint64(0) << qint64(-1);
    QTest::newRow("negative start") << qint64(-1) << qint64(5000) << qint64(0) << qint64(0) << qint64(-1);
  }

  // TrimOnOk is the rule behind the Ok button: it maps the dialog's start, end and file length to
  // what the row receives.
  void OkStoresThePart() {
    QFETCH(qint64, startMs);
    QFETCH(qint64, endMs);
    QFETCH(qint64, trimStart);
    QFETCH(qint64, trimLength);
    QFETCH(qint64, column);
    const TTrimChoice choice = TrimOnOk({TMediaTime(startMs), TMediaTime(endMs), TMediaTime(5400040)});
    QCOMPARE(choice.TrimStart, TMediaTime(trimStart));
    QCOMPARE(choice.TrimLength, TMediaTime(trimLength));
    QCOMPARE(choice.ColumnSeconds, column);
  }

  // The dialog on a real file, driven by the keyboard and the mouse.
  void MessagesResetTheFieldAndKeepTheFocus() {
    // The recorder collects the messages the dialog shows, so the test can count them and read
    // their text.
    TTestEnvironment environment;
    TMessageRecorder messages;
    TFileList list;
    TFileListModel rows(list);
    list.Add(Record(FixturePath("long_gop.mp4"), 10));
    TfrmTrim dialog;
    dialog.Load(rows, 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // The length label is filled only once the file has been opened, so this waits for it before
    // reading the fields.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.lblLength->text().isEmpty(), kWaitMs);
    QCOMPARE(dialog.lblLength->text(), QString("10.000 Second"));
    QCOMPARE(Digits(dialog.maskedtStartTime), QString("000000"));
    QCOMPARE(Digits(dialog.maskedtEndTime), QString("000010"));
    QCOMPARE(Digits(dialog.maskedtLength), QString("000010"));

    // A start of 3 inside 0 to 10 is accepted silently, and the length becomes 10 − 3 = 7.
    TypeAndLeave(dialog.maskedtStartTime, "000003");
    QCOMPARE(messages.Messages.size(), size_t(0));
    QCOMPARE(Digits(dialog.maskedtLength), QString("000007"));
    // An end of 2 lies before the start of 3. The end field goes back to the whole file's 000010,
    // and the focus stays in it so the user can type again.
    TypeAndLeave(dialog.maskedtEndTime, "000002");
    QCOMPARE(messages.Texts(), QString("Warning: Incorrect end time!"));
    QCOMPARE(Digits(dialog.maskedtEndTime), QString("000010"));
    QVERIFY(dialog.maskedtEndTime->hasFocus());
    // An end of 3 equals the start of 3, which gives the message with two exclamation marks.
    TypeAndLeave(dialog.maskedtEndTime, "000003");
    QVERIFY(messages.Contains("The end time cannot equal to the start time!!"));
    // A start of 12 lies past the end of 10. The reset reaches the stored time as well as the
    // text, as Times().Start shows.
    TypeAndLeave(dialog.maskedtStartTime, "000012");
    QVERIFY(messages.Contains("Incorrect start time!"));
    QCOMPARE(Digits(dialog.maskedtStartTime), QString("000000"));
    QVERIFY(dialog.maskedtStartTime->hasFocus());
    QCOMPARE(dialog.Times().Start, TMediaTime(0));
    // A start of 10 equals the end of 10. That makes four messages, one for each kind.
    TypeAndLeave(dialog.maskedtStartTime, "000010");
    QVERIFY(messages.Contains("The start time cannot equal to the end time!"));
    QCOMPARE(messages.Messages.size(), size_t(4));

    // Start 2 and end 6 are both valid, so Ok closes the dialog and stores a 2000 ms start with a
    // 4000 ms length; the list column shows "4" and no new message appears.
    TypeAndLeave(dialog.maskedtStartTime, "000002");
    TypeAndLeave(dialog.maskedtEndTime, "000006");
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(list.Row(0).Record.TrimStart, TMediaTime(2000));
    QCOMPARE(list.Row(0).Record.TrimLength, TMediaTime(4000));
    QCOMPARE(list.Row(0).TrimmedLength, std::string("4"));
    QCOMPARE(messages.Messages.size(), size_t(4));

    // Shown again, the row's trim is in the fields; a row without a trim
    // starts from 0.
    dialog.Load(rows, 0);
    // Loading the row again rebuilds the fields from its trim: end = 2000 + 4000 ms shows as
    // 000006.
    QCOMPARE(Digits(dialog.maskedtStartTime), QString("000002"));
    QCOMPARE(Digits(dialog.maskedtEndTime), QString("000006"));
    QCOMPARE(Digits(dialog.maskedtLength), QString("000004"));
    // A second row with no trim set starts at 000000; reject only closes the dialog.
    list.Add(Record(FixturePath("avi_mpeg4_mp3.avi"), 3));
    dialog.Load(rows, 1);
    QCOMPARE(Digits(dialog.maskedtStartTime), QString("000000"));
    dialog.reject();
  }

  // Reset writes to the row at once: the trim goes to 0 and 0 and the column to the whole "10". A
  // later Cancel neither undoes this nor stores the start of 4 typed after it.
  void ResetClearsTheRowEvenWhenCancelled() {
    TTestEnvironment environment;
    TMessageRecorder messages;
    TFileList list;
    TFileListModel rows(list);
    TlvFilesRecord record = Record(FixturePath("long_gop.mp4"), 10);
    record.TrimStart = TMediaTime(2000);
    record.TrimLength = TMediaTime(3000);
    list.Add(record);
    list.Row(0).TrimmedLength = "3";
    TfrmTrim dialog;
    dialog.Load(rows, 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.lblLength->text().isEmpty(), kWaitMs);
    // The end is shown as start + length: 2000 + 3000 ms gives 000005.
    QCOMPARE(Digits(dialog.maskedtEndTime), QString("000005"));
    QTest::mouseClick(dialog.btnReset, Qt::LeftButton);
    QCOMPARE(list.Row(0).Record.TrimStart, TMediaTime(0));
    QCOMPARE(list.Row(0).Record.TrimLength, TMediaTime(0));
    QCOMPARE(list.Row(0).TrimmedLength, std::string("10"));
    QCOMPARE(Digits(dialog.maskedtStartTime), QString("000000"));
    QCOMPARE(Digits(dialog.maskedtEndTime), QString("000010"));
    QVERIFY(dialog.maskedtStartTime->hasFocus());
    TypeAndLeave(dialog.maskedtStartTime, "000004");
    QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(list.Row(0).Record.TrimStart, TMediaTime(0));
    QCOMPARE(list.Row(0).Record.TrimLength, TMediaTime(0));
    // Once the dialog is closed, the preview's timer must no longer run.
    QVERIFY(!dialog.Player().TimerActive());
  }

  // The two buttons put the preview's time into a field, checked as typed.
  void StartAndEndAtThePreviewTime() {
    TTestEnvironment environment;
    TMessageRecorder messages;
    TFileList list;
    TFileListModel rows(list);
    list.Add(Record(FixturePath("long_gop.mp4"), 10));
    TfrmTrim dialog;
    dialog.Load(rows, 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.Player().HasFile(), kWaitMs);
    // Pausing stops playback, so the slider values set below stay put for the buttons to read.
    QTest::mouseClick(dialog.preview->imgbtnpause, Qt::LeftButton);
    QVERIFY(dialog.Player().Stopped());
    // The slider works in milliseconds: 6000 shows as "6.000" in the time label.
    dialog.preview->trcPreview->setValue(6000);
    QCOMPARE(dialog.preview->lblPTS->text(), QString("6.000"));
    QTest::mouseClick(dialog.btnEndHere, Qt::LeftButton);
    QCOMPARE(Digits(dialog.maskedtEndTime), QString("000006"));
    // 2500 ms shows in the start field as the whole second 000002.
    dialog.preview->trcPreview->setValue(2500);
    QTest::mouseClick(dialog.btnStartHere, Qt::LeftButton);
    QCOMPARE(Digits(dialog.maskedtStartTime), QString("000002"));
    QCOMPARE(Digits(dialog.maskedtLength), QString("000004"));
    // 9 seconds lies past the end of 6, so the button's time goes through the same check as a
    // typed one and is refused.
    dialog.preview->trcPreview->setValue(9000);
    QTest::mouseClick(dialog.btnStartHere, Qt::LeftButton);
    QCOMPARE(messages.Texts(), QString("Warning: Incorrect start time!"));
    QCOMPARE(Digits(dialog.maskedtStartTime), QString("000000"));
    dialog.reject();
  }

  // Rows 1 to 3 point at paths that are never opened; only their lengths in seconds and their
  // check marks matter when applying to all.
  void ApplyToAllCheckedRowsThatAreLongEnough() {
    TTestEnvironment environment;
    TMessageRecorder messages;
    TFileList list;
    TFileListModel rows(list);
    list.Add(Record(FixturePath("long_gop.mp4"), 10));
    list.Add(Record("/media/long.avi", 60));
    list.Add(Record("/media/short.avi", 5));
    list.Add(Record("/media/unchecked.avi", 60));
    // Row 3 is unchecked, so apply-all must skip it without a message.
    list.Row(3).Checked = false;
    TfrmTrim dialog;
    dialog.Load(rows, 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.lblLength->text().isEmpty(), kWaitMs);
    TypeAndLeave(dialog.maskedtStartTime, "000002");
    TypeAndLeave(dialog.maskedtEndTime, "000008");
    // The apply-all box must be ticked before Ok, because Ok is what applies the trim.
    QTest::mouseClick(dialog.ckApplyAll, Qt::LeftButton);
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    // Row 0, the one in the dialog, and row 1, which is 60 seconds long, both take the 2 to 8
    // second part, stored as 2000 ms and 6000 ms.
    for (int row : {0, 1}) {
      QCOMPARE(list.Row(row).Record.TrimStart, TMediaTime(2000));
      QCOMPARE(list.Row(row).Record.TrimLength, TMediaTime(6000));
      QCOMPARE(list.Row(row).TrimmedLength, std::string("6"));
    }
    // Row 2 is only 5 seconds long, shorter than the end of 8, so it is left untouched and named
    // in the one message; row 3 is skipped silently.
    for (int row : {2, 3}) {
      QCOMPARE(list.Row(row).Record.TrimStart, TMediaTime(0));
      QCOMPARE(list.Row(row).Record.TrimLength, TMediaTime(0));
    }
    QCOMPARE(messages.Messages.size(), size_t(1));
    QVERIFY(messages.Contains("short.avi"));
    QVERIFY(!messages.Contains("unchecked.avi"));
  }

  // A file that does not open or has no picture: the fields show the row's
  // values, the timer is off, and Ok still works.
  void FilesWithoutAPictureLeaveTheDialogUsable_data() {
    // A path that does not exist, a sound file without video, and a damaged file each fail to give
    // a picture in a different way.
    QTest::addColumn<QString>("file");
    QTest::newRow("missing") << "no-such-file.mp4";
    QTest::newRow("audio only") << "tone.wav";
    QTest::newRow("damaged") << "garbage.avi";
  }

  // The row's 1000 ms start and 1000 ms length fill the fields as 000001 and 000002 without the
  // file.
  void FilesWithoutAPictureLeaveTheDialogUsable() {
    QFETCH(QString, file);
    TTestEnvironment environment;
    TMessageRecorder messages;
    TFileList list;
    TFileListModel rows(list);
    TlvFilesRecord record = Record(FixturePath(file), 3);
    record.TrimStart = TMediaTime(1000);
    record.TrimLength = TMediaTime(1000);
    list.Add(record);
    TfrmTrim dialog;
    QSignalSpy log(&dialog.Player(), &TPreviewPlayer::LogLine);
    dialog.Load(rows, 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // Waits for the load to end, whatever its outcome. Exactly one log line is emitted for the
    // failure, the timer stays off, and the preview shows no frame.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.Player().Loading(), kWaitMs);
    QCOMPARE(log.count(), 1);
    QVERIFY(!dialog.Player().TimerActive());
    QVERIFY(dialog.preview->imgPreview->Frame().isNull());
    QCOMPARE(Digits(dialog.maskedtStartTime), QString("000001"));
    QCOMPARE(Digits(dialog.maskedtEndTime), QString("000002"));
    // Play and pause on a file with no picture must not start the timer or fail.
    QTest::mouseClick(dialog.preview->imgbtnPlay, Qt::LeftButton);
    QTest::mouseClick(dialog.preview->imgbtnpause, Qt::LeftButton);
    // An end of 3 is checked against the row's 3-second length, so it is accepted, and Ok stores a
    // 2000 ms length with no message.
    TypeAndLeave(dialog.maskedtEndTime, "000003");
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(list.Row(0).Record.TrimStart, TMediaTime(1000));
    QCOMPARE(list.Row(0).Record.TrimLength, TMediaTime(2000));
    QCOMPARE(messages.Messages.size(), size_t(0));
  }
};

QTEST_MAIN(TrimDialogTest)
#include "TrimDialogTest.moc"
