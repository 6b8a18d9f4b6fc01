#pragma once
// The widgets of a preview: the picture box that draws the player's frames
// fitted on sky blue, and a view that lays out the box, the time label, the
// track bar and the play and pause buttons around one TPreviewPlayer.
//
// Threads: the user-interface thread.
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QWidget>

#include "app/desktop/PreviewPlayer.h"

// A box of a fixed size showing one picture fitted into it (DrawFitted) on
// the preview background.
class TPreviewBox : public QWidget {
  Q_OBJECT
public:
  TPreviewBox(const QSize& size, QWidget* parent = nullptr);
  void SetFrame(const QImage& frame);
  void Clear();
  const QImage& Frame() const { return frame_; }
  // Where the picture is drawn, in the box's coordinates (the whole box
  // without a picture).
  QRect PictureRect() const;
  // The box as shown, margins included.
  QImage Shown();

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QImage frame_;
};

// Box, time label, track bar and buttons over a player. The label shows the
// caption given ("Time:") followed by the time.
class TPreviewView : public QWidget {
  Q_OBJECT
public:
  TPreviewView(TPreviewPlayer& player, const QSize& boxSize, QWidget* parent = nullptr);

  TPreviewBox* imgPreview;
  QLabel* lblPTS;
  QSlider* trcPreview;
  QToolButton* imgbtnPlay;
  QToolButton* imgbtnpause;

signals:
  void PlayClicked();
  void PauseClicked();

private:
  void ApplyTrack(const TPreviewTrack& track);
  TPreviewPlayer& player_;
};
