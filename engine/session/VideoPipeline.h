#pragma once
// The pipelined video path of a run: the encoded video stream's pictures are
// prepared (crop, scale, pad, overlays) on a thread of their own and encoded
// on another, beside the job's thread that reads, decodes, runs the audio and
// writes the file, so that a single-threaded encoder is never kept waiting.
//
// What stays on the job's thread: every decision of the video path (the
// deinterlacer, the hooks and the filter graph, the sync arithmetic with its
// drop and duplicate counts, the frame limit, the clock the main loop reads)
// and the muxer. The job thread hands each picture with the ticks of its
// copies to Push, and writes the encoded packets that came back with
// WriteReady (at every main-loop iteration) and Finish (at the end of data:
// every picture pushed is encoded, the encoder drained and every packet
// written, in order). Since the muxer sorts the streams by time and the
// queues hold a few pictures only, the file is the one the job thread alone
// would have written.
//
// Threads: Push, WriteReady, Finish and the destructor are called on the
// job's thread only. The preparation thread alone uses the stream's picture
// state and the encoder thread alone the encoder and its pass log while the
// pipeline runs; `lock_` protects the queues, the returned packets, the
// deferred log lines and the failure. A failure on either thread stops both
// and is raised on the job's thread, with its text, by the next call. No
// wait blocks on a thread that itself waits: the job thread waits only for
// room in the first queue or for the end, and writes the encoded packets
// while it waits, so the encoder (which waits while too many packets are
// waiting to be written) and the preparation thread always go on; the
// destructor stops and joins both on every way out. A stop of the run
// (the session's StopRequested, set by another thread) wakes the job
// thread's waits, and the preparation thread leaves the copies of a picture
// it has not queued yet.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/binding/MediaPtr.h"
#include "engine/session/RunTables.h"

class TCustomFFmpeg;

class TVideoPipeline {
public:
  // Pictures waiting for preparation, and prepared copies waiting for the
  // encoder: small, so that the encoder's output never lags far behind the
  // audio in the muxer's interleaving, and memory stays flat.
  static constexpr int WorkSlots = 3;
  static constexpr int EncodeSlots = 3;
  // Encoded packets waiting for the job thread to write them; the encoder
  // waits for room beyond that.
  static constexpr size_t ReadySlots = 32;

  TVideoPipeline(TCustomFFmpeg& session, TOutputStreamState& ost, bool measure);
  ~TVideoPipeline();
  TVideoPipeline(const TVideoPipeline&) = delete;
  TVideoPipeline& operator=(const TVideoPipeline&) = delete;

  bool Serves(const TOutputStreamState& ost) const { return &ost == &ost_; }
  // Queues a picture (a new reference is taken) to be encoded `copies` times
  // at the ticks firstTick, firstTick + 1, ...; waits while the queue is full,
  // writing the packets that come back meanwhile. A stop of the run ends the
  // wait and the picture is left out (false).
  bool Push(AVFrame* picture, const TPictureGeometry& geometry, int64_t firstTick, int copies, int quality,
            int topFieldFirst);
  // Writes the packets the encoder has given back so far; never waits.
  void WriteReady();
  // Encodes everything queued, drains the encoder, writes every packet and
  // ends the threads. Once only; later calls do nothing.
  void Finish();

private:
  struct TWork {
    FramePtr Picture;  // allocated once; holds a reference while queued
    TPictureGeometry Geometry;
    int64_t FirstTick = 0;
    int Copies = 0;
    int Quality = 0;
    int TopFieldFirst = -1;
    bool End = false;
  };
  struct TEncode {
    FramePtr Frame;
    bool End = false;
  };
  template <typename T, int N>
  struct TRing {
    T Slots[N];
    int Head = 0;
    int Count = 0;
    bool Full() const { return Count == N; }
    bool Empty() const { return Count == 0; }
    T& Back() { return Slots[(Head + Count) % N]; }
    T& Front() { return Slots[Head]; }
    void Pushed() { ++Count; }
    void Popped() {
      Head = (Head + 1) % N;
      --Count;
    }
  };

  void PrepareLoop();
  void EncodeLoop();
  // Prepares one picture and queues its copies; false when the pipeline
  // stopped or failed meanwhile.
  bool Prepare(const TWork& work, AVFrame* picture);
  void Encode(AVFrame* frame);
  void Fail(std::exception_ptr error);
  // Job thread: raises the failure of another thread, if any.
  void RaiseFailure(std::unique_lock<std::mutex>& lock);
  void WriteQueued(std::unique_lock<std::mutex>& lock);
  // Job thread: waits until `ready` holds, writing packets meanwhile; false
  // when the run was stopped first (only with `stoppable`).
  template <typename Ready>
  bool WaitWriting(std::unique_lock<std::mutex>& lock, bool stoppable, Ready ready);
  void NotifyAll();
  void Join();

  TCustomFFmpeg& session_;
  TOutputStreamState& ost_;
  const bool measure_;

  std::mutex lock_;
  // One condition per waiting side, so that a change wakes only the thread
  // that waits for it: work for the preparation thread, the second queue
  // (preparation and encoder threads), room for the encoder's packets, and
  // the job thread's (room in the first queue, packets to write, the end of
  // the encoding). A failure or the destructor wakes them all.
  std::condition_variable workChanged_;
  std::condition_variable encodeChanged_;
  std::condition_variable readyChanged_;
  std::condition_variable jobChanged_;
  TRing<TWork, WorkSlots> work_;
  TRing<TEncode, EncodeSlots> encode_;
  std::vector<AVPacket*> ready_;                       // encoded, waiting for the job thread, in order
  std::vector<AVPacket*> spare_;                       // packets to reuse
  std::vector<AVPacket*> writing_;                     // the job thread's batch being written
  std::vector<std::pair<int, std::string>> logLines_;  // logged on the job thread
  std::exception_ptr failure_;
  bool failed_ = false;
  bool stopping_ = false;  // the destructor ends the threads
  bool encoderDone_ = false;
  bool finished_ = false;  // job thread only
  int64_t prepareCpuNs_ = 0, encodeCpuNs_ = 0, codecWallNs_ = 0;
  int64_t encodeWaitNs_ = 0;  // wall time the encoder thread waited for pictures

  std::thread preparer_;
  std::thread encoder_;
};
