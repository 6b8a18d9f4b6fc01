#pragma once
// TfrmCover: the splash picture shown while the program starts, closed once
// the main window is showing.
//
// Threads: the user-interface thread.
#include <QPixmap>
#include <QPointer>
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
  // Closes (and deletes) the splash as soon as mainWindow is showing: at
  // once when it already is, else when it is shown. A mainWindow that goes
  // away closes it as well.
  void CloseWhenShown(QWidget* mainWindow);

  // Where the picture came from: the file's path, or empty for the
  // built-in picture.
  const QString& PictureFile() const { return pictureFile_; }
  const QPixmap& Picture() const { return picture_; }

  QLabel* imgCover = nullptr;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void CloseSoon();

  QPixmap picture_;
  QString pictureFile_;
  QPointer<QWidget> mainWindow_;
};
