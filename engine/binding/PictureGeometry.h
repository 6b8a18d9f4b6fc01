#pragma once
// How a video stream's stored pictures are shown: the quarter turn phones and
// cameras record in the stream's display matrix, and the colour description a
// picture is converted by.
#include <string>

struct AVStream;
struct AVFrame;
struct SwsContext;

// Degrees (0, 90, 180 or 270) the stream's stored pictures are turned
// clockwise to be shown upright. A matrix whose angle is no quarter turn
// gives the nearest one; note then receives a line saying so (else it is
// left empty). 0 for a stream without a display matrix.
int StreamRotation(const AVStream* stream, std::string* note = nullptr);

// The filter chain that turns pictures by that many degrees clockwise; empty
// for 0.
std::string RotationFilters(int rotation);

// True when the picture's transfer is a high dynamic range one (PQ or HLG).
bool IsHdrTransfer(int transfer);

// The colour matrix (AVColorSpace) players assume for a picture that names
// none: BT.709 from 1280 x 720 up, BT.601 below.
int GuessedColourMatrix(int width, int height);
// True for the pixel formats whose samples use the full range when nothing
// says otherwise (yuvj*, gray, RGB, paletted).
bool FullRangePixelFormat(int format);
// The picture's colour matrix and range: its own, else guessed from its size
// and pixel format.
void PictureColour(const AVFrame* picture, int& matrix, int& range);
// Makes the scaler convert from one colour matrix and range (AVColorSpace,
// AVColorRange) to another; set only when they changed, as setting them
// rebuilds the scaler's tables. For RGB pictures the matrix is the one the
// YUV side of the conversion is in.
void SetScalerColour(SwsContext* scaler, int fromMatrix, int fromRange, int toMatrix, int toRange);
