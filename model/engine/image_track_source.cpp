/*
 * Describes a stored track to the recorder as byte ranges of the image file, without reading any
 * data itself.
 */
#include "model/engine/image_track_source.h"

namespace engine {

std::uint16_t ImageTrackSource::WriteToRecorder(PieceSink& sink, ProgressWindow*, device::CErrorList*) {
  if (records_.empty()) {
    SourceDescriptor piece(image_->GetPath());
    piece.start = start_ + 4;
    // Ten audio blocks with start_ 100 cover bytes 104 to 23624, the end not included.
    piece.end = piece.padTo = piece.start + length_ * (kind_ == 0 ? 2352u : 2048u);
    piece.flags = kPiecePlainFile;
    return sink.AddSource(piece) ? kDelivered : kNotDelivered;
  }
  for (const FormTransition& r : records_) {
    SourceDescriptor piece(image_->GetPath());
    piece.start = r.start;
    piece.end = r.end;
    piece.padTo = r.padTo;
    if (r.mode == kMode1) {
      piece.flags = kPiecePlainFile;
    } else if (r.start == r.end) {
      // An empty range has no bytes in the image, so the piece carries only its form.
      piece.SetForm(r.mode, true);
    } else {
      piece.flags = kPieceMode2Run;
      piece.submode = r.mode == kMode2Form1 ? 8 : 40;
    }
    if (!sink.AddSource(piece)) return kNotDelivered;
  }
  return kDelivered;
}

}  // namespace engine
