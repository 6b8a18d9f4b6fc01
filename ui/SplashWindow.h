#pragma once
// TfrmCover: the splash picture shown while the program starts, closed once
// the main window is showing.
//
// Threads: the user-interface thread.
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;

class TfrmCover : public QWidget {
  Q_OBJECT

public:
  // The size of the splash window.
  static constexpr int kWidth = 399;
  static constexpr int kHeight = 239;
  // The picture that replaces the built-in one when it lies in the program
  // folder (or the installed data folder).
  static constexpr const char* kCoverFile = "skin/divarazoradav.jpg";

  // programFolder: where kCoverFile is looked for; empty for the running
  // program's folder.
  explicit TfrmCover(const QString& programFolder = QString());

  // Shows the splash centred on the screen and paints it at once.
  void ShowNow();
  // Closes (and deletes) the splash on the first timer tick, at most one
  // second after mainWindow is showing. Ticks while mainWindow is not yet
  // visible keep it up; a mainWindow that goes away closes it as well.
  void CloseWhenShown(QWidget* mainWindow);

  // Where the picture came from: the file's path, or empty for the
  // built-in picture.
  const QString& PictureFile() const { return pictureFile_; }
  const QPixmap& Picture() const { return picture_; }

  QLabel* imgCover = nullptr;
  QTimer tmr1;

private:
  void Tick();

  QPixmap picture_;
  QString pictureFile_;
  QPointer<QWidget> mainWindow_;
  bool watching_ = false;
};
