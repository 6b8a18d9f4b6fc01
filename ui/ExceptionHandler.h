#pragma once
// The application-wide exception handler: an exception that leaves an event
// handler ends that operation only; its message is shown and the program
// goes on. The converter's exception is shown with the warning icon, any
// other with the error icon, both captioned with the application title.
//
// Threads: the user-interface thread.
#include <QApplication>
#include <exception>

// The message with a full stop appended when its last character comes after
// "." in character order (a letter, a digit); unchanged when empty or ending
// in "." or a character before it ("!", ")", a space).
QString WithFullStop(const QString& message);

// Shows the exception as the handler does (through the message-box seam).
void ShowException(const std::exception& error);
void ShowUnknownException();

class TApplication : public QApplication {
public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};
