#pragma once
// The file list kept on disk, so that it survives closing the window, a
// crash or a power cut, and the command line's queue files.
//
// The file is JSON (UTF-8), one object:
//
//   {
//     "format": "tovrin-file-list",
//     "version": 1,
//     "batchRunning": false,     // a batch was converting when this was written
//     "outputFormat": 18,        // only in the command line's lists: the format index
//     "outputFolder": "/out",    // and the output folder, when they were given
//     "rows": [                  // the list's rows, in order
//       {
//         "source": "/videos/a.avi",   // the row's file
//         "checked": true,
//         "state": "done",             // waiting, converting, done, incomplete,
//                                      // failed, stopped or interrupted
//         "reason": "",                // why failed, incomplete, stopped or interrupted
//         "output": "/out/a_(new).mp4",// the file the row converts to (written by Start)
//         "duration": 12,              // the source's length in whole seconds
//         "trimmedLength": "12",       // the "Trimmed Length" column
//         "dialogIndex": 0,
//         "trimStart": 0, "trimLength": 0,          // ms; 0 = from the start, to the end
//         "zoom": "lbox",                            // lbox, cent, full or orig
//         "crop": {"top": 0, "left": 0, "bottom": 0, "right": 0},
//         "startNote": "",
//         "watermark": {...},          // only when a watermark is chosen
//         "tracks": {...}              // only when the track choice is not the automatic one
//       }
//     ]
//   }
//
// A path that is not valid UTF-8 (a file name in another encoding) is kept
// exactly as {"hex": "<its bytes in hexadecimal>"} instead of a string.
// Fields a reader does not know are ignored; missing fields take their
// defaults. A file of a newer version is not read (and not overwritten).
//
// Threads: any thread, one list per caller; no shared state.
#include <string>
#include <vector>

#include "app/FileList.h"

inline constexpr int kSavedListVersion = 1;

struct TSavedList {
  bool BatchRunning = false;
  // The command line's list (--save-queue): the format and the output folder
  // its rows convert to when --queue is not given others; -1 and empty: the
  // stored ones. The windows keep neither (their own choice applies).
  int FormatIndex = -1;
  std::string OutputFolder;
  std::vector<TFileRow> Rows;  // Record, Checked, State, ProgressNote, TrimmedLength are kept
};

// The JSON text of a list, and back. FromJson: false with the reason for
// text that is no list (damaged, truncated, empty); newer is set for a list
// of a version above kSavedListVersion (also false).
std::string SavedListToJson(const TSavedList& list);
bool SavedListFromJson(const std::string& text, TSavedList& list, std::string& error, bool& newer);

// The state's name in the file ("done", ...) and back (false for an
// unknown name).
const char* RowStateName(TRowState state);
bool RowStateFromName(const std::string& name, TRowState& state);
// The "Progress" text a row in this state shows ("100%", "Failed", ...;
// empty for waiting).
std::string ProgressTextOf(TRowState state);

// The windows' saved list: $XDG_STATE_HOME (when absolute) or
// $HOME/.local/state, then tovrinflvvideoconverter/filelist.json.
std::string DefaultSavedListFile();

// What reading a saved list found.
struct TSavedListLoad {
  enum TStatus {
    slLoaded,      // the list was read
    slNone,        // there is no file yet: an empty list
    slDamaged,     // damaged, truncated or empty: kept beside it as KeptAs, the list starts empty
    slNewer,       // written by a newer version: kept beside it as KeptAs, the list starts empty
    slUnreadable,  // cannot be read (no permission, ...): the list starts empty
  };
  TStatus Status = slNone;
  // For the user: what happened, and where the old file is.
  std::string Message;
  std::string KeptAs;
};
// Reads the list at path. A damaged or newer file is renamed (to path +
// ".damaged" or ".newer", with "-1", "-2", ... when such a file exists: no
// file is ever overwritten) so that the next save does not destroy it.
TSavedListLoad LoadSavedList(const std::string& path, TSavedList& list);

// Writes the list at path by atomic replace (a reader sees the old or the
// new file, never half of one), creating the folder. False with the reason.
bool WriteSavedList(const std::string& path, const TSavedList& list, std::string& error);
// The same for a list's text (SavedListToJson).
bool WriteSavedListText(const std::string& path, const std::string& text, std::string& error);

// After a run that ended in the middle of a batch (the list says a batch was
// running or a row was converting): each converting row becomes
// interrupted and checked again, its unfinished output (".part" and the
// empty file that claimed its name) removed, as are the outputs Start
// opened and claimed for the checked rows still waiting; rows done (or done from an
// incomplete source) are unchecked, so that Start converts only what is
// left. Nothing for a list whose batch ended.
struct TRecoveryReport {
  bool Recovered = false;
  int Done = 0;                          // rows that were done
  std::vector<std::string> Interrupted;  // the sources of the interrupted rows
  std::vector<std::string> Removed;      // the unfinished files removed
  int Left = 0;                          // checked rows still to convert
};
TRecoveryReport RecoverInterruptedBatch(TSavedList& list);
// "The last conversion was interrupted ...": the report in words; empty when
// nothing was recovered.
std::string RecoveryMessage(const TRecoveryReport& report);

// The rows of a list as saved, and back into a list: restored rows keep
// their state and its Progress text; a row whose source is gone shows
// kMissingProgress (its state is kept).
TSavedList SavedListOf(const TFileList& list, bool batchRunning);
void AppendSavedRows(TFileList& list, const TSavedList& saved);
