/*
 * Test doubles that let the layout code run without a screen or a main document. The context keeps
 * what is set on it, returns the previous value so that callers can restore it, and collects drawn
 * text in outs. The owner answers the document from public fields that a test fills in, and counts
 * or lists the notifications it receives.
 */
#pragma once
// A drawing context with fixed metrics and a layout owner held in memory, for the insert's tests.
#include <string>
#include <vector>

#include "model/jewel/jewel_doc.h"
#include "model/jewel/jewel_object.h"

namespace discforge::jewel::testing {

// Every character is 10 wide, a line is as high as the font; "W" is 10 wide too.
class FakeDC : public DrawContext {
 public:
  struct Out {
    Point at;
    std::int32_t escapement;
    Rect clip;
    std::string text;
  };
  LogFont SelectFont(const LogFont& lf) override {
    // The old font is copied out before the new one replaces it; selects lets a test count the
    // changes, restoring ones included.
    LogFont old = font;
    font = lf;
    ++selects;
    return old;
  }
  Size GetTextExtent(std::string_view text) override {
    // Width counts bytes, not characters: "abc" is 30 wide, a two-byte UTF-8 letter 20. Height
    // drops the sign, as font heights may be negative, and is 0 until a font is selected.
    return {static_cast<std::int32_t>(text.size()) * 10, std::abs(font.lfHeight)};
  }
  bool GetCharBearings(unsigned char, std::int32_t& a, std::int32_t& c) override {
    // Both values are filled in even when the result is false.
    a = -bearing;
    c = -bearing;
    return withBearings;
  }
  bool SetTransparent(bool t) override {
    bool o = transparent;
    transparent = t;
    return o;
  }
  std::uint32_t SetBkColor(std::uint32_t c) override {
    std::uint32_t o = bk;
    bk = c;
    return o;
  }
  std::uint32_t SetTextColor(std::uint32_t c) override {
    std::uint32_t o = fg;
    fg = c;
    return o;
  }
  void TextOutClipped(Point at, std::int32_t esc, const Rect& clip, std::string_view text) override {
    outs.push_back({at, esc, clip, std::string(text)});
  }

  LogFont font;
  bool transparent = false, withBearings = false;
  std::int32_t bearing = 2;
  std::uint32_t bk = 0xFFFFFF, fg = 0;
  int selects = 0;
  std::vector<Out> outs;
};

class FakeOwner : public JewelDocOwner {
 public:
  // The document is held by reference and must outlive this object, whose address it receives
  // here.
  explicit FakeOwner(CJewelDoc& d) : doc(d) { doc.SetOwner(this); }
  void SetModifiedFlag() override { ++modified; }
  CJewelDoc* GetJewelDoc() override { return &doc; }
  void UpdateAllViews(int hint, CJewelObject*) override { hints.push_back(hint); }
  // A new context on each call, so text drawn on it does not show up in a FakeDC the test holds.
  std::unique_ptr<DrawContext> CreatePreparedContext() override { return std::make_unique<FakeDC>(); }
  std::string GetArtistName() const override { return artist; }
  std::string GetDiscTitle() const override { return title; }
  bool HasFirstSession() const override { return hasSession; }
  int GetTrackCount() const override { return static_cast<int>(tracks.size()); }
  std::optional<LayoutTrack> GetTrack(int i) const override {
    if (i < 0 || i >= GetTrackCount()) return std::nullopt;
    return tracks[i];
  }
  std::optional<std::string> GetFileSystemString(int kind) const override {
    // Without properties there is no answer at all, which differs from the empty string given for
    // kinds other than 4 and 7.
    if (!hasProperties) return std::nullopt;
    return kind == 4 ? volumeLabel : kind == 7 ? publisher : std::string();
  }
  void SetArtistName(const std::string& name) override { artist = name; }
  void SetDiscTitle(const std::string& t) override { title = t; }
  bool SetFileSystemString(int kind, const std::string& text) override {
    if (!hasProperties) return false;
    (kind == 4 ? volumeLabel : publisher) = text;
    return true;
  }
  bool SetTrackTitle(int index, const std::string& t) override {
    if (index < 0 || index >= GetTrackCount()) return false;
    tracks[std::size_t(index)].title = t;
    return true;
  }
  void PauseWorker() override { workerEvents.push_back("pause"); }
  void ResumeWorker() override { workerEvents.push_back("resume"); }
  std::uint32_t GetTotalSizeBlocks() const override { return sizeBytes; }
  std::uint32_t GetTotalFileCount() const override { return files; }
  // Whole kilobytes, rounded down: 2047 gives "1KB".
  std::string FormatSize(std::uint32_t bytes) const override { return std::to_string(bytes / 1024) + "KB"; }

  CJewelDoc& doc;
  int modified = 0;
  std::vector<int> hints;
  std::string artist, title, volumeLabel, publisher;
  bool hasSession = true, hasProperties = false;
  std::vector<LayoutTrack> tracks;
  std::uint32_t sizeBytes = 0, files = 0;  // bytes rounded up to whole blocks
  std::vector<std::string> workerEvents;
};

}  // namespace discforge::jewel::testing
