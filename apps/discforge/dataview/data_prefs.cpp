/*
 * Keeps the user's list of priority families apart from the database, so it can outlive one. The
 * list starts with two built-in families or comes from the profile or a loaded database, and
 * ApplyFamilies writes it into a database. Entries hold bare Family pointers, so DetachFamilies
 * has to run once their database goes.
 */
#include "apps/discforge/dataview/data_prefs.h"

#include <cstdio>
#include <cstdlib>

#include "apps/discforge/dataview/dataview_strings.h"
#include "model/database/database.h"
#include "model/database/family.h"
#include "model/preferences/profile_store.h"
#include "ui/core/strings.h"

namespace discforge::dataview {

using layoutdb::Database;
using layoutdb::Family;

CFamilyHelper::CFamilyHelper(Family* f)
    : name(f->GetName()), colour(std::uint32_t(f->GetColor())), family(f), positioned(1), position(f->GetPosition()) {}

CFamilyHelper::CFamilyHelper(const CFamilyHelper& other)
    : name(other.name),
      colour(other.colour),
      family(other.family),
      positioned(other.positioned),
      position(other.position) {
  // A copy takes the live family's current position rather than the stored one, so the pointer
  // must be valid or null here.
  if (family) {
    positioned = 1;
    position = family->GetPosition();
  }
}

CDataPrefs::CDataPrefs() { AddDefaultFamilies(); }

void CDataPrefs::AddDefaultFamilies() {
  auto add = [this](unsigned id, const char* fallback, std::uint32_t colour, int position) {
    QString text = ui::loadString(id);
    auto e = std::make_unique<CFamilyHelper>(text.isEmpty() ? std::string(fallback) : text.toStdString(), colour);
    e->positioned = 1;
    e->position = position;
    families_.push_back(std::move(e));
  };
  add(6011, "Fastest Access", rgb(0, 128, 0), 1);
  add(6010, "Faster Access", rgb(0, 0, 128), 2);
}

void CDataPrefs::LoadDefaultFamilies(const preferences::ProfileStore& profile, int flags) {
  if (!(flags & 1)) return;
  ClearFamilies();
  // Reads Priority1, Priority2 and so on, then Priority-1 downwards. Each direction stops at its
  // first empty entry, so a gap hides what follows it.
  for (int sign : {1, -1}) {
    for (int n = sign;; n += sign) {
      char entry[32];
      std::snprintf(entry, sizeof entry, "Priority%d", n);
      const std::string value = profile.getString("Default Priority Levels", entry, "");
      if (value.empty()) break;
      char* end = nullptr;
      // Hexadecimal colour, a blank, then the name: "8000 Fast" gives 0x8000, a mid green, and
      // "Fast".
      const unsigned long colour = std::strtoul(value.c_str(), &end, 16);
      const std::size_t blank = value.find(' ');
      const std::string name = blank == std::string::npos ? std::string() : value.substr(blank + 1);
      // An entry without a readable colour or a name is skipped, but the count goes on to the next
      // number.
      if (end == value.c_str() || name.empty()) continue;
      auto e = std::make_unique<CFamilyHelper>(name, std::uint32_t(colour));
      e->positioned = 1;
      e->position = n;
      families_.push_back(std::move(e));
    }
  }
  if (families_.empty()) AddDefaultFamilies();
}

void CDataPrefs::ApplyFamilies(Database* db, int flags) {
  if (!(flags & 1) || !db) return;
  for (std::size_t i = 0; i < families_.size(); ++i) {
    CFamilyHelper& e = *families_[i];
    const int position = e.positioned ? e.position : int(i);
    if (e.family) {
      e.family->SetName(e.name);
    } else {
      // A refused name (one the database has already) leaves the other families as they are.
      if (!db->AddFamily(e.name)) continue;
      // The new family is fetched as the highest one above normal; its real position is set below.
      e.family = db->GetFamilyAt(db->GetFamilyCountPositive());
      if (!e.family) continue;
    }
    e.family->SetColor(std::int32_t(e.colour));
    e.family->SetPosition(position);
  }
}

void CDataPrefs::LoadFamilies(Database* db, int flags) {
  if (!(flags & 1) || !db) return;
  ClearFamilies();
  // Positions above normal run from 1 up and those below from -1 down; normal, 0, is left out.
  const int above = db->GetFamilyCountPositive();
  for (int i = 1; i <= above; ++i)
    if (Family* f = db->GetFamilyAt(i)) families_.push_back(std::make_unique<CFamilyHelper>(f));
  const int below = db->GetFamilyCountNegative();
  for (int j = 0; j < below; ++j)
    if (Family* f = db->GetFamilyAt(-1 - j)) families_.push_back(std::make_unique<CFamilyHelper>(f));
}

void CDataPrefs::DetachFamilies() {
  // Name, colour and position stay, so a later ApplyFamilies adds the families afresh to the next
  // database.
  for (auto& e : families_) e->family = nullptr;
}

int markerImageForColour(std::uint32_t colour) {
  static const std::uint32_t palette[16] = {rgb(255, 255, 255), rgb(192, 192, 192), rgb(128, 0, 0),   rgb(0, 128, 0),
                                            rgb(0, 0, 128),     rgb(0, 128, 128),   rgb(128, 0, 128), rgb(128, 128, 0),
                                            rgb(255, 0, 0),     rgb(0, 255, 0),     rgb(0, 0, 255),   rgb(0, 255, 255),
                                            rgb(255, 0, 255),   rgb(255, 255, 0),   rgb(0, 0, 0),     rgb(0, 0, 0)};
  for (int i = 0; i < 16; ++i)
    if (palette[i] == (colour & 0xFFFFFF)) return i + 2 < 16 ? i + 2 : 1;
  return 0;
}

}  // namespace discforge::dataview
