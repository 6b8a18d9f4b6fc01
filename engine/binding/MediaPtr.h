#pragma once
// Owners of media-library objects. Each deleter calls the library's own
// release function through the function table.
#include <array>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <utility>

#include "engine/binding/EncoderRelease.h"
#include "engine/binding/MediaLibraries.h"

struct InputContextDeleter {
  void operator()(AVFormatContext* context) const { FF.avformat_close_input(&context); }
};
// A format context that is no opened input (an option holder, an output).
// An output's file is closed first when its muxer writes one.
struct FormatContextDeleter {
  void operator()(AVFormatContext* context) const {
    if (context->pb && context->oformat && !(context->oformat->flags & AVFMT_NOFILE))
      FF.avio_closep(&context->pb);
    FF.avformat_free_context(context);
  }
};
// An encoder that must see the end of its stream gets it first, so that a
// job ending before its encoders were drained cannot hang here.
struct CodecContextDeleter {
  void operator()(AVCodecContext* context) const {
    SettleEncoder(context);
    FF.avcodec_free_context(&context);
  }
};
struct FrameDeleter {
  void operator()(AVFrame* frame) const { FF.av_frame_free(&frame); }
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const { FF.av_packet_free(&packet); }
};
struct SwsContextDeleter {
  void operator()(SwsContext* context) const { FF.sws_freeContext(context); }
};
struct SwrContextDeleter {
  void operator()(SwrContext* context) const { FF.swr_free(&context); }
};
struct FilterGraphDeleter {
  void operator()(AVFilterGraph* graph) const { FF.avfilter_graph_free(&graph); }
};
struct DictionaryDeleter {
  void operator()(AVDictionary* dictionary) const { FF.av_dict_free(&dictionary); }
};
struct AVMemoryDeleter {
  void operator()(void* memory) const { FF.av_free(memory); }
};
struct BsfContextDeleter {
  void operator()(AVBSFContext* context) const { FF.av_bsf_free(&context); }
};
struct AudioFifoDeleter {
  void operator()(AVAudioFifo* fifo) const { FF.av_audio_fifo_free(fifo); }
};

// A file of the C library's stdio, closed with it.
struct StdioFileCloser {
  void operator()(FILE* file) const { fclose(file); }
};
using StdioFilePtr = std::unique_ptr<FILE, StdioFileCloser>;

using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;
using BsfContextPtr = std::unique_ptr<AVBSFContext, BsfContextDeleter>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoDeleter>;
using DictionaryPtr = std::unique_ptr<AVDictionary, DictionaryDeleter>;

// An owner read where the library wants the plain pointer: it converts to
// the pointer it owns, so call sites pass it as they would the pointer.
template <class T, class Deleter>
class MediaOwner : public std::unique_ptr<T, Deleter> {
public:
  using std::unique_ptr<T, Deleter>::unique_ptr;
  operator T*() const { return this->get(); }
};

// A fixed row of owned objects (an entry may be empty). Entries read as the
// plain pointers they own; Reset replaces one, freeing what it held, and
// Pointers hands the row to library calls that take several objects at once.
template <class T, class Deleter, size_t N>
class MediaOwnerArray {
public:
  MediaOwnerArray() = default;
  ~MediaOwnerArray() {
    for (size_t i = 0; i < N; ++i) Reset(i);
  }
  MediaOwnerArray(const MediaOwnerArray&) = delete;
  MediaOwnerArray& operator=(const MediaOwnerArray&) = delete;

  T* operator[](size_t index) const { return items_[index]; }
  void Reset(size_t index, T* item = nullptr) {
    if (T* old = std::exchange(items_[index], item)) Deleter()(old);
  }
  T** Pointers() { return items_.data(); }
  static constexpr size_t size() { return N; }

private:
  std::array<T*, N> items_{};
};
