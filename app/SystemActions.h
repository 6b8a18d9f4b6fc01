#pragma once
#include <string>

// What the end of a batch may do to the machine. The windows open the folder
// in the file manager and power off through the system; tests observe the
// calls; the command line has none.
class TSystemActions {
public:
  virtual ~TSystemActions() = default;
  virtual void OpenFolder(const std::string& folder) = 0;
  virtual void PowerOff() = 0;
};
