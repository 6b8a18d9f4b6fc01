/*
 * Turns an exception that leaves event dispatch into a message box instead of ending the program.
 * notify wraps QApplication::notify; a std::exception goes to ShowException and anything else to
 * ShowUnknownException. Both caption the box with Title.
 */
#include "ui/ExceptionHandler.h"

#include "app/GlobalUnit.h"
#include "app/desktop/DesktopBatch.h"
#include "ui/MessageBoxes.h"

namespace {

QString Title() {
  // Falls back to kProductName while GlobalObject is not set.
  return GlobalObject ? QString::fromStdString(GlobalObject->ProductName())
                      : QString::fromLatin1(kProductName);
}

}  // namespace

QString WithFullStop(const QString& message) {
  // Compares UTF-16 code units, so "Done" gets a stop and "Done!" does not.
  if (!message.isEmpty() && message.back() > QChar('.')) return message + '.';
  return message;
}

void ShowException(const std::exception& error) {
  const QString text = WithFullStop(QString::fromUtf8(error.what()));
  TMessageRequest request;
  request.Icon = TDesktopBatch::IsConverterException(error) ? QMessageBox::Warning : QMessageBox::Critical;
  request.Caption = Title();
  request.Text = text;
  ShowMessage(request);
}

void ShowUnknownException() {
  TMessageRequest request;
  request.Icon = QMessageBox::Critical;
  request.Caption = Title();
  request.Text = QObject::tr("An unexpected error ended the operation.");
  ShowMessage(request);
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowUnknownException();
  }
  // After a caught exception the event counts as not handled.
  return false;
}
