#include "app/Batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/ConversionOptions.h"
#include "app/FormatProfiles.h"
#include "app/IniFile.h"
#include "app/Settings.h"
#include "app/SourceInfo.h"
#include "app/TrackPlan.h"
#include "engine/binding/MyUtils.h"
#include "engine/binding/OpenError.h"
#include "engine/binding/ProgramFolder.h"
#include "engine/probe/AVProbe.h"
#include "engine/probe/StreamList.h"

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Why a name given to Add is not a file that can be read (with the message);
// arAdded when it is one.
TAddResult::TStatus CheckReadableFile(const std::string& name, std::string& message) {
  struct stat info {};
  if (stat(name.c_str(), &info) != 0) {
    const int error = errno;
    message = error == ENOENT ? FormatOpenError(name, AVERROR(ENOENT)) : name + ": " + std::strerror(error);
    return TAddResult::arUnreadable;
  }
  if (S_ISDIR(info.st_mode)) {
    message = name + ": is a folder";
    return TAddResult::arFolder;
  }
  if (access(name.c_str(), R_OK) != 0) {
    message = name + ": " + std::strerror(errno);
    return TAddResult::arUnreadable;
  }
  return TAddResult::arAdded;
}

std::string SecondsText(int64_t ms) {
  return FormatText("%.2f s", static_cast<double>(ms) / 1000.0);
}

}  // namespace

bool CheckTrim(const TlvFilesRecord& record, int64_t durationMs, std::string& error, std::string& note,
               bool& toEnd) {
  toEnd = false;
  if (durationMs <= 0) return true;
  if (record.TrimStart > TMediaTime::zero() && record.TrimStart.count() >= durationMs) {
    error = record.SourceFile + ": the trim starts at " + SecondsText(record.TrimStart.count()) +
            ", past the end of the file (" + SecondsText(durationMs) + ")";
    return false;
  }
  const int64_t start = std::max(record.TrimStart, TMediaTime::zero()).count();
  if (record.TrimLength > TMediaTime::zero() && start + record.TrimLength.count() > durationMs) {
    toEnd = true;
    note = record.SourceFile + ": the trim of " + SecondsText(record.TrimLength.count()) + " from " +
           SecondsText(start) + " runs past the end of the file: converting to its end at " +
           SecondsText(durationMs);
  }
  return true;
}

// ---------------------------------------------------------------------------
// TBatchTracker

TBatchTracker::TBatchTracker(TFileList& list, TBatchView& view, TSystemActions* actions,
                             std::vector<int> jobRows, std::vector<std::string> outputs,
                             std::string outputFolder, std::string productName)
    : list_(list),
      view_(view),
      actions_(actions),
      jobRows_(std::move(jobRows)),
      outputs_(std::move(outputs)),
      outputFolder_(std::move(outputFolder)),
      productName_(std::move(productName)) {
  outputs_.resize(jobRows_.size());
  summary_.Jobs = static_cast<int>(jobRows_.size());
}

void TBatchTracker::SetAfterConversion(bool openFolder, bool powerOff) {
  openFolder_ = openFolder;
  powerOff_ = powerOff;
}

int TBatchTracker::RowOfJob(int job) const {
  if (job < 0 || job >= static_cast<int>(jobRows_.size())) return -1;
  return jobRows_[static_cast<size_t>(job)];
}

bool TBatchTracker::Apply(const TBatchEvent& event) {
  switch (event.Kind) {
    case TBatchEvent::bkStarted:
      if (const int row = RowOfJob(event.Job); row >= 0) {
        if (row < list_.Count()) list_.Row(row).State = TRowState::Converting;
        view_.JobStarted(event.Job, row);
      }
      return false;
    case TBatchEvent::bkProgress:
      ApplyProgress(event.Progress);
      return false;
    case TBatchEvent::bkTerminate:
      if (event.Job < 0) {
        EndBatch();
        return true;
      }
      ApplyTerminate(event);
      return false;
    case TBatchEvent::bkLog:
      view_.ConverterLog(event.Job, event.Level, event.Text);
      return false;
  }
  return false;
}

void TBatchTracker::ApplyProgress(const TProgressReport& report) {
  const int row = RowOfJob(report.Job);
  if (row < 0) return;
  const TProgressTexts texts = MakeProgressTexts(report, row, static_cast<int>(jobRows_.size()),
                                                 outputs_[static_cast<size_t>(report.Job)]);
  if (row < list_.Count()) list_.Row(row).Progress = texts.RowProgress;
  view_.ShowProgress(texts);
}

void TBatchTracker::ApplyTerminate(const TBatchEvent& event) {
  const int row = RowOfJob(event.Job);
  if (row < 0) return;
  TJobEnd end;
  end.Job = event.Job;
  end.Row = row;
  end.Finished = event.Finished;
  end.Exception = event.Exception;
  end.Message = event.Text;
  end.OutputFile = outputs_[static_cast<size_t>(event.Job)];
  TRowState state = TRowState::Stopped;
  if (end.Finished) {
    summary_.Finished += 1;
    if (end.Incomplete()) summary_.Incomplete += 1;
    if (row < list_.Count()) list_.Row(row).Progress = end.Incomplete() ? kIncompleteProgress : "100%";
    if (event.Job + 1 == static_cast<int>(jobRows_.size())) lastJobFinished_ = true;
    state = end.Incomplete() ? TRowState::Incomplete : TRowState::Done;
  } else if (end.Exception) {
    summary_.Failed += 1;
    state = TRowState::Failed;
  } else {
    summary_.Stopped += 1;
  }
  if (row < list_.Count()) list_.Row(row).State = state;
  view_.JobEnded(end);
  if (end.Exception) view_.ShowMessage(bmJobError, productName_, end.Message);
}

void TBatchTracker::EndBatch() {
  // A job the batch never started (it was stopped first) is stopped too.
  for (const int row : jobRows_) {
    if (row < 0 || row >= list_.Count()) continue;
    TRowState& state = list_.Row(row).State;
    if (state == TRowState::Waiting || state == TRowState::Converting) state = TRowState::Stopped;
  }
  // The actions wait for the end of the whole batch, not just the end of
  // the last job: with several jobs at once the last one may finish while
  // others still write, and powering off then would cut their files short.
  if (!lastJobFinished_ || !actions_) return;
  if (openFolder_ && outputFolder_.size() > 2) actions_->OpenFolder(outputFolder_);
  if (powerOff_) actions_->PowerOff();
}

// ---------------------------------------------------------------------------
// TBatchConverter

TBatchConverter::TBatchConverter(DIZAVUrevadado& converter, TFileList& list, const TGlobalObject& global,
                                 TBatchView& view, TSystemActions* actions)
    : converter_(converter),
      list_(list),
      global_(global),
      view_(view),
      actions_(actions),
      naming_(global),
      libraryFolder_(BundledLibraryFolder()) {
  naming_.OnFolderWarning = [this](const std::string& text) {
    view_.ShowMessage(bmFolderWarning, "Warning", text);
  };
  InstallHandlers();
}

TBatchConverter::~TBatchConverter() {
  if (running_) {
    stopRequested_ = true;
    converter_.StopConvert();
  }
  converter_.ClearEventHandlers();
}

void TBatchConverter::InstallHandlers() {
  converter_.OnLog = [this](int index, TLogLevel level, const std::string& text) {
    TBatchEvent event;
    event.Kind = TBatchEvent::bkLog;
    event.Job = index;
    event.Level = level;
    event.Text = text;
    queue_.Push(std::move(event));
  };
  converter_.OnProgress = [this](int index, int frameNumber, int fps, int currentDuration, float quality,
                                 float bitRate, int64_t currentSize, int totalOutputDuration) {
    TBatchEvent event;
    event.Kind = TBatchEvent::bkProgress;
    event.Job = index;
    event.Progress = TProgressReport{index,   frameNumber, fps,         currentDuration,
                                     quality, bitRate,     currentSize, totalOutputDuration};
    queue_.Push(std::move(event));
  };
  converter_.OnTerminate = [this](int index, bool finished, bool exception, const std::string& message) {
    TBatchEvent event;
    event.Kind = TBatchEvent::bkTerminate;
    event.Job = index;
    event.Finished = finished;
    event.Exception = exception;
    event.Text = message;
    queue_.Push(std::move(event));
    if (index >= 0 && stopAfterCurrent_ && !stopRequested_) {
      // Under the converter's event lock: no next job starts, the jobs not
      // started report as stopped.
      stopRequested_ = true;
      converter_.StopConvert();
    }
    // The converter starts its next job when this handler returns, unless
    // the batch is being stopped.
    if (index >= 0 && !stopRequested_ && jobsStarted_ < jobCount_) {
      TBatchEvent started;
      started.Kind = TBatchEvent::bkStarted;
      started.Job = jobsStarted_++;
      queue_.Push(std::move(started));
    }
  };
}

void TBatchConverter::SetAfterConversion(bool openFolder, bool powerOff) {
  openFolder_ = openFolder;
  powerOff_ = powerOff;
  if (tracker_) tracker_->SetAfterConversion(openFolder, powerOff);
}

std::vector<TAddResult> TBatchConverter::AddFiles(const std::vector<std::string>& names) {
  std::vector<TAddResult> results;
  auto refuseAll = [&](TAddResult::TStatus status, const std::string& message) {
    for (const std::string& name : names) results.push_back(TAddResult{name, status, message, -1});
    return results;
  };
  if (running_) return refuseAll(TAddResult::arBusy, "A conversion is running");
  if (!converter_.LoadAVLib(libraryFolder_, true)) {
    AppendLog(converter_.LastErrMsg());
    return refuseAll(TAddResult::arLibraryError, converter_.LastErrMsg());
  }
  converter_.ClearJobs();
  for (size_t i = 0; i < names.size(); ++i) {
    TAddResult result = CheckFile(names[i]);
    if (result.Status == TAddResult::arAdded)
      result =
          AddDescribed(names[i], static_cast<int>(i), DescribeFile(converter_.ConverterProbe(), names[i]));
    results.push_back(std::move(result));
  }
  return results;
}

bool TBatchConverter::Remove() {
  if (running_ || !list_.RemoveSelected()) return false;
  if (list_.Empty()) view_.StopPreview();
  return true;
}

bool TBatchConverter::Clear() {
  if (running_ || list_.Empty()) return false;
  converter_.ClearJobs();
  list_.Clear();
  described_.clear();
  view_.StopPreview();
  return true;
}

bool TBatchConverter::BuildJob(int row, const std::string& suffix, std::string& error, bool& inputFailed,
                               std::string& note) {
  inputFailed = true;
  note.clear();
  const TlvFilesRecord record = list_.Row(row).Record;
  TAVProbe& probe = converter_.ConverterProbe();
  struct TCloseProbe {
    TAVProbe& Probe;
    ~TCloseProbe() { Probe.CloseFile(); }
  } closeProbe{probe};

  // What Add learnt of the file serves while the file is unchanged; a
  // preview needs the file open, and so does a row Add did not describe (a
  // restored list).
  TFileDescription description;
  const auto known = described_.find(record.SourceFile);
  if (known != described_.end() && !view_.ShowsPreview() && known->second.StillCurrent()) {
    description = known->second;
  } else {
    if (!probe.OpenFile(record.SourceFile, "")) {
      error = probe.LastError();
      return false;
    }
    // Taken before the preview: a still picture's preview closes the probe.
    description = DescribeOpenFile(probe, record.SourceFile);
    if (view_.ShowsPreview()) {
      view_.LoadPreview(probe);
      // The decoded picture's size, when the preview left the file open.
      if (probe.Context()) description.Source = SourceInfoFromProbe(probe);
    }
  }
  TSourceInfo source = description.Source;
  const std::vector<TStreamDescription>& streams = description.Streams;
  const double sampleAspect = UprightSampleAspect(source);
  const std::string& sourceName = record.SourceFile;

  TInputOptions input;
  InitInputOptions(input);
  input.FileName = record.SourceFile;
  if (record.TrimStart >= TMediaTime::zero()) input.StartTime = record.TrimStart;

  inputFailed = false;
  // A trim outside the file would write an output with nothing in it: the
  // row fails before any file is made. One that runs past the end converts
  // to the end.
  bool trimToEnd = false;
  if (!CheckTrim(record, source.DurationMs, error, note, trimToEnd)) return false;
  if (source.HasVideo) {
    if (const std::string placement = WatermarkPlacementError(record.Watermark, source.Width, source.Height);
        !placement.empty()) {
      error = record.SourceFile + ": " + placement;
      return false;
    }
  }
  std::string outputName;
  if (!naming_.ReserveOutputFileName(sourceName, suffix, outputName, error)) return false;

  TOutputOptions output;
  InitOutputOptions(output);
  output.FileName = outputName;
  // The crop, the size, the letter box and the watermark shape pictures: a
  // file without any converts its sound as it is.
  const bool picture = source.HasVideo;
  if (picture && record.HasCrop()) {
    // A format's filter chain (GIF's palette) or drawn subtitles take the
    // crop into their graph.
    output.CropInFilterGraph = true;
    output.CropTop = record.CropTop;
    output.CropBottom = record.CropBottom;
    output.CropLeft = record.CropLeft;
    output.CropRight = record.CropRight;
  }
  if (record.TrimLength > TMediaTime::zero() && !trimToEnd) output.Duration = record.TrimLength;
  try {
    BuildConversionOptions(global_, formatIndex_, record.ZoomMode, source, output, input);
    if (picture) {
      // Interlaced sources come out progressive unless the user said otherwise.
      const std::string deinterlace = !deinterlace_.empty()
                                          ? deinterlace_
                                          : DeinterlaceModeFrom(ReadSetting(global_, settings::Deinterlace))
                                                .value_or(std::string(settings::Deinterlace.Default));
      if (!output.ExtOptions.empty() && output.ExtOptions.back() != '\n') output.ExtOptions += '\n';
      output.ExtOptions += "deinterlace=" + deinterlace;
      const TPictureSize upright = UprightPictureSize(source);
      std::vector<std::string> moved;
      output.Overlays = WatermarkOverlays(record.Watermark, upright.Width, upright.Height, output, &moved);
      for (const std::string& line : moved)
        note += (note.empty() ? "" : "\n") + record.SourceFile + ": " + line;
    }
    PlanRowTracks(row, streams, source, probe, input, output);
    if (!FitRow(record, source, trimToEnd, output, error, note)) {
      TOutputNaming::ReleaseOutputFileName(outputName);
      return false;
    }
  } catch (...) {
    TOutputNaming::ReleaseOutputFileName(outputName);
    throw;
  }
  // A format of pictures only (GIF) and a file of sound only: an output
  // with nothing in it is never started.
  if (!picture && output.DisableAudio) {
    TOutputNaming::ReleaseOutputFileName(outputName);
    const size_t dot = outputName.rfind('.');
    std::string container = dot == std::string::npos ? std::string("the format") : outputName.substr(dot + 1);
    for (char& c : container) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    error = record.SourceFile + ": " + container + " holds pictures only, and this file has none";
    return false;
  }
  // A cropped picture that is not letter-boxed keeps its own shape; left
  // alone, the converter would stretch it back to the source's display
  // shape.
  if (picture && record.HasCrop() && output.AspectRatio.empty()) {
    const TPictureSize upright = UprightPictureSize(source);
    const int width = upright.Width - record.CropLeft - record.CropRight;
    const int height = upright.Height - record.CropTop - record.CropBottom;
    if (width > 0 && height > 0) output.AspectRatio = FormatText("%.6f", sampleAspect * width / height);
  }

  const int job = converter_.AddInputFile(input.FileName, &input);
  if (job < 0) {
    error = converter_.LastErrMsg();
    inputFailed = true;
    TOutputNaming::ReleaseOutputFileName(outputName);
    return false;
  }
  // The picture hook sees decoded frames; a copied video has none, and the
  // session refuses the pair.
  output.CustomHook = pictureHook_ && output.VideoCodec != "copy";
  if (!converter_.AddOutputFile(job, outputName, &output)) {
    // A job without an output would only fail its start; it goes now, with
    // the reason the output gave.
    error = converter_.LastErrMsg();
    converter_.RemoveJob(job);
    TOutputNaming::ReleaseOutputFileName(outputName);
    return false;
  }
  jobRows_.push_back(row);
  jobOutputs_.push_back(outputName);
  return true;
}

void TBatchConverter::AbandonBatch() {
  // Freeing the jobs removes the outputs they opened and never wrote.
  converter_.ClearJobs();
  for (const std::string& name : jobOutputs_) TOutputNaming::ReleaseOutputFileName(name);
  jobRows_.clear();
  jobOutputs_.clear();
}

bool TBatchConverter::Start() {
  if (running_) return false;
  converter_.SetLogLevel(llInfo);
  if (const auto priority = ConvertPriorityFor(ReadSettingInt(global_, settings::Priority)))
    converter_.SetThreadPriority(*priority);
  if (list_.CheckedCount() == 0) {
    view_.ShowMessage(bmNoCheckedRow, "Warning", "Please select a file by clicking the check box!");
    return false;
  }

  converter_.ClearJobs();
  jobRows_.clear();
  jobOutputs_.clear();
  tracker_.reset();
  skipped_ = 0;
  stopRequested_ = false;
  stopAfterCurrent_ = false;
  jobsStarted_ = 0;
  jobCount_ = 0;
  const std::string suffix =
      "." + ReadFormatKey(TIniFile(global_.FormatIniFile()), formatIndex_, profilekeys::FileExt);

  // The first jobs start as soon as there are enough of them to fill the
  // workers; the others are made while they run (each opens its file and
  // sets up its output), so no processor waits for the whole list.
  bool converting = false;
  for (int row = 0; row < list_.Count(); ++row) {
    if (!list_.Row(row).Checked) continue;
    std::string error;
    std::string note;
    bool built = false;
    bool inputFailed = false;
    try {
      built = BuildJob(row, suffix, error, inputFailed, note);
    } catch (const std::exception& e) {
      if (converting) {
        // The settings served the jobs before it: this row's own values
        // did not convert, and the row goes.
        built = false;
        inputFailed = false;
        error = list_.Row(row).Record.SourceFile + ": " + e.what();
      } else {
        // A stored value that does not convert spoils every row of the format.
        AbandonBatch();
        view_.StopPreview();
        view_.ShowMessage(bmStartError, global_.ProductName(), e.what());
        return false;
      }
    }
    if (built) {
      if (!note.empty()) {
        AppendLog(note);
        view_.RowNote(row, note);
      }
      AppendLog("");
      if (converting) {
        QueueBuiltJob();
      } else if (threadMode_ > 0 && static_cast<int>(jobRows_.size()) == threadMode_) {
        StartBuiltJobs(true);
        converting = true;
      }
    } else {
      skipped_ += 1;
      list_.Row(row).State = TRowState::Failed;
      AppendLog(inputFailed ? "***File open error: " + error : error);
      view_.RowSkipped(row, error);
    }
  }
  view_.StopPreview();
  if (converting) {
    converter_.CloseBatch();
  } else {
    if (jobRows_.empty()) {
      converter_.ClearJobs();
      return false;
    }
    StartBuiltJobs(false);
  }

  // Each job's row names the file it really writes (the name may have moved
  // on since the row was added, when another file took it); a saved list
  // then knows which output belongs to which row. The jobs' events wait in
  // the queue until Drain, after this.
  for (size_t k = 0; k < jobRows_.size(); ++k) {
    TFileRow& entry = list_.Row(jobRows_[k]);
    entry.Record.DestFile = jobOutputs_[k];
    entry.Destination = FileNameOf(jobOutputs_[k]);
    entry.State = TRowState::Waiting;
  }
  tracker_ = std::make_unique<TBatchTracker>(list_, view_, actions_, jobRows_, jobOutputs_,
                                             FolderOf(jobOutputs_.front()), global_.ProductName());
  tracker_->SetAfterConversion(openFolder_, powerOff_);
  running_ = true;
  return true;
}

void TBatchConverter::StartBuiltJobs(bool open) {
  jobCount_ = static_cast<int>(jobRows_.size());
  jobsStarted_ = std::min(threadMode_, jobCount_);
  for (int job = 0; job < jobsStarted_; ++job) {
    TBatchEvent started;
    started.Kind = TBatchEvent::bkStarted;
    started.Job = job;
    queue_.Push(std::move(started));
  }
  converter_.StartConvert(threadMode_, open);
}

void TBatchConverter::QueueBuiltJob() {
  // Counted under the converter's event lock, where the end handler reads
  // the counts to announce the job it starts next.
  converter_.QueueJob([this](bool startsNow) {
    jobCount_ += 1;
    if (!startsNow) return;
    TBatchEvent started;
    started.Kind = TBatchEvent::bkStarted;
    started.Job = jobsStarted_++;
    queue_.Push(std::move(started));
  });
}

void TBatchConverter::Stop() {
  if (!running_) return;
  stopRequested_ = true;
  converter_.StopConvert();
}

void TBatchConverter::StopAfterCurrent() {
  if (running_) stopAfterCurrent_ = true;
}

void TBatchConverter::Pause() {
  if (running_) converter_.PauseConvert();
}

void TBatchConverter::Resume() {
  if (running_) converter_.ResumeConvert();
}

void TBatchConverter::Drain() {
  for (const TBatchEvent& event : queue_.TakeAll()) {
    if (!tracker_ || !running_) {
      if (event.Kind == TBatchEvent::bkLog) view_.ConverterLog(event.Job, event.Level, event.Text);
      continue;
    }
    if (!tracker_->Apply(event)) continue;
    converter_.ClearJobs();
    running_ = false;
    TBatchSummary summary = tracker_->Summary();
    summary.Skipped = skipped_;
    view_.BatchEnded(summary);
  }
}

// ---------------------------------------------------------------------------
// Add in steps

bool TBatchConverter::LoadLibraries(std::string& error) {
  if (running_) {
    error = "A conversion is running";
    return false;
  }
  if (!converter_.LoadAVLib(libraryFolder_, true)) {
    error = converter_.LastErrMsg();
    AppendLog(error);
    return false;
  }
  converter_.ClearJobs();
  return true;
}

TAddResult TBatchConverter::CheckFile(const std::string& name) const {
  TAddResult result{name, TAddResult::arAdded, "", -1};
  if (running_) {
    result.Status = TAddResult::arBusy;
    result.Message = "A conversion is running";
    return result;
  }
  result.Status = CheckReadableFile(name, result.Message);
  if (result.Status == TAddResult::arAdded && list_.Find(name) >= 0) result.Status = TAddResult::arDuplicate;
  return result;
}

TAddResult TBatchConverter::AddDescribed(const std::string& name, int dialogIndex,
                                         const TFileDescription& description) {
  // Checked again: the same name may have been added while this one was
  // being described.
  TAddResult result = CheckFile(name);
  if (result.Status != TAddResult::arAdded) return result;
  if (!description.Opened) {
    result.Status = TAddResult::arOpenError;
    result.Message = description.Error;
    AppendLog("");
    AppendLog("***File open error: " + result.Message);
    AppendLog("");
    return result;
  }
  const std::string extension =
      ReadFormatKey(TIniFile(global_.FormatIniFile()), formatIndex_, profilekeys::FileExt);
  std::set<std::string> taken;
  for (int row = 0; row < list_.Count(); ++row) taken.insert(list_.Row(row).Record.DestFile);
  const std::string destFile = naming_.MakeOutputFileName(name, "." + extension, taken);

  AppendLog("");
  AppendLog(description.InfoText);
  AppendLog(std::to_string(description.Seconds()));
  AppendLog(std::to_string(description.FileSize));

  TlvFilesRecord record;
  record.DialogIndex = dialogIndex;
  record.SourceFile = name;
  record.DestFile = destFile;
  record.SourceDuration = description.Seconds();
  result.Row = list_.Add(record);
  list_.Select(0);
  described_[name] = description;
  return result;
}
