#pragma once
// CCDWriterDoc: the layout document the four tabs show. This is the shell's side of it: the
// modified flag, the views, the track entry points the frame's drop handling calls and the figures
// of the Disc Info Bar. The disc model and the layout file join it with the document's own work.
// UI thread only.
#include <QString>

#include <string>
#include <vector>

#include "discforge/shell/disc_info.h"
#include "platform/ui/document.h"

namespace discforge::shell {

class CCDWriterDoc : public platform::ui::CDocument {
 public:
  CCDWriterDoc();

  // True when the first session has a data file or directory beyond the root, or a track.
  virtual bool HasContents() const;
  // True while the layout can take data files (a database exists or the first session has fewer
  // than 99 tracks).
  virtual bool CanAddData() const;
  // Adds a WAV file as a new last track. 0 on success, else the string id of the reason
  // (60 not a WAV file, 63 not convertible to CD quality, 98 no more tracks).
  virtual int AddWaveTrack(const std::string& path);
  // Opens a layout file into this document; false after the failure was reported.
  virtual bool OnOpenDocument(const QString& path);
  // Rechecks the sources of every track; the idle handler calls it every 300,000 ms.
  virtual void RevalidateLayout() { ++revalidations_; }
  virtual DiscInfoFigures discInfoFigures() const;

  bool OnNewDocument() override;
  void DeleteContents() override;

  const std::vector<std::string>& trackFiles() const { return tracks_; }
  int revalidations() const { return revalidations_; }

 private:
  std::vector<std::string> tracks_;  // WAV files of the audio tracks, until the disc model holds them
  int revalidations_ = 0;
};

// True when the file starts as a PCM WAV file ("RIFF" ... "WAVE" with a "fmt " chunk of format 1).
bool isWaveFile(const std::string& path);

}  // namespace discforge::shell
