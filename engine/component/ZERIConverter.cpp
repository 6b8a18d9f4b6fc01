// The converter component: creation and destruction, properties, library
// loading, and the job list.
#include "engine/component/ZERIConverter.h"

#include <algorithm>
#include <exception>

#include "engine/binding/EngineError.h"
#include "engine/binding/EngineLog.h"
#include "engine/binding/MediaLibraries.h"
#include "engine/binding/MyUtils.h"
#include "engine/component/EngineState.h"
#include "engine/component/JobOptionsApply.h"
#include "engine/component/LogRouting.h"
#include "engine/probe/AVProbe.h"
#include "engine/session/CustomFFmpeg.h"

namespace {

// Makes the process-wide state at program start, on the main thread, in every
// program that uses the converter.
[[maybe_unused]] const bool engineStateMadeAtStart = (EnsureEngineState(), true);

}  // namespace

TCustomFFmpegVCL::TCustomFFmpegVCL()
    : converterProbe_(std::make_unique<TAVProbe>()), tickState_(std::make_shared<TTickState>()) {
  tickState_->Owner = this;
  ComponentRegistry().Add(this);
}

// Library log lines stop reaching this component before teardown starts. Listed jobs and jobs
// already retired are then gathered under EventLock, marked orphaned and asked to stop.
TCustomFFmpegVCL::~TCustomFFmpegVCL() {
  // No library line reaches this component once Remove returns.
  ComponentRegistry().Remove(this);
  std::vector<std::shared_ptr<TFFmpeg>> jobs;
  {
    std::lock_guard<TEventLock> guard(EventLock);
    // The batch counters are cleared under the same lock that guards them everywhere else.
    PendingJobs = 0;
    batchActive_ = false;
    jobs = jobs_.ExtractAll();
    jobs.insert(jobs.end(), retired_.begin(), retired_.end());
    retired_.clear();
    for (const std::shared_ptr<TFFmpeg>& job : jobs) {
      // An orphaned job reports nothing more, so stopping it does not lead back into a handler of
      // this component.
      job->orphaned_ = true;
      job->RequestStop();
    }
  }
  {
    // Waits for a job the dispatcher is running; later ticks find no owner.
    std::lock_guard<std::mutex> guard(tickState_->Lock);
    // Taking the tick lock first means a job the dispatcher is running finishes before Owner is
    // cleared. Tasks that fire later see null.
    tickState_->Owner = nullptr;
  }
  // The threads are joined outside EventLock: a job thread may be waiting for that lock to deliver
  // an event, and waiting under it would never end.
  for (const std::shared_ptr<TFFmpeg>& job : jobs) {
    job->WaitForThread();
    // Whoever still holds the job must not be led back to this component.
    if (!job->ThreadEnded()) continue;
    // The handlers capture this. They are reset only once the thread has ended, so no running
    // thread reads a handler while it is being replaced.
    job->Session().LogHandler = nullptr;
    job->Session().ProgressHandler = nullptr;
    job->Session().TerminateHandler = nullptr;
    job->Session().BeforeHookHandler = nullptr;
    job->Session().CustomHookHandler = nullptr;
  }
}

std::string TCustomFFmpegVCL::LastErrMsg() const {
  // Returns a copy taken under the lock, so a concurrent SetLastErrMsg cannot change the string
  // while it is being read.
  std::lock_guard<std::mutex> guard(lastErrLock_);
  return lastErrMsg_;
}

void TCustomFFmpegVCL::SetLastErrMsg(const std::string& message) {
  std::lock_guard<std::mutex> guard(lastErrLock_);
  lastErrMsg_ = message;
}

void TCustomFFmpegVCL::SetLogLevel(TLogLevel level) {
  // Under the event lock: a job's start sets the same process-wide level.
  std::lock_guard<TEventLock> guard(EventLock);
  logLevel_ = level;
  // The stored level always changes. The library is set only once loaded; LoadAVLib applies the
  // stored level after loading.
  if (MediaLibrariesLoaded()) {
    // For example, llDebug (3) is 2 on the engine scale, which LibraryLogLevel maps to the
    // library's scale. CurrentLogLevel then holds the level the library reports back.
    FF.av_log_set_level(LibraryLogLevel(EngineLogLevel(level)));
    CurrentLogLevel = FF.av_log_get_level();
  }
}

void TCustomFFmpegVCL::SetProgressInterval(int milliseconds) {
  // For example, 50 becomes 100 and 500 stays 500.
  progressInterval_ = std::max(milliseconds, 100);
}

void TCustomFFmpegVCL::SetMainThreadDispatcher(TMainThreadDispatcher* dispatcher) {
  std::lock_guard<TEventLock> guard(EventLock);
  dispatcher_ = dispatcher;
}

void TCustomFFmpegVCL::ClearEventHandlers() {
  // One lock after the other: a hook handler may take EventLock.
  {
    std::lock_guard<TEventLock> guard(EventLock);
    OnLog = nullptr;
    OnProgress = nullptr;
    OnTerminate = nullptr;
  }
  std::unique_lock<std::shared_mutex> hooks(hookLock_);
  OnBeforeHook = nullptr;
  OnCustomHook = nullptr;
}

bool TCustomFFmpegVCL::LoadAVLib(const std::string& folder, bool versionedNames) {
  // On failure, the reason from MediaLibrariesError is left in LastErrMsg.
  if (!LoadMediaLibraries(folder, versionedNames)) {
    SetLastErrMsg(MediaLibrariesError());
    return false;
  }
  InstallLibraryLogCallback();
  SetLogLevel(LogLevel());
  return true;
}

std::shared_ptr<TFFmpeg> TCustomFFmpegVCL::NewJob() {
  // Only the log handler is set here. AddInputFile adds the progress and terminate handlers once
  // the input has opened.
  auto job = std::make_shared<TFFmpeg>();
  // The handlers live in the job's session: they name the job by a plain
  // pointer, which cannot outlive it.
  TFFmpeg* owner = job.get();
  job->Session().LogHandler = [this, owner](TCustomFFmpeg&, int level, const std::string& text) {
    DoLog(owner, level, text);
  };
  return job;
}

int TCustomFFmpegVCL::AddInputFile(const std::string& fileName, TInputOptions* options) {
  std::shared_ptr<TFFmpeg> job;
  // Any std::exception from here on ends in -1, with its message in LastErrMsg.
  try {
    TAVProbe::CheckLibraries();
    job = NewJob();
    job->Session().InitSession();
    job->Session().ThreadCount = codecThreads_;
    {
      std::lock_guard<TEventLock> guard(EventLock);
      // Read under EventLock, the lock SetLogLevel holds, so the session's verbosity matches the
      // level in force.
      job->Session().ParseOption("v", std::to_string(EngineLogLevel(LogLevel())));
    }
    if (options) {
      // This writes into the caller's record, which is then copied into the job.
      if (options->FileName.empty()) options->FileName = fileName;
      job->JobInputOptions = *options;
      ApplyInputOptions(job->Session(), *options);
    } else {
      InitInputOptions(job->JobInputOptions);
    }
    if (!job->Session().OpenInputFile(fileName)) {
      // The failed job is dropped without joining the list; the handler that captures this is
      // cleared before it goes.
      job->Session().LogHandler = nullptr;
      SetLastErrMsg(job->Session().LastError);
      return -1;
    }
    // InputFiles[0] is the single input just opened.
    job->JobProbeInstance->AttachContext(job->Session().InputFiles[0]);
    TFFmpeg* owner = job.get();
    job->Session().ProgressHandler = [this, owner](TCustomFFmpeg&, int frameNumber, int fps,
                                                   int currentDurationMs, float quality, float bitRate,
                                                   int64_t currentSize, int) {
      DoProgress(owner, frameNumber, fps, currentDurationMs, quality, bitRate, currentSize);
    };
    job->Session().TerminateHandler = [this, owner](TCustomFFmpeg&) { DoTerminate(owner); };
  } catch (const std::exception& e) {
    if (job) job->Session().LogHandler = nullptr;
    SetLastErrMsg(e.what());
    return -1;
  }
  // The job joins the list only after every step has succeeded. The returned index is its position
  // in the list.
  std::lock_guard<TEventLock> guard(EventLock);
  return jobs_.Add(std::move(job));
}

bool TCustomFFmpegVCL::AddOutputFile(int index, const std::string& fileName, TOutputOptions* options) {
  try {
    std::shared_ptr<TFFmpeg> job = Job(index);
    // A missing job goes through the catch below, so the result is false with the message in
    // LastErrMsg.
    if (!job) throw FFMpegException(FormatText("List index out of bounds (%d)", index));
    if (options) {
      if (options->FileName.empty()) options->FileName = fileName;
      job->JobOutputOptions = *options;
      ApplyOutputOptions(job->Session(), *options);
      // Only one hook kind is installed: a custom hook comes before a before-hook, and otherwise
      // the time ranges are parsed. CustomHookOnlyLooks is copied now, so a later change affects
      // only outputs added later.
      if (options->CustomHook) {
        job->Session().CustomHookOnlyLooks = CustomHookOnlyLooks;
        job->Session().CustomHookHandler = [this, owner = job.get()](TCustomFFmpeg&, TBitmap& bitmap,
                                                                     int frameNumber, int64_t pts,
                                                                     bool& update, bool& stopHook) {
          DoCustomHook(owner, bitmap, frameNumber, pts, update, stopHook);
        };
      } else if (options->BeforeHook) {
        job->Session().BeforeHookHandler = [this, owner = job.get()](TCustomFFmpeg&, int64_t pts,
                                                                     THookAction& action) {
          DoBeforeHook(owner, pts, action);
        };
      } else {
        job->Session().HookRanges = ParseHookTimeRanges(options->HookTimeRanges);
      }
    } else {
      InitOutputOptions(job->JobOutputOptions);
    }
    if (options) {
      // Tracks are prepared before the output opens and added after it.
      job->Session().PrepareOutputTracks(options->Tracks);
      job->Session().BurnSubtitleStream = options->BurnSubtitleStream;
    }
    if (!job->Session().OpenOutputFile(fileName)) {
      SetLastErrMsg(job->Session().LastError);
      return false;
    }
    if (options) {
      job->Session().AddOutputTracks(options->Tracks);
      // The input start time is clamped at zero and given in microseconds. For example, -500 ms
      // gives 0 and 1500 ms gives 1500000.
      if (options->KeepSourceTags)
        job->Session().CarrySourceTags(
            std::max(TMediaTimeUs(job->JobInputOptions.StartTime), TMediaTimeUs::zero()).count());
    }
    return true;
  } catch (const std::exception& e) {
    SetLastErrMsg(e.what());
    return false;
  }
}

int TCustomFFmpegVCL::JobCount() {
  std::lock_guard<TEventLock> guard(EventLock);
  return jobs_.Count();
}

// The shared pointer keeps the job alive for the caller even after RemoveJob or ClearJobs take it
// out.
std::shared_ptr<TFFmpeg> TCustomFFmpegVCL::Job(int index) {
  std::lock_guard<TEventLock> guard(EventLock);
  return jobs_.Share(index);
}

TAVProbe* TCustomFFmpegVCL::JobProbe(int index) {
  std::shared_ptr<TFFmpeg> job = Job(index);
  return job ? job->JobProbeInstance.get() : nullptr;
}

bool TCustomFFmpegVCL::GetOutputOptions(int index, TOutputOptions& options) {
  std::shared_ptr<TFFmpeg> job = Job(index);
  if (!job) return false;
  options = job->JobOutputOptions;
  return true;
}

void TCustomFFmpegVCL::RetireJobs(std::vector<std::shared_ptr<TFFmpeg>> jobs) {
  // Whether the caller is inside an event: then a job thread may be waiting
  // for this very lock, and waiting for it here would never end.
  const bool canWait = !EventLock.HeldByCurrentThread();
  {
    std::lock_guard<TEventLock> guard(EventLock);
    for (const std::shared_ptr<TFFmpeg>& job : jobs) {
      job->orphaned_ = true;
      job->RequestStop();
    }
    // Retired jobs whose threads have ended are let go. A job that has ended its thread has
    // nothing left to wait for.
    std::erase_if(retired_, [](const std::shared_ptr<TFFmpeg>& job) { return job->ThreadEnded(); });
    // If the caller may wait, it also waits for jobs stashed by earlier calls. Otherwise, this
    // call's jobs are stashed for a later call.
    if (canWait) {
      jobs.insert(jobs.end(), retired_.begin(), retired_.end());
      retired_.clear();
    } else {
      retired_.insert(retired_.end(), jobs.begin(), jobs.end());
      jobs.clear();
    }
  }
  // This wait runs after EventLock is released.
  for (const std::shared_ptr<TFFmpeg>& job : jobs) job->WaitForThread();
}

void TCustomFFmpegVCL::ClearJobs() {
  std::vector<std::shared_ptr<TFFmpeg>> jobs;
  {
    // All batch bookkeeping is reset together under the lock, so no event sees part of the old
    // batch.
    std::lock_guard<TEventLock> guard(EventLock);
    jobs = jobs_.ExtractAll();
    PendingJobs = 0;
    FinishedJobs = 0;
    NextJob = -1;
    batchActive_ = false;
    batchOpen_ = false;
    threadMode_ = 0;
  }
  SetLastErrMsg("");
  // Retiring happens outside the lock, so it can wait for the threads unless called from a
  // handler.
  RetireJobs(std::move(jobs));
}

void TCustomFFmpegVCL::RemoveJob(int index) {
  std::shared_ptr<TFFmpeg> job;
  {
    std::lock_guard<TEventLock> guard(EventLock);
    job = jobs_.Extract(index);
    if (!job) return;
    // Jobs below NextJob have started. For example, with NextJob 3 and PendingJobs 2 (indexes 3
    // and 4 queued), removing 1 gives NextJob 2 and FinishedJobs one less if it had reported.
    // Removing 4 gives PendingJobs 1, and removing 5 changes neither.
    if (batchActive_) {
      // Keep the batch's counts true to the jobs that stay.
      if (index < NextJob) {
        NextJob -= 1;
        if (job->reported_) FinishedJobs -= 1;
      } else if (index < NextJob + PendingJobs) {
        // Queued, not started; an open batch's job not yet queued is not.
        PendingJobs -= 1;
      }
    }
    job->orphaned_ = true;
    // The removed job may have been the one the batch was waiting for.
    if (batchActive_ && !batchOpen_ && PendingJobs == 0 && FinishedJobs >= jobs_.Count()) BatchReport();
  }
  // Stopping and waiting happen after EventLock is released.
  RetireJobs({job});
}
