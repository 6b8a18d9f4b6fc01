/*
 * Sends every message box through ShowMessage, which passes the request to an installed handler
 * or, when none is installed, runs a real modal QMessageBox. The shorthands only fill in a
 * TMessageRequest. SetMessageHandler swaps the handler and returns the old one, so a caller can
 * put it back.
 */
#include "ui/MessageBoxes.h"

namespace {
TMessageHandler& InstalledHandler() {
  // A function-local static: it is built on first use, whatever order static objects start in.
  // Until something is installed it is empty, which means real boxes.
  static TMessageHandler handler;
  return handler;
}
}  // namespace

QMessageBox::StandardButton ShowMessage(const TMessageRequest& request) {
  if (const auto& handler = InstalledHandler()) return handler(request);
  QMessageBox box(request.Icon, request.Caption, request.Text, request.Buttons, request.Parent);
  if (request.DefaultButton != QMessageBox::NoButton) box.setDefaultButton(request.DefaultButton);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void ShowInformation(QWidget* parent, const QString& caption, const QString& text) {
  ShowMessage({parent, QMessageBox::Information, caption, text});
}

void ShowWarning(QWidget* parent, const QString& caption, const QString& text) {
  ShowMessage({parent, QMessageBox::Warning, caption, text});
}

void ShowError(QWidget* parent, const QString& caption, const QString& text) {
  ShowMessage({parent, QMessageBox::Critical, caption, text});
}

bool AskYesNo(QWidget* parent, const QString& caption, const QString& text) {
  // No is the default button, so pressing Enter answers No.
  return ShowMessage({parent, QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                      QMessageBox::No}) == QMessageBox::Yes;
}

TMessageHandler SetMessageHandler(TMessageHandler handler) {
  TMessageHandler previous = std::move(InstalledHandler());
  InstalledHandler() = std::move(handler);
  return previous;
}
