// The tracks of a row's output: which are kept, copied or encoded, and where
// a copied trim starts.
#include <cctype>
#include <cstdlib>

#include "app/Batch.h"
#include "app/FormatProfiles.h"
#include "app/IniFile.h"
#include "app/TrackPlan.h"
#include "engine/binding/CodecAliases.h"
#include "engine/probe/AVProbe.h"
#include "engine/probe/StreamList.h"

namespace {

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string ExtensionOf(const std::string& fileName) {
  const size_t dot = fileName.rfind('.');
  const size_t slash = fileName.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return fileName.substr(dot + 1);
}

// What a stream the format would copy is encoded with when it cannot be
// copied: the format's first encoder.
std::string FallbackEncoder(const TGlobalObject& global, int formatIndex, TFormatList list) {
  return CurrentEncoderName(
      FirstEncoderBesidesCopy(ReadFormatProfile(TIniFile(global.FormatIniFile()), formatIndex), list));
}

// Why the pictures must be encoded whatever the format's choice, or empty.
std::string PictureChange(const TlvFilesRecord& record, const TOutputOptions& output,
                          const TSourceInfo& source, bool sizeCounts) {
  if (record.HasCrop()) return "the picture is cropped";
  if (output.PadTop > 0 || output.PadBottom > 0 || output.PadLeft > 0 || output.PadRight > 0)
    return "the picture is letter-boxed";
  if (!output.Overlays.empty()) return "a watermark is laid over the picture";
  if (!output.VideoFilters.empty()) return "a filter changes the picture";
  if (sizeCounts && !output.FrameSize.empty()) {
    const size_t x = output.FrameSize.find('x');
    const int width = std::atoi(output.FrameSize.substr(0, x).c_str());
    const int height = x == std::string::npos ? 0 : std::atoi(output.FrameSize.substr(x + 1).c_str());
    if (width != source.Width / 2 * 2 || height != source.Height / 2 * 2)
      return "the picture is resized to " + output.FrameSize;
  }
  return "";
}

}  // namespace

void TBatchConverter::PlanRowTracks(int row, const std::vector<TStreamDescription>& streams,
                                    const TSourceInfo& source, TAVProbe& probe, const TInputOptions& input,
                                    TOutputOptions& output) {
  TlvFilesRecord& record = list_.Row(row).Record;
  record.StartNote.clear();

  TTrackTarget target;
  target.Extension = ExtensionOf(output.FileName);
  target.HasVideo = input.ExtOptions.find("vn=1") == std::string::npos && !output.DisableVideo;
  target.HasAudio = !output.DisableAudio;
  // Matroska holds nearly every codec: a format writing it copies unless
  // its settings were saved with an encoder.
  const bool matroskaCopies = LowerCase(target.Extension) == "mkv" &&
                              !TIniFile(global_.MainIniFile()).SectionExists(FormatSection(formatIndex_));
  const bool formatCopiesVideo = output.VideoCodec == "copy" || matroskaCopies;
  target.CopyVideo = copyStreams_ || formatCopiesVideo;
  // A changed volume needs the sound decoded: it cannot be copied.
  const bool volumeChanged = output.AudioVolume >= 0 && output.AudioVolume != 256;
  const bool audioCopyAsked = copyStreams_ || matroskaCopies || output.AudioCodec == "copy";
  target.CopyAudio = audioCopyAsked && !volumeChanged;
  // With --copy the format's picture size does not apply; a format that
  // copies by its own choice still re-encodes for a size it was set to.
  target.PictureChange = PictureChange(record, output, source, !copyStreams_);
  const TTrackPlan plan = PlanTracks(streams, record.Tracks, target);

  // What is not copied is encoded with the format's first encoder when the
  // format's choice was to copy.
  if (!plan.VideoCopied && output.VideoCodec == "copy")
    output.VideoCodec = FallbackEncoder(global_, formatIndex_, flVideoEncoder);
  if (output.AudioCodec == "copy") output.AudioCodec = FallbackEncoder(global_, formatIndex_, flAudioEncoder);

  const std::string name = FileNameOf(record.SourceFile);
  for (const std::string& line : plan.LogLines) view_.TrackNote(name + ": " + line);
  if (volumeChanged && audioCopyAsked) view_.TrackNote(name + ": Audio encoded: its volume is changed");

  if (plan.VideoCopied && input.StartTime > TMediaTime::zero()) {
    int video = -1;
    for (const TOutputTrack& track : plan.Tracks)
      if (track.Kind == TOutputTrack::tkVideo) video = track.SourceStream;
    const int64_t askedUs = TMediaTimeUs(input.StartTime).count();
    // A job built from Add's description has not opened the file yet; one
    // that does not open finds no key frame.
    if (!probe.Context()) probe.OpenFile(record.SourceFile, "");
    const int64_t keyUs = KeyFrameAtOrBefore(probe, video, askedUs);
    if (keyUs >= 0 && keyUs < askedUs) {
      const std::string time = FormatDurationText(keyUs);
      record.StartNote = "starts at key frame " + time.substr(0, time.size() - 2);
      view_.TrackNote(name + ": " + record.StartNote);
      // The end stays where it was asked.
      if (output.Duration > TMediaTime::zero())
        output.Duration += std::chrono::duration_cast<TMediaTime>(TMediaTimeUs(askedUs - keyUs));
    }
  }
  ApplyTrackPlan(plan, record.SourceFile, output);
}
