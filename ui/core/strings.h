#pragma once
// String tables: each program has one table of id -> text (the texts verbatim), installed once at
// start. Messages are built from an id with %1, %2 ... replaced by arguments.
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <map>

namespace ui {

struct StringEntry {
  unsigned id;
  const char* text;  // UTF-8
};

class StringTable {
 public:
  StringTable() = default;
  StringTable(std::initializer_list<StringEntry> entries);
  void add(unsigned id, const char* text) { texts_[id] = text; }
  void add(std::initializer_list<StringEntry> entries);
  bool has(unsigned id) const { return texts_.count(id) != 0; }
  // The text, or an empty string for an id the table does not hold.
  QString text(unsigned id) const;

 private:
  std::map<unsigned, const char*> texts_;
};

// The program's table; the framework's own texts (AFX ids such as 57345 "Ready") are always there
// behind it. The table must outlive its use; nullptr restores the framework's texts alone.
void setStringTable(const StringTable* table);
QString loadString(unsigned id);
bool hasString(unsigned id);

// platform::formatMessage on Qt strings: %1 .. %99 replaced by the arguments, "%%" gives "%", a %n
// without an argument stays as written. Arguments are inserted verbatim, never scanned again.
QString formatString(const QString& pattern, const QStringList& args);
// loadString(id) formatted with the arguments.
QString formatMessage(unsigned id, const QStringList& args = {});

// platform::joinSentences on Qt strings: two texts as one message, a space between sentences.
QString joinSentences(const QString& first, const QString& second);

// A command prompt is "status text\ntool tip"; these take either half.
QString promptText(unsigned id);
QString toolTipText(unsigned id);

}  // namespace ui
