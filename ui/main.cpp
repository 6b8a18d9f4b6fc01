// The windows' program: the main window, with the files given on the
// command line added as Add adds them.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDesktopServices>
#include <QUrl>

#include "app/GlobalUnit.h"
#include "ui/ExceptionHandler.h"
#include "ui/MainWindow.h"

namespace {

// The end-of-batch actions on this desktop: the file manager opens the
// folder; systemd-logind powers the machine off.
class TProgramActions : public TSystemActions {
public:
  void OpenFolder(const std::string& folder) override {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
  }
  void PowerOff() override {
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                       "org.freedesktop.login1.Manager", "PowerOff");
    call << true;  // interactive: the desktop may ask for authorisation
    QDBusConnection::systemBus().asyncCall(call);
  }
};

}  // namespace

int main(int argc, char** argv) {
  TApplication application(argc, argv);
  TGlobalObject& global = CreateGlobalObject(TAppPaths::FromEnvironment());
  application.setApplicationName(QString::fromStdString(global.ProductName()));
  int status = 0;
  {
    TProgramActions actions;
    TfrmMain window(global, &actions);
    window.OpenAddress = [](const QString& address) { QDesktopServices::openUrl(QUrl(address)); };
    window.show();
    const QStringList files = application.arguments().mid(1);
    if (!files.isEmpty()) window.AddFiles(files);
    status = application.exec();
  }
  FreeGlobalObject();
  return status;
}
