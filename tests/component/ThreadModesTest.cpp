// Running batches in the three thread modes, on real conversions.
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "tests/component/ConverterMedia.h"

namespace {

using namespace componenttest;

std::string OutputName(int index) {
  return "out" + std::to_string(index) + ".avi";
}

TEST_F(ConverterTest, ThreadModeOneRunsTheJobsOneAfterAnother) {
  converter->SetThreadPriority(tpLower);
  converter->SetProgressInterval(50);
  std::mutex niceLock;
  std::vector<int> niceValues;
  recorder->Reaction = [&](const Event& event) {
    if (event.index < 0 || event.kind == Kind::Terminate) return;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(event.threadId));
    std::lock_guard<std::mutex> guard(niceLock);
    niceValues.push_back(nice);
  };
  for (int k = 0; k < 3; ++k) ASSERT_EQ(AddJob(ShortInput(), OutputName(k)), k);
  const size_t eventsBeforeStart = recorder->Events().size();
  converter->StartConvert(1);
  ASSERT_TRUE(recorder->WaitForBatchEnd());

  const std::vector<Event> terminations = recorder->Of(Kind::Terminate);
  ASSERT_EQ(terminations.size(), 4u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(terminations[k].index, k);
    EXPECT_TRUE(terminations[k].finished);
    EXPECT_FALSE(terminations[k].exception);
    EXPECT_EQ(terminations[k].text, "");
  }
  EXPECT_EQ(terminations[3].index, -1);
  EXPECT_TRUE(terminations[3].finished);
  EXPECT_FALSE(terminations[3].exception);

  // One after another: each job's first event follows the report of the one before.
  for (int k = 1; k < 3; ++k) {
    const long previousEnd = recorder->FirstIndexOf([&](const Event& e) { return IsTerminate(e, k - 1); });
    const long firstEvent = recorder->FirstIndexOf([&](const Event& e) { return e.index == k; });
    ASSERT_GE(firstEvent, 0) << k;
    EXPECT_GT(firstEvent, previousEnd) << k;
  }
  const std::vector<Event> events = recorder->Events();
  for (size_t i = eventsBeforeStart; i < events.size(); ++i)
    EXPECT_NE(events[i].thread, std::this_thread::get_id());

  // The worker threads run at the nice value of the priority (or at the
  // test's own, when that is lower still and cannot be raised).
  const int expectedNice = std::max(10, getpriority(PRIO_PROCESS, 0));
  ASSERT_FALSE(niceValues.empty());
  for (int nice : niceValues) EXPECT_EQ(nice, expectedNice);

  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(converter->Job(k)->Session().ProgressIntervalUs, 100000);
    const OutputCheck check = CheckOutput(folder.File(OutputName(k)));
    EXPECT_TRUE(check.Opens) << k;
    EXPECT_NEAR(check.Seconds, 3.0, 0.5) << k;
    EXPECT_EQ(check.VideoStreams, 1);
    EXPECT_EQ(check.AudioStreams, 1);
  }
}

TEST_F(ConverterTest, ThreadModeTwoStartsTwoAtOnceAndTheThirdWhenOneEnds) {
  for (int k = 0; k < 3; ++k) ASSERT_EQ(AddJob(ShortInput(), OutputName(k)), k);
  // Which jobs had started, seen from inside each job's report (the next
  // job starts right after the report).
  std::vector<std::vector<bool>> startedAtReport;
  recorder->Reaction = [&](const Event& event) {
    if (event.kind != Kind::Terminate || event.index < 0) return;
    std::vector<bool> started;
    for (int k = 0; k < 3; ++k) {
      std::shared_ptr<TFFmpeg> job = converter->Job(k);
      started.push_back(job->Session().Running || job->Session().Done);
    }
    startedAtReport.push_back(started);
  };
  converter->StartConvert(2);
  ASSERT_TRUE(recorder->WaitForBatchEnd());

  ASSERT_EQ(recorder->Of(Kind::Terminate).size(), 4u);
  ASSERT_EQ(startedAtReport.size(), 3u);
  EXPECT_EQ(startedAtReport[0], (std::vector<bool>{true, true, false}));
  EXPECT_EQ(startedAtReport[1], (std::vector<bool>{true, true, true}));
  const long firstEnd = recorder->FirstIndexOf([](const Event& e) { return e.kind == Kind::Terminate; });
  const long thirdStart = recorder->FirstIndexOf([](const Event& e) { return e.index == 2; });
  EXPECT_GT(thirdStart, firstEnd);
  for (const Event& event : recorder->Of(Kind::Terminate)) EXPECT_TRUE(event.finished) << event.index;

  // Library lines reach the job whose thread logged them, also while two
  // jobs run at once: each output's description is logged by its own job.
  for (int k = 0; k < 3; ++k) {
    const std::string name = OutputName(k);
    bool seen = false;
    for (const Event& event : recorder->Of(Kind::Log)) {
      if (event.text.find("Output #0") == std::string::npos || event.text.find(name) == std::string::npos)
        continue;
      seen = true;
      EXPECT_EQ(event.index, k) << event.text;
    }
    EXPECT_TRUE(seen) << name;
  }
}

TEST_F(ConverterTest, ThreadModeZeroRunsTheJobsOnTheMainThread) {
  TestDispatcher dispatcher;
  converter->SetMainThreadDispatcher(&dispatcher);
  ASSERT_EQ(AddJob(ShortInput(), OutputName(0)), 0);
  ASSERT_EQ(AddJob(ShortInput(), OutputName(1)), 1);
  const size_t eventsBeforeStart = recorder->Events().size();
  converter->StartConvert(0);
  // Nothing runs inside the call: the first job waits for the main loop.
  EXPECT_FALSE(converter->Job(0)->Session().Running || converter->Job(0)->Session().Done);
  ASSERT_TRUE(recorder->WaitForBatchEnd());

  const std::vector<Event> terminations = recorder->Of(Kind::Terminate);
  ASSERT_EQ(terminations.size(), 3u);
  EXPECT_EQ(terminations[0].index, 0);
  EXPECT_EQ(terminations[1].index, 1);
  EXPECT_EQ(terminations[2].index, -1);
  const std::vector<Event> events = recorder->Events();
  for (size_t i = eventsBeforeStart; i < events.size(); ++i)
    EXPECT_EQ(events[i].thread, dispatcher.ThreadId());
  // Each job 100 ms after the call, or after the previous job's report.
  EXPECT_EQ(dispatcher.Delays(), (std::vector<int>{100, 100}));
  const std::vector<std::thread::id> callers = dispatcher.Callers();
  ASSERT_EQ(callers.size(), 2u);
  EXPECT_EQ(callers[0], std::this_thread::get_id());
  EXPECT_EQ(callers[1], dispatcher.ThreadId());
  for (int k = 0; k < 2; ++k) EXPECT_TRUE(CheckOutput(folder.File(OutputName(k))).Opens);
  converter->SetMainThreadDispatcher(nullptr);
}

TEST_F(ConverterTest, ThreadModeZeroWithoutADispatcherReportsEveryJob) {
  ASSERT_EQ(AddJob(ShortInput(), OutputName(0)), 0);
  ASSERT_EQ(AddJob(ShortInput(), OutputName(1)), 1);
  converter->StartConvert(0);
  ASSERT_TRUE(recorder->WaitForBatchEnd());
  const std::vector<Event> terminations = recorder->Of(Kind::Terminate);
  ASSERT_EQ(terminations.size(), 3u);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(terminations[k].index, k);
    EXPECT_FALSE(terminations[k].finished);
    EXPECT_TRUE(terminations[k].exception);
    EXPECT_EQ(terminations[k].text, "No main-thread dispatcher: thread mode 0 cannot start jobs");
  }
  EXPECT_EQ(terminations[2].index, -1);
}

// An open batch: the jobs made after the start join while the first ones
// run; the batch reports once, after CloseBatch and the last job's report.
TEST_F(ConverterTest, AnOpenBatchRunsTheJobsQueuedWhileItRuns) {
  ASSERT_EQ(AddJob(ShortInput(), OutputName(0)), 0);
  converter->StartConvert(2, true);
  // The only job ends, and the batch is still open: no batch report.
  ASSERT_TRUE(recorder->WaitFor([](const std::vector<Event>& events) {
    for (const Event& event : events)
      if (IsTerminate(event, 0)) return true;
    return false;
  }));
  // Whether a worker was free when each job joined: the queue callback runs
  // under the event lock, so the reports recorded so far are all there are.
  std::vector<bool> startsNow;
  std::vector<bool> expected;
  auto workersBusy = [&] {
    int ended = 0;
    for (const Event& event : recorder->Of(Kind::Terminate)) ended += event.index >= 1 ? 1 : 0;
    const auto started = std::count(startsNow.begin(), startsNow.end(), true);
    return started - ended >= 2;
  };
  for (int k = 1; k < 4; ++k) {
    ASSERT_EQ(AddJob(ShortInput(), OutputName(k)), k);
    converter->QueueJob([&](bool now) {
      expected.push_back(!workersBusy());
      startsNow.push_back(now);
    });
  }
  ASSERT_EQ(startsNow.size(), 3u);
  EXPECT_EQ(startsNow, expected);
  EXPECT_TRUE(startsNow[0]);
  EXPECT_TRUE(startsNow[1]);
  ASSERT_TRUE(recorder->WaitFor([](const std::vector<Event>& events) {
    int ended = 0;
    for (const Event& event : events) ended += event.kind == Kind::Terminate && event.index >= 1 ? 1 : 0;
    return ended == 3;
  }));
  EXPECT_EQ(recorder->FirstIndexOf([](const Event& e) { return IsTerminate(e, -1); }), -1);
  converter->CloseBatch();
  ASSERT_TRUE(recorder->WaitForBatchEnd());

  std::vector<int> reported;
  for (const Event& event : recorder->Of(Kind::Terminate)) {
    reported.push_back(event.index);
    if (event.index >= 0) EXPECT_TRUE(event.finished) << event.index;
  }
  ASSERT_EQ(reported.size(), 5u);
  EXPECT_EQ(reported.back(), -1);
  std::sort(reported.begin(), reported.end() - 1);
  EXPECT_EQ(reported, (std::vector<int>{0, 1, 2, 3, -1}));
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(CheckOutput(folder.File(OutputName(k))).Opens) << k;
}

// Stopped while open: a job that joins afterwards reports as stopped without
// running, a job made but never queued can be removed, and CloseBatch ends
// the batch.
TEST_F(ConverterTest, AnOpenBatchStoppedReportsTheJobsQueuedAfterwardsAsStopped) {
  ASSERT_EQ(AddJob(ShortInput(), OutputName(0)), 0);
  converter->StartConvert(1, true);
  converter->StopConvert();
  ASSERT_EQ(AddJob(ShortInput(), OutputName(1)), 1);
  std::vector<bool> startsNow;
  converter->QueueJob([&](bool now) { startsNow.push_back(now); });
  EXPECT_EQ(startsNow, std::vector<bool>{false});
  ASSERT_EQ(AddJob(ShortInput(), OutputName(2)), 2);
  converter->RemoveJob(2);
  ASSERT_TRUE(recorder->WaitFor([](const std::vector<Event>& events) {
    int ended = 0;
    for (const Event& event : events) ended += event.kind == Kind::Terminate && event.index >= 0 ? 1 : 0;
    return ended == 2;
  }));
  EXPECT_EQ(recorder->FirstIndexOf([](const Event& e) { return IsTerminate(e, -1); }), -1);
  converter->CloseBatch();
  ASSERT_TRUE(recorder->WaitForBatchEnd());
  const std::vector<Event> terminations = recorder->Of(Kind::Terminate);
  ASSERT_EQ(terminations.size(), 3u);
  for (const Event& event : terminations) EXPECT_FALSE(event.exception) << event.index;
  for (int k = 0; k < 2; ++k) {
    const long at = recorder->FirstIndexOf([k](const Event& e) { return IsTerminate(e, k); });
    ASSERT_GE(at, 0) << k;
    EXPECT_FALSE(recorder->Events()[static_cast<size_t>(at)].finished) << k;
  }
  EXPECT_EQ(terminations.back().index, -1);
  EXPECT_FALSE(CheckOutput(folder.File(OutputName(1))).Opens);
}

}  // namespace
