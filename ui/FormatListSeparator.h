#pragma once
// A line drawn above the first of today's formats in an output format list,
// between them and the eighteen classic ones. Drawn by the item delegate, so
// the list's item index stays the format index.
//
// Threads: the user-interface thread.
#include "app/GlobalUnit.h"

class QComboBox;

// Installs the delegate on the box's drop-down list and describes the
// formats in their tooltips ("Original" keeps the source's size and rate).
void DecorateFormatList(QComboBox* box);
// Greys out today's formats whose encoder the installed libraries lack, the
// reason in the item's tooltip.
void MarkUnavailableFormats(QComboBox* box, const TGlobalObject& global);
