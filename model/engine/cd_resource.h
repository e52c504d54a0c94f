#pragma once
// The source of an audio track taken from a track of another audio CD, identified by the disc's
// signature and the track number. Its audio comes from a WAV copy made earlier (pre-recorded),
// from the music cache, or from the CD while the disc is made (always through a WAV file for a
// recorder; straight into a disc image). Owned by its track; user-interface thread.
#include <cstdint>
#include <optional>
#include <string>

#include "model/engine/audio_resource.h"
#include "model/engine/disc_signatures.h"

namespace engine {

class MusicCacheEntry;

class CDResource : public AudioResource {
  DECLARE_SERIAL(CDResource)
 public:
  enum : int { kPreRecordTemporary = 0, kPreRecordPermanent = 1, kPreRecordCache = 2 };
  CDResource() = default;
  ~CDResource() override;

  // The audio part, u16 0, signature, title, track number (byte), length, pre-recorded as u16,
  // a u16 copy flag (1 for a copy that outlives the recording) and then the copy's record.
  void Serialize(platform::CArchive& ar) override;

  std::uint16_t WriteToImage(CDiscImageFile* image, ProgressWindow* window, device::CErrorList* errors) override;
  std::uint16_t WriteToRecorder(PieceSink& sink, ProgressWindow* window, device::CErrorList* errors) override;
  void ReleaseTempFiles() override;
  int IsSameSource(const TrackResource* other) const override;
  std::uint32_t GetLengthInBlocks() const override;
  std::uint32_t GetTempSpaceBytes() const override;
  int Refresh() override { return preRecorded_ ? copy_.Reload() : 1; }
  void AcquireCacheEntry() override;
  void ReleaseCacheEntry() override;
  int NeedsCdRead() const override;

  int IsFromCD() const override { return preRecorded_ ? 0 : 1; }
  const std::string& GetName() const override { return title_; }
  void OnMciNotify(std::uint32_t device) override;
  int IsPreRecorded() const override { return static_cast<int>(preRecorded_); }
  void SetPreRecordedFile(const std::string& path, void* owner) override;
  const std::string& GetPreRecordedFile() const override { return copy_.GetPath(); }
  const std::string& GetWavePath() const override { return copy_.GetPath(); }
  void GetErrorText(int code, std::string& text) const override;
  std::uint32_t GetPlayPosition() const override;
  int Play(std::function<void(std::uint32_t)> notify) override;
  int Pause() override;
  int Resume() override;
  int Stop() override;
  void SetSourceFile(const std::string& path) override;

  // The signature's entry of the disc-signature table, if any.
  std::optional<DiscSignatureEntry> SetDiscSignature(std::uint32_t signature);
  // Empty when the signature is not in the table.
  std::string GetArtist() const;
  std::string GetDiscTitle() const;
  std::uint16_t PreRecord(const std::string& path, int mode, int option, ProgressWindow* window);
  // Drops the copy and its "Pre-Recorded CD Tracks" value.
  void ForgetPreRecordedCopy();
  int TrimTrackEnd(int option);
  bool IsBusyOrDriveState2() const;
  bool IsBusyOrDriveState3() const;

  std::uint32_t GetDiscSignature() const { return signature_; }
  void SetTitle(const std::string& title) { title_ = title; }
  std::uint8_t GetTrackNumber() const { return trackNumber_; }
  void SetTrackNumber(std::uint8_t n) { trackNumber_ = n; }
  std::uint32_t GetCdLength() const { return length_; }
  void SetCdLength(std::uint32_t blocks) { length_ = blocks; }
  const CWaveFile& Copy() const { return copy_; }
  // What opening the pre-recorded file answered (0 when it opened).
  std::uint32_t GetOpenResult() const { return openResult_; }

  // Profile section and key of a permanent copy.
  static constexpr const char* kPreRecordedSection = "Pre-Recorded CD Tracks";
  std::string PreRecordedKey() const;

 private:
  // The cache's entry of this track, when the cache is enabled.
  MusicCacheEntry* cachedEntry() const;
  // Locks the drive and asks the player for the disc; the caller unlocks.
  bool confirmDisc(bool lock);

  CWaveFile copy_;
  std::uint32_t signature_ = 0;
  std::string title_;
  std::uint8_t trackNumber_ = 0;
  std::uint32_t length_ = 0;
  std::uint32_t preRecorded_ = 0;
  void* owner_ = nullptr;  // set while the copy serves one recording only
  CWaveFile* preview_ = nullptr;
  std::uint32_t openResult_ = 0;
};

}  // namespace engine
