#pragma once
// What the main window's tests share: system actions that do nothing, and
// adding files and waiting until the batch has dealt with them.
#include <QStringList>
#include <string>

#include "app/SystemActions.h"

class TfrmMain;

class TNoActions : public TSystemActions {
public:
  void OpenFolder(const std::string&) override {}
  void PowerOff() override {}
};

// Adds names to the window's list; true once the batch has dealt with them
// all (within 30 s).
bool AddAndWait(TfrmMain& window, const QStringList& names);
