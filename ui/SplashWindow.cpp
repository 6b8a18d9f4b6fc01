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
  setAccessibleName(QStringLiteral("Tovrin FLV Video Converter is starting"));

  const QString relative = QString::fromUtf8(kCoverFile);
  const QString file =
      programFolder.isEmpty() ? FindProgramFile(relative) : FindProgramFile(relative, programFolder);
  if (!file.isEmpty()) {
    QPixmap replacement(file);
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

  tmr1.setInterval(1000);
  connect(&tmr1, &QTimer::timeout, this, &TfrmCover::Tick);
}

void TfrmCover::ShowNow() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  show();
  repaint();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfrmCover::CloseWhenShown(QWidget* mainWindow) {
  mainWindow_ = mainWindow;
  watching_ = true;
  tmr1.start();
}

void TfrmCover::Tick() {
  if (!watching_) return;
  if (mainWindow_ && !mainWindow_->isVisible()) return;
  tmr1.stop();
  close();
}
