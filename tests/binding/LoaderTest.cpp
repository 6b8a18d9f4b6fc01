/*
 * Checks how the media libraries are opened at run time and their functions bound into FF. It
 * covers the file names the versioned flag picks, a full load and a repeated one, and the filter
 * library that opens at its first call. It also covers the messages that name a missing file or
 * function. The fixture unloads in SetUp and TearDown, so every test starts and ends with nothing
 * loaded. Tests that need an incomplete set build a temporary folder of symbolic links to the
 * installed libraries, found through InstalledPath, and hand that folder to the loader.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "engine/binding/MediaLibraries.h"
#include "tests/support/TestSupport.h"

namespace {

// Folder given at build time; its plain and partial subfolders are the load folders of the tests
// whose loads must fail.
const std::string kStandIn = TOVRIN_STANDIN_DIR;

// Full path of an installed library, found through the system's search.
std::string InstalledPath(const std::string& name) {
  // Kept mapped, like the loader keeps them: unmapping the media libraries
  // would orphan what their dependencies allocated when they started.
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  // Empty when the system's search finds no such library; each caller asserts on that before
  // making its link.
  if (!handle) return "";
  link_map* map = nullptr;
  std::string path;
  // The link map's l_name is the path the dynamic linker resolved; it is copied into path before
  // dlclose releases the handle.
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map) path = map->l_name;
  dlclose(handle);
  return path;
}

class LoaderTest : public ::testing::Test {
protected:
  // Unloading on both sides keeps a test from seeing flags or pointers that another test left set.
  void SetUp() override { UnloadMediaLibraries(); }
  void TearDown() override { UnloadMediaLibraries(); }
};

TEST_F(LoaderTest, FileNamesFollowTheVersionedFlag) {
  std::string error;
  // The error is not checked here; only the name that the last call's flag chose matters.
  LoadAVUtilLibrary(error, "", false);
  EXPECT_EQ(AVUtilLibraryName(), "libavutil.so");
  LoadAVUtilLibrary(error, "", true);
  EXPECT_EQ(AVUtilLibraryName(), "libavutil.so.57");
  // The one versioned load of libavutil also switched the names of libraries it did not load, so
  // the flag holds for the whole set.
  EXPECT_EQ(AVCodecLibraryName(), "libavcodec.so.59");
  EXPECT_EQ(SwResampleLibraryName(), "libswresample.so.4");
}

TEST_F(LoaderTest, LoadsTheInstalledSetAndASecondLoadIsANoOp) {
  ASSERT_TRUE(LoadMediaLibraries("", true)) << MediaLibrariesError();
  EXPECT_TRUE(MediaLibrariesLoaded());
  EXPECT_TRUE(AVCodecLoaded() && AVFormatLoaded() && AVUtilLoaded() && SwScaleLoaded() &&
              SwResampleLoaded() && MyUtilLoaded());
  EXPECT_EQ(MediaLibrariesError(), "");
  // After a load, the library's own log level equals CurrentLogLevel.
  EXPECT_EQ(CurrentLogLevel, FF.av_log_get_level());
  // Kept so the second load below can be shown to leave FF's pointers as they were.
  auto* openFunction = FF.avcodec_open2;
  ASSERT_NE(openFunction, nullptr);

  // A second load neither fails nor resolves again, even from a folder that
  // holds nothing usable.
  EXPECT_TRUE(LoadMediaLibraries("/nonexistent-folder", true));
  EXPECT_EQ(FF.avcodec_open2, openFunction);
}

// The filter library waits for its first call, made from any thread; the
// calls that follow go straight through.
TEST_F(LoaderTest, FilterLibraryLoadsAtItsFirstCall) {
  ASSERT_TRUE(LoadMediaLibraries("", true)) << MediaLibrariesError();
  // The library is not loaded, yet its pointer is already set: the first call through it does the
  // loading.
  EXPECT_FALSE(AVFilterLoaded());
  ASSERT_NE(FF.avfilter_get_by_name, nullptr);
  const AVFilter* found[2] = {};
  // Both threads may make the first call at once; equal results below show that a single load
  // serves both.
  std::thread first([&] { found[0] = FF.avfilter_get_by_name("scale"); });
  std::thread second([&] { found[1] = FF.avfilter_get_by_name("scale"); });
  first.join();
  second.join();
  EXPECT_TRUE(AVFilterLoaded());
  ASSERT_NE(found[0], nullptr);
  EXPECT_EQ(found[0], found[1]);
  EXPECT_EQ(FF.avfilter_get_by_name("no-such-filter"), nullptr);
  // The packed version keeps the major number from bit 16 up; for a major version of 8 the shift
  // gives 8.
  EXPECT_EQ(FF.avfilter_version() >> 16, LIBAVFILTER_VERSION_MAJOR);
  UnloadMediaLibraries();
  EXPECT_FALSE(AVFilterLoaded());
  // Unloading also resets the filter pointers to null, rather than back to their loading first
  // call.
  EXPECT_EQ(FF.avfilter_graph_alloc, nullptr);
}

// A set without libavfilter converts what needs no filter; the first filter
// call raises the load's message, and so does every later one.
TEST_F(LoaderTest, MissingFilterLibraryFailsItsFirstCallWithTheLoadMessage) {
  testsupport::TempFolder folder;
  // Every library of the set except libavfilter.so.8, so the set loads and only the filter calls
  // can fail.
  for (const char* name : {"libavcodec.so.59", "libavformat.so.59", "libavutil.so.57", "libswscale.so.6",
                           "libswresample.so.4"}) {
    const std::string path = InstalledPath(name);
    ASSERT_FALSE(path.empty()) << name;
    std::filesystem::create_symlink(path, folder.File(name));
  }
  ASSERT_TRUE(LoadMediaLibraries(folder.Path(), true)) << MediaLibrariesError();
  // Two calls: the second must raise the same message as the first.
  for (int call = 0; call < 2; ++call) {
    try {
      FF.avfilter_graph_alloc();
      FAIL() << "expected the load to fail";
    } catch (const std::exception& e) {
      // rfind with a start of 0 can only match at the beginning, so a result of 0 means the
      // message starts with the prefix.
      EXPECT_EQ(std::string(e.what()).rfind("Load libraray libavfilter.so.8 error: ", 0), 0u) << e.what();
    }
  }
  EXPECT_FALSE(AVFilterLoaded());
  // Decoding still works without the filter library.
  EXPECT_NE(FF.avcodec_find_decoder(AV_CODEC_ID_PCM_S16LE), nullptr);
}

TEST_F(LoaderTest, UnloadClearsFlagsAndPointers) {
  ASSERT_TRUE(LoadMediaLibraries("", true));
  UnloadMediaLibraries();
  EXPECT_FALSE(MediaLibrariesLoaded());
  EXPECT_FALSE(AVCodecLoaded());
  EXPECT_FALSE(MyUtilLoaded());
  EXPECT_EQ(FF.avcodec_open2, nullptr);
  EXPECT_EQ(FF.av_log, nullptr);
}

TEST_F(LoaderTest, MissingFileNamesTheVersionedFileEvenWhenThePlainOneExists) {
  // The message names the versioned file, with the system's "No such file" text.
  EXPECT_FALSE(LoadMediaLibraries(kStandIn + "/plain", true));
  const std::string error = MediaLibrariesError();
  EXPECT_EQ(error.rfind("Load libraray libavcodec.so.59 error: ", 0), 0u) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  EXPECT_FALSE(MediaLibrariesLoaded());
}

TEST_F(LoaderTest, MissingFunctionNamesFunctionAndFile) {
  EXPECT_FALSE(LoadMediaLibraries(kStandIn + "/partial", true));
  // The stand-in exports the first listed function but not the second.
  EXPECT_EQ(MediaLibrariesError().rfind("Load function avcodec_find_decoder@libavcodec.so.59 error: ", 0), 0u)
      << MediaLibrariesError();
  EXPECT_FALSE(AVCodecLoaded());
  // The function listed after the missing one stays unbound, and libavcodec counts as not loaded.
  EXPECT_EQ(FF.avcodec_find_encoder, nullptr);
}

TEST_F(LoaderTest, PerLibraryLoadReportsItsOwnError) {
  // A sentinel: a successful load must leave the error string untouched.
  std::string error = "untouched";
  EXPECT_TRUE(LoadAVUtilLibrary(error, "", true));
  EXPECT_EQ(error, "untouched");
  EXPECT_FALSE(LoadAVCodecLibrary(error, kStandIn + "/plain", true, true));
  EXPECT_EQ(error.rfind("Load libraray libavcodec.so.59 error: ", 0), 0u) << error;
  // A failed per-library load leaves a library that was already loaded as it was.
  EXPECT_TRUE(AVUtilLoaded());
}

TEST_F(LoaderTest, FailureInALaterLibraryUnloadsTheEarlierOnes) {
  testsupport::TempFolder folder;
  // The folder lacks libavutil.so.57, so the set load fails on it.
  for (const char* name : {"libavcodec.so.59", "libavfilter.so.8", "libavformat.so.59"}) {
    const std::string path = InstalledPath(name);
    ASSERT_FALSE(path.empty()) << name;
    std::filesystem::create_symlink(path, folder.File(name));
  }
  EXPECT_FALSE(LoadMediaLibraries(folder.Path(), true));
  EXPECT_EQ(MediaLibrariesError().rfind("Load libraray libavutil.so.57 error: ", 0), 0u)
      << MediaLibrariesError();
  // The libraries that were present end up unloaded, with their pointers null.
  EXPECT_FALSE(AVCodecLoaded());
  EXPECT_FALSE(AVFormatLoaded());
  EXPECT_EQ(FF.avformat_open_input, nullptr);
}

TEST_F(LoaderTest, ResolveRaisesForAnUnknownName) {
  ASSERT_TRUE(LoadMediaLibraries("", true));
  void* pointer = nullptr;
  // A known name resolves against the loaded libavutil into pointer.
  ResolveAVUtilFunction("av_malloc", pointer);
  EXPECT_NE(pointer, nullptr);
  try {
    // An unknown name raises, and the message names the function and its file as function@file.
    ResolveAVUtilFunction("no_such_function", pointer);
    FAIL() << "expected an exception";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Load function no_such_function@libavutil.so.57 error: ", 0), 0u)
        << e.what();
  }
}

}  // namespace
