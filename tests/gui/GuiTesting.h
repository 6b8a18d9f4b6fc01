#pragma once
// What the window tests share: a recorder of message boxes, a private
// settings folder, and the generated media.
#include <QString>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "app/GlobalUnit.h"
#include "ui/MessageBoxes.h"

// Records every message box while it lives and answers each with Answer.
class TMessageRecorder {
public:
  TMessageRecorder();
  ~TMessageRecorder();
  TMessageRecorder(const TMessageRecorder&) = delete;
  TMessageRecorder& operator=(const TMessageRecorder&) = delete;

  std::vector<TMessageRequest> Messages;
  QMessageBox::StandardButton Answer = QMessageBox::Ok;

  // The texts recorded so far, for failure messages.
  QString Texts() const;
  // Whether some recorded text contains part.
  bool Contains(const QString& part) const;

private:
  TMessageHandler previous_;
};

// A home, configuration and output folder of the test's own, set in the
// environment ($HOME, $XDG_CONFIG_HOME) while it lives, and the global
// object created over them. The program folder is the built one, so the
// shipped profiles and pictures are found.
class TTestEnvironment {
public:
  TTestEnvironment();
  ~TTestEnvironment();
  TTestEnvironment(const TTestEnvironment&) = delete;
  TTestEnvironment& operator=(const TTestEnvironment&) = delete;

  const TAppPaths& Paths() const { return paths_; }
  TGlobalObject& Global() { return *GlobalObject; }
  // A folder inside the temporary folder, created.
  QString Folder(const QString& name) const;

private:
  QTemporaryDir root_;
  QByteArray oldHome_, oldConfig_;
  TAppPaths paths_;
};

// The generated media file name ($TOVRIN_FIXTURES/name).
QString FixturePath(const QString& name);
