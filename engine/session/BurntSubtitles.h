#pragma once
// Picture subtitles laid into the encoded pictures: the pages of one source
// subtitle track (DVD, DVB, Blu-ray), each painted once into a transparent
// picture of the subtitle canvas, and the small graph that lays the page
// shown at a picture's time over that picture.
//
// Threads: the job thread's alone, like the rest of a run's input state.
#include <cstdint>
#include <deque>

#include "engine/binding/FFmpegHeaders.h"
#include "engine/binding/MediaPtr.h"

struct TSubtitlePage {
  int64_t StartUs = 0;
  int64_t EndUs = AV_NOPTS_VALUE;  // none: shown until the next page
  int Serial = 0;                  // tells pages apart for the graph
  FramePtr Canvas;                 // RGBA at the canvas size; null: nothing shown
};

struct TBurntSubtitles {
  int InputStream = -1;             // the run's input stream whose pages are burnt in; -1: none
  std::deque<TSubtitlePage> Pages;  // in order of their start
  int NextSerial = 1;
  bool FailureLogged = false;
  // The graph for the page and picture shape it was built for.
  FilterGraphPtr Graph;
  AVFilterContext* Source = nullptr;
  AVFilterContext* Sink = nullptr;
  int GraphSerial = 0;
  int GraphWidth = 0, GraphHeight = 0, GraphFormat = -1;
  FramePtr Burnt;  // the picture with its page, handed to the outputs
};

// Paints the bitmap rectangles of a decoded subtitle into a transparent RGBA
// picture of width x height (rectangles are clipped to it); null when the
// picture cannot be made.
FramePtr PaintSubtitlePage(const AVSubtitle& subtitle, int width, int height);
