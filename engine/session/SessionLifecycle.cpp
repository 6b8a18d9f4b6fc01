// Creating, initialising, resetting and releasing a session.
#include <unistd.h>

#include <cstdarg>
#include <mutex>

#include "engine/binding/CodecLock.h"
#include "engine/binding/EncoderRelease.h"
#include "engine/binding/MediaLibraries.h"
#include "engine/binding/MyUtils.h"
#include "engine/session/CustomFFmpeg.h"

TCustomFFmpeg::TCustomFFmpeg() {
  ResetOptions();
}

TCustomFFmpeg::~TCustomFFmpeg() {
  ReleaseSession();
}

void TCustomFFmpeg::InitSession() {
  if (!MediaLibrariesLoaded()) return;
  ReleaseSession();
  ResetOptions();
  Running = false;
  StopRequested = false;
  CompletedNormally = false;
  Done = false;
  InputStartGiven = false;
  TotalDuration = -1;
  EnsureOptionHolders();
}

void TCustomFFmpeg::ReleaseSession() {
  FreeOptionHolders();

  for (int i = OutputFileCount - 1; i >= 0; --i) ReleaseOutput(i);
  OutputFileCount = 0;

  for (int i = 0; i < InputFileCount; ++i) InputFiles.Reset(i);
  InputFileCount = 0;

  VStatsFile.reset();
  FrameHooks.reset();
  // The options too: what they name belongs to the run that is over.
  static_cast<TSessionOptions&>(*this) = TSessionOptions{};
}

void RemoveUnfinishedOutput(const TOutputFileRecord& record) {
  if (record.Complete) return;
  // What a run did not finish is no file to keep: the temporary file goes,
  // and so does the final name when it is still empty (the name claimed for
  // this job).
  if (!record.WrittenName.empty() && record.WrittenName != record.FileName)
    unlink(record.WrittenName.c_str());
  if (FileSizeByName(record.FileName) == 0) unlink(record.FileName.c_str());
}

void TCustomFFmpeg::ReleaseOutput(int index) {
  AVFormatContext* output = OutputFiles[index];
  TOutputFileRecord& record = outputRecords_[index];
  if (output && output->pb && !(output->oformat->flags & AVFMT_NOFILE)) FF.avio_closep(&output->pb);
  // An encoder left open and undrained is settled before the lock: its
  // release under the lock would otherwise hold every other job's codecs.
  for (TOutputStreamRecord& stream : record.Streams)
    if (stream.EncoderOpen) SettleEncoder(stream.Encoder.get());
  {
    // Freeing an encoder that the run opened closes it.
    std::lock_guard<std::mutex> guard(CodecLock());
    record.Streams.clear();
  }
  record.MuxerOptions.reset();
  if (record.OpenedForWriting) RemoveUnfinishedOutput(record);
  record = TOutputFileRecord{};
  OutputFiles.Reset(index);
}

void TCustomFFmpeg::ResetOptions() {
  static_cast<TSessionOptions&>(*this) = TSessionOptions{};
  setInHolder_.clear();
  TotalDuration = -1;
  ExceptionRaised = false;
}

void TCustomFFmpeg::Log(int level, const char* format, ...) {
  if (!LogHandler) return;
  va_list args;
  va_start(args, format);
  const std::string text = FormatTextV(format, args);
  va_end(args);
  LogHandler(*this, level, text);
}
