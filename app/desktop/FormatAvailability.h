#pragma once
// Whether each output format can convert with the installed media libraries,
// for the windows' format lists.
//
// Threads: the user-interface thread (it may load the media libraries).
#include <QString>

#include "app/GlobalUnit.h"

// Why the format cannot convert (an encoder the libraries lack), loading the
// libraries first when they are not loaded yet; empty when it can, or when
// the libraries cannot be loaded (that is reported where files are added).
QString FormatUnavailableText(const TGlobalObject& global, int formatIndex);
