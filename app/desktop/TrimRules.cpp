/*
 * Applies the trim dialog's checks. Each Leave function parses a field's text, stores it in the
 * caller's TTrimTimes, and then either accepts it or picks a message and resets that end. TrimOnOk
 * then turns the final times into what the list keeps. Because the Leave functions change times,
 * each later check compares against the start and end that earlier calls kept.
 */
#include "app/desktop/TrimRules.h"

#include <QCoreApplication>

#include "app/desktop/TimeTexts.h"

QString TrimMessageText(TTrimMessage message) {
  switch (message) {
    case TTrimMessage::IncorrectStart:
      return QCoreApplication::translate("TrimRules", "Incorrect start time!");
    case TTrimMessage::StartEqualsEnd:
      return QCoreApplication::translate("TrimRules", "The start time cannot equal to the end time!");
    case TTrimMessage::IncorrectEnd:
      return QCoreApplication::translate("TrimRules", "Incorrect end time!");
    case TTrimMessage::EndEqualsStart:
      return QCoreApplication::translate("TrimRules", "The end time cannot equal to the start time!!");
    case TTrimMessage::None:
      break;
  }
  return {};
}

namespace {

QString LengthText(const TTrimTimes& times) {
  // An empty text tells the dialog to leave the length field as it is; that happens when the end
  // lies past the file or before the start.
  if (times.End <= times.Duration && times.End >= times.Start) return FormatHMS(times.End - times.Start);
  return {};
}

}  // namespace

TTrimFieldCheck LeaveStartField(TTrimTimes& times, const QString& text) {
  TTrimFieldCheck check;
  const THMS typed = ParseHMS(text);
  times.Start = typed.Time;
  check.FieldText = FormatHMS(times.Start);
  if (times.Start <= times.Duration && typed.Minutes < 60 && typed.Seconds < 60 &&
      WholeSeconds(times.Start) < WholeSeconds(times.End)) {
    check.LengthText = LengthText(times);
    return check;
  }
  // Different whole seconds mean the typed time itself is rejected. Equal whole seconds with both
  // ends non-zero mean the ends collide. Equal whole seconds with a zero end report nothing, and
  // the typed start is kept.
  if (WholeSeconds(times.Start) != WholeSeconds(times.End))
    check.Message = TTrimMessage::IncorrectStart;
  else if (times.End != TMediaTime::zero() && times.Start != TMediaTime::zero())
    check.Message = TTrimMessage::StartEqualsEnd;
  else
    return check;
  // The start shown and the start kept are the same from here on: a rejected
  // time is never stored behind a field that shows 0.
  check.Reset = true;
  times.Start = TMediaTime::zero();
  check.FieldText = "000000";
  check.LengthText = LengthText(times);
  return check;
}

TTrimFieldCheck LeaveEndField(TTrimTimes& times, const QString& text) {
  TTrimFieldCheck check;
  const THMS typed = ParseHMS(text);
  times.End = typed.Time;
  check.FieldText = FormatHMS(times.End);
  if (times.End <= times.Duration && typed.Minutes < 60 && typed.Seconds < 60 &&
      WholeSeconds(times.Start) < WholeSeconds(times.End)) {
    check.LengthText = LengthText(times);
    return check;
  }
  if (WholeSeconds(times.End) != WholeSeconds(times.Start))
    check.Message = TTrimMessage::IncorrectEnd;
  else if (times.End != TMediaTime::zero() && times.Start != TMediaTime::zero())
    check.Message = TTrimMessage::EndEqualsStart;
  else
    return check;
  check.Reset = true;
  // The end and its field both return to the full duration, so the length then runs from the start
  // to the file's end.
  times.End = times.Duration;
  check.FieldText = FormatHMS(times.Duration);
  check.LengthText = LengthText(times);
  return check;
}

TTrimChoice TrimOnOk(const TTrimTimes& times) {
  using std::chrono::seconds;
  TTrimChoice choice;
  TMediaTime length = times.End - times.Start;
  // If the start is negative, the end is not positive, the start is not before the end, or the end
  // is past the file, the length becomes zero and the empty choice is returned.
  if (times.Start < TMediaTime::zero() || times.End <= TMediaTime::zero() || times.Start >= times.End ||
      times.End > times.Duration)
    length = TMediaTime::zero();
  if (length <= TMediaTime::zero()) return choice;
  choice.TrimStart = times.Start;
  choice.TrimLength = length;
  // With a 60 s file, start 0.5 s and end 60 s, the length is 59.5 s, within a second of the file.
  // The length becomes 0 (to the end), and the start 0.5 s is kept.
  if (length < seconds(1) || times.Duration - length < seconds(1) || length == times.Duration)
    choice.TrimLength = TMediaTime::zero();
  choice.ColumnSeconds = WholeSeconds(length);
  return choice;
}
