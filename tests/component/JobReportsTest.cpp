// What the converter reports about each job: failures before and during a
// run, renumbering, the job records, the total duration, and a batch report
// handler that clears the jobs.
#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tests/component/ConverterMedia.h"

namespace {

using namespace componenttest;

// Log events of one job at one level, in the order they were recorded.
std::vector<Event> LogsOf(const EventRecorder& recorder, int index, TLogLevel level) {
  std::vector<Event> selected;
  for (const Event& event : recorder.Of(Kind::Log))
    if (event.index == index && event.level == level) selected.push_back(event);
  return selected;
}

// Job 0 gets an input, but its only output is refused, so it has no output. When the batch starts,
// job 0 must end at once with an exception, jobs 1 and 2 must finish, and the report for index -1
// closes the batch as the fourth termination.
TEST_F(ConverterTest, AJobWithoutOutputFailsItsStartCheckAndTheBatchGoesOn) {
  TInputOptions input;
  ASSERT_EQ(converter->AddInputFile(ShortInput(), &input), 0);
  TOutputOptions bad = AviOutput();
  bad.FileFormat = "no_such_muxer";
  EXPECT_FALSE(converter->AddOutputFile(0, folder.File("never.avi"), &bad));
  EXPECT_EQ(converter->LastErrMsg(), "Unknown output format: no_such_muxer");
  ASSERT_EQ(AddJob(ShortInput(), "good1.avi"), 1);
  ASSERT_EQ(AddJob(ShortInput(), "good2.avi"), 2);

  converter->StartConvert(1);
  ASSERT_TRUE(recorder->WaitForBatchEnd());
  const std::vector<Event> terminations = recorder->Of(Kind::Terminate);
  ASSERT_EQ(terminations.size(), 4u);
  EXPECT_EQ(terminations[0].index, 0);
  EXPECT_FALSE(terminations[0].finished);
  EXPECT_TRUE(terminations[0].exception);
  EXPECT_EQ(terminations[0].text, "Must supply at least one output file");
  for (int k = 1; k < 3; ++k) {
    EXPECT_EQ(terminations[k].index, k);
    EXPECT_TRUE(terminations[k].finished);
  }
  EXPECT_EQ(terminations[3].index, -1);

  // The start-check failure is logged once at llQuiet. Job 0 never reports progress, and its
  // refused output file never appears on disk.
  const std::vector<Event> quiet = LogsOf(*recorder, 0, llQuiet);
  ASSERT_EQ(quiet.size(), 1u);
  EXPECT_EQ(quiet[0].text, "Must supply at least one output file");
  for (const Event& event : recorder->Of(Kind::Progress)) EXPECT_NE(event.index, 0);
  EXPECT_EQ(FileSizeByName(folder.File("never.avi")), -1);
}

// Job 0 asks to copy audio and change its volume at once, which fails while the transcode is being
// set up. Job 1's progress handler throws, because Reaction runs inside OnProgress; that throw
// must end job 1 as an exception carrying the thrown message.
TEST_F(ConverterTest, FailuresInsideARunReachTheLogAndTheReport) {
  // A set-up failure of the transcode, and a failing progress handler.
  TOutputOptions copyWithVolume = AviOutput();
  copyWithVolume.AudioCodec = "copy";
  copyWithVolume.AudioVolume = 512;
  ASSERT_EQ(AddJob(ShortInput(), "copy.avi", copyWithVolume), 0);
  ASSERT_EQ(AddJob(ShortInput(), "handler.avi"), 1);
  recorder->Reaction = [](const Event& event) {
    if (event.kind == Kind::Progress && event.index == 1) throw std::runtime_error("progress handler failed");
  };
  converter->StartConvert(1);
  ASSERT_TRUE(recorder->WaitForBatchEnd());

  const std::string setupFailure = "-acodec copy and -vol are incompatible (frames are not decoded)";
  // Pairs of job index and expected message. The terminations are indexed by job because, in this
  // test, they arrive in job order.
  const std::pair<int, std::string> expected[] = {{0, setupFailure}, {1, "progress handler failed"}};
  const std::vector<Event> terminations = recorder->Of(Kind::Terminate);
  ASSERT_EQ(terminations.size(), 3u);
  for (const auto& [index, message] : expected) {
    const std::vector<Event> quiet = LogsOf(*recorder, index, llQuiet);
    ASSERT_EQ(quiet.size(), 1u) << index;
    EXPECT_EQ(quiet[0].text, message);
    EXPECT_EQ(terminations[index].index, index);
    EXPECT_FALSE(terminations[index].finished);
    EXPECT_TRUE(terminations[index].exception);
    EXPECT_EQ(terminations[index].text, message);
  }
  EXPECT_EQ(terminations[2].index, -1);
}

// Removing job 0 moves b.avi to index 0 and c.avi to index 1. Their output records move with them,
// and only two job terminations come before the batch report.
TEST_F(ConverterTest, RemoveJobRenumbersTheJobsAfterIt) {
  ASSERT_EQ(AddJob(ShortInput(), "a.avi"), 0);
  ASSERT_EQ(AddJob(ShortInput(), "b.avi"), 1);
  ASSERT_EQ(AddJob(ShortInput(), "c.avi"), 2);
  converter->RemoveJob(0);
  ASSERT_EQ(converter->JobCount(), 2);
  TOutputOptions first, second;
  ASSERT_TRUE(converter->GetOutputOptions(0, first));
  ASSERT_TRUE(converter->GetOutputOptions(1, second));
  EXPECT_EQ(first.FileName, folder.File("b.avi"));
  EXPECT_EQ(second.FileName, folder.File("c.avi"));
  EXPECT_EQ(FileSizeByName(folder.File("a.avi")), -1);  // the removed job's empty output is gone

  converter->StartConvert(1);
  ASSERT_TRUE(recorder->WaitForBatchEnd());
  const std::vector<Event> terminations = recorder->Of(Kind::Terminate);
  ASSERT_EQ(terminations.size(), 3u);
  EXPECT_EQ(terminations[0].index, 0);
  EXPECT_EQ(terminations[1].index, 1);
  EXPECT_EQ(terminations[2].index, -1);
  // The jobs' own lines carry their new indices.
  for (const Event& event : recorder->Of(Kind::Log)) {
    // Only the lines that describe the output name the file, so they can show which index each job
    // now has.
    if (event.text.find("Output #0") == std::string::npos) continue;
    const bool second = event.text.find("b.avi") != std::string::npos;
    const bool third = event.text.find("c.avi") != std::string::npos;
    EXPECT_TRUE(second || third) << event.text;
    EXPECT_EQ(event.index, second ? 0 : 1) << event.text;
  }
  EXPECT_TRUE(CheckOutput(folder.File("b.avi")).Opens);
  EXPECT_TRUE(CheckOutput(folder.File("c.avi")).Opens);
}

TEST_F(ConverterTest, RemovingTheLastRunningJobEndsTheBatch) {
  ASSERT_EQ(AddJob(ShortInput(), "first.avi"), 0);
  ASSERT_EQ(AddJob(LongInput(), "second.avi"), 1);
  std::atomic<bool> removed{false};
  // exchange makes the removal happen only at job 1's first progress report. After that, the batch
  // ends with job 0's termination and the batch report only, with no termination for job 1, and
  // one job is left.
  recorder->Reaction = [&](const Event& event) {
    if (event.kind == Kind::Progress && event.index == 1 && !removed.exchange(true)) converter->RemoveJob(1);
  };
  converter->StartConvert(1);
  ASSERT_TRUE(recorder->WaitForBatchEnd());
  const std::vector<Event> terminations = recorder->Of(Kind::Terminate);
  ASSERT_EQ(terminations.size(), 2u);
  EXPECT_EQ(terminations[0].index, 0);
  EXPECT_EQ(terminations[1].index, -1);
  EXPECT_EQ(converter->JobCount(), 1);
}

// The records passed to AddInputFile and AddOutputFile get their FileName filled in. The job keeps
// its own copies, which GetOutputOptions and JobProbe read back, and the probe gives about 3
// seconds for this input.
TEST_F(ConverterTest, JobsKeepTheirRecordsAndDescribeTheirInput) {
  converter->SetCodecThreads(1);
  TInputOptions input;
  ASSERT_EQ(converter->AddInputFile(ShortInput(), &input), 0);
  EXPECT_EQ(input.FileName, ShortInput());
  TOutputOptions output = AviOutput();
  output.Title = "Kept";
  ASSERT_TRUE(converter->AddOutputFile(0, folder.File("kept.avi"), &output));
  EXPECT_EQ(output.FileName, folder.File("kept.avi"));

  std::shared_ptr<TFFmpeg> job = converter->Job(0);
  EXPECT_EQ(job->JobInputOptions.FileName, ShortInput());
  EXPECT_EQ(job->Session().ThreadCount, 1);
  TOutputOptions copy;
  ASSERT_TRUE(converter->GetOutputOptions(0, copy));
  EXPECT_EQ(copy.FileName, folder.File("kept.avi"));
  EXPECT_EQ(copy.VideoCodec, "mpeg4");
  EXPECT_EQ(copy.Title, "Kept");
  TAVProbe* probe = converter->JobProbe(0);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->VideoStreamCount(), 1);
  EXPECT_EQ(probe->AudioStreamCount(), 1);
  TFormatInfo info;
  probe->GetFormatInfo(info);
  EXPECT_NEAR(info.Duration / 1e6, 3.0, 0.2);

  // Without records the job keeps default records; codec threads default to
  // the library's choice.
  converter->SetCodecThreads(0);
  // Adding jobs without records leaves the job's records at their defaults, with empty file names
  // and TargetFallbackNorm 1. ThreadCount 0 means codec threads set to 0 before the job was added.
  ASSERT_EQ(converter->AddInputFile(ShortInput()), 1);
  ASSERT_TRUE(converter->AddOutputFile(1, folder.File("plain.avi")));
  job = converter->Job(1);
  EXPECT_EQ(job->JobInputOptions.FileName, "");
  EXPECT_EQ(job->JobOutputOptions.FileName, "");
  EXPECT_EQ(job->JobOutputOptions.TargetFallbackNorm, 1);
  EXPECT_EQ(job->Session().ThreadCount, 0);
}

// Jobs that run two at a time share the processors: each one whose codec
// threads were left to the library gets half the cores (at least one); a job
// alone keeps the library's choice, and a count the user chose stays.
TEST_F(ConverterTest, JobsRunningSideBySideShareTheProcessors) {
  // Half the hardware threads, but at least 1. hardware_concurrency may return 0, and then the
  // result is 1; with 8 threads it is 4.
  const int share = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / 2);
  struct Case {
    int codecThreads;
    int jobs;
    int threadMode;
    int expected;
  };
  // Read while each job runs: a finished job's session is released.
  std::mutex lock;
  // Filled from the custom hook during each run. emplace keeps the first value seen for each job.
  std::map<int, int> seen;
  converter->OnCustomHook = [&](int index, TBitmap&, int, int64_t, bool&, bool&) {
    std::lock_guard<std::mutex> guard(lock);
    seen.emplace(index, converter->Job(index)->Session().ThreadCount);
  };
  size_t batches = 0;
  // Each case gives the codec threads, the job count, the thread mode and the expected
  // ThreadCount. Three jobs in mode 2 expect the shared count. One job, or two jobs in mode 1,
  // keep 0. A user's count of 3 stays 3.
  for (const Case& c : {Case{0, 3, 2, share}, Case{0, 1, 2, 0}, Case{0, 2, 1, 0}, Case{3, 2, 2, 3}}) {
    SCOPED_TRACE(testing::Message() << c.codecThreads << " threads, " << c.jobs << " jobs, mode "
                                    << c.threadMode);
    converter->ClearJobs();
    seen.clear();
    converter->SetCodecThreads(c.codecThreads);
    for (int i = 0; i < c.jobs; ++i) {
      ASSERT_EQ(converter->AddInputFile(ShortInput()), i);
      TOutputOptions output = AviOutput();
      output.CustomHook = true;
      ASSERT_TRUE(converter->AddOutputFile(i, folder.File("share" + std::to_string(i) + ".avi"), &output));
    }
    converter->StartConvert(c.threadMode);
    ++batches;
    // The recorder keeps the events of earlier batches, so this waits until the number of batch
    // reports equals the batches started so far. A plain WaitForBatchEnd would return at once
    // after the first batch.
    ASSERT_TRUE(recorder->WaitFor([&](const std::vector<Event>& events) {
      return static_cast<size_t>(std::count_if(events.begin(), events.end(), [](const Event& event) {
               return event.kind == Kind::Terminate && event.index == -1;
             })) == batches;
    }));
    for (int i = 0; i < c.jobs; ++i) {
      // A job whose hook never ran counts as -1, so a missing reading fails instead of matching an
      // expected 0.
      EXPECT_EQ(seen.count(i) ? seen[i] : -1, c.expected) << i;
      EXPECT_TRUE(std::filesystem::file_size(folder.File("share" + std::to_string(i) + ".avi")) > 0) << i;
    }
  }
}

// Each hook choice is read from the session right after AddOutputFile, without running. The ranges
// "5000-10000,0-2000", given in milliseconds, end up in microseconds ordered by start: the first
// range ends at 2000000 and the second starts at 5000000. The custom job keeps no ranges.
TEST_F(ConverterTest, HookChoiceOfTheOutputRecord) {
  // Custom hook wins over the before-hook; without either the time ranges
  // apply. The hook events fire with the job's index and pass the answers back.
  TOutputOptions custom = AviOutput();
  custom.CustomHook = true;
  custom.BeforeHook = true;
  custom.HookTimeRanges = "0-1000";
  TOutputOptions before = AviOutput();
  before.BeforeHook = true;
  TOutputOptions ranges = AviOutput();
  ranges.HookTimeRanges = "5000-10000,0-2000";
  ASSERT_EQ(AddJob(ShortInput(), "custom.avi", custom), 0);
  ASSERT_EQ(AddJob(ShortInput(), "before.avi", before), 1);
  ASSERT_EQ(AddJob(ShortInput(), "ranges.avi", ranges), 2);

  std::shared_ptr<TFFmpeg> first = converter->Job(0);
  std::shared_ptr<TFFmpeg> second = converter->Job(1);
  std::shared_ptr<TFFmpeg> third = converter->Job(2);
  ASSERT_TRUE(first->Session().CustomHookHandler);
  EXPECT_FALSE(first->Session().BeforeHookHandler);
  EXPECT_TRUE(first->Session().HookRanges.empty());
  EXPECT_FALSE(second->Session().CustomHookHandler);
  ASSERT_TRUE(second->Session().BeforeHookHandler);
  EXPECT_FALSE(third->Session().CustomHookHandler || third->Session().BeforeHookHandler);
  ASSERT_EQ(third->Session().HookRanges.size(), 2u);
  EXPECT_EQ(third->Session().HookRanges[0].End, 2000000);
  EXPECT_EQ(third->Session().HookRanges[1].Start, 5000000);

  std::vector<std::pair<int, int64_t>> calls;
  converter->OnCustomHook = [&](int index, TBitmap&, int frameNumber, int64_t pts, bool& update, bool& stop) {
    calls.emplace_back(index, pts + frameNumber);
    update = true;
    stop = true;
  };
  converter->OnBeforeHook = [&](int index, int64_t pts, THookAction& action) {
    calls.emplace_back(index, pts);
    action = haIgnore;
  };
  TBitmap picture;
  bool update = false, stop = false;
  // The handlers are called directly. The custom hook gets frame 3 at pts 40000, which is recorded
  // as 40003 under index 0, and its update and stop answers come back through the references. The
  // before-hook's haIgnore comes back through action in the same way.
  first->Session().CustomHookHandler(first->Session(), picture, 3, 40000, update, stop);
  THookAction action = haContinue;
  second->Session().BeforeHookHandler(second->Session(), 80000, action);
  EXPECT_EQ(calls, (std::vector<std::pair<int, int64_t>>{{0, 40003}, {1, 80000}}));
  EXPECT_TRUE(update && stop);
  EXPECT_EQ(action, haIgnore);
}

TEST_F(ConverterTest, CustomHookOnlyLooksReachesTheJobsAddedAfterIt) {
  // The windows' preview only looks at the pictures: jobs added once the
  // converter says so show the hook a picture now and then, the others
  // every picture.
  TOutputOptions custom = AviOutput();
  custom.CustomHook = true;
  ASSERT_EQ(AddJob(ShortInput(), "every.avi", custom), 0);
  // The flag is copied into a job's session when the job is added. Setting it afterwards leaves
  // job 0 unchanged and reaches only job 1.
  converter->CustomHookOnlyLooks = true;
  ASSERT_EQ(AddJob(ShortInput(), "looks.avi", custom), 1);
  EXPECT_FALSE(converter->Job(0)->Session().CustomHookOnlyLooks);
  EXPECT_TRUE(converter->Job(1)->Session().CustomHookOnlyLooks);
  EXPECT_TRUE(converter->Job(1)->Session().CustomHookHandler);
}

// A 1000 ms Duration limits the output to about one second and is reported as that job's
// totalDuration. The other job reports about the input's 3000 ms. seen is indexed by job, which
// only works because there are just jobs 0 and 1.
TEST_F(ConverterTest, DurationLimitsTheOutputAndIsTheReportedTotal) {
  TOutputOptions limited = AviOutput();
  limited.Duration = TMediaTime(1000);
  ASSERT_EQ(AddJob(ShortInput(), "limited.avi", limited), 0);
  ASSERT_EQ(AddJob(ShortInput(), "whole.avi"), 1);
  converter->StartConvert(2);
  ASSERT_TRUE(recorder->WaitForBatchEnd());
  bool seen[2] = {false, false};
  for (const Event& event : recorder->Of(Kind::Progress)) {
    seen[event.index] = true;
    if (event.index == 0) {
      EXPECT_EQ(event.totalDuration, 1000);
    } else {
      EXPECT_NEAR(event.totalDuration, 3000, 100);
    }
  }
  EXPECT_TRUE(seen[0] && seen[1]);
  EXPECT_NEAR(CheckOutput(folder.File("limited.avi")).Seconds, 1.0, 0.3);
  EXPECT_NEAR(CheckOutput(folder.File("whole.avi")).Seconds, 3.0, 0.5);
}

// Target 3 without a norm makes the converter guess from the 25 fps input. The "Assuming PAL" line
// is already logged during AddOutputFile, before any run, and the first output stream's encoder is
// set to 720x576.
TEST_F(ConverterTest, DvdTargetWithoutNormDetectsPalFromTheInput) {
  TInputOptions input;
  ASSERT_EQ(converter->AddInputFile(ShortInput(), &input), 0);  // 25 frames per second
  TOutputOptions dvd;
  dvd.Target = 3;
  ASSERT_TRUE(converter->AddOutputFile(0, folder.File("dvd.mpg"), &dvd)) << converter->LastErrMsg();
  bool assumed = false;
  for (const Event& event : recorder->Of(Kind::Log))
    if (event.index == 0 && event.text == "Assuming PAL for target.") assumed = true;
  EXPECT_TRUE(assumed);
  std::shared_ptr<TFFmpeg> job = converter->Job(0);
  EXPECT_EQ(job->Session().OutputRecord(0).Streams.at(0).Encoder->width, 720);
  EXPECT_EQ(job->Session().OutputRecord(0).Streams.at(0).Encoder->height, 576);
}

TEST_F(ConverterTest, TheBatchReportHandlerMayClearTheJobs) {
  ASSERT_EQ(AddJob(ShortInput(), "one.avi"), 0);
  ASSERT_EQ(AddJob(ShortInput(), "two.avi"), 1);
  // Reaction runs with the recorder's event added first, so the batch report is already recorded
  // when ClearJobs runs. Both finished outputs stay on disk after their jobs are cleared.
  recorder->Reaction = [&](const Event& event) {
    // On the last job's worker thread, inside the report.
    if (IsTerminate(event, -1)) converter->ClearJobs();
  };
  converter->StartConvert(1);
  ASSERT_TRUE(recorder->WaitForBatchEnd());
  EXPECT_EQ(converter->JobCount(), 0);
  EXPECT_TRUE(CheckOutput(folder.File("one.avi")).Opens);
  EXPECT_TRUE(CheckOutput(folder.File("two.avi")).Opens);

  // The converter takes the next batch.
  ASSERT_EQ(AddJob(ShortInput(), "three.avi"), 0);
  converter->StartConvert(1);
  // The first batch report is still recorded, so the second batch counts as done only when two
  // batch reports have been seen.
  ASSERT_TRUE(recorder->WaitFor([](const std::vector<Event>& events) {
    int batches = 0;
    for (const Event& event : events) batches += IsTerminate(event, -1) ? 1 : 0;
    return batches == 2;
  }));
  EXPECT_TRUE(CheckOutput(folder.File("three.avi")).Opens);
}

}  // namespace
