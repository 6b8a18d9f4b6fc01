#pragma once
// The desktop's services: opening a folder or a web address in the user's
// programs, powering the machine off through the login manager, and desktop
// notifications. The windows reach them through the seams TSystemActions and
// TNotifier, so tests substitute recorders and nothing real is powered off.
//
// Threads: the user-interface thread.
#include <QDBusConnection>
#include <QString>
#include <functional>

#include "app/SystemActions.h"

// Opens a web address in the default web browser; false when no program
// took it.
bool OpenWebAddress(const QString& url);

// The real end-of-batch actions. A failure is never raised: it is handed to
// the log function (when given) and kept as LastError().
class TDesktopActions : public TSystemActions {
public:
  using TLogFunction = std::function<void(const QString& message)>;
  explicit TDesktopActions(TLogFunction log = {});

  // Opens the folder in the file manager.
  void OpenFolder(const std::string& folder) override;
  // Asks systemd-logind (org.freedesktop.login1 on the system bus) to power
  // the machine off, without an interactive authorisation prompt.
  void PowerOff() override;

  // Why the last action failed; empty after a success.
  const QString& LastError() const { return lastError_; }

private:
  void Report(const QString& message);

  TLogFunction log_;
  QString lastError_;
};

// Shows a short desktop notification.
class TNotifier {
public:
  virtual ~TNotifier() = default;
  virtual void Notify(const QString& title, const QString& body) = 0;
};

// org.freedesktop.Notifications on the session bus (or the connection given),
// with the product name as the application name and the program's icon. The
// call is sent without waiting for an answer; without a bus it does nothing.
class TDesktopNotifier : public TNotifier {
public:
  explicit TDesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus());
  void Notify(const QString& title, const QString& body) override;

  // Whether a notification could be sent at all (a bus is connected).
  bool Available() const;

private:
  QDBusConnection bus_;
};

// The icon name of the program in the desktop's icon theme.
inline constexpr const char* kProgramIconName = "tovrin-flv-video-converter";
