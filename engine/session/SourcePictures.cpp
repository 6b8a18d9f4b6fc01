// What decoded pictures need before an encoded video output takes them: the
// quarter turn that shows them upright, the tone mapping of high dynamic range
// pictures for 8-bit encoders, the deinterlacing; and the colour description
// the encoder's pictures are converted to and tagged with.
#include <string>

#include "engine/binding/MediaLibraries.h"
#include "engine/binding/PictureGeometry.h"
#include "engine/session/CustomFFmpeg.h"

void TCustomFFmpeg::PreparePictureCorrection(TOutputStreamState& ost, TInputStreamState& ist) {
  const AVCodecParameters* dec = ist.Stream->codecpar;
  AVCodecContext* enc = ost.Encoder;
  // High dynamic range pictures go into the formats' usual 8-bit pictures
  // (BT.709, which every player shows) when the encoder only took the
  // source's deeper format over and can code 8-bit 4:2:0.
  const AVCodec* codec = ost.Record->Codec ? ost.Record->Codec : FF.avcodec_find_encoder(enc->codec_id);
  if (IsHdrTransfer(dec->color_trc) && enc->pix_fmt == dec->format && codec && codec->pix_fmts) {
    const AVPixFmtDescriptor* source = FF.av_pix_fmt_desc_get(enc->pix_fmt);
    for (const AVPixelFormat* format = codec->pix_fmts; *format != AV_PIX_FMT_NONE; ++format)
      if (*format == AV_PIX_FMT_YUV420P && source && source->comp[0].depth > 8)
        enc->pix_fmt = AV_PIX_FMT_YUV420P;
  }
  const AVPixFmtDescriptor* target = FF.av_pix_fmt_desc_get(enc->pix_fmt);

  // The rounding of an odd angle was logged when the input was opened.
  ist.Rotation = StreamRotation(ist.Stream);
  const bool eightBit = target && target->comp[0].depth <= 8;
  ist.ToneMap = IsHdrTransfer(dec->color_trc) && eightBit;
  if (ist.ToneMap)
    Log(1, "Input stream #%d.%d: high dynamic range pictures are tone-mapped to BT.709", ist.FileIndex,
        ist.StreamIndex);
  // Pictures marked interlaced are deinterlaced only for an encoder that
  // codes progressive pictures.
  const AVCodecContext* videoOptions = CodecOptions[AVMEDIA_TYPE_VIDEO];
  const bool interlacedCoding = (enc->flags | (videoOptions ? videoOptions->flags : 0)) &
                                (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME);
  ist.DeinterlaceMode = Deinterlace == 2 && interlacedCoding ? 0 : Deinterlace;

  // The encoder's pictures are in the matrix players assume for their size,
  // so that a player that reads no colour tags shows the colours too; a
  // source in another matrix (BT.709 scaled to SD, BT.601 scaled to HD) is
  // converted, never only relabelled. A colour the options set stays.
  const bool rgb = target && (target->flags & AV_PIX_FMT_FLAG_RGB);
  if (enc->colorspace == AVCOL_SPC_UNSPECIFIED)
    enc->colorspace =
        rgb ? AVCOL_SPC_RGB : static_cast<AVColorSpace>(GuessedColourMatrix(enc->width, enc->height));
  if (enc->color_range == AVCOL_RANGE_UNSPECIFIED)
    enc->color_range = rgb || FullRangePixelFormat(enc->pix_fmt) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  if (ist.ToneMap) {
    if (enc->color_primaries == AVCOL_PRI_UNSPECIFIED) enc->color_primaries = AVCOL_PRI_BT709;
    if (enc->color_trc == AVCOL_TRC_UNSPECIFIED) enc->color_trc = AVCOL_TRC_BT709;
  } else {
    // The primaries and transfer are the source's: the samples keep them.
    if (enc->color_primaries == AVCOL_PRI_UNSPECIFIED) enc->color_primaries = dec->color_primaries;
    if (enc->color_trc == AVCOL_TRC_UNSPECIFIED) enc->color_trc = dec->color_trc;
  }
  ost.TargetMatrix = enc->colorspace;
  ost.TargetRange = enc->color_range;
}
