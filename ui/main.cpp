// The windows' program: the main window, with the files given on the
// command line added as Add adds them.
#include <QDesktopServices>
#include <QUrl>

#include "app/GlobalUnit.h"
#include "app/SavedList.h"
#include "app/WindowCommandLine.h"
#include "app/desktop/DesktopServices.h"
#include "ui/ExceptionHandler.h"
#include "ui/MainDialogs.h"
#include "ui/MainPreview.h"
#include "ui/MainWindow.h"
#include "ui/MessageBoxes.h"
#include "ui/SplashWindow.h"
#include "ui/Translations.h"

int main(int argc, char** argv) {
  // Answered before the toolkit starts: no display is needed for them.
  if (const int status = AnswerInformationOptions(argc, argv); status >= 0) return status;
  TApplication application(argc, argv);
  InstallTranslations(application);
  TGlobalObject& global = CreateGlobalObject(TAppPaths::FromEnvironment());
  application.setApplicationName(QString::fromStdString(global.ProductName()));
  auto* splash = new TfrmCover();  // deletes itself when it closes
  splash->ShowNow();
  int status = 0;
  {
    TfrmMain* shown = nullptr;
    // A folder that does not open, or a power-off the system refuses, is
    // shown in a warning box.
    TDesktopActions actions([&shown](const QString& message) {
      if (shown) ShowWarning(shown, QString::fromStdString(GlobalObject->ProductName()), message);
    });
    TDesktopNotifier notifier;
    TfrmMain window(global, &actions);
    shown = &window;
    new TMainPreview(window);  // owned by the window
    ConnectFormatAndFileDialogs(window);
    window.OpenAddress = [](const QString& address) { OpenWebAddress(address); };
    window.Notify = [&notifier](const QString& title, const QString& body) { notifier.Notify(title, body); };
    window.show();
    splash->CloseWhenShown(&window);
    // The list of the last run comes back first; files given now follow it.
    window.UseSavedList(QString::fromStdString(DefaultSavedListFile()));
    QStringList files = application.arguments().mid(1);
    // "--" ends the options; what follows is files even when it starts with "-".
    files.removeOne(QStringLiteral("--"));
    if (!files.isEmpty()) window.AddFiles(files);
    status = application.exec();
  }
  FreeGlobalObject();
  return status;
}
