#pragma once
// Sources of tracks that take their data from outside the layout's files. DiscCopySource holds the
// track's place on its medium; ImageTrackSource hands the byte ranges of a track stored in a disc
// image file to a recorder output. Not archived: they live for the recording that made them.
#include <cstdint>
#include <vector>

#include "model/engine/disc_image_file.h"
#include "model/engine/track_resource.h"

namespace engine {

class DiscCopySource : public TrackResource {
 public:
  DiscCopySource(std::uint32_t start, std::uint32_t lengthBlocks) : start_(start), length_(lengthBlocks) {}
  std::uint32_t GetLengthInBlocks() const override { return length_; }
  std::uint32_t GetTempSpaceBytes() const override { return 0; }
  virtual std::uint32_t GetStartAddress() const { return start_; }
  // For an image track: the track's type (0 audio).
  std::uint32_t kind() const { return kind_; }
  void SetKind(std::uint32_t kind) { kind_ = kind; }

 protected:
  std::uint32_t start_;
  std::uint32_t length_;
  std::uint32_t kind_ = 1;
};

class ImageTrackSource : public DiscCopySource {
 public:
  // `formTypeOffset`: file offset of the track form's type field; the data starts 4 bytes later.
  // The image must outlive the source.
  ImageTrackSource(std::uint32_t formTypeOffset, std::uint32_t lengthBlocks, const CDiscImageFile* image,
                   std::uint32_t trackIndex)
      : DiscCopySource(formTypeOffset, lengthBlocks), image_(image), trackIndex_(trackIndex) {}

  void SetFormTransitions(std::vector<FormTransition> records) { records_ = std::move(records); }
  const std::vector<FormTransition>& formTransitions() const { return records_; }
  std::uint32_t trackIndex() const { return trackIndex_; }

  // One piece over the track's data, or one per form-transition record.
  std::uint16_t WriteToRecorder(PieceSink& sink, ProgressWindow* window, device::CErrorList* errors) override;

 private:
  const CDiscImageFile* image_;
  std::uint32_t trackIndex_;
  std::vector<FormTransition> records_;
};

}  // namespace engine
