#pragma once
// The seven skins: one style sheet template filled with seven colour
// variants, applied application-wide so every window and dialog takes the
// current one, and the odd-row colour of the file list of each.
//
// Threads: the user-interface thread.
#include <QColor>
#include <QString>

inline constexpr int kSkinCount = 7;

struct TSkin {
  const char* MenuText;  // the entry of Tools > Skin
  QColor OddRow;         // odd rows of the file list
  QColor Face;           // window and group background
  QColor Accent;         // buttons, menu highlight, progress chunk
  QColor Border;         // frames
};

// The skin of index 0 to 6; index must be in that range.
const TSkin& SkinAt(int index);
// The odd-row colour of the skin of index; RGB(235, 235, 235) for an index
// that is none of the seven.
QColor OddRowColour(int index);
// The style sheet of the skin of index (an index outside 0 to 6 gives the
// first skin's).
QString SkinStyleSheet(int index);

// Applies the skin to the whole application and makes it the current one.
void ApplySkin(int index);
// The skin applied last; -1 before any.
int CurrentSkin();
