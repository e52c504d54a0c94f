#pragma once
// The identifiers of a directory's entries as the disc spells them. Distinct layout names can
// spell alike (a code page that lacks a letter writes '_' for it): the later of them get "~n" at
// the end of their base name, so a reader reaches every entry. Both the sizing pass and the
// writing pass take identifiers from here, so their record sizes agree.
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/engine/isogen_export.h"

namespace layoutdb {
class AllNode;
class DNode;
}  // namespace layoutdb

namespace fsgen::isogen {

class ISOGEN_EXPORT DiscNames {
 public:
  struct Rules {
    // A layout name as the disc spells it, without the '.' and version a file record adds.
    std::function<std::string(const std::string&)> spell;
    // At most this many characters before a file's extension (and in a directory's name) ...
    std::size_t maxBase = 8;
    // ... and in base and extension together.
    std::size_t maxName = 12;
    // The spelling is UTF-8 (characters counted as code points), else one byte a character.
    bool utf8 = false;
  };
  explicit DiscNames(Rules rules) : rules_(std::move(rules)) {}

  // Forgets every identifier (a new generation).
  void clear() {
    ids_.clear();
    spelled_.clear();
    lastSpelled_ = -1;
  }
  // The identifier of `node`; the entries of its directory are spelled together the first time.
  std::string of(layoutdb::AllNode* node);
  // The layout names of every entry of directory `dir`, just read: when no two spell alike none
  // is numbered, and the directory need not be read again for its spelling.
  void noteDirectory(int dir, const std::vector<std::string>& names);
  // The same for a node whose layout name the caller has just read.
  std::string of(layoutdb::AllNode* node, const std::string& name);

  // The key under which two identifiers reach the same entry: ASCII letters in one case, a final
  // '.' (a file without extension) dropped.
  static std::string readerKey(const std::string& id);
  // `id` with "~n" made to fit the rules.
  std::string numbered(const std::string& id, unsigned n) const;

 private:
  void spellDirectory(layoutdb::DNode* dir);
  // The numbered identifier of `node` (its directory spelled first), or null: its name's spelling.
  const std::string* kept(layoutdb::AllNode* node);

  Rules rules_;
  std::unordered_map<int, std::string> ids_;  // record number -> identifier, where numbered
  std::unordered_map<int, bool> spelled_;     // directories spelled
  int lastSpelled_ = -1;                      // the last of them asked about
};

}  // namespace fsgen::isogen
