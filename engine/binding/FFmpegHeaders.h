#pragma once
// The FFmpeg headers the engine takes its types from. Only types, macros and
// inline helpers are used directly; every exported function is called through
// the run-time function table (MediaLibraries.h).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avstring.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// A rational as a real number; 0 for a zero denominator (av_q2d would divide
// by zero).
inline double RationalToReal(AVRational r) {
  return r.den != 0 ? static_cast<double>(r.num) / r.den : 0.0;
}
