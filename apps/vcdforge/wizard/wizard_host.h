#pragma once
// What the Video CD wizard asks of the program around it: commands to the main window, the
// document's modified flag and view updates, the sequence and menu page views when the frame has
// them, the start-up choice and the layout player. The program implements it; PaneWizardHost does
// it over vcdforge's panes. UI thread only.
#include <QRect>

#include <functional>

class QWidget;

namespace vcdforge::wizard {

class WizardHost {
 public:
  virtual ~WizardHost() = default;

  // A command posted to the main window (32776 create the CD, 32791 create a disc image).
  virtual void PostCommand(unsigned id) = 0;
  virtual void SetModified() = 0;
  virtual void UpdateAllViews(long hint) = 0;

  // The sequence view; the other calls act on the sequence it shows.
  virtual bool HasSequenceView() const { return false; }
  virtual void ShowSequencesTab() {}
  virtual void SelectSequence(int /*listIndex*/) {}
  virtual void AppendToSequence(int /*playItem*/) {}
  virtual void RemoveFromSequence(int /*first*/, int /*count*/) {}

  // The menu page view.
  virtual bool HasMenuView() const { return false; }
  // The first free choice number after the view's last page (1 without pages).
  virtual int NextChoiceNumber() const { return 1; }
  // The background the view proposes for a new page (a play item index, -1 none).
  virtual int NewPageBackground() const { return -1; }
  // Makes list `listIndex` the view's current page and links it into the view's chain.
  virtual void LinkNewMenuPage(int /*listIndex*/) {}

  // The wizard was started by the program at start-up; then the welcome page offers "Do not run
  // Wizard at startup." over the profile's "Wizard"/"bLoadOnLaunch".
  virtual bool LaunchedAtStartup() const { return false; }
  virtual int LoadOnLaunch() const { return 1; }
  // Writes the value and clears the launched flag.
  virtual void SetLoadOnLaunch(int /*value*/) {}

  // The layout player for "Playback...", its bottom-left corner at `anchor` (screen); `stopped`
  // runs when it stops by itself. False when no player could be opened.
  virtual bool StartPlayback(QWidget* /*owner*/, QPoint /*anchor*/, std::function<void()> /*stopped*/) { return false; }
  virtual void StopPlayback() {}
  virtual void MovePlayback(QPoint /*anchor*/) {}
};

}  // namespace vcdforge::wizard
