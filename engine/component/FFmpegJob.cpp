// Jobs, their threads, and the start, run, finish and stop of a job.
#include "engine/component/FFmpegJob.h"

#include <sys/resource.h>

#include <algorithm>
#include <exception>

#include "engine/component/LogRouting.h"
#include "engine/probe/AVProbe.h"
#include "engine/session/CustomFFmpeg.h"

// Maps each priority to a nice value: 19 is the weakest scheduling priority and 0 the default. The
// final return covers values outside the four cases, which run at 0.
int NiceValueOf(TConvertPriority priority) {
  switch (priority) {
    case tpIdle:
      return 19;
    case tpLowest:
      return 15;
    case tpLower:
      return 10;
    case tpNormal:
      return 0;
  }
  return 0;
}

// -- TJobThreadTracker

void TJobThreadTracker::Begin() {
  std::lock_guard<std::mutex> guard(lock_);
  // Counted before the thread exists, so WaitUntilEnded cannot return in the gap between a job
  // thread's creation and its start.
  ++running_;
}

void TJobThreadTracker::SetRunner() {
  std::lock_guard<std::mutex> guard(lock_);
  runner_ = std::this_thread::get_id();
}

void TJobThreadTracker::End() {
  std::lock_guard<std::mutex> guard(lock_);
  --running_;
  // The runner is cleared so that a later wait from a thread that reuses this id still waits.
  runner_ = std::thread::id();
  ended_.notify_all();
}

void TJobThreadTracker::WaitUntilEnded() {
  std::unique_lock<std::mutex> guard(lock_);
  // The runner waiting here would never return, because running_ only drops when the runner itself
  // calls End.
  if (runner_ == std::this_thread::get_id()) return;
  ended_.wait(guard, [this] { return running_ == 0; });
}

bool TJobThreadTracker::Ended() const {
  std::lock_guard<std::mutex> guard(lock_);
  return running_ == 0;
}

// -- TJobThread

struct TJobThread::TStartLatch {
  enum class TState { Waiting, Resumed, Cancelled };
  std::mutex Lock;
  std::condition_variable Changed;
  TState State = TState::Waiting;
  // 0 stands for "not yet published", so WaitForThreadId keeps waiting until a nonzero id arrives.
  int32_t ThreadId = 0;

  // The thread tells its id, then waits for the word to run or not.
  bool PublishAndWait(int32_t threadId) {
    std::unique_lock<std::mutex> guard(Lock);
    ThreadId = threadId;
    Changed.notify_all();
    // Wakes on Resume (run the body) or on the owner's destructor (Cancelled, skip it).
    Changed.wait(guard, [this] { return State != TState::Waiting; });
    return State == TState::Resumed;
  }
  int32_t WaitForThreadId() {
    std::unique_lock<std::mutex> guard(Lock);
    Changed.wait(guard, [this] { return ThreadId != 0; });
    return ThreadId;
  }
  void Set(TState state) {
    std::lock_guard<std::mutex> guard(Lock);
    State = state;
    Changed.notify_all();
  }
};

namespace {

void JobThreadMain(std::shared_ptr<TFFmpeg> job, std::shared_ptr<TJobThreadTracker> tracker,
                   std::function<bool(int32_t)> waitForStart, int niceValue, void (TFFmpeg::*body)()) {
  const int32_t threadId = CurrentThreadId();
  // Lowering always works; a failure to raise is left as it is.
  setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), niceValue);
  // Registered before the body runs, so WaitForThread called from a handler on this thread returns
  // at once instead of waiting for itself.
  tracker->SetRunner();
  if (waitForStart(threadId)) {
    try {
      ((*job).*body)();
    } catch (...) {
      // The body reports its own failures; nothing may leave the thread.
    }
  }
  // Released before End: when a waiter wakes, this thread no longer holds the job. If this was the
  // last reference, the job's destructor has already run here.
  job.reset();  // may free the job: this thread is done with it
  tracker->End();
}

}  // namespace

TJobThread::TJobThread(std::shared_ptr<TFFmpeg> job, TConvertPriority priority, void (TFFmpeg::*body)())
    : latch_(std::make_shared<TStartLatch>()) {
  // Copied out before the job pointer is moved into the thread's arguments.
  std::shared_ptr<TJobThreadTracker> tracker = job->threads_;
  tracker->Begin();
  std::shared_ptr<TStartLatch> latch = latch_;
  try {
    std::thread thread(
        &JobThreadMain, std::move(job), tracker,
        [latch](int32_t threadId) { return latch->PublishAndWait(threadId); }, NiceValueOf(priority), body);
    thread.detach();
  } catch (...) {
    // If std::thread cannot be created, the Begin above is undone so waiters are not held forever.
    tracker->End();
    throw;
  }
  // Blocks until the new thread has published its id. The thread itself still waits for Resume or
  // cancellation.
  threadId_ = latch_->WaitForThreadId();
}

TJobThread::~TJobThread() {
  if (!resumed_) latch_->Set(TStartLatch::TState::Cancelled);
}

void TJobThread::Resume() {
  resumed_ = true;
  latch_->Set(TStartLatch::TState::Resumed);
}

TFFmpegThread::TFFmpegThread(std::shared_ptr<TFFmpeg> job, TConvertPriority priority)
    : TJobThread(std::move(job), priority, &TFFmpeg::RunSession) {}

TDoTerminateThread::TDoTerminateThread(std::shared_ptr<TFFmpeg> job, TConvertPriority priority)
    : TJobThread(std::move(job), priority, &TFFmpeg::FinishJob) {}

// -- TFFmpeg

TFFmpeg::TFFmpeg() : session_(std::make_unique<TCustomFFmpeg>()) {
  InitInputOptions(JobInputOptions);
  InitOutputOptions(JobOutputOptions);
  JobProbeInstance = std::make_unique<TAVProbe>();
}

// session_ is declared after JobProbeInstance and would be destroyed before it; the reset below
// reverses that order.
TFFmpeg::~TFFmpeg() {
  // The probe may be attached to the session's input: it goes first.
  JobProbeInstance.reset();
}

bool TFFmpeg::TryBegin(bool threaded) {
  std::lock_guard<std::mutex> guard(stateLock_);
  // Done bars a second run, so a job runs at most once, whether it finished, failed its checks or
  // was stopped.
  if (session_->Running || session_->Done) return false;
  session_->Running = true;
  session_->StopRequested = false;
  session_->CompletedNormally = false;
  threaded_ = threaded;
  return true;
}

std::unique_ptr<TFFmpegThread> TFFmpeg::StartJob(bool threaded, TConvertPriority priority) {
  std::string failure;
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    if (session_->Running || session_->Done) return nullptr;
    // Outputs are checked first, so a job missing both inputs and outputs reports the output
    // message.
    if (session_->OutputFileCount <= 0) {
      failure = "Must supply at least one output file";
    } else if (session_->InputFileCount == 0) {
      failure = "Must supply at least one input file";
    }
    // A failed check ends the job here: no stop may report it a second time.
    if (!failure.empty()) session_->Done = true;
  }
  if (!failure.empty()) {
    // The cleanup and report run outside stateLock_, because FinishJob calls the TerminateHandler,
    // which may call StopJob on this job.
    JobProbeInstance->CloseFile();
    session_->ReleaseSession();
    ReportStartFailure(failure);
    return nullptr;
  }
  // TryBegin takes the lock again. A StopJob between the two locked sections marks the job Done,
  // and the start is then refused with null.
  if (!TryBegin(threaded)) return nullptr;
  session_->PauseGate = [this] { pauseGate_.Pass(); };

  if (threaded) {
    try {
      // shared_from_this requires the job to be owned by a shared_ptr. The thread's reference
      // keeps the job alive for the raw this captured by PauseGate.
      return std::make_unique<TFFmpegThread>(shared_from_this(), priority);
    } catch (const std::exception& e) {
      JobProbeInstance->CloseFile();
      session_->ReleaseSession();
      ReportStartFailure(std::string("Cannot start the job's thread: ") + e.what());
      return nullptr;
    }
  }

  // Not threaded: the caller's thread becomes the runner for the whole run, so a WaitForThread
  // from its handlers returns at once.
  threads_->Begin();
  threads_->SetRunner();
  JobThreadId = CurrentThreadId();
  RunSession();
  threads_->End();
  return nullptr;
}

void TFFmpeg::ReportStartFailure(const std::string& message) {
  // Set before the log handler and FinishJob run, so the TerminateHandler sees the failure.
  session_->ExceptionRaised = true;
  session_->ExceptionMessage = message;
  if (session_->LogHandler) {
    try {
      session_->LogHandler(*session_, -1, message);
    } catch (...) {
      // The failure is reported again through the termination.
    }
  }
  FinishJob();
}

void TFFmpeg::FailBeforeStart(const std::string& message) {
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    if (session_->Running || session_->Done) return;
    session_->Done = true;
  }
  JobProbeInstance->CloseFile();
  session_->ReleaseSession();
  ReportStartFailure(message);
}

void TFFmpeg::RunSession() {
  session_->CompletedNormally = false;
  std::string failure;
  bool failed = false;
  try {
    if (JobOutputOptions.TwoPass) RunFirstPass();
    // The rate search applies only to single-pass jobs; a two-pass job fits its size through its
    // first pass.
    if (!JobOutputOptions.TwoPass && JobOutputOptions.FitVideoBytes > 0) SearchVideoRate();
    if (!session_->StopRequested) {
      // Two-pass jobs are never split. A SplitPoint of 0 or less runs the whole file in one
      // transcode.
      const int64_t split = JobOutputOptions.TwoPass ? 0 : SplitPoint();
      if (split > 0)
        RunSplitTranscode(split);
      else
        session_->RunTranscode();
    }
    if (!session_->StopRequested) ReportFitSize();
  } catch (const std::exception& e) {
    failed = true;
    failure = e.what();
  } catch (...) {
    failed = true;
    failure = "Unknown failure";
  }
  if (failed) {
    session_->ExceptionRaised = true;
    session_->ExceptionMessage = failure;
    if (session_->LogHandler) {
      try {
        session_->LogHandler(*session_, -1, failure);
      } catch (...) {
        // A failing log handler cannot stop the job's report.
      }
    }
  }
  // Cleanup runs on every outcome. The probe is closed before the session is released, and
  // FinishJob comes last, so the TerminateHandler sees a job with nothing left open.
  session_->CloseOpenEncoders();
  session_->CloseOpenDecoders();
  if (JobOutputOptions.TwoPass) RemovePassFiles();
  JobProbeInstance->CloseFile();
  session_->ReleaseSession();
  FinishJob();
}

void TFFmpeg::FinishJob() {
  session_->Done = true;
  session_->Running = false;
  JobThreadId = 0;
  if (session_->TerminateHandler) session_->TerminateHandler(*session_);
}

void TFFmpeg::StopJob() {
  std::unique_lock<std::mutex> guard(stateLock_);
  // A running job is only flagged. The gate is opened so that a paused job wakes up, sees
  // StopRequested and ends on its own thread.
  if (session_->Running) {
    session_->StopRequested = true;
    pauseGate_.Open();
    return;
  }
  // A second StopJob on a finished or already stopped job does nothing.
  if (session_->Done) return;
  session_->Done = true;
  try {
    // Created under stateLock_. Its constructor waits only for the thread id, and FinishJob takes
    // no lock, so the helper thread cannot block on this lock. Resume marks the helper resumed, so
    // its destruction at the end of this scope does not cancel it.
    TDoTerminateThread helper(shared_from_this(), tpIdle);
    helper.Resume();
  } catch (const std::exception&) {
    // No thread to spare: report it from here.
    guard.unlock();
    FinishJob();
  }
}

void TFFmpeg::RequestStop() {
  std::lock_guard<std::mutex> guard(stateLock_);
  session_->StopRequested = true;
  // Marking a job Done that is not running makes any later StartJob refuse it, without a
  // termination report.
  if (!session_->Running) session_->Done = true;
  pauseGate_.Open();
}

void TFFmpeg::PauseJob() {
  std::lock_guard<std::mutex> guard(stateLock_);
  // Closing the gate after a stop would hold a job that is meant to end.
  if (session_->Running && threaded_ && !session_->StopRequested) pauseGate_.Close();
}

void TFFmpeg::ResumeJob() {
  pauseGate_.Open();
}

// -- TFFmpegList

TFFmpeg* TFFmpegList::Get(int index) const {
  // The pointer stays valid only while the job stays in the list or some other reference keeps it
  // alive.
  return Share(index).get();
}

std::shared_ptr<TFFmpeg> TFFmpegList::Share(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return jobs_[static_cast<size_t>(index)];
}

int TFFmpegList::Add(std::shared_ptr<TFFmpeg> job) {
  const int index = Count();
  job->JobIndex = index;
  jobs_.push_back(std::move(job));
  return index;
}

std::shared_ptr<TFFmpeg> TFFmpegList::Extract(int index) {
  if (index < 0 || index >= Count()) return nullptr;
  std::shared_ptr<TFFmpeg> job = std::move(jobs_[static_cast<size_t>(index)]);
  jobs_.erase(jobs_.begin() + index);
  // Renumbers the jobs that moved up. For example, extracting index 1 of 4 makes the former jobs 2
  // and 3 into 1 and 2. The extracted job keeps its old JobIndex.
  for (int i = index; i < Count(); ++i) jobs_[static_cast<size_t>(i)]->JobIndex = i;
  return job;
}

std::vector<std::shared_ptr<TFFmpeg>> TFFmpegList::ExtractAll() {
  std::vector<std::shared_ptr<TFFmpeg>> jobs;
  // The swap leaves the list empty. The returned jobs keep their JobIndex values.
  jobs.swap(jobs_);
  return jobs;
}

TFFmpeg* TFFmpegList::FindByThreadId(int32_t threadId) const {
  // 0 marks a job with no running thread, so it would match every idle job.
  if (threadId == 0) return nullptr;
  for (const std::shared_ptr<TFFmpeg>& job : jobs_)
    if (job->JobThreadId == threadId) return job.get();
  return nullptr;
}
