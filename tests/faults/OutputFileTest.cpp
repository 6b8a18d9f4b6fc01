// What a conversion leaves in the output folder: the file is written under
// a temporary name and gets its final name only once it is complete; a
// failure writing it (a full disk, here a file size limit) or writing its
// end fails the job and leaves no file; a stopped job keeps a complete file.
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <set>

#include "tests/faults/FaultsTesting.h"

namespace {

namespace fs = std::filesystem;

// Files of this process may grow to `bytes` at most while it exists; a write
// past that fails with EFBIG, as on a full disk, instead of a signal.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    signal_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, signal_);
  }

private:
  rlimit saved_{};
  sighandler_t signal_;
};

class OutputFileTest : public TranscodeTest {
protected:
  // Converts an 8 s source into output (the container from its name); the
  // failure's message, empty on success.
  std::string Convert(const std::string& output, rlim_t sizeLimit = RLIM_INFINITY) {
    if (source_.empty()) {
      const fixtures::MediaSpec recipe = fixtures::SmallRecipe("mp4", "libx264", "aac", 8);
      source_ = Generated(sources_, "source.mp4", recipe);
    }
    TestSession run;
    // One thread: the same source gives the same file each time.
    run.session.ThreadCount = 1;
    run.Input(source_);
    run.Output(output);
    // The temporary file holds the data while the job runs.
    EXPECT_TRUE(fs::exists(output + ".part"));
    EXPECT_FALSE(fs::exists(output));
    std::string failure;
    {
      FileSizeLimit limit(sizeLimit);
      failure = run.Run();
    }
    run.session.ReleaseSession();
    return failure;
  }

  testsupport::TempFolder sources_;
  std::string source_;

  // The folder holds exactly these file names.
  void ExpectFiles(const std::set<std::string>& names) {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder.Path())) found.insert(entry.path().filename());
    EXPECT_EQ(found, names);
  }
};

TEST_F(OutputFileTest, AFinishedFileGetsItsFinalNameOnlyAtTheEnd) {
  const std::string output = folder.File("out.mp4");
  EXPECT_EQ(Convert(output), "");
  ExpectFiles({"out.mp4"});
  EXPECT_GT(Summarize(output).video.packets, 190);
}

TEST_F(OutputFileTest, AFailureWritingTheFileOrItsEndFailsTheJobAndLeavesNoFile) {
  const std::string complete = folder.File("complete.mp4");
  ASSERT_EQ(Convert(complete), "");
  const auto size = fs::file_size(complete);
  ASSERT_GT(size, 150000u);
  // The MP4 index is written last: a limit just below the complete size
  // lets every packet through and stops the index. The FLV muxer writes
  // as it goes: a small limit stops the packets, and the job ends there.
  struct Case {
    const char* name;
    rlim_t limit;
    const char* message;
  };
  for (const Case& c : {Case{"limited.mp4", size - 1000, "Could not write the end of output file #0"},
                        Case{"limited.flv", 12000, "Could not write output file #0"}}) {
    SCOPED_TRACE(c.name);
    const std::string failure = Convert(folder.File(c.name), c.limit);
    EXPECT_NE(failure.find(c.message), std::string::npos) << failure;
    EXPECT_NE(failure.find("File too large"), std::string::npos) << failure;
    ExpectFiles({"complete.mp4"});
  }
}

TEST_F(OutputFileTest, AStoppedJobKeepsACompleteFileUnderItsFinalName) {
  const std::string output = folder.File("stopped.flv");
  TestSession run;
  run.Input(testsupport::Fixture("mp4_h264_aac.mp4"));
  run.Output(output);
  // Stop once the first pictures are written.
  run.session.ProgressIntervalUs = 0;
  run.session.ProgressHandler = [](TCustomFFmpeg& session, int frameNumber, int, int, float, float, int64_t,
                                   int) {
    if (frameNumber >= 10) session.StopRequested = true;
  };
  EXPECT_EQ(run.Run(), "");
  EXPECT_FALSE(run.session.CompletedNormally);
  run.session.ReleaseSession();
  ExpectFiles({"stopped.flv"});
  const MediaSummary summary = Summarize(output);
  EXPECT_TRUE(summary.opened);
  EXPECT_GE(summary.video.packets, 10);
  EXPECT_LT(summary.video.packets, 70);
}

}  // namespace
