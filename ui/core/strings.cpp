/*
 * Looks up texts by number in two layers: the table installed through setStringTable comes first,
 * and a built-in table answers for the ids it lacks. The message, prompt and tool tip functions
 * all go through loadString, so a program's own text for an id reaches each of them. Formatting
 * and sentence joining convert to UTF-8, call the platform functions and convert back.
 */
#include "ui/core/strings.h"

#include <string>
#include <vector>

#include "platform/core/text.h"

namespace ui {

namespace {

// Built on the first call, so a lookup made while other globals are still being constructed finds
// the texts too.
const StringTable& frameworkTable() {
  static const StringTable table{
      {57344, "Application"},
      {57345, "Ready"},
      {57600, "Create a new document\nNew"},
      {57601, "Open an existing document\nOpen"},
      {57603, "Save the active document\nSave"},
      {57604, "Save the active document with a new name\nSave As"},
      {57606, "Change the printer and printing options\nPrint Setup"},
      {57607, "Print the active document\nPrint"},
      {57608, "Display full pages\nPrint Preview"},
      {57611, "Send the active document through electronic mail\nSend Mail"},
      {57632, "Erase the selection\nClear"},
      {57634, "Copy the selection and put it on the Clipboard\nCopy"},
      {57635, "Cut the selection and put it on the Clipboard\nCut"},
      {57637, "Insert Clipboard contents\nPaste"},
      {57643, "Undo the last action\nUndo"},
      {57664, "Display program information, version number and copyright\nAbout"},
      {57665, "Quit the application; prompts to save documents\nExit"},
      {57666, "List Help topics\nHelp Topics"},
      {57668, "Display help for clicked on buttons, menus and windows\nHelp"},
      {57669, "Display help for current task or command\nHelp"},
      {59392, "Show or hide the toolbar\nToggle ToolBar"},
      {59393, "Show or hide the status bar\nToggle StatusBar"},
      // document machinery: file dialog titles and filter, the untitled name, the save question
      {0xF000, "Open"},
      {0xF001, "Save As"},
      {0xF002, "All Files (*.*)"},
      {0xF003, "Untitled"},
      {0xF103, "Save changes to %1?"},
  };
  return table;
}

// Not owned, and null until a program installs its table.
const StringTable* programTable = nullptr;

}  // namespace

StringTable::StringTable(std::initializer_list<StringEntry> entries) { add(entries); }

void StringTable::add(std::initializer_list<StringEntry> entries) {
  // A later entry with the same id replaces the earlier one. Only the pointer is stored, so the
  // characters must live as long as the table.
  for (const auto& e : entries) texts_[e.id] = e.text;
}

QString StringTable::text(unsigned id) const {
  auto it = texts_.find(id);
  return it == texts_.end() ? QString() : QString::fromUtf8(it->second);
}

void setStringTable(const StringTable* table) { programTable = table; }

bool hasString(unsigned id) { return (programTable && programTable->has(id)) || frameworkTable().has(id); }

QString loadString(unsigned id) {
  // Asking has() instead of testing for an empty text lets a program blank a framework text by
  // giving its id an empty string.
  if (programTable && programTable->has(id)) return programTable->text(id);
  return frameworkTable().text(id);
}

QString formatString(const QString& pattern, const QStringList& args) {
  std::vector<std::string> utf8;
  utf8.reserve(static_cast<std::size_t>(args.size()));
  for (const QString& a : args) utf8.push_back(a.toStdString());
  return QString::fromStdString(platform::formatMessage(pattern.toStdString(), utf8));
}

QString formatMessage(unsigned id, const QStringList& args) { return formatString(loadString(id), args); }

QString joinSentences(const QString& first, const QString& second) {
  return QString::fromStdString(platform::joinSentences(first.toStdString(), second.toStdString()));
}

// 57601 gives "Open an existing document"; a text without a line break comes back whole.
QString promptText(unsigned id) { return loadString(id).section('\n', 0, 0); }

QString toolTipText(unsigned id) {
  QString s = loadString(id);
  qsizetype nl = s.indexOf('\n');
  // 57601 gives "Open"; 57345, "Ready", has no line break and so no tool tip.
  return nl < 0 ? QString() : s.mid(nl + 1);
}

}  // namespace ui
