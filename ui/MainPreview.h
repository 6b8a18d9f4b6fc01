#pragma once
// The main window's "Fast preview" played by a preview player, its snapshot
// button, and the trim and crop dialogs opened from the window's entries.
// Created once over a main window (one line where the window is made); the
// window owns it.
//
// Threads: the user-interface thread.
#include <QObject>
#include <memory>

#include "app/desktop/PreviewPlayer.h"

class TfrmMain;
class TfrmTrim;
class TfrmCrop;

class TMainPreview : public QObject {
  Q_OBJECT
public:
  explicit TMainPreview(TfrmMain& window);
  ~TMainPreview() override;

  TPreviewPlayer& Player() { return player_; }
  // Created on first use and kept.
  TfrmTrim& TrimDialog();
  TfrmCrop& CropDialog();

  // The group's buttons and the list's double click. Play on an empty list
  // runs Add and plays the first row that Add adds, when it arrives.
  void Play();
  void Pause();
  void Stop();
  void Snap();
  void DoubleClick();

private:
  void OpenPreview(int row);
  void PlaySelected();
  void ApplyTrack(const TPreviewTrack& track);
  void ApplyState();
  void EditRow(bool trim);

  TfrmMain& window_;
  TPreviewPlayer player_;
  // Stopped by Stop or by an emptied list: the placeholder shows instead of
  // the last picture.
  bool placeholder_ = true;
  // Play on an empty list ran Add: the first row it adds is played.
  bool playWhenAdded_ = false;
  TfrmTrim* trim_ = nullptr;
  TfrmCrop* crop_ = nullptr;
};
