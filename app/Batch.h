#pragma once
// The file list's operations and the batch conversion behind the main window
// and the command line: adding files, turning the checked rows into the
// converter's jobs, and turning the converter's events into updates that a
// view applies on its own thread.
//
// Threads:
// - Every operation of TBatchConverter, and Drain, run on the application's
//   thread (the user-interface thread of the windows, the main thread of the
//   command line).
// - The converter's OnLog, OnProgress and OnTerminate handlers run on job
//   threads; they only push records into the event queue and call the
//   wake-up callback. Drain applies the records in the order the events
//   arrived; every view and system-action call comes from Drain or from an
//   operation, so always on the application's thread.
// - OnCustomHook and OnBeforeHook are left to the application.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/BatchEvents.h"
#include "app/BatchProgress.h"
#include "app/BatchRecords.h"
#include "app/FileList.h"
#include "app/GlobalUnit.h"
#include "app/OutputNaming.h"
#include "app/SourceInfo.h"
#include "app/SystemActions.h"
#include "engine/component/ZERIConverter.h"
#include "engine/probe/StreamList.h"

// What the batch shows. Every call comes on the application's thread; the
// defaults do nothing.
class TBatchView {
public:
  virtual ~TBatchView() = default;
  // A line for the log pane.
  virtual void AppendLog(const std::string& /*line*/) {}
  // What Start decided for a row's tracks (left out, copied, re-encoded and
  // why); the log pane by default.
  virtual void TrackNote(const std::string& line) { AppendLog(line); }
  // A message box with its caption.
  virtual void ShowMessage(TBatchMessage /*kind*/, const std::string& /*caption*/,
                           const std::string& /*text*/) {}
  // Start has opened the row's file in the converter's probe: the preview
  // shows its first picture (and may close the probe when the file is a
  // still picture).
  virtual void LoadPreview(TAVProbe& /*probe*/) {}
  // Whether LoadPreview shows anything: Start then opens each row's file
  // for it. A view without a preview says false, and Start builds each job
  // from what Add learnt of the file while the file is unchanged.
  virtual bool ShowsPreview() const { return true; }
  // The preview stops: before a batch runs, and when the list empties.
  virtual void StopPreview() {}
  // Start made no job of this checked row; the reason is in the log too.
  virtual void RowSkipped(int /*row*/, const std::string& /*message*/) {}
  // Start made a job of this row with a change the user should know of
  // (a trim that runs past the end converts to the end); in the log too.
  virtual void RowNote(int /*row*/, const std::string& /*note*/) {}
  virtual void JobStarted(int /*job*/, int /*row*/) {}
  // A progress report; the row's "Progress" text is already in the list.
  virtual void ShowProgress(const TProgressTexts& /*progress*/) {}
  // A job's end; a finished row's "Progress" text ("100%") is in the list.
  virtual void JobEnded(const TJobEnd& /*end*/) {}
  // The batch is over and its jobs are gone: the view re-enables its
  // controls and closes its progress display.
  virtual void BatchEnded(const TBatchSummary& /*summary*/) {}
  // A log line of the converter (job -1: of no job).
  virtual void ConverterLog(int /*job*/, TLogLevel /*level*/, const std::string& /*text*/) {}
};

// Applies the events of one batch to the list and the view: the row of each
// job, its progress texts, its end, and the end of the batch with its
// actions. Used by TBatchConverter; on its own it is the unit the tests feed.
class TBatchTracker {
public:
  // jobRows[k] is the list row of job k; outputs[k] its output file;
  // outputFolder the folder the batch writes to.
  TBatchTracker(TFileList& list, TBatchView& view, TSystemActions* actions, std::vector<int> jobRows,
                std::vector<std::string> outputs, std::string outputFolder, std::string productName);

  // The end-of-batch choices of the progress dialog ("Open the output folder
  // after conversion", "Shut down computer after conversion").
  void SetAfterConversion(bool openFolder, bool powerOff);

  // Applies one event; true when it was the end of the batch.
  bool Apply(const TBatchEvent& event);

  const std::vector<int>& JobRows() const { return jobRows_; }
  const TBatchSummary& Summary() const { return summary_; }
  // The row of job index, or -1 for an index outside the batch.
  int RowOfJob(int job) const;

private:
  void ApplyProgress(const TProgressReport& report);
  void ApplyTerminate(const TBatchEvent& event);
  void EndBatch();

  TFileList& list_;
  TBatchView& view_;
  TSystemActions* actions_;
  std::vector<int> jobRows_;
  std::vector<std::string> outputs_;
  std::string outputFolder_;
  std::string productName_;
  bool openFolder_ = false;
  bool powerOff_ = false;
  // The last job converted to its end: the end of the batch runs the
  // chosen actions.
  bool lastJobFinished_ = false;
  TBatchSummary summary_;
};

// The row's trim against the source's length in ms (0 or less: unknown, not
// checked). False with the message when the trim starts at or past the end;
// toEnd with a note when its length runs past the end (the file converts to
// its end).
bool CheckTrim(const TlvFilesRecord& record, int64_t durationMs, std::string& error, std::string& note,
               bool& toEnd);

class TBatchConverter {
public:
  // Installs its OnLog, OnProgress and OnTerminate on the converter; all
  // references must outlive this object. actions may be null.
  TBatchConverter(DIZAVUrevadado& converter, TFileList& list, const TGlobalObject& global, TBatchView& view,
                  TSystemActions* actions = nullptr);
  // Stops a running batch and takes the handlers off the converter.
  ~TBatchConverter();
  TBatchConverter(const TBatchConverter&) = delete;
  TBatchConverter& operator=(const TBatchConverter&) = delete;

  // Called on a job thread whenever events wait: the application then calls
  // Drain on its own thread. Set it while no batch runs.
  void SetWakeUp(std::function<void()> wakeUp) { queue_.SetWakeUp(std::move(wakeUp)); }

  // The chosen output format, 0 to 17.
  void SetFormatIndex(int formatIndex) { formatIndex_ = formatIndex; }
  int FormatIndex() const { return formatIndex_; }
  // The folder the media libraries load from: by default the "LibAV"
  // folder beside the program when there is one; empty: the system's.
  void SetLibraryFolder(const std::string& folder) { libraryFolder_ = folder; }
  // Whether each job hands every converted picture to OnCustomHook (the
  // windows' progress preview). On by default.
  void SetPictureHook(bool on) { pictureHook_ = on; }
  // The deinterlacing of the next jobs ("auto", "on", "off"), in place of
  // the stored setting; empty keeps the setting.
  void SetDeinterlace(const std::string& mode) { deinterlace_ = mode; }
  // Up to n jobs at once; 1 (the windows' choice) runs them one after
  // another.
  void SetThreadMode(int n) { threadMode_ = n < 1 ? 1 : n; }
  TOutputNaming& Naming() { return naming_; }
  // Copy every stream the container can hold as it is (the command line's
  // --copy); the format's own copy choice applies without it.
  void SetCopyStreams(bool on) { copyStreams_ = on; }
  // The size the next jobs are fitted into and the loudness they are
  // brought to, in place of the stored ones ("25M", "-16"; the command
  // line's --fit-size and --loudness); empty keeps the stored ones.
  void SetFitSize(const std::string& size) { fitSize_ = size; }
  void SetLoudness(const std::string& lufs) { loudness_ = lufs; }
  void SetAfterConversion(bool openFolder, bool powerOff);

  // Add: loads the media libraries, then adds a checked row for each name
  // that is a readable file, not yet in the list, and opens in the
  // converter. The log receives each file's description or open error.
  std::vector<TAddResult> AddFiles(const std::vector<std::string>& names);
  // Add in steps, for a caller that describes the files on threads of its
  // own: LoadLibraries once per Add (false: the reason is in the log and in
  // error); CheckFile for each name (arAdded when it may be added);
  // AddDescribed adds the row, or logs the open error, with the same log
  // lines as AddFiles (a description from DescribeFile, SourceInfo.h). The
  // application's thread; rows come in call order.
  bool LoadLibraries(std::string& error);
  TAddResult CheckFile(const std::string& name) const;
  TAddResult AddDescribed(const std::string& name, int dialogIndex, const TFileDescription& description);
  // The folder the media libraries load from (empty: the system's).
  const std::string& LibraryFolder() const { return libraryFolder_; }

  // Remove: the selected row (the jobs are not touched); the preview stops
  // when the list empties. Refused while a batch runs.
  bool Remove();
  // Clear: every row; the preview stops. Refused while a batch runs.
  bool Clear();

  // Start: makes a job of each checked row and starts the batch. A row whose
  // file no longer opens, or whose output cannot be created, is reported in
  // the log and skipped; the other rows still convert. False when no batch
  // started: none checked, a batch running, a stored setting that does not
  // convert, or not one row that could be made a job.
  bool Start();
  // Stop, Pause, Resume of the running batch.
  void Stop();
  // Lets the file being converted finish, then stops the batch as Stop
  // does (the files not started end as stopped). With several files at once,
  // the first one to end stops the others.
  void StopAfterCurrent();
  bool StoppingAfterCurrent() const { return stopAfterCurrent_; }
  void Pause();
  void Resume();

  // Applies the events that have arrived, in order. On the application's
  // thread, after the wake-up (a call with nothing waiting does nothing).
  void Drain();

  bool Running() const { return running_; }
  // The rows of the current (or last) batch's jobs; empty before the first.
  const std::vector<int>& JobRows() const { return jobRows_; }
  // The output file of each job of the current (or last) batch.
  const std::vector<std::string>& JobOutputs() const { return jobOutputs_; }

private:
  void InstallHandlers();
  void AppendLog(const std::string& line) { view_.AppendLog(line); }
  // Builds the job of one checked row; false with the reason when it cannot
  // (inputFailed: because the source did not open).
  bool BuildJob(int row, const std::string& suffix, std::string& error, bool& inputFailed, std::string& note);
  void AbandonBatch();
  // Announces the jobs made so far and starts them; open: more are queued
  // with QueueBuiltJob while they run.
  void StartBuiltJobs(bool open);
  void QueueBuiltJob();
  // BatchFit.cpp: the row's size to fit into and loudness put into its
  // output record (video bit rate and two passes, loudness target); false
  // with the reason when the row cannot be fitted (a size too small, a
  // length under a second, a size that is no size).
  bool FitRow(const TlvFilesRecord& record, const TSourceInfo& source, bool trimToEnd, TOutputOptions& output,
              std::string& error, std::string& note);
  // BatchTracks.cpp: the row's track plan put into its output record (the
  // tracks kept, copy or encode, the key-frame start of a copied trim), its
  // log lines written.
  // The probe is opened on the row's file when a copied trim needs its key
  // frames and it is not open yet.
  void PlanRowTracks(int row, const std::vector<TStreamDescription>& streams, const TSourceInfo& source,
                     TAVProbe& probe, const TInputOptions& input, TOutputOptions& output);
  // What Add learnt of each file, by file name: Start builds a job from it
  // without opening the file again while the file is unchanged and no
  // preview needs it open.
  std::map<std::string, TFileDescription> described_;

  DIZAVUrevadado& converter_;
  TFileList& list_;
  const TGlobalObject& global_;
  TBatchView& view_;
  TSystemActions* actions_;
  TOutputNaming naming_;
  TBatchEventQueue queue_;
  std::unique_ptr<TBatchTracker> tracker_;

  int formatIndex_ = 0;
  std::string libraryFolder_;
  bool pictureHook_ = true;
  std::string deinterlace_;
  bool copyStreams_ = false;
  std::string fitSize_;
  std::string loudness_;
  int threadMode_ = 1;
  bool openFolder_ = false;
  bool powerOff_ = false;
  bool running_ = false;
  std::vector<int> jobRows_;
  std::vector<std::string> jobOutputs_;
  int skipped_ = 0;

  // Which jobs the converter has started, followed in its handlers (guarded
  // by its event lock, which serialises them): it starts jobs in list order,
  // threadMode_ at first and the next one after each end, until a stop.
  int jobsStarted_ = 0;
  int jobCount_ = 0;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> stopAfterCurrent_{false};
};
