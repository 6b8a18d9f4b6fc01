/*
 * Implements the shared test helpers. TMessageRecorder swaps in a message handler that stores each
 * request and answers it with Answer, and puts the previous handler back when it is destroyed.
 * TTestEnvironment points HOME and XDG_CONFIG_HOME at folders inside its own temporary folder and
 * rebuilds the global object over them; its destructor frees that object and restores both
 * variables. FixturePath joins a name to $TOVRIN_FIXTURES.
 */
#include "tests/gui/GuiTesting.h"

#include <QDir>
#include <QtTest>

TMessageRecorder::TMessageRecorder() {
  // SetMessageHandler returns the handler it replaces; keeping it lets the destructor restore it,
  // so nested recorders unwind in reverse order.
  previous_ = SetMessageHandler([this](const TMessageRequest& request) {
    Messages.push_back(request);
    return Answer;
  });
}

TMessageRecorder::~TMessageRecorder() {
  SetMessageHandler(std::move(previous_));
}

QString TMessageRecorder::Texts() const {
  QStringList texts;
  for (const auto& message : Messages) texts << message.Caption + ": " + message.Text;
  return texts.join("\n");
}

bool TMessageRecorder::Contains(const QString& part) const {
  for (const auto& message : Messages)
    if (message.Text.contains(part)) return true;
  return false;
}

TTestEnvironment::TTestEnvironment() {
  // Both variables are saved before being overwritten, for the destructor to restore.
  oldHome_ = qgetenv("HOME");
  oldConfig_ = qgetenv("XDG_CONFIG_HOME");
  QDir(root_.path()).mkpath("home");
  QDir(root_.path()).mkpath("config");
  qputenv("HOME", (root_.path() + "/home").toUtf8());
  qputenv("XDG_CONFIG_HOME", (root_.path() + "/config").toUtf8());
  paths_.ProgramFolder = std::string(TOVRIN_BUILT_PROGRAM_DIR) + "/";
  paths_.ConfigFolder = (root_.path() + "/config").toStdString();
  paths_.HomeFolder = (root_.path() + "/home").toStdString();
  // Any global object left from before is freed first, so the new one is built over this
  // environment's folders.
  FreeGlobalObject();
  CreateGlobalObject(paths_);
}

TTestEnvironment::~TTestEnvironment() {
  FreeGlobalObject();
  qputenv("HOME", oldHome_);
  // qgetenv gives an empty value for an unset variable, so an empty saved value is restored by
  // unsetting it.
  if (oldConfig_.isEmpty())
    qunsetenv("XDG_CONFIG_HOME");
  else
    qputenv("XDG_CONFIG_HOME", oldConfig_);
}

QString TTestEnvironment::Folder(const QString& name) const {
  QDir(root_.path()).mkpath(name);
  return root_.path() + "/" + name;
}

QString FixturePath(const QString& name) {
  // The result is formed whether or not TOVRIN_FIXTURES is set.
  return qEnvironmentVariable("TOVRIN_FIXTURES") + "/" + name;
}
