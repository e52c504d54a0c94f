#pragma once
// The sources of audio tracks: AudioResource, the common base of the WAV file source and the CD
// track source, with the two deliveries every audio source uses (a WAV file's audio into a disc
// image, or described as a piece for a recorder output), and WAVResource, a track added from a
// WAV file. Owned by their track; user-interface thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "model/engine/track_resource.h"
#include "model/engine/wave_file.h"
#include "platform/core/volume.h"

namespace engine {

class AudioResource;

// Handed to the progress window's LocateFile. Answers: 0 Cancel,
// 1 Retry or Find (the source may name another file by then), 2 "Use Track".
struct LocateFileRequest {
  AudioResource* source = nullptr;
  CWaveFile* wave = nullptr;
  std::string text;
};
enum : long { kLocateCancel = 0, kLocateRetry = 1, kLocateUseTrack = 2 };

class AudioResource : public TrackResource {
  DECLARE_SERIAL(AudioResource)
 public:
  AudioResource() = default;
  ~AudioResource() override;

  // The base part, u16 0, the drive type as a u16, the CD Plus objects (count, key and object).
  void Serialize(platform::CArchive& ar) override;

  virtual std::uint16_t WriteWaveToImage(CDiscImageFile* image, ProgressWindow* window, CWaveFile* wave,
                                         std::uint32_t reserved);
  virtual std::uint16_t WriteWaveSingle(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    return kDelivered;
  }
  virtual std::uint16_t WriteWaveToRecorder(PieceSink& sink, ProgressWindow* window, CWaveFile* wave,
                                            std::uint32_t reserved);
  virtual int IsFromCD() const { return -1; }
  virtual const std::string& GetName() const;
  virtual void OnMciNotify(std::uint32_t device) { (void)device; }
  virtual int IsPreRecorded() const { return 0; }
  virtual void SetPreRecordedFile(const std::string& path, void* owner) { (void)path, (void)owner; }
  virtual const std::string& GetPreRecordedFile() const;
  virtual const std::string& GetWavePath() const;
  virtual void GetErrorText(int code, std::string& text) const { (void)code, (void)text; }
  virtual std::uint32_t GetPlayVolume() const { return 0; }
  virtual std::uint32_t GetPlayPosition() const { return 0; }
  // On a removable, remote or CD-ROM volume.
  virtual int IsOnSlowDrive() const;
  // A slow volume's file is copied to a local file before it goes to a recorder, unless the
  // System Tests stored "Enable Caching" for that volume.
  virtual int NeedsLocalCopy() const;
  virtual int Play(std::function<void(std::uint32_t)> notify) {
    (void)notify;
    return 1;
  }
  virtual int Pause() { return 1; }
  virtual int Resume() { return 1; }
  virtual int Stop() { return 1; }
  virtual void SetSourceFile(const std::string& path) { (void)path; }

  // The CD Plus objects of this track by key; the source owns them.
  void SetSubInfo(const std::string& key, std::unique_ptr<platform::CObject> object);
  bool LookupSubInfo(const std::string& key, platform::CObject*& out) const;

  platform::DriveType GetDriveType() const { return driveType_; }

 protected:
  void setDriveTypeFrom(const std::string& path);
  // Returns 1 to go on with the delivery, else the delivery's answer (0 or 2).
  int checkSourceFile(ProgressWindow* window, CWaveFile*& wave);
  // A WAV file's data chunk (cut to its length) as one piece; an error number or 0.
  int addWavePiece(PieceSink& sink, const CWaveFile& piece);
  // Shows an error with the path and writes it to the disc-creation log.
  static void reportError(int id, const std::string& path);

 private:
  platform::DriveType driveType_ = platform::DriveType::unknown;
  std::map<std::string, std::unique_ptr<platform::CObject>> subInfo_;
};

class WAVResource : public AudioResource {
  DECLARE_SERIAL(WAVResource)
 public:
  WAVResource() = default;
  ~WAVResource() override;

  // The audio part, u16 0, name, reserved u32, local-copy flag as u16, local-copy path, the WAV
  // file's record.
  void Serialize(platform::CArchive& ar) override;

  std::uint16_t WriteToImage(CDiscImageFile* image, ProgressWindow* window, device::CErrorList* errors) override;
  std::uint16_t WriteToRecorder(PieceSink& sink, ProgressWindow* window, device::CErrorList* errors) override;
  void ReleaseTempFiles() override;
  int IsSameSource(const TrackResource* other) const override;
  std::uint32_t GetLengthInBlocks() const override { return wave_.GetLength(); }
  std::uint32_t GetTempSpaceBytes() const override;
  int Refresh() override { return wave_.Reload(); }

  int IsFromCD() const override { return 0; }
  const std::string& GetName() const override { return name_; }
  void OnMciNotify(std::uint32_t device) override { wave_.OnMciNotify(device); }
  int IsPreRecorded() const override { return static_cast<int>(localCopy_); }
  void SetPreRecordedFile(const std::string& path, void* owner) override;
  const std::string& GetPreRecordedFile() const override { return localCopyPath_; }
  const std::string& GetWavePath() const override { return wave_.GetPath(); }
  void GetErrorText(int code, std::string& text) const override { wave_.GetErrorText(code, text); }
  std::uint32_t GetPlayVolume() const override;
  std::uint32_t GetPlayPosition() const override { return wave_.GetPlayPosition(); }
  int Play(std::function<void(std::uint32_t)> notify) override;
  int Pause() override { return wave_.Pause(); }
  int Resume() override { return wave_.Resume(); }
  int Stop() override { return wave_.Stop(); }
  void SetSourceFile(const std::string& path) override;

  // "%1 kHz,  %2 bits per sample, mono" (or stereo).
  void GetFormatText(std::string& out) const;

  // A track's source made from a WAV file: 1, or 0 with message 60 (not a WAV file) or 63 (not
  // convertible) shown.
  static std::unique_ptr<WAVResource> Create(const std::string& path);

  void SetName(const std::string& name) { name_ = name; }
  CWaveFile& Wave() { return wave_; }
  const CWaveFile& Wave() const { return wave_; }
  std::uint32_t GetOpenResult() const { return openResult_; }
  std::uint32_t reserved = 0;

 private:
  std::string name_;
  std::uint32_t localCopy_ = 0;
  std::string localCopyPath_;
  CWaveFile wave_;
  std::uint32_t openResult_ = 0;
};

}  // namespace engine
