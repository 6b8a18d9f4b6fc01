/*
 * Builds a frameless, always-on-top splash whose picture a file found on disk can replace, else
 * the built-in one is used. ShowNow centres and paints it at once. CloseWhenShown then watches the
 * main window through an event filter and closes the splash by a queued call on its first Show
 * event or on its destruction, and WA_DeleteOnClose makes that close delete it.
 */
#include "ui/SplashWindow.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "app/desktop/ProgramFiles.h"
#include "ui/AppIcons.h"

TfrmCover::TfrmCover(const QString& programFolder)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("frmCover"));
  setAccessibleName(tr("Tovrin FLV Video Converter is starting"));

  const QString relative = QString::fromUtf8(kCoverFile);
  const QString file =
      programFolder.isEmpty() ? FindProgramFile(relative) : FindProgramFile(relative, programFolder);
  if (!file.isEmpty()) {
    QPixmap replacement(file);
    // A file that exists but does not load leaves pictureFile_ empty, so the built-in picture is
    // used instead.
    if (!replacement.isNull()) {
      picture_ = replacement;
      pictureFile_ = file;
    }
  }
  if (picture_.isNull()) picture_ = ProgramPicture(QStringLiteral("splash.jpg"));

  imgCover = new QLabel(this);
  imgCover->setObjectName(QStringLiteral("imgCover"));
  imgCover->setPixmap(picture_);
  imgCover->setScaledContents(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(imgCover);
  setFixedSize(kWidth, kHeight);
}

void TfrmCover::ShowNow() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  show();
  repaint();
  // repaint paints synchronously; processing events without user input lets the window reach the
  // screen before startup goes on, and no clicks are handled meanwhile.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfrmCover::CloseWhenShown(QWidget* mainWindow) {
  if (!mainWindow || mainWindow->isVisible()) {
    CloseSoon();
    return;
  }
  mainWindow_ = mainWindow;
  mainWindow->installEventFilter(this);
  // The main window going away without ever showing takes the splash along.
  connect(mainWindow, &QObject::destroyed, this, &TfrmCover::CloseSoon);
}

bool TfrmCover::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mainWindow_ && event->type() == QEvent::Show) {
    // Only the first Show counts; removing the filter means later shows of the main window do
    // nothing here.
    mainWindow_->removeEventFilter(this);
    CloseSoon();
  }
  // The event passes on unconsumed.
  return QWidget::eventFilter(watched, event);
}

void TfrmCover::CloseSoon() {
  // Closed from the event loop, not from inside the caller's show().
  QMetaObject::invokeMethod(
      this, [this] { close(); }, Qt::QueuedConnection);
}
