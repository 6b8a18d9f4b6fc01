#pragma once
// What the trim, crop, watermark and tracks choices do to the file list:
// which rows take a choice (one row, or every checked row), the rows left
// unchanged and why, and the "Trimmed Length" text a trim gives a row. The
// dialogs only read their forms and hand the choice here; the command line
// stores its trim the same way.
//
// Threads: the application's (user-interface) thread, like the list.
#include <cstdint>
#include <string>
#include <vector>

#include "app/FileList.h"
#include "app/SourceInfo.h"

// The rows a choice goes to: the row it was made for, or every checked row.
enum class TApplyTo { Row, CheckedRows };

// Why a checked row did not take a choice meant for every checked row.
enum class TLeftReason {
  ShorterThanTrim,   // its file ends before the chosen part does
  OtherPictureSize,  // its picture size differs from the one the crop was chosen on
};

struct TRowLeft {
  int Row = -1;
  TLeftReason Reason = TLeftReason::ShorterThanTrim;
};

// The outcome of applying a choice: the rows that took it, in list order,
// and the checked rows left unchanged with the reason.
struct TRowsApplied {
  std::vector<int> Changed;
  std::vector<TRowLeft> Unchanged;
};

// The trim dialog's Ok, as the rows store it.
struct TTrimChoice {
  TMediaTime TrimStart{0};   // 0 = from the beginning
  TMediaTime TrimLength{0};  // 0 = to the end
  // The kept length in whole seconds for the "Trimmed Length" column; -1 when
  // nothing is trimmed (the column shows the file's length).
  int64_t ColumnSeconds = -1;
};

// The whole seconds a row's trim keeps: the trim's length, else the file's
// length after the start (never below 0); -1 when nothing is trimmed.
int64_t TrimmedSeconds(const TlvFilesRecord& record);

// The media a row converts: the trim's length, else the file's length after
// the trim's start (never below 0).
TMediaTime ExpectedLength(const TlvFilesRecord& record);

// Stores a trim in a row with its "Trimmed Length" text: the seconds kept,
// or the file's length when columnSeconds is negative.
void StoreTrim(TFileRow& row, TMediaTime start, TMediaTime length, int64_t columnSeconds);
// Stores a trim whose column text follows from the record (TrimmedSeconds).
void StoreTrim(TFileRow& row, TMediaTime start, TMediaTime length);

// The trim: the row takes the choice as it is. With CheckedRows every other
// checked row takes the same start and length, unless its file (its whole
// seconds) is shorter than the chosen part: such a row is left unchanged.
TRowsApplied ApplyTrim(TFileList& list, int row, const TTrimChoice& choice, TApplyTo to);
// The trim dialog's Reset: the row converts whole again.
TRowsApplied ClearTrim(TFileList& list, int row);

// The borders a crop cuts off, in even video pixels.
struct TCropBorders {
  int Top = 0;
  int Bottom = 0;
  int Left = 0;
  int Right = 0;
};

// A checked row's picture size, learnt before a crop goes to checked rows.
struct TRowPicture {
  int Row = -1;
  TPictureSize Size;
};

// The rows besides row whose picture size a crop for every checked row needs
// to know: the other checked rows, in order.
std::vector<int> OtherCheckedRows(const TFileList& list, int row);

// The crop: the row takes the borders and the zoom mode; each of others (the
// other checked rows, with their picture sizes) takes the borders when its
// picture has the size the crop was chosen on, and is left unchanged
// otherwise.
TRowsApplied ApplyCrop(TFileList& list, int row, const TCropBorders& borders, const std::string& zoomMode,
                       const TPictureSize& size, const std::vector<TRowPicture>& others);

// The watermark and the tracks: the row, or every checked row (the row
// itself only when it is checked), takes the choice.
TRowsApplied ApplyWatermark(TFileList& list, int row, const TWatermark& watermark, TApplyTo to);
TRowsApplied ApplyTracks(TFileList& list, int row, const TTrackChoice& tracks, TApplyTo to);
