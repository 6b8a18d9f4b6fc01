// The desktop's services that are safe to run in a test: notifications
// against a bus of the test's own (and against no bus), the help page choice
// and the failure reporting of the end-of-batch actions. Powering off is
// never called here.
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "app/desktop/DesktopServices.h"
#include "app/desktop/ProjectLinks.h"

namespace {

// Stands in for the desktop's notification server on a private bus.
class TFakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
  QStringList Received;  // "app|icon|summary|body" per call

public slots:
  // Exported through ExportAllSlots, this slot answers the standard Notify method; the unnamed
  // replaces-id, actions, hints and timeout arguments are ignored, and the returned id is the
  // running call count, so the first notification gets 1.
  uint Notify(const QString& appName, uint, const QString& appIcon, const QString& summary,
              const QString& body, const QStringList&, const QVariantMap&, int) {
    Received << QStringList{appName, appIcon, summary, body}.join('|');
    return static_cast<uint>(Received.size());
  }
};

// Creates the parent folders first so a nested path such as built/bin/help/index.html can be
// written; a failed open marks the test failed and returns from this helper only.
void WriteFile(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("<html></html>");
}

}  // namespace

class DesktopServicesTest : public QObject {
  Q_OBJECT

private slots:
  void NotificationReachesTheServer() {
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon.isEmpty()) QSKIP("dbus-daemon is not installed");
    // A bus of the test's own, with nothing that could be started on demand.
    QTemporaryDir folder;
    // The policy lets any sender reach any name and lets any connection own a name, which the fake
    // server needs to claim the notifications service.
    QFile config(folder.filePath("bus.conf"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QString("<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                         "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                     .arg(folder.path())
                     .toUtf8());
    config.close();
    QProcess bus;
    // With --nofork the daemon stays a child of this QProcess, so kill() ends it;
    // --print-address=1 writes the bus address to standard output.
    bus.start(daemon, {"--config-file=" + config.fileName(), "--nofork", "--print-address=1"});
    QVERIFY(bus.waitForStarted(10000));
    QByteArray address;
    while (!address.contains('\n') && bus.waitForReadyRead(10000)) address += bus.readAllStandardOutput();
    address = address.trimmed();
    QVERIFY2(!address.isEmpty(), "the private bus gave no address");

    {
      // Two separately named connections make the call really travel through the daemon from
      // client to server.
      QDBusConnection server = QDBusConnection::connectToBus(QString::fromUtf8(address), "fake-server");
      QDBusConnection client = QDBusConnection::connectToBus(QString::fromUtf8(address), "notifier");
      QVERIFY(server.isConnected() && client.isConnected());
      TFakeNotifications fake;
      QVERIFY(
          server.registerObject("/org/freedesktop/Notifications", &fake, QDBusConnection::ExportAllSlots));
      // Claiming the well-known name is what routes the notifier's calls to the fake object.
      QVERIFY(server.registerService("org.freedesktop.Notifications"));

      TDesktopNotifier notifier(client);
      QVERIFY(notifier.Available());
      notifier.Notify("Conversion finished", "3 files converted, 1 failed.");
      // QTRY keeps the event loop running, which lets the server connection dispatch the incoming
      // call.
      QTRY_COMPARE_WITH_TIMEOUT(fake.Received.size(), 1, 10000);
      QCOMPARE(fake.Received.first(), QString(kProductName) + "|" + kProgramIconName +
                                          "|Conversion finished|3 files converted, 1 failed.");
      server.unregisterObject("/org/freedesktop/Notifications");
    }
    // The connections are dropped before the daemon is killed.
    QDBusConnection::disconnectFromBus("fake-server");
    QDBusConnection::disconnectFromBus("notifier");
    bus.kill();
    bus.waitForFinished(10000);
  }

  void NotifierWithoutABusDoesNothing() {
    // A socket path that does not exist yields a connection that is not connected.
    QDBusConnection none = QDBusConnection::connectToBus("unix:path=/nonexistent/bus-socket", "no-bus");
    TDesktopNotifier notifier(none);
    QVERIFY(!notifier.Available());
    notifier.Notify("Conversion finished", "nothing to see");  // must return without raising or blocking
    QDBusConnection::disconnectFromBus("no-bus");
  }

  void HelpPrefersTheShippedPage() {
    TGlobalObject global;
    global.SetHelpPageUrl(kHelpPageUrl);
    QTemporaryDir root;
    const QString built = root.filePath("built/bin");
    const QString installed = root.filePath("prefix/bin");
    QDir().mkpath(built);
    QDir().mkpath(installed);

    // With no local page yet, the configured web address is returned.
    QCOMPARE(HelpPageUrl(global, built), QUrl(kHelpPageUrl));
    WriteFile(built + "/help/index.html");
    QCOMPARE(HelpPageUrl(global, built),
             QUrl::fromLocalFile(QFileInfo(built + "/help/index.html").canonicalFilePath()));
    // The installed bin folder has no help folder of its own, so the page under the sibling share
    // tree is chosen; the trailing slash checks that a folder path ending in a separator still
    // works.
    WriteFile(root.filePath("prefix/share/tovrinflvvideoconverter/help/index.html"));
    QCOMPARE(
        HelpPageUrl(global, installed + "/"),
        QUrl::fromLocalFile(QFileInfo(root.filePath("prefix/share/tovrinflvvideoconverter/help/index.html"))
                                .canonicalFilePath()));
  }

  void OpenFolderFailureIsLoggedNotRaised() {
    QStringList log;
    TDesktopActions actions([&log](const QString& message) { log << message; });
    // An empty path fails to open; the failure goes once through the callback, and LastError keeps
    // the same text.
    actions.OpenFolder("");
    QCOMPARE(log.size(), 1);
    QCOMPARE(actions.LastError(), log.first());
    QVERIFY(log.first().contains("Cannot open the folder"));
  }
};

QTEST_MAIN(DesktopServicesTest)
#include "DesktopServicesTest.moc"
