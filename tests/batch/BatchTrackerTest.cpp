// A batch's events applied to the list and the view: the job-to-row map, the
// texts, the ends, and the actions at the end of the batch; and the queue
// that brings the events to the application's thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "app/Batch.h"
#include "tests/batch/BatchTesting.h"

namespace {

using batchtest::RecordingActions;
using batchtest::RecordingView;

// Sets only the kind and the job, so every other field keeps the event's default values.
TBatchEvent Started(int job) {
  TBatchEvent event;
  event.Kind = TBatchEvent::bkStarted;
  event.Job = job;
  return event;
}

// The job number goes both on the event and inside its progress texts, so the two always agree.
// For example, Progress(1, 5500, 11000) is half of job 1's output and shows as "50%" in the row
// that job 1 maps to.
TBatchEvent Progress(int job, int current, int total) {
  TBatchEvent event;
  event.Kind = TBatchEvent::bkProgress;
  event.Job = job;
  event.Progress.Job = job;
  event.Progress.CurrentDuration = current;
  event.Progress.TotalOutputDuration = total;
  return event;
}

// The flags map to RecordingView's wording. Finished gives "finished". Not finished with an
// exception gives "failed". Neither flag gives "stopped". The message carries an error text, or
// the reason a finished job is incomplete.
TBatchEvent Ended(int job, bool finished, bool exception = false, const std::string& message = "") {
  TBatchEvent event;
  event.Kind = TBatchEvent::bkTerminate;
  event.Job = job;
  event.Finished = finished;
  event.Exception = exception;
  event.Text = message;
  return event;
}

// The end of the whole batch is an end event with job -1 and finished set; in these tests Apply
// returns true only for this event.
TBatchEvent BatchEnd() {
  return Ended(-1, true);
}

// Three rows; only rows 0 and 2 are checked, so jobs 0 and 1 are rows 0 and 2.
class TrackerTest : public ::testing::Test {
protected:
  // Three rows are added and row 1 is unchecked. The tracker is then given rows {0, 2}, so job i
  // is the i-th of these: job 0 is row 0 and job 1 is row 2.
  TrackerTest() {
    for (const char* name : {"/v/a.avi", "/v/b.avi", "/v/c.avi"}) {
      TlvFilesRecord record;
      record.SourceFile = name;
      list_.Add(record);
    }
    list_.Row(1).Checked = false;
  }
  // Each call builds a fresh tracker over the same list and view. Output names are matched to jobs
  // by position, and "/out/" is the folder the open-folder action receives.
  TBatchTracker Tracker() {
    return TBatchTracker(list_, view_, &actions_, {0, 2}, {"/out/a_(new).flv", "/out/c_(new).flv"}, "/out/",
                         "Tovrin FLV Video Converter");
  }

  TFileList list_;
  RecordingView view_;
  RecordingActions actions_{view_};
};

TEST_F(TrackerTest, EachJobIsShownInItsOwnRow) {
  TBatchTracker tracker = Tracker();
  tracker.Apply(Started(0));
  tracker.Apply(Progress(0, 2000, 4000));
  tracker.Apply(Ended(0, true));
  tracker.Apply(Started(1));
  tracker.Apply(Progress(1, 5500, 11000));

  // Job 1's counter is "[2/2]": its job number plus one, over the two jobs of the batch.
  ASSERT_EQ(view_.Progress.size(), 2u);
  EXPECT_EQ(view_.Progress[1].Row, 2);
  EXPECT_EQ(view_.Progress[1].Counter, "[2/2]");
  EXPECT_EQ(view_.Progress[1].Output, "/out/c_(new).flv");
  // The finished end sets row 0 to "100%" even though its last progress event reported 50%.
  EXPECT_EQ(list_.Row(0).Progress, "100%");
  EXPECT_EQ(list_.Row(1).Progress, "") << "the unchecked row is no job";
  EXPECT_EQ(list_.Row(2).Progress, "50%");
  EXPECT_EQ(view_.Calls, (std::vector<std::string>{"started job 0 row 0", "ended job 0 row 0 finished",
                                                   "started job 1 row 2"}));
}

// Job 2 and job 5 lie past the two jobs, and -3 lies below them. None of them reaches the view,
// and none of them leaves a text in the list.
TEST_F(TrackerTest, EventsOfJobsOutsideTheBatchAreIgnored) {
  TBatchTracker tracker = Tracker();
  tracker.Apply(Progress(2, 10, 100));
  tracker.Apply(Ended(5, true));
  tracker.Apply(Started(-3));
  EXPECT_TRUE(view_.Progress.empty());
  EXPECT_TRUE(view_.Calls.empty());
}

// Only the failure opens a message box, with the caption given to the tracker; the stop only ends
// its row. A failed row's progress text is left empty.
TEST_F(TrackerTest, AFailedJobShowsItsMessageAndCounts) {
  TBatchTracker tracker = Tracker();
  tracker.Apply(Ended(0, false, true, "Error while opening encoder"));
  tracker.Apply(Ended(1, false));
  ASSERT_EQ(view_.Messages.size(), 1u);
  EXPECT_EQ(view_.Messages[0].kind, bmJobError);
  EXPECT_EQ(view_.Messages[0].caption, "Tovrin FLV Video Converter");
  EXPECT_EQ(view_.Messages[0].text, "Error while opening encoder");
  ASSERT_EQ(view_.Ends.size(), 2u);
  EXPECT_EQ(view_.Ends[0].OutputFile, "/out/a_(new).flv");
  EXPECT_TRUE(view_.Ends[1].Stopped());
  EXPECT_EQ(list_.Row(0).Progress, "");
  // The summary counts each job once, by how it ended: 2 jobs, 1 failed, 1 stopped, 0 finished.
  EXPECT_TRUE(tracker.Apply(BatchEnd()));
  EXPECT_EQ(tracker.Summary().Jobs, 2);
  EXPECT_EQ(tracker.Summary().Failed, 1);
  EXPECT_EQ(tracker.Summary().Stopped, 1);
  EXPECT_EQ(tracker.Summary().Finished, 0);
}

// A finished end that carries a message counts as finished and also as incomplete. Its row reads
// "Incomplete" instead of "100%", and it opens no message box.
TEST_F(TrackerTest, AJobWhoseSourceWasIncompleteIsNoCleanSuccess) {
  TBatchTracker tracker = Tracker();
  tracker.Apply(Ended(0, true, false, "Input #0 is incomplete: its data ends at 1.50 s of 3.00 s"));
  tracker.Apply(Ended(1, true));
  EXPECT_EQ(list_.Row(0).Progress, "Incomplete");
  EXPECT_EQ(list_.Row(2).Progress, "100%");
  ASSERT_EQ(view_.Ends.size(), 2u);
  EXPECT_TRUE(view_.Ends[0].Incomplete());
  EXPECT_FALSE(view_.Ends[1].Incomplete());
  EXPECT_TRUE(view_.Messages.empty()) << "the log says why; no message box per file";
  EXPECT_TRUE(tracker.Apply(BatchEnd()));
  EXPECT_EQ(tracker.Summary().Finished, 2);
  EXPECT_EQ(tracker.Summary().Incomplete, 1);
}

TEST_F(TrackerTest, TheEndActionsRunWhenTheBatchEndsAfterItsLastJobFinished) {
  TBatchTracker tracker = Tracker();
  tracker.SetAfterConversion(true, true);
  // Job ends return false. The actions chosen with SetAfterConversion(openFolder, powerOff) run
  // only on the batch end, with the folder opened before the power off.
  EXPECT_FALSE(tracker.Apply(Ended(0, true)));
  EXPECT_FALSE(tracker.Apply(Ended(1, true)));
  EXPECT_EQ(std::count(view_.Calls.begin(), view_.Calls.end(), "power off"), 0)
      << "nothing is done before the batch is over";
  EXPECT_TRUE(tracker.Apply(BatchEnd()));
  EXPECT_EQ(view_.Calls, (std::vector<std::string>{"ended job 0 row 0 finished", "ended job 1 row 2 finished",
                                                   "open folder /out/", "power off"}));
}

// The last case chooses both actions but lets job 1 stop, and then no action runs at the end.
TEST_F(TrackerTest, TheEndActionsFollowTheChoices) {
  struct Case {
    const char* name;
    bool openFolder, powerOff;
    bool lastFinishes;
    std::vector<std::string> actions;
  } cases[] = {
      {"open only", true, false, true, {"open folder /out/"}},
      {"power off only", false, true, true, {"power off"}},
      {"neither", false, false, true, {}},
      {"last job stopped", true, true, false, {}},
  };
  for (const Case& c : cases) {
    // The calls are cleared before each case, so an earlier case's calls do not leak into it. They
    // are cleared again before BatchEnd, so only the end actions are compared.
    view_.Calls.clear();
    TBatchTracker tracker = Tracker();
    tracker.SetAfterConversion(c.openFolder, c.powerOff);
    tracker.Apply(Ended(0, true));
    tracker.Apply(Ended(1, c.lastFinishes));
    view_.Calls.clear();
    tracker.Apply(BatchEnd());
    EXPECT_EQ(view_.Calls, c.actions) << c.name;
  }
}

TEST_F(TrackerTest, WithJobsRunningTogetherTheLastJobMayEndFirst) {
  // Job 1 finishes while job 0 still converts: powering off then would cut
  // job 0's file short.
  TBatchTracker tracker = Tracker();
  // Job 1 ends first. An end action triggered by the last job's end would fire here while job 0 is
  // still converting.
  tracker.SetAfterConversion(false, true);
  tracker.Apply(Ended(1, true));
  tracker.Apply(Progress(0, 100, 200));
  tracker.Apply(Ended(0, true));
  EXPECT_EQ(std::count(view_.Calls.begin(), view_.Calls.end(), "power off"), 0);
  tracker.Apply(BatchEnd());
  EXPECT_EQ(view_.Calls.back(), "power off");
}

// A wake-up comes only when the queue goes from empty to non-empty. Three pushes give one wake-up;
// after TakeAll empties the queue, the next push wakes it again, for a count of 2.
TEST(BatchEventQueueTest, WakesWhenEventsStartWaitingAndKeepsTheirOrder) {
  TBatchEventQueue queue;
  int wakeUps = 0;
  queue.SetWakeUp([&] { ++wakeUps; });
  queue.Push(Started(0));
  queue.Push(Progress(0, 1, 2));
  queue.Push(Ended(0, true));
  EXPECT_EQ(wakeUps, 1) << "one wake-up drains everything waiting";
  const std::vector<TBatchEvent> taken = queue.TakeAll();
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0].Kind, TBatchEvent::bkStarted);
  EXPECT_EQ(taken[1].Kind, TBatchEvent::bkProgress);
  EXPECT_EQ(taken[2].Kind, TBatchEvent::bkTerminate);
  EXPECT_TRUE(queue.Empty());
  queue.Push(BatchEnd());
  EXPECT_EQ(wakeUps, 2);
}

// Two threads push 2000 progress events each. Events of the two jobs may interleave freely, but
// each job's own events must keep the order they were pushed in.
TEST(BatchEventQueueTest, EventsOfEachThreadArriveInOrder) {
  TBatchEventQueue queue;
  std::atomic<int> wakeUps{0};
  queue.SetWakeUp([&] { ++wakeUps; });
  constexpr int kEach = 2000;
  auto produce = [&](int job) {
    for (int i = 0; i < kEach; ++i) queue.Push(Progress(job, i, kEach));
  };
  std::vector<TBatchEvent> taken;
  {
    std::thread first(produce, 0);
    std::thread second(produce, 1);
    // Drain while they push, as an application would.
    while (taken.size() < 2u * kEach) {
      std::vector<TBatchEvent> part = queue.TakeAll();
      taken.insert(taken.end(), part.begin(), part.end());
      if (part.empty()) std::this_thread::yield();
    }
    first.join();
    second.join();
  }
  // next[job] is the CurrentDuration expected from that job's next event. Any loss, duplicate or
  // reordering within a job breaks the equality on the next event.
  int next[2] = {0, 0};
  for (const TBatchEvent& event : taken) {
    ASSERT_EQ(event.Progress.CurrentDuration, next[event.Job]) << "job " << event.Job;
    next[event.Job] += 1;
  }
  EXPECT_EQ(next[0], kEach);
  EXPECT_EQ(next[1], kEach);
  EXPECT_GE(wakeUps.load(), 1);
}

}  // namespace
