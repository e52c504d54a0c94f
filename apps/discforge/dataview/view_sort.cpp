/*
 * Orders the rows of a file list and measures the widths of its columns. Compare decides between
 * directories and files first, hands two files to compareFiles for the chosen key, and lets byName
 * settle directories and ties. The direction is applied once, as a factor on the final result, so
 * the helpers below answer in ascending terms. The descending flag is archived and the factor is
 * derived from it, so whatever changes one has to change the other.
 */
#include "apps/discforge/dataview/view_sort.h"

#include <QDateTime>
#include <QLocale>

#include <strings.h>

#include "model/database/database.h"
#include "model/database/dnode.h"
#include "model/database/family.h"
#include "model/database/node.h"

namespace discforge::dataview {

using layoutdb::AllNode;
using layoutdb::DNode;
using layoutdb::FNode;

namespace {

// Two files of one directory do not compare equal here: names that differ in case alone fall back
// to their position in the parent. Other pairs are compared with regard to case and can give 0.
int byName(AllNode* a, AllNode* b) {
  if (a->GetType() == 'F' && b->GetType() == 'F' && a->GetParent() && a->GetParent() == b->GetParent()) {
    // The file cache's order: names without regard to case, then as the cache holds them.
    const int c = ::strcasecmp(a->GetName().c_str(), b->GetName().c_str());
    if (c != 0) return c < 0 ? -1 : 1;
    DNode* dir = a->GetParent();
    return dir->GetPosition(static_cast<FNode*>(a)) < dir->GetPosition(static_cast<FNode*>(b)) ? -1 : 1;
  }
  const int c = a->GetName().compare(b->GetName());
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string extensionOf(const std::string& name) {
  // The first dot counts, so "a.tar.gz" sorts under ".tar.gz". A name without a dot gives an empty
  // string and comes before those with one.
  const std::size_t dot = name.find('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// Positions 1..n first, then the normal family, then -1..-n.
long familyRank(FNode* f) {
  layoutdb::Family* family = f->GetFamily();
  // A file without a family gets a rank meant to lie behind the other groups.
  if (!family) return 3000000;
  const int p = family->GetPosition();
  if (p > 0) return p;
  if (p == 0) return 1000000;
  // Subtracting a negative position counts upwards: -1 gives 1000001 and -2 gives 1000002, both
  // behind the normal family's 1000000.
  return 1000000 - long(p);
}

}  // namespace

void CViewSort::SetSortKey(int key) {
  ResetDirection();
  key_ = key;
  // An unknown key is still what GetSortKey returns, while Compare goes on with the last valid
  // one: after kSize, key 7 still sorts by size.
  if (key >= kName && key <= kPriority) compareKey_ = key;
}

void CViewSort::ToggleDirection() {
  descending_ = descending_ ? 0 : 1;
  direction_ = -direction_;
}

void CViewSort::ResetDirection() {
  descending_ = 0;
  direction_ = 1;
}

int CViewSort::compareFiles(AllNode* a, AllNode* b, int key) const {
  auto* fa = static_cast<FNode*>(a);
  auto* fb = static_cast<FNode*>(b);
  switch (key) {
    case kType: {
      const int c = ::strcasecmp(extensionOf(a->GetName()).c_str(), extensionOf(b->GetName()).c_str());
      if (c != 0) return c < 0 ? -1 : 1;
      break;
    }
    case kSize: {
      const auto sa = std::uint32_t(a->GetSize()), sb = std::uint32_t(b->GetSize());
      // Ascending means the largest file first here, and the latest time first for kDate.
      if (sa != sb) return sa > sb ? -1 : 1;
      break;
    }
    case kDate:
      if (a->GetTime() != b->GetTime()) return a->GetTime() > b->GetTime() ? -1 : 1;
      break;
    case kPriority: {
      const int onA = fa->IsAlreadyOnFSys(), onB = fb->IsAlreadyOnFSys();
      // Files already on the file system go to the end and are ordered by name alone, since the
      // family rank is consulted only when neither is there.
      if (onA != onB) return onA ? 1 : -1;
      if (!onA) {
        const long ra = familyRank(fa), rb = familyRank(fb);
        if (ra != rb) return ra < rb ? -1 : 1;
      }
      break;
    }
    default: break;
  }
  return byName(a, b);
}

int CViewSort::Compare(AllNode* a, AllNode* b) const {
  // Needed because byName would answer 1 for a file against itself, its position not being less
  // than itself.
  if (a == b) return 0;
  const bool dirA = a->GetType() == 'D', dirB = b->GetType() == 'D';
  int r;
  if (dirA && dirB)
    r = byName(a, b);
  else if (dirA != dirB)
    r = dirA ? -1 : 1;
  else
    r = compareFiles(a, b, compareKey_);
  // The factor covers the whole result, so descending order also puts files before directories and
  // reverses the ties by name.
  return r * direction_;
}

void CViewSort::MeasureWidths(const QFontMetrics& m) {
  const QDateTime now = QDateTime::currentDateTime();
  const QLocale locale;
  widths_[0] = m.horizontalAdvance(QString(12, 'W'));
  widths_[1] = m.horizontalAdvance(QStringLiteral("0000000000"));
  // Today's date stands as the sample, with two digits of room for longer ones; the time below is
  // treated the same way.
  widths_[2] = m.horizontalAdvance(locale.toString(now.date(), QLocale::ShortFormat) + "00");
  widths_[3] = m.horizontalAdvance(locale.toString(now.time(), QLocale::ShortFormat) + "00");
  widths_[4] = m.horizontalAdvance(QStringLiteral("WW"));
  widths_[5] = m.horizontalAdvance(QString(20, 'W'));
}

void CViewSort::Serialize(platform::CArchive& ar) {
  if (ar.IsStoring()) {
    ar << descending_ << mask_;
  } else {
    ar >> descending_ >> mask_;
    // The factor is not archived, so it is rebuilt from the flag. The sort key is not archived
    // either and keeps its current value.
    direction_ = descending_ ? -1 : 1;
  }
}

}  // namespace discforge::dataview
