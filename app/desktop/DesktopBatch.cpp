#include "app/desktop/DesktopBatch.h"

#include <QCoreApplication>

#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <set>

#include "app/Batch.h"
#include "app/FormatProfiles.h"
#include "app/IniFile.h"
#include "app/SavedList.h"
#include "engine/binding/EngineError.h"
#include "engine/component/ZERIConverter.h"
#include "engine/probe/AVProbe.h"

// The batch core's fixed message texts, named here so that the catalogue
// holds them.
[[maybe_unused]] static constexpr const char* kBatchTexts[] = {
    QT_TRANSLATE_NOOP("TBatchConverter", "Warning"),
    QT_TRANSLATE_NOOP("TBatchConverter", "Please select a file by clicking the check box!"),
};

namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// A reason as the end of a sentence.
QString WithFullStop(QString text) {
  text = text.trimmed();
  if (!text.isEmpty() && !QStringLiteral(".!?").contains(text.back())) text += QLatin1Char('.');
  return text;
}

}  // namespace

// Hands the batch core's view calls on as signals; every call comes on the
// user-interface thread (from an operation or from Drain). The log gets
// lines written for people: the core's blank separators are dropped, and
// Add's rows are described by the window's own lines instead of the core's
// dump of the file's streams and bare numbers.
class TDesktopBatch::TView : public TBatchView {
public:
  explicit TView(TDesktopBatch& owner) : owner_(owner) {}

  std::function<void(TAVProbe&)> PreviewLoader;
  // Set while Add makes its rows.
  bool Quiet = false;
  bool TechnicalDetails = false;

  void AppendLog(const std::string& line) override {
    if (Quiet || line.empty()) return;
    emit owner_.LogLine(Q(line));
  }
  void ShowMessage(TBatchMessage kind, const std::string& caption, const std::string& text) override {
    // The batch core's fixed texts have translations; anything else (a
    // file's error) passes unchanged.
    emit owner_.Message(kind, QCoreApplication::translate("TBatchConverter", caption.c_str()),
                        QCoreApplication::translate("TBatchConverter", text.c_str()));
  }
  void LoadPreview(TAVProbe& probe) override {
    if (PreviewLoader) PreviewLoader(probe);
  }
  bool ShowsPreview() const override { return static_cast<bool>(PreviewLoader); }
  void StopPreview() override { emit owner_.PreviewStopRequested(); }
  void RowSkipped(int row, const std::string& message) override {
    owner_.MarkRow(row, kFailedProgress, Q(message));
  }
  void JobStarted(int job, int row) override;
  void ShowProgress(const TProgressTexts& texts) override {
    emit owner_.RowChanged(texts.Row);
    emit owner_.Progress(texts);
  }
  void JobEnded(const TJobEnd& end) override;
  void BatchEnded(const TBatchSummary& summary) override;
  void ConverterLog(int, TLogLevel, const std::string& text) override {
    if (TechnicalDetails) emit owner_.LogLine(Q(text));
  }

private:
  TDesktopBatch& owner_;
};

// One name of an Add, in the order rows are added.
struct TPendingName {
  quint64 Ticket = 0;
  std::string Name;
  int DialogIndex = 0;
  std::optional<TAddResult> Refused;  // known without describing it
  std::optional<TFileDescription> Description;
};

struct TDesktopBatch::TPrivate {
  explicit TPrivate(TDesktopBatch& owner, const TGlobalObject& global, TSystemActions* actions)
      : Global(global), View(owner), Batch(Converter, List, global, View, actions) {}

  const TGlobalObject& Global;
  DIZAVUrevadado Converter;
  TFileList List;
  TView View;
  TBatchConverter Batch;
  bool Paused = false;
  QString OutputFolder;

  // Add: the names waiting for their turn, oldest first, and the results of
  // the names dealt with since the last AddFinished.
  std::deque<TPendingName> Pending;
  // The media libraries: loaded once, by the first Add, on a worker thread;
  // the names of Adds made meanwhile wait in Waiting.
  enum { lsNotLoaded, lsLoading, lsLoaded } Libraries = lsNotLoaded;
  QList<QStringList> Waiting;
  QList<TAddResult> Results;
  quint64 NextTicket = 1;
  // Set when the object goes: tasks still running drop their result.
  std::shared_ptr<std::atomic<bool>> Cancelled = std::make_shared<std::atomic<bool>>(false);
  QThreadPool Pool;
};

void TDesktopBatch::TView::JobStarted(int job, int row) {
  const auto& outputs = owner_.d_->Batch.JobOutputs();
  if (row >= 0 && row < owner_.d_->List.Count() && job >= 0 && job < int(outputs.size()))
    emit owner_.LogLine(QCoreApplication::translate("TDesktopBatch", "Converting %1 to %2.")
                            .arg(Q(owner_.d_->List.Row(row).Caption()), Q(outputs[size_t(job)])));
  emit owner_.JobStarted(job, row);
}

void TDesktopBatch::TView::JobEnded(const TJobEnd& end) {
  const TFileList& list = owner_.d_->List;
  const QString source = end.Row >= 0 && end.Row < list.Count() ? Q(list.Row(end.Row).Caption()) : QString();
  if (end.Exception) {
    owner_.MarkRow(end.Row, kFailedProgress, Q(end.Message));
    emit owner_.LogLine(QCoreApplication::translate("TDesktopBatch", "Failed %1: %2")
                            .arg(source, WithFullStop(Q(end.Message))));
  } else if (end.Stopped()) {
    owner_.MarkRow(end.Row, kStoppedProgress,
                   QCoreApplication::translate("TDesktopBatch", "Stopped before its end."));
    emit owner_.LogLine(QCoreApplication::translate("TDesktopBatch", "Stopped %1.").arg(source));
  } else if (end.Incomplete()) {
    // The core has put "Incomplete" in the row; the reason goes with it.
    owner_.MarkRow(end.Row, kIncompleteProgress, Q(end.Message));
    emit owner_.LogLine(
        QCoreApplication::translate("TDesktopBatch", "Finished %1 from an incomplete source: %2")
            .arg(Q(end.OutputFile), WithFullStop(Q(end.Message))));
  } else {
    emit owner_.LogLine(QCoreApplication::translate("TDesktopBatch", "Finished %1.").arg(Q(end.OutputFile)));
  }
  emit owner_.RowChanged(end.Row);
  emit owner_.JobEnded(end);
}

void TDesktopBatch::TView::BatchEnded(const TBatchSummary& summary) {
  owner_.d_->Paused = false;
  // A job that never ran (the batch was stopped first) says so too.
  TFileList& list = owner_.d_->List;
  for (const int row : owner_.d_->Batch.JobRows()) {
    if (row < 0 || row >= list.Count() || !list.Row(row).Progress.empty()) continue;
    list.Row(row).Progress = kStoppedProgress;
    list.Row(row).ProgressNote = "The batch was stopped before this file.";
  }
  emit owner_.LogLine(QCoreApplication::translate("TDesktopBatch", "Batch ended: ") + SummaryText(summary));
  emit owner_.RowsReset();
  emit owner_.BatchEnded(summary);
}

void TDesktopBatch::MarkRow(int row, const char* progress, const QString& note) {
  if (row < 0 || row >= d_->List.Count()) return;
  d_->List.Row(row).Progress = progress;
  d_->List.Row(row).ProgressNote = note.toStdString();
  emit RowChanged(row);
}

void TDesktopBatch::LogAddResult(const TAddResult& result, int seconds, const QString& infoText) {
  switch (result.Status) {
    case TAddResult::arAdded:
      emit LogLine(seconds > 0
                       ? QCoreApplication::translate("TDesktopBatch", "Added %1 (%2 s).")
                             .arg(Q(result.FileName))
                             .arg(seconds)
                       : QCoreApplication::translate("TDesktopBatch", "Added %1.").arg(Q(result.FileName)));
      if (d_->View.TechnicalDetails && !infoText.trimmed().isEmpty()) emit LogLine(infoText.trimmed());
      return;
    case TAddResult::arDuplicate:
      emit LogLine(QCoreApplication::translate("TDesktopBatch", "Not added %1: it is already in the list.")
                       .arg(Q(result.FileName)));
      return;
    case TAddResult::arFolder:
      emit LogLine(QCoreApplication::translate("TDesktopBatch", "Not added %1: it is a folder.")
                       .arg(Q(result.FileName)));
      return;
    case TAddResult::arUnreadable:
      emit LogLine(QCoreApplication::translate("TDesktopBatch", "Not added ") +
                   WithFullStop(Q(result.Message)));
      return;
    case TAddResult::arOpenError:
      // The converter's own words, after the marker people look for.
      emit LogLine(QCoreApplication::translate("TDesktopBatch", "***File open error: ") + Q(result.Message));
      return;
    case TAddResult::arBusy:
      emit LogLine(QCoreApplication::translate("TDesktopBatch", "Not added %1: a conversion is running.")
                       .arg(Q(result.FileName)));
      return;
    case TAddResult::arLibraryError:
      return;  // the reason is logged once, not for every name
  }
}

QString SummaryText(const TBatchSummary& summary) {
  const int failed = summary.Failed + summary.Skipped;
  QString text =
      summary.Finished == 1
          ? QCoreApplication::translate("TDesktopBatch", "1 file converted")
          : QCoreApplication::translate("TDesktopBatch", "%1 files converted").arg(summary.Finished);
  if (summary.Incomplete > 0)
    text += QCoreApplication::translate("TDesktopBatch", " (%1 from an incomplete source)")
                .arg(summary.Incomplete);
  text += QString(", %1 failed").arg(failed);
  if (summary.Stopped > 0) text += QString(", %1 stopped").arg(summary.Stopped);
  return text + ".";
}

TDesktopBatch::TDesktopBatch(const TGlobalObject& global, TSystemActions* actions, QObject* parent)
    : QObject(parent), d_(std::make_unique<TPrivate>(*this, global, actions)) {
  d_->Pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
  d_->Batch.SetThreadMode(1);
  d_->Converter.SetThreadPriority(tpLower);
  // The wake-up runs on a job thread: it only posts a call to this object's
  // thread, which drains the queue in the order the events came.
  d_->Batch.SetWakeUp(
      [this] { QMetaObject::invokeMethod(this, &TDesktopBatch::DrainEvents, Qt::QueuedConnection); });
  // The progress window only shows the picture being converted: the jobs
  // need not turn every picture into a bitmap for it.
  d_->Converter.CustomHookOnlyLooks = true;
  d_->Converter.OnCustomHook = [this](int, TBitmap& bitmap, int, int64_t, bool&, bool&) {
    if (bitmap.Width() <= 0 || bitmap.Height() <= 0) return;
    // The window draws the picture every 100 ms: a copy more often than
    // every 40 ms would only slow the conversion down.
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    if (now - lastFrameCopy_.load() < 40) return;
    lastFrameCopy_ = now;
    // The picture is valid only during this call: copy it now (one copy of
    // its rows, as they are), then swap the copy in under the lock so the
    // window never waits for a conversion.
    QImage copy =
        QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.Stride(), QImage::Format_BGR888).copy();
    std::lock_guard lock(frameLock_);
    convertFrame_.swap(copy);
  };
}

TDesktopBatch::~TDesktopBatch() {
  d_->Cancelled->store(true);
  d_->Pool.waitForDone();
  // The batch core takes the converter's handlers off (the picture hook
  // included, under the converter's hook lock) and the converter waits for
  // its job threads, all while frameLock_ still exists.
  d_.reset();
}

TFileList& TDesktopBatch::List() {
  return d_->List;
}
const TFileList& TDesktopBatch::List() const {
  return d_->List;
}
DIZAVUrevadado& TDesktopBatch::Converter() {
  return d_->Converter;
}

void TDesktopBatch::SetFormatIndex(int formatIndex) {
  const bool changed = formatIndex != d_->Batch.FormatIndex();
  d_->Batch.SetFormatIndex(formatIndex);
  if (changed) RefreshDestinations();
}

void TDesktopBatch::RefreshDestinations() {
  if (d_->Batch.Running() || d_->List.Empty()) return;
  const std::string suffix = "." + ReadFormatKey(TIniFile(d_->Global.FormatIniFile()),
                                                 d_->Batch.FormatIndex(), profilekeys::FileExt);
  // Row by row, as Add would name them if they were added now: no two rows
  // are offered the same name.
  std::set<std::string> taken;
  for (int row = 0; row < d_->List.Count(); ++row) {
    TFileRow& entry = d_->List.Row(row);
    const std::string destination = d_->Batch.Naming().MakeOutputFileName(entry.Caption(), suffix, taken);
    if (destination.empty()) continue;  // no output folder at all: the row keeps its name
    taken.insert(destination);
    entry.Record.DestFile = destination;
    entry.Destination = FileNameOf(destination);
  }
  emit RowsReset();
}

void TDesktopBatch::SetTechnicalDetails(bool on) {
  d_->View.TechnicalDetails = on;
}
bool TDesktopBatch::TechnicalDetails() const {
  return d_->View.TechnicalDetails;
}
int TDesktopBatch::FormatIndex() const {
  return d_->Batch.FormatIndex();
}
void TDesktopBatch::SetLibraryFolder(const QString& folder) {
  d_->Batch.SetLibraryFolder(folder.toStdString());
}
void TDesktopBatch::SetAfterConversion(bool openFolder, bool powerOff) {
  d_->Batch.SetAfterConversion(openFolder, powerOff);
}
void TDesktopBatch::SetPreviewLoader(std::function<void(TAVProbe&)> loader) {
  d_->View.PreviewLoader = std::move(loader);
}

bool TDesktopBatch::IsConverterException(const std::exception& error) {
  return dynamic_cast<const FFMpegException*>(&error) != nullptr;
}

bool TDesktopBatch::AddFiles(const QStringList& names) {
  if (names.isEmpty()) return true;
  if (d_->Libraries == TPrivate::lsLoaded) return AddNames(names);
  d_->Waiting.append(names);
  if (d_->Libraries == TPrivate::lsLoading) return true;
  // The first Add loads the media libraries on a worker thread, so the
  // window keeps painting meanwhile; nothing else uses the converter until
  // the load is over (the names wait, and a batch needs rows first).
  d_->Libraries = TPrivate::lsLoading;
  d_->Pool.start([this, folder = d_->Batch.LibraryFolder(), cancelled = d_->Cancelled] {
    const bool loaded = d_->Converter.LoadAVLib(folder, true);
    if (cancelled->load()) return;
    QMetaObject::invokeMethod(
        this,
        [this, loaded] {
          d_->Libraries = loaded ? TPrivate::lsLoaded : TPrivate::lsNotLoaded;
          QList<QStringList> waiting;
          waiting.swap(d_->Waiting);
          for (const QStringList& names : waiting) AddNames(names);
        },
        Qt::QueuedConnection);
  });
  return true;
}

bool TDesktopBatch::AddNames(const QStringList& names) {
  std::string error;
  if (!d_->Batch.LoadLibraries(error)) {
    const auto status = d_->Batch.Running() ? TAddResult::arBusy : TAddResult::arLibraryError;
    QList<TAddResult> refused;
    for (const QString& name : names) refused.append(TAddResult{name.toStdString(), status, error, -1});
    for (const TAddResult& result : refused) LogAddResult(result, 0, QString());
    emit AddFinished(refused);
    return false;
  }
  d_->Libraries = TPrivate::lsLoaded;
  for (int i = 0; i < names.size(); ++i) {
    TPendingName pending;
    pending.Ticket = d_->NextTicket++;
    pending.Name = names[i].toStdString();
    pending.DialogIndex = i;
    TAddResult check = d_->Batch.CheckFile(pending.Name);
    if (check.Status != TAddResult::arAdded) {
      pending.Refused = std::move(check);
    } else {
      d_->Pool.start([this, ticket = pending.Ticket, name = pending.Name, cancelled = d_->Cancelled] {
        TAVProbe probe;
        TFileDescription description = DescribeFile(probe, name);
        if (cancelled->load()) return;
        QMetaObject::invokeMethod(
            this,
            [this, ticket, description = std::move(description)] {
              for (TPendingName& pending : d_->Pending)
                if (pending.Ticket == ticket) pending.Description = description;
              OnDescribed(ticket);
            },
            Qt::QueuedConnection);
      });
    }
    d_->Pending.push_back(std::move(pending));
  }
  FlushDescribed();
  return true;
}

bool TDesktopBatch::Adding() const {
  return !d_->Pending.empty();
}

void TDesktopBatch::OnDescribed(quint64) {
  FlushDescribed();
}

void TDesktopBatch::FlushDescribed() {
  bool dealt = false;
  while (!d_->Pending.empty()) {
    TPendingName& front = d_->Pending.front();
    if (!front.Refused && !front.Description) break;
    std::optional<TFileDescription> description = std::move(front.Description);
    d_->View.Quiet = true;
    TAddResult result =
        front.Refused ? *front.Refused : d_->Batch.AddDescribed(front.Name, front.DialogIndex, *description);
    d_->View.Quiet = false;
    d_->Pending.pop_front();
    dealt = true;
    d_->Results.append(result);
    LogAddResult(d_->Results.back(), description ? description->Seconds() : 0,
                 description ? Q(description->InfoText) : QString());
    if (result.Status == TAddResult::arAdded) emit RowAdded(result.Row);
  }
  if (dealt && d_->Pending.empty()) {
    QList<TAddResult> results;
    results.swap(d_->Results);
    emit AddFinished(results);
  }
}

bool TDesktopBatch::RestoreRows(const TSavedList& saved) {
  if (d_->Batch.Running()) return false;
  AppendSavedRows(d_->List, saved);
  if (d_->List.Selected() < 0 && !d_->List.Empty()) d_->List.Select(0);
  emit RowsReset();
  return true;
}

int TDesktopBatch::CheckFailed() {
  if (d_->Batch.Running()) return 0;
  const int count = d_->List.CheckFailed();
  emit RowsReset();
  return count;
}

bool TDesktopBatch::Remove() {
  if (!d_->Batch.Remove()) return false;
  emit RowsReset();
  return true;
}

bool TDesktopBatch::Clear() {
  if (!d_->Batch.Clear()) return false;
  emit RowsReset();
  return true;
}

bool TDesktopBatch::Start() {
  // The rows to convert start afresh; the others keep what they show (a
  // restored row that was done stays done).
  for (int row = 0; row < d_->List.Count(); ++row) {
    TFileRow& entry = d_->List.Row(row);
    if (!entry.Checked) continue;
    entry.Progress.clear();
    entry.ProgressNote.clear();
  }
  {
    std::lock_guard lock(frameLock_);
    convertFrame_ = QImage();
  }
  lastFrameCopy_ = 0;
  const bool started = d_->Batch.Start();
  emit RowsReset();
  if (!started) return false;
  d_->Paused = false;
  const auto& outputs = d_->Batch.JobOutputs();
  // Each job's row shows the file it really writes (the name may have moved
  // on since the row was added, when another file took it).
  const auto jobRows = d_->Batch.JobRows();
  for (size_t k = 0; k < jobRows.size() && k < outputs.size(); ++k) {
    if (jobRows[k] < 0 || jobRows[k] >= d_->List.Count()) continue;
    TFileRow& entry = d_->List.Row(jobRows[k]);
    entry.Record.DestFile = outputs[k];
    entry.Destination = FileNameOf(outputs[k]);
  }
  emit RowsReset();
  d_->OutputFolder.clear();
  if (!outputs.empty()) {
    const QString first = Q(outputs.front());
    d_->OutputFolder = first.left(first.lastIndexOf('/') + 1);
  }
  emit BatchStarted();
  return true;
}

void TDesktopBatch::Stop() {
  d_->Batch.Stop();
}

void TDesktopBatch::StopAfterCurrent() {
  if (!d_->Batch.Running() || d_->Batch.StoppingAfterCurrent()) return;
  d_->Batch.StopAfterCurrent();
  emit LogLine(QStringLiteral("The batch stops when the file being converted is finished."));
}

bool TDesktopBatch::StoppingAfterCurrent() const {
  return d_->Batch.Running() && d_->Batch.StoppingAfterCurrent();
}

void TDesktopBatch::Pause() {
  if (!d_->Batch.Running() || d_->Paused) return;
  d_->Batch.Pause();
  d_->Paused = true;
  emit PausedChanged(true);
}

void TDesktopBatch::Resume() {
  if (!d_->Batch.Running() || !d_->Paused) return;
  d_->Batch.Resume();
  d_->Paused = false;
  emit PausedChanged(false);
}

bool TDesktopBatch::Running() const {
  return d_->Batch.Running();
}
bool TDesktopBatch::Paused() const {
  return d_->Paused;
}
std::vector<int> TDesktopBatch::JobRows() const {
  return d_->Batch.JobRows();
}
int TDesktopBatch::JobCount() const {
  return static_cast<int>(d_->Batch.JobRows().size());
}
QString TDesktopBatch::BatchOutputFolder() const {
  return d_->OutputFolder;
}

QImage TDesktopBatch::ConvertFrame() const {
  // A shallow copy is enough: the hook never writes into a picture it has
  // handed over, it swaps in a new one.
  std::lock_guard lock(frameLock_);
  return convertFrame_;
}

bool TDesktopBatch::HasConvertFrame() const {
  std::lock_guard lock(frameLock_);
  return !convertFrame_.isNull();
}

void TDesktopBatch::DrainEvents() {
  d_->Batch.Drain();
}
