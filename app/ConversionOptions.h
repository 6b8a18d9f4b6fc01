#pragma once
// Turns the stored choices for an output format and one file-list row into the
// two option records of a conversion job.
//
// Threads: the user-interface thread (it reads the settings files).
#include <optional>
#include <string>

#include "app/GlobalUnit.h"
#include "app/IniFile.h"
#include "app/SourceInfo.h"
#include "app/Watermark.h"
#include "engine/component/JobOptions.h"

// A row's zoom mode: "lbox" letter-boxes the source picture into the chosen
// size; "cent", "full" and "orig" keep the source picture size less the crop.
inline constexpr const char* kZoomLetterBox = "lbox";

// Fills output and input for converting the source to format formatIndex.
// output arrives reset and holds the file name, the crop (fields -1 for no
// crop) and the duration of a trimmed row; every other field it leaves unset
// keeps its reset value.
//
// The choices are the main settings file's section of the format; a format
// whose section was never saved uses the profile's default choices, as if the
// settings dialog had been confirmed with its Default picks. Raises
// EConvertError when a stored number does not convert.
void BuildConversionOptions(const TGlobalObject& global, int formatIndex, const std::string& zoomMode,
                            const TSourceInfo& source, TOutputOptions& output, TInputOptions& input);
void BuildConversionOptions(const TIniFile& mainFile, const TIniFile& profileFile, int formatIndex,
                            const std::string& zoomMode, const TSourceInfo& source, TOutputOptions& output,
                            TInputOptions& input);

// The overlays of a row's watermark, for the output record's Overlays: the
// switched-on groups in the order text, picture, corner picture; a text
// group with an empty text adds nothing. The pictures are read when the job
// starts. The positions are points of the source picture (what the user
// sees of the file): they move with the crop, the scaling to the chosen
// size and the letter-box pads that output (already built) asks for. A
// source size of 0 leaves them as they are. A position in the part the crop
// cuts away moves to the nearest point that is kept, with a line in notes.
std::vector<TVideoOverlay> WatermarkOverlays(const TWatermark& watermark, int sourceWidth, int sourceHeight,
                                             const TOutputOptions& output,
                                             std::vector<std::string>* notes = nullptr);
// Why the watermark cannot be laid over a sourceWidth x sourceHeight
// picture (a text or picture position outside it), or empty; a size of 0
// or less is unknown and not checked.
std::string WatermarkPlacementError(const TWatermark& watermark, int sourceWidth, int sourceHeight);

// The sizes that follow the source's shape: "Original" (the source as it is
// shown: pixel aspect and rotation applied), "1080p" and the like (the short
// side; a portrait source stays portrait) and "320 wide" (the width). Any
// letter case. The result is even and never below 2; none for another text
// or a source without picture. shown is the upright display size of the
// part of the picture that is kept.
std::optional<TPictureSize> ShapeFollowingSize(const std::string& sizeText, TPictureSize shown);
// "Original" in any letter case: a size or rate that keeps the source's.
bool IsOriginalChoice(const std::string& text);

// The letter box: fits a sourceWidth x sourceHeight picture, less the crop
// already in output (fields below 0 count as 0), into width x height without
// distortion. Sets output's FrameSize (the crop included, since the converter
// subtracts it), AspectRatio "width:height" and the even pads that make up the
// rest. Needs four sizes above 0; otherwise it sets nothing.
void ApplyLetterBox(int sourceWidth, int sourceHeight, int width, int height, TOutputOptions& output);
