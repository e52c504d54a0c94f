#pragma once
// What sets one hierarchy's generation apart from another's: the passes of IsoFileSys are the same
// for ISO 9660 and Joliet, and ask a `HierarchyPolicy` how identifiers are spelt and counted, how
// deep and how long paths may go, which windows encode the records and how Mode 2 files count.
// This one is ISO 9660's; the joliet generator hands in its own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "model/engine/isogen_export.h"
#include "plugins/isogen/disc_names.h"

namespace fsgen::isogen {

class FormatDirRec;
class FormatPtRec;
class IsoPropertyContainer;

class ISOGEN_EXPORT HierarchyPolicy {
 public:
  virtual ~HierarchyPolicy() = default;

  // How the layout's names become identifiers, distinct within their directory.
  virtual DiscNames::Rules nameRules(const IsoPropertyContainer& settings) const;
  // Bytes of a directory or path-table record's identifier.
  virtual std::size_t idBytes(const std::string& id) const;
  // The level of the deepest file (a directory at that level is too deep already); 0 no limit.
  virtual std::uint8_t deepestFileLevel() const { return 8; }
  // The longest layout path, in the units of pathLength; 0 no limit.
  virtual std::size_t maxPathLength(const IsoPropertyContainer& settings) const;
  // The length of a layout path or of one of its names; a path's is its names' and separators'
  // added up.
  virtual std::size_t pathLength(const std::string& layoutPath) const { return layoutPath.size(); }
  // The windows that encode directory and path-table records.
  virtual std::unique_ptr<FormatDirRec> dirWindow() const;
  virtual std::unique_ptr<FormatPtRec> typeLWindow() const;
  virtual std::unique_ptr<FormatPtRec> typeMWindow() const;

  // Mode 2: a Form 2 file counts in its own 2332-byte sectors, and records carry the XA file
  // number and the Form 2 flag. Without, every file counts in 2056-byte sectors (one that carries
  // its own subheaders excepted) and records carry neither.
  bool xaFiles = true;
  // The session ends past the last track's pad rounded up to a whole block (else rounded down).
  bool padEndRoundsUp = true;
};

}  // namespace fsgen::isogen
