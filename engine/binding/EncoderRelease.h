#pragma once
// Ending an encoder's stream before the encoder is closed.
//
// Some encoder libraries wait at close for the end of a stream they were
// never given: a job stopped or failed between opening such an encoder and
// draining it would hang in the release of its context. SettleEncoder gives
// them that end. Called by whatever thread owns the context, before
// avcodec_close or avcodec_free_context, outside the codec lock (draining
// can encode the pictures the encoder still holds).
#include "engine/binding/FFmpegHeaders.h"

// True for an encoder that must see the end of its stream before it is
// closed and that cannot end a stream it was given no picture for.
bool EncoderNeedsEndOfStream(const AVCodecContext* context);

// For an open encoder of that kind that was not drained: sends a blank
// picture when it was given none, then the end of the stream, and reads
// and discards what comes out until the encoder has no more. Nothing for
// any other context (decoders, closed contexts, encoders without the need,
// encoders drained already), so it is cheap to call on every release.
void SettleEncoder(AVCodecContext* context);
