#pragma once
// The batch as the windows see it: the file list, Add (files described on
// worker threads, rows added in the selection's order), Remove, Clear, Start,
// Stop, Pause, Resume, and the converter's events turned into Qt signals on
// the user-interface thread. It owns the converter; the windows never reach
// an engine or media-library header through it.
//
// Threads:
// - Every method and every signal: the user-interface thread (the thread
//   that created the object).
// - Add describes each file on a thread of the object's own pool, each task
//   with a probe of its own; the converter's probe is never used there.
// - The converter's log, progress and end events are queued by the batch
//   core on the job threads; a queued call into this object's thread drains
//   them (no timer polls the queue).
// - ConvertFrame: written by the converter's picture hook on the job thread
//   (at most every 40 ms), read by the user-interface thread, both under
//   frameLock_.
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/BatchProgress.h"
#include "app/BatchRecords.h"
#include "app/FileList.h"
#include "app/SystemActions.h"

class TGlobalObject;
struct TSavedList;
class TAVProbe;
class DIZAVUrevadado;

// The "Progress" texts of rows that did not convert to their end (the
// reason is the row's ProgressNote); a source that ended early shows
// kIncompleteProgress ("Incomplete").
inline constexpr const char* kFailedProgress = "Failed";
inline constexpr const char* kStoppedProgress = "Stopped";

// "2 files converted, 1 failed, 1 stopped.": the batch's end in words.
QString SummaryText(const TBatchSummary& summary);

// The batch core's records travel in the signals as they are.
Q_DECLARE_METATYPE(TBatchMessage)
Q_DECLARE_METATYPE(TProgressTexts)
Q_DECLARE_METATYPE(TJobEnd)
Q_DECLARE_METATYPE(TBatchSummary)
Q_DECLARE_METATYPE(TAddResult)

class TDesktopBatch : public QObject {
  Q_OBJECT
public:
  // actions may be null (nothing happens at the end of a batch); it and
  // global must outlive this object.
  TDesktopBatch(const TGlobalObject& global, TSystemActions* actions, QObject* parent = nullptr);
  // Cancels the descriptions under way and waits for them, stops a running
  // batch and frees the converter (which waits for its job threads).
  ~TDesktopBatch() override;

  TFileList& List();
  const TFileList& List() const;
  // The converter, for the dialogs that use its probe.
  DIZAVUrevadado& Converter();

  // A new format gives every row the destination it now converts to.
  void SetFormatIndex(int formatIndex);
  int FormatIndex() const;
  // Gives every row's "Destination File" the name Start would give it now,
  // in the output folder and format chosen now (RowsReset follows). Call it
  // when the output folder changes; nothing while a batch runs.
  void RefreshDestinations();
  // Whether the log shows the media libraries' own lines and each added
  // file's description (the "Show technical details" preference).
  void SetTechnicalDetails(bool on);
  bool TechnicalDetails() const;
  // The folder the media libraries load from; empty: the system's.
  void SetLibraryFolder(const QString& folder);
  // Start's end-of-batch choices; may change while the batch runs.
  void SetAfterConversion(bool openFolder, bool powerOff);

  // Add: loads the media libraries (on a worker thread the first time; when
  // they do not load every name is refused and the reason logged), then
  // describes each name on a worker thread and adds its row when its turn in
  // names comes. Folders, unreadable files and names
  // already listed are skipped; open errors are logged. AddFinished follows
  // when every name of every Add so far has been dealt with.
  bool AddFiles(const QStringList& names);
  bool Adding() const;

  // Appends the rows of a saved list as they were saved (nothing is probed:
  // thousands of rows come back at once); a row whose file is gone shows
  // "Missing". RowsReset follows. Refused while a batch runs.
  bool RestoreRows(const TSavedList& saved);
  // "Check failed rows": checks the rows that failed, were stopped or
  // interrupted, unchecks the others; returns how many are checked.
  int CheckFailed();

  bool Remove();
  bool Clear();
  bool Start();
  void Stop();
  // "Stop after this file": the file being converted finishes, no other
  // starts.
  void StopAfterCurrent();
  bool StoppingAfterCurrent() const;
  void Pause();
  void Resume();
  bool Running() const;
  bool Paused() const;
  // The rows of the current (or last) batch's jobs.
  std::vector<int> JobRows() const;
  int JobCount() const;
  // The output folder of the current (or last) batch; empty before one ran.
  QString BatchOutputFolder() const;

  // The last picture the running conversion delivered, taken at most every
  // 40 ms (a copy; null before the first one of a batch).
  QImage ConvertFrame() const;
  bool HasConvertFrame() const;

  // Start makes each row's file the preview's source through this call,
  // with the converter's probe opened on that file (the preview may close
  // it). Without it, Start only shows the file's information in the log.
  void SetPreviewLoader(std::function<void(TAVProbe&)> loader);

  // Whether an exception is the converter's own (shown with a warning icon).
  static bool IsConverterException(const std::exception& error);

signals:
  // A line for the log, written for people: files added or not and why,
  // jobs started, finished or failed with the reason, the batch's end; the
  // libraries' own lines only with technical details on.
  void LogLine(const QString& line);
  // What a message box is about, with its caption and text translated.
  void Message(TBatchMessage kind, const QString& caption, const QString& text);
  void RowAdded(int row);
  // Rows went away or changed in bulk (Remove, Clear, a batch starting).
  void RowsReset();
  void RowChanged(int row);
  void AddFinished(const QList<TAddResult>& results);
  void PreviewStopRequested();
  void JobStarted(int job, int row);
  // A progress report's texts; Report holds the written and the total
  // milliseconds.
  void Progress(const TProgressTexts& progress);
  void JobEnded(const TJobEnd& end);
  void BatchStarted();
  void BatchEnded(const TBatchSummary& summary);
  void PausedChanged(bool paused);

private:
  struct TPrivate;
  class TView;
  bool AddNames(const QStringList& names);
  // Sets a row's "Progress" text and the reason shown with it.
  void MarkRow(int row, const char* progress, const QString& note);
  // The log line of one name of an Add.
  void LogAddResult(const TAddResult& result, int seconds, const QString& infoText);
  void OnDescribed(quint64 ticket);
  void FlushDescribed();
  void DrainEvents();

  std::unique_ptr<TPrivate> d_;
  mutable std::mutex frameLock_;
  QImage convertFrame_;  // guarded by frameLock_
  // When the hook last copied a picture (steady clock, ms); the job thread's.
  std::atomic<qint64> lastFrameCopy_{0};
};
