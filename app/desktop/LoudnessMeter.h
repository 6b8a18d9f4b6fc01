#pragma once
// The file information window's loudness: a file's integrated loudness,
// loudness range and true peak, measured on a worker thread on request so
// the window never waits on the file.
//
// Threads: TLoudnessMeter lives on the user-interface thread; the
// measurement runs on a worker and Measured comes back queued.
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

class TLoudnessMeter : public QObject {
  Q_OBJECT
public:
  explicit TLoudnessMeter(QObject* parent = nullptr);
  // Stops a measurement under way (its thread ends soon after, alone).
  ~TLoudnessMeter() override;

  // Starts measuring the file's first sound; a later request or Cancel
  // stops the earlier one, whose answer never comes.
  void Measure(const QString& fileName);
  void Cancel();
  bool Busy() const { return busy_; }

signals:
  // "-16.1 LUFS, range 4.0 LU, true peak -1.3 dBTP", "silent ...", or why
  // it could not be measured ("the file has no sound to measure").
  void Measured(const QString& text);

private:
  std::shared_ptr<std::atomic<bool>> stop_;
  bool busy_ = false;
};
