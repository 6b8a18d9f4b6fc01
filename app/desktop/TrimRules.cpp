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
  if (times.EndMs <= times.DurationMs && times.EndMs >= times.StartMs)
    return FormatHMS((times.EndMs - times.StartMs) * 1000);
  return {};
}

}  // namespace

TTrimFieldCheck LeaveStartField(TTrimTimes& times, const QString& text) {
  TTrimFieldCheck check;
  const THMS typed = ParseHMS(text);
  times.StartMs = typed.Milliseconds;
  check.FieldText = FormatHMS(times.StartMs * 1000);
  if (times.StartMs <= times.DurationMs && typed.Minutes < 60 && typed.Seconds < 60 &&
      times.StartMs / 1000 < times.EndMs / 1000) {
    check.LengthText = LengthText(times);
    return check;
  }
  if (times.StartMs / 1000 != times.EndMs / 1000)
    check.Message = TTrimMessage::IncorrectStart;
  else if (times.EndMs != 0 && times.StartMs != 0)
    check.Message = TTrimMessage::StartEqualsEnd;
  else
    return check;
  // The start shown and the start kept are the same from here on: a rejected
  // time is never stored behind a field that shows 0.
  check.Reset = true;
  times.StartMs = 0;
  check.FieldText = "000000";
  check.LengthText = LengthText(times);
  return check;
}

TTrimFieldCheck LeaveEndField(TTrimTimes& times, const QString& text) {
  TTrimFieldCheck check;
  const THMS typed = ParseHMS(text);
  times.EndMs = typed.Milliseconds;
  check.FieldText = FormatHMS(times.EndMs * 1000);
  if (times.EndMs <= times.DurationMs && typed.Minutes < 60 && typed.Seconds < 60 &&
      times.StartMs / 1000 < times.EndMs / 1000) {
    check.LengthText = LengthText(times);
    return check;
  }
  if (times.EndMs / 1000 != times.StartMs / 1000)
    check.Message = TTrimMessage::IncorrectEnd;
  else if (times.EndMs != 0 && times.StartMs != 0)
    check.Message = TTrimMessage::EndEqualsStart;
  else
    return check;
  check.Reset = true;
  times.EndMs = times.DurationMs;
  check.FieldText = FormatHMS(times.DurationMs * 1000);
  check.LengthText = LengthText(times);
  return check;
}

TTrimChoice TrimOnOk(const TTrimTimes& times) {
  TTrimChoice choice;
  int64_t length = times.EndMs - times.StartMs;
  if (times.StartMs < 0 || times.EndMs <= 0 || times.StartMs >= times.EndMs || times.EndMs > times.DurationMs)
    length = 0;
  if (length <= 0) return choice;
  choice.TrimStart = times.StartMs;
  choice.TrimLength = length;
  if (length < 1000 || times.DurationMs - length < 1000 || length == times.DurationMs) choice.TrimLength = 0;
  choice.ColumnSeconds = length / 1000;
  return choice;
}
