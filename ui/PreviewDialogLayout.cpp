/*
 * Lays out a preview dialog: the preview widget on the left, the given top layout and tabs on the
 * right, and a button row underneath with Default on the left and Ok and Cancel on the right. It
 * creates the three buttons as children of the dialog and returns them, so the caller can connect
 * their signals. The dialog is sized to its contents.
 */
#include "ui/PreviewDialogLayout.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
QPushButton* MakeButton(QDialog& dialog, const QString& text, const char* name, bool autoDefault) {
  auto* button = new QPushButton(text, &dialog);
  button->setObjectName(name);
  // Only Default keeps auto-default, so Enter pressed in the dialog goes to Default unless another
  // button has focus or is set as default.
  if (!autoDefault) button->setAutoDefault(false);
  return button;
}
}  // namespace

TDialogButtons ArrangePreviewDialog(QDialog& dialog, QWidget* preview, QLayout* top, QTabWidget* tabs) {
  TDialogButtons made;
  made.Default =
      MakeButton(dialog, QCoreApplication::translate("TDialogButtons", "&Default"), "btnDefault", true);
  made.Ok = MakeButton(dialog, QCoreApplication::translate("TDialogButtons", "&Ok"), "btnOk", false);
  made.Cancel =
      MakeButton(dialog, QCoreApplication::translate("TDialogButtons", "&Cancel"), "btnCancel", false);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(made.Default);
  buttons->addStretch(1);
  buttons->addWidget(made.Ok);
  buttons->addWidget(made.Cancel);

  auto* left = new QVBoxLayout;
  left->addWidget(preview);
  left->addStretch(1);
  auto* right = new QVBoxLayout;
  right->addLayout(top);
  right->addWidget(tabs, 1);
  auto* body = new QHBoxLayout;
  body->addLayout(left);
  body->addLayout(right, 1);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(body, 1);
  layout->addLayout(buttons);
  // The dialog's size follows its contents and cannot be changed by the user.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  return made;
}
