#pragma once
// The arrangement the trim and crop dialogs share: the preview on the left,
// the file's texts and the dialog's tabs on the right, Default, Ok and Cancel
// below; the dialog keeps the size its contents need.
#include <QDialog>
#include <QLayout>
#include <QPushButton>
#include <QTabWidget>

struct TDialogButtons {
  QPushButton* Default = nullptr;
  QPushButton* Ok = nullptr;
  QPushButton* Cancel = nullptr;
};

// Lays preview, top and tabs out in dialog and returns the three buttons it
// made ("&Default", "&Ok", "&Cancel"; Ok and Cancel never take Return from a
// field).
TDialogButtons ArrangePreviewDialog(QDialog& dialog, QWidget* preview, QLayout* top, QTabWidget* tabs);
