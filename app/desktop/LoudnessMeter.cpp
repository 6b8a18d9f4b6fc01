/*
 * Runs one loudness measurement at a time on the global thread pool. Each request gets its own
 * stop flag, so a later Measure or Cancel raises the old flag, and the old answer is dropped when
 * it comes back.
 */
#include "app/desktop/LoudnessMeter.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include "engine/probe/Loudness.h"

TLoudnessMeter::TLoudnessMeter(QObject* parent) : QObject(parent) {}

TLoudnessMeter::~TLoudnessMeter() {
  Cancel();
}

void TLoudnessMeter::Cancel() {
  if (stop_) *stop_ = true;
  stop_.reset();
  busy_ = false;
}

void TLoudnessMeter::Measure(const QString& fileName) {
  Cancel();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  stop_ = stop;
  busy_ = true;
  QPointer<TLoudnessMeter> self(this);
  QThreadPool::globalInstance()->start([self, stop, fileName] {
    TLoudnessRequest request;
    request.FileName = fileName.toStdString();
    request.Stop = [stop] { return stop->load(); };
    const TLoudness measured = MeasureLoudness(request);
    const QString text = QString::fromStdString(LoudnessText(measured));
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, stop, text] {
          // A destroyed meter or a stopped request discards the text and leaves busy_ as the newer
          // request set it.
          if (!self || *stop) return;
          self->busy_ = false;
          emit self->Measured(text);
        },
        Qt::QueuedConnection);
  });
}
