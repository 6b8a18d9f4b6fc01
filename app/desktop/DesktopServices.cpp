/*
 * Carries out the desktop's side effects: opening a web address or a local folder through
 * QDesktopServices, asking the login manager on the system bus to power off, and sending
 * notifications on the session bus. The two end-of-batch actions share one rule through Report. A
 * failure becomes lastError_ and, when a log function was given, a log line; a success clears
 * lastError_, so LastError always speaks of the latest call. Notify sends its call and reads no
 * answer.
 */
#include "app/desktop/DesktopServices.h"

#include <QCoreApplication>

#include <QDBusMessage>
#include <QDesktopServices>
#include <QUrl>
#include <QVariantMap>

#include "app/GlobalUnit.h"

bool OpenWebAddress(const QString& url) {
  const QUrl address(url);
  // An address QUrl cannot parse is refused before any program is asked, because the && keeps
  // openUrl from running.
  return address.isValid() && QDesktopServices::openUrl(address);
}

TDesktopActions::TDesktopActions(TLogFunction log) : log_(std::move(log)) {}

void TDesktopActions::Report(const QString& message) {
  lastError_ = message;
  // The kept error is replaced even by an empty message, but only a non-empty one is logged.
  if (log_ && !message.isEmpty()) log_(message);
}

void TDesktopActions::OpenFolder(const std::string& folder) {
  const QString path = QString::fromStdString(folder);
  // An empty folder is reported without asking the desktop, the same way as a folder that no
  // program would open.
  if (path.isEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
    Report(QCoreApplication::translate("TDesktopActions", "Cannot open the folder ") + path +
           QCoreApplication::translate("TDesktopActions", " in the file manager."));
    return;
  }
  lastError_.clear();
}

void TDesktopActions::PowerOff() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    Report(QCoreApplication::translate("TDesktopActions",
                                       "Cannot power off: the system bus is not reachable (") +
           bus.lastError().message() + QStringLiteral(")."));
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
  call << false;  // not interactive: no authorisation prompt at the end of a batch nobody watches
  // Waits for the answer so that a refusal can be reported; the machine is
  // going down on success, so the wait costs nothing the user would notice.
  const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
  // A refusal by the login manager, or no answer within the 10000 ms given to the blocking call,
  // comes back as an error reply, and its text is reported.
  if (reply.type() == QDBusMessage::ErrorMessage) {
    Report(QCoreApplication::translate("TDesktopActions", "Cannot power off: ") + reply.errorMessage());
    return;
  }
  lastError_.clear();
}

TDesktopNotifier::TDesktopNotifier(QDBusConnection bus) : bus_(std::move(bus)) {}

bool TDesktopNotifier::Available() const {
  return bus_.isConnected();
}

void TDesktopNotifier::Notify(const QString& title, const QString& body) {
  if (!bus_.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  call << QString::fromUtf8(kProductName)      // app_name
       << 0u                                   // replaces_id
       << QString::fromUtf8(kProgramIconName)  // app_icon
       << title << body                        // summary, body
       << QStringList()                        // actions
       << QVariantMap()                        // hints
       << -1;                                  // expire_timeout: the server's default
  bus_.send(call);
}
