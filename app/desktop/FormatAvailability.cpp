/*
 * Turns the engine's reason why a format cannot convert into text, loading the media libraries
 * first if they are not loaded.
 */
#include "app/desktop/FormatAvailability.h"

#include "app/FormatOverrides.h"
#include "engine/binding/MediaLibraries.h"
#include "engine/binding/ProgramFolder.h"

QString FormatUnavailableText(const TGlobalObject& global, int formatIndex) {
  if (!MediaLibrariesLoaded() && !LoadMediaLibraries(BundledLibraryFolder(), true)) return {};
  return QString::fromStdString(FormatUnavailableReason(global, formatIndex));
}
