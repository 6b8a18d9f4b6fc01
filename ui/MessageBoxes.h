#pragma once
// Every message box of the windows goes through ShowMessage, so that a test
// can record what would have been shown instead of blocking on a modal box.
//
// Threads: the user-interface thread only.
#include <QMessageBox>
#include <QString>
#include <functional>

struct TMessageRequest {
  QWidget* Parent = nullptr;
  QMessageBox::Icon Icon = QMessageBox::Information;
  QString Caption;
  QString Text;
  QMessageBox::StandardButtons Buttons = QMessageBox::Ok;
  QMessageBox::StandardButton DefaultButton = QMessageBox::NoButton;
};

// Answers a message box: the button the user pressed.
using TMessageHandler = std::function<QMessageBox::StandardButton(const TMessageRequest&)>;

// Shows a message box through the installed handler (a real QMessageBox when
// none is installed) and returns the button pressed.
QMessageBox::StandardButton ShowMessage(const TMessageRequest& request);

// Shorthands with an Ok button.
void ShowInformation(QWidget* parent, const QString& caption, const QString& text);
void ShowWarning(QWidget* parent, const QString& caption, const QString& text);
void ShowError(QWidget* parent, const QString& caption, const QString& text);
// Yes/No question; true for Yes.
bool AskYesNo(QWidget* parent, const QString& caption, const QString& text);

// Installs a handler in place of the real boxes; an empty one restores them.
// Returns the handler it replaced.
TMessageHandler SetMessageHandler(TMessageHandler handler);
