#pragma once
// What the file information window shows of one file, worked out on a worker
// thread by a probe of its own so the window never waits on the file.
//
// Threads: DescribeFileForWindow runs on any thread once the media libraries are
// loaded. TFileDescriber lives on the user-interface thread, loads the
// libraries there when they are not loaded yet, and its Described signal
// comes there, queued from the worker.
#include <QObject>
#include <QString>

#include "app/SourceInfo.h"
#include "engine/probe/StreamList.h"

// One line for a stream of the file information's list:
// "#2 Audio: aac, deu \"Deutsch\", 2 channels, 44100 Hz".
QString StreamLine(const TStreamDescription& stream);

// Describes the file with a probe of its own (DescribeFile of SourceInfo.h);
// a file without streams, or libraries not loaded, give a description with
// Opened false.
TFileDescription DescribeFileForWindow(const QString& fileName);

// "%d.%.3d Second": whole seconds and milliseconds of a duration; empty when
// unknown.
QString DurationText(qint64 durationUs);
// The codec name of the first audio stream line of a probe's information
// text: after the first "Audio:" and the blank that follows, up to the next
// "," or the profile and tag in parentheses; empty when there is none.
QString AudioFormatFromInfoText(const QString& infoText);
// A path for a label of limited width: whole when shorter than wholeBelow
// characters, else its first keep characters, "..", its extension (with the
// dot) and two blanks.
QString ShortenedPath(const QString& path, int wholeBelow, int keep);

class TFileDescriber : public QObject {
  Q_OBJECT
public:
  explicit TFileDescriber(QObject* parent = nullptr);
  ~TFileDescriber() override;

  // Loads the media libraries when they are not loaded yet (from the
  // program's bundled folder, else the system's), then starts describing
  // the file on a worker thread; returns the request's
  // number. A later request makes the answers of earlier ones stale:
  // Described comes for the latest request only.
  int Describe(const QString& fileName);
  // Forgets every request in flight; no Described comes for them.
  void Cancel();
  bool Busy() const { return pending_ > 0; }

signals:
  void Described(int request, const TFileDescription& description);

private:
  int latest_ = 0;
  int pending_ = 0;
};
