#pragma once
// The records the batch hands its views: what a message box is about, a
// job's end, the batch's summary and Add's result per name. Plain data, no
// engine header, so the windows' facade passes them on as they are.
#include <string>

// What a message box of the batch is about, so that a view can tell them
// apart (the command line prints some and leaves others to its own lines).
enum TBatchMessage {
  bmFolderWarning,  // the output folder was replaced by the default folder
  bmNoCheckedRow,   // Start with no checked row
  bmJobError,       // a job ended with an error
  bmStartError,     // Start could not build the batch (a stored value that does not convert)
};

// The "Progress" text of a row whose job converted an incomplete source.
inline constexpr const char* kIncompleteProgress = "Incomplete";

struct TJobEnd {
  int Job = -1;
  int Row = -1;
  bool Finished = false;   // converted to its end
  bool Exception = false;  // ended by an error; Message says which
  // With Finished: empty, or why the source was incomplete (it ended early
  // or held damaged data), which makes the job no clean success.
  std::string Message;
  std::string OutputFile;
  bool Stopped() const { return !Finished && !Exception; }
  bool Incomplete() const { return Finished && !Exception && !Message.empty(); }
};

struct TBatchSummary {
  int Jobs = 0;
  int Finished = 0;
  int Incomplete = 0;  // of the finished jobs, those whose source was incomplete
  int Failed = 0;
  int Stopped = 0;
  int Skipped = 0;  // checked rows Start could not make a job of
};

// One result of Add per given name.
struct TAddResult {
  enum TStatus {
    arAdded,
    arDuplicate,     // a row with this caption exists: not added again
    arFolder,        // a folder, not a file
    arUnreadable,    // the file cannot be read
    arOpenError,     // the converter cannot open it
    arLibraryError,  // the media libraries did not load
    arBusy,          // a batch is running
  };
  std::string FileName;
  TStatus Status = arAdded;
  std::string Message;
  int Row = -1;
};
