/*
 * Loads the FFmpeg shared libraries at run time with dlopen and fills the global function table FF
 * through dlsym. Each library is one MediaLibrary object that holds its file name rule, its handle
 * and the addresses of the table slots it resolves. LoadMediaLibraries loads the set in a fixed
 * order and unloads all of it when any member fails; once it succeeds, later calls return at once.
 * libavfilter is kept out of the set: FF's filter entries point at trampolines that load it on
 * their first call, from the folder and name rule stored when it was armed. The per-library Load,
 * Unload, Name and Loaded functions all forward to the same static objects.
 */
#include "engine/binding/MediaLibraries.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "engine/binding/EngineError.h"
#include "engine/binding/MyUtils.h"

// Filled by the loaders below and cleared again by each library's Unload; every engine call into
// FFmpeg goes through it.
MediaFunctionTable FF;
// Replaced by av_log_get_level only after the whole set has loaded.
std::atomic<int> CurrentLogLevel{AV_LOG_INFO};

namespace {

// A symbol name and the address of the pointer that receives dlsym's result for it.
struct FunctionSlot {
  const char* name;
  void** pointer;
};

// One shared library of the set: its file name rule, handle, loaded flag,
// last error and the function slots it fills.
class MediaLibrary {
public:
  MediaLibrary(const char* stem, int majorVersion, std::vector<FunctionSlot> slots)
      : stem_(stem), majorVersion_(majorVersion), slots_(std::move(slots)) {}

  // With a major of 60, stem "avcodec" gives "libavcodec.so.60" when versioned and "libavcodec.so"
  // when not.
  std::string FileName() const {
    std::string name = "lib";
    name.append(stem_).append(".so");
    if (versioned_) name.append(".").append(std::to_string(majorVersion_));
    return name;
  }

  // versioned_ is set first so that FileName follows this call's rule. An open handle is kept, so
  // a call after a failed symbol lookup resolves again without reopening the file. loaded_ makes
  // the call a no-op once every slot is filled. On failure the stored error, possibly from an
  // earlier call, is copied out.
  bool Load(std::string& errorText, const std::string& folder, bool useVersionedName) {
    versioned_ = useVersionedName;
    bool ok = true;
    if (!handle_) {
      // Clears any earlier message, so the text read after a failed open belongs to this open.
      dlerror();
      handle_ = LoadLibraryFromFolder(folder, FileName());
      if (!handle_) {
        const char* reason = dlerror();
        error_ = FormatText("Load libraray %s error: %s", FileName().c_str(), reason ? reason : "");
        ok = false;
      }
    }
    if (ok && !loaded_) {
      try {
        // The first missing symbol throws and ends the loop: slots before it stay filled and
        // loaded_ stays false.
        for (const FunctionSlot& slot : slots_) Resolve(slot.name, *slot.pointer);
        loaded_ = true;
      } catch (const FFMpegException& e) {
        error_ = e.what();
        ok = false;
      }
    }
    if (!ok) errorText = error_;
    return ok;
  }

  // Without a handle the pointer is left untouched; a missing symbol throws with its name and the
  // library's file name.
  void Resolve(const std::string& name, void*& pointer) {
    if (!handle_) return;
    dlerror();
    pointer = dlsym(handle_, name.c_str());
    if (!pointer) {
      const char* reason = dlerror();
      throw FFMpegException(FormatText("Load function %s@%s error: %s", name.c_str(), FileName().c_str(),
                                       reason ? reason : "symbol not found"));
    }
  }

  // Nulls every slot, so no call can go through a closed library.
  void Unload() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    loaded_ = false;
    for (const FunctionSlot& slot : slots_) *slot.pointer = nullptr;
  }

  bool Loaded() const { return loaded_; }

private:
  std::string stem_;
  int majorVersion_;
  std::vector<FunctionSlot> slots_;
  void* handle_ = nullptr;
  bool versioned_ = true;
  bool loaded_ = false;
  std::string error_;
};

// Turns each name in a function list macro into a slot pointing at the FF member of that name.
#define TOVRIN_SLOT(name) FunctionSlot{#name, reinterpret_cast<void**>(&FF.name)},

MediaLibrary& AVCodecLibrary() {
  static MediaLibrary library("avcodec", LIBAVCODEC_VERSION_MAJOR, {TOVRIN_AVCODEC_FUNCTIONS(TOVRIN_SLOT)});
  return library;
}
// libavfilter and its ~30 libraries of its own take a third of the set's
// loading time, and most conversions never build a filter graph: its
// functions are resolved into their own table when one is first called. FF
// holds a trampoline per function that makes sure of the load first.
struct FilterFunctionTable {
#define TOVRIN_FILTER_POINTER(name) decltype(&::name) name = nullptr;
  TOVRIN_AVFILTER_FUNCTIONS(TOVRIN_FILTER_POINTER)
#undef TOVRIN_FILTER_POINTER
};
// The real libavfilter entry points: filled by AVFilterLibrary's slots and read only by the
// trampolines.
FilterFunctionTable filterFunctions;

// These slots point into filterFunctions rather than FF, so loading libavfilter never overwrites
// the trampolines held in FF.
#define TOVRIN_FILTER_SLOT(name) FunctionSlot{#name, reinterpret_cast<void**>(&filterFunctions.name)},
MediaLibrary& AVFilterLibrary() {
  static MediaLibrary library("avfilter", LIBAVFILTER_VERSION_MAJOR,
                              {TOVRIN_AVFILTER_FUNCTIONS(TOVRIN_FILTER_SLOT)});
  return library;
}
#undef TOVRIN_FILTER_SLOT
MediaLibrary& AVFormatLibrary() {
  static MediaLibrary library("avformat", LIBAVFORMAT_VERSION_MAJOR,
                              {TOVRIN_AVFORMAT_FUNCTIONS(TOVRIN_SLOT)});
  return library;
}
MediaLibrary& AVUtilLibrary() {
  static MediaLibrary library("avutil", LIBAVUTIL_VERSION_MAJOR, {TOVRIN_AVUTIL_FUNCTIONS(TOVRIN_SLOT)});
  return library;
}
MediaLibrary& SwScaleLibrary() {
  static MediaLibrary library("swscale", LIBSWSCALE_VERSION_MAJOR, {TOVRIN_SWSCALE_FUNCTIONS(TOVRIN_SLOT)});
  return library;
}
MediaLibrary& SwResampleLibrary() {
  static MediaLibrary library("swresample", LIBSWRESAMPLE_VERSION_MAJOR,
                              {TOVRIN_SWRESAMPLE_FUNCTIONS(TOVRIN_SLOT)});
  return library;
}
#undef TOVRIN_SLOT

// filterFolder and filterVersioned are written by ArmFilterLibrary and read by
// EnsureFilterLibrary, both under this lock.
std::mutex filterLoadLock;
std::atomic<bool> filterReady{false};
std::string filterFolder;
bool filterVersioned = true;

// Loads libavfilter once, from the folder the set came from; raises the
// load's own message, so a job that needs a filter fails with it.
void EnsureFilterLibrary() {
  // Double-checked: once a load has published the table, the acquire load lets every later call
  // skip the lock. The second check under the lock stops two threads from loading at the same
  // time.
  if (filterReady.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> guard(filterLoadLock);
  if (filterReady.load(std::memory_order_relaxed)) return;
  std::string error;
  // A failed load leaves filterReady false, so the next filter call tries again.
  if (!AVFilterLibrary().Load(error, filterFolder, filterVersioned)) throw FFMpegException(error);
  filterReady.store(true, std::memory_order_release);
}

template <auto Slot>
struct FilterTrampoline;
// Specialised on a member pointer of FilterFunctionTable, deducing its result and argument types,
// so Call has exactly the signature of the FF entry it stands in for.
template <typename Result, typename... Arguments, Result (*FilterFunctionTable::*Slot)(Arguments...)>
struct FilterTrampoline<Slot> {
  static Result Call(Arguments... arguments) {
    EnsureFilterLibrary();
    return (filterFunctions.*Slot)(arguments...);
  }
};

// Records where to load from and points FF's filter entries at the trampolines; nothing is loaded
// here.
void ArmFilterLibrary(const std::string& folder, bool useVersionedName) {
  {
    std::lock_guard<std::mutex> guard(filterLoadLock);
    filterFolder = folder;
    filterVersioned = useVersionedName;
  }
#define TOVRIN_FILTER_TRAMPOLINE(name) FF.name = &FilterTrampoline<&FilterFunctionTable::name>::Call;
  TOVRIN_AVFILTER_FUNCTIONS(TOVRIN_FILTER_TRAMPOLINE)
#undef TOVRIN_FILTER_TRAMPOLINE
}

// Clears the ready flag and nulls FF's filter entries, so filter calls need ArmFilterLibrary again
// before they can load the library.
void DisarmFilterLibrary() {
  std::lock_guard<std::mutex> guard(filterLoadLock);
  AVFilterLibrary().Unload();
  filterReady.store(false, std::memory_order_release);
#define TOVRIN_FILTER_CLEAR(name) FF.name = nullptr;
  TOVRIN_AVFILTER_FUNCTIONS(TOVRIN_FILTER_CLEAR)
#undef TOVRIN_FILTER_CLEAR
}

bool allLoaded = false;
bool myUtilLoaded = false;
std::string setError;

}  // namespace

// The && chain stops at the first failure, leaving that library's message in setError, and then
// the whole set is unloaded. After a success the result is kept, so a later call with another
// folder still returns true without reloading.
bool LoadMediaLibraries(const std::string& folder, bool useVersionedNames) {
  if (allLoaded) return true;
  setError.clear();
  // The AV1 encoder's library writes its banner to the terminal unless told
  // otherwise; errors only, unless the user set a level.
  setenv("SVT_LOG", "1", 0);
  // libavfilter is only armed here, so its absence shows at the first filter call rather than in
  // this result.
  ArmFilterLibrary(folder, useVersionedNames);
  allLoaded = LoadAVCodecLibrary(setError, folder, useVersionedNames, true) &&
              LoadAVFormatLibrary(setError, folder, useVersionedNames, true) &&
              LoadAVUtilLibrary(setError, folder, useVersionedNames) &&
              LoadSwScaleLibrary(setError, folder, useVersionedNames) &&
              LoadSwResampleLibrary(setError, folder, useVersionedNames) &&
              LoadMyUtilLibrary(setError, folder);
  if (allLoaded)
    CurrentLogLevel = FF.av_log_get_level();
  else
    UnloadMediaLibraries();
  return allLoaded;
}

// Also disarms libavfilter, which nulls FF's filter entries.
void UnloadMediaLibraries() {
  allLoaded = false;
  UnloadAVCodecLibrary();
  UnloadAVFilterLibrary();
  UnloadAVFormatLibrary();
  UnloadAVUtilLibrary();
  UnloadSwScaleLibrary();
  UnloadSwResampleLibrary();
  UnloadMyUtilLibrary();
}

std::string MediaLibrariesError() {
  return setError;
}
bool MediaLibrariesLoaded() {
  return allLoaded;
}

// The family of operations of one library, forwarding to its loader. The
// extra argument, where a library has one, is the register-all flag, which
// has nothing to do with the installed libraries.
#define TOVRIN_LIBRARY_FAMILY(Name, ...)                                      \
  std::string Name##LibraryName() {                                           \
    return Name##Library().FileName();                                        \
  }                                                                           \
  bool Load##Name##Library(std::string& errorText, const std::string& folder, \
                           bool useVersionedName __VA_OPT__(, __VA_ARGS__)) { \
    return Name##Library().Load(errorText, folder, useVersionedName);         \
  }                                                                           \
  void Unload##Name##Library() {                                              \
    Name##Library().Unload();                                                 \
  }                                                                           \
  bool Name##Loaded() {                                                       \
    return Name##Library().Loaded();                                          \
  }

// Only the AVCodec and AVFormat loaders take the extra flag, and it is not passed on.
TOVRIN_LIBRARY_FAMILY(AVCodec, bool)
TOVRIN_LIBRARY_FAMILY(AVFormat, bool)
TOVRIN_LIBRARY_FAMILY(AVUtil)
TOVRIN_LIBRARY_FAMILY(SwScale)
TOVRIN_LIBRARY_FAMILY(SwResample)
#undef TOVRIN_LIBRARY_FAMILY

// Asked for by name, libavfilter loads at once; the set arms it for its
// first use instead.
std::string AVFilterLibraryName() {
  return AVFilterLibrary().FileName();
}
// Unlike the set, this loads libavfilter immediately, reporting a failure through errorText
// instead of throwing; the unnamed flag is ignored.
bool LoadAVFilterLibrary(std::string& errorText, const std::string& folder, bool useVersionedName, bool) {
  ArmFilterLibrary(folder, useVersionedName);
  try {
    EnsureFilterLibrary();
  } catch (const FFMpegException& e) {
    errorText = e.what();
    return false;
  }
  return true;
}
void UnloadAVFilterLibrary() {
  DisarmFilterLibrary();
}
bool AVFilterLoaded() {
  return filterReady.load(std::memory_order_acquire);
}

// Resolves one more avutil function by name; it throws FFMpegException when the symbol is missing
// and does nothing without a handle.
void ResolveAVUtilFunction(const std::string& name, void*& pointer) {
  AVUtilLibrary().Resolve(name, pointer);
}

// Nothing is opened for this name: Load only sets a flag and Unload clears it.
std::string MyUtilLibraryName() {
  return "libc.so.6";
}
bool LoadMyUtilLibrary(std::string&, const std::string&) {
  myUtilLoaded = true;
  return true;
}
void UnloadMyUtilLibrary() {
  myUtilLoaded = false;
}
bool MyUtilLoaded() {
  return myUtilLoaded;
}
