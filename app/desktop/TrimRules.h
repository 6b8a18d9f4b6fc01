#pragma once
// The trim dialog's rules: checking the start and end fields when they are
// left, and what Ok hands to the list (FileListEdits.h).
//
// Threads: any thread (pure functions).
#include <QString>
#include <cstdint>

#include "app/FileListEdits.h"

struct TTrimTimes {
  TMediaTime Start{0};
  TMediaTime End{0};
  TMediaTime Duration{0};  // the file's duration
};

enum class TTrimMessage { None, IncorrectStart, StartEqualsEnd, IncorrectEnd, EndEqualsStart };

// The message box text of a message ("" for none); the caption is "Warning".
QString TrimMessageText(TTrimMessage message);

struct TTrimFieldCheck {
  TTrimMessage Message = TTrimMessage::None;
  // The field went back to its reset value ("000000" for the start, the
  // duration for the end), which the times hold too; it takes the focus.
  bool Reset = false;
  QString FieldText;   // the field's text after the check, HHMMSS
  QString LengthText;  // the length field's new text; empty: unchanged
};

// Leaving the start field with its text: the start becomes the time typed
// when it is a time (minutes and seconds below 60) within the file and at
// least a second before the end; otherwise the message says why and the start
// goes back to 0 (in the field and in times).
TTrimFieldCheck LeaveStartField(TTrimTimes& times, const QString& text);
// Leaving the end field: the same for the end, which goes back to the
// duration.
TTrimFieldCheck LeaveEndField(TTrimTimes& times, const QString& text);

// What Ok stores: nothing trimmed when the times do not make a part of the
// file; otherwise the start, and the length unless it is under a second, the
// whole file, or within a second of it (0: to the end).
TTrimChoice TrimOnOk(const TTrimTimes& times);
