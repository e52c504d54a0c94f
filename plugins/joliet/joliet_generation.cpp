// The Joliet hierarchy as isogen's generation passes lay it out: UCS-2 identifiers of up to 64
// characters, no depth limit, a 255-character path limit under every convention, every Mode 2
// file counted in 2056-byte sectors. The descriptors and the ISO 9660 stub are written in
// joliet_image_writer.cpp.
#include <memory>

#include "model/database/host_services.h"
#include "model/device/target_disc.h"
#include "model/engine/disc_descriptor.h"
#include "plugins/isogen/hierarchy_policy.h"
#include "plugins/joliet/joliet_file_name.h"
#include "plugins/joliet/joliet_file_sys.h"
#include "plugins/joliet/joliet_records.h"
#include "plugins/joliet/ucs2.h"

namespace fsgen::joliet {

namespace {

class JolietHierarchy : public isogen::HierarchyPolicy {
 public:
  JolietHierarchy() {
    xaFiles = false;
    padEndRoundsUp = false;
  }
  // Names as the layout spells them, in up to 64 characters.
  isogen::DiscNames::Rules nameRules(const isogen::IsoPropertyContainer&) const override {
    isogen::DiscNames::Rules rules;
    rules.spell = [](const std::string& name) { return name; };
    rules.maxBase = 64;
    rules.maxName = 63;
    rules.utf8 = true;
    return rules;
  }
  std::size_t idBytes(const std::string& id) const override { return jolietIdBytes(id); }
  std::uint8_t deepestFileLevel() const override { return 0; }
  std::size_t maxPathLength(const isogen::IsoPropertyContainer&) const override { return 255; }
  std::size_t pathLength(const std::string& layoutPath) const override { return ucs2Length(layoutPath); }
  std::unique_ptr<isogen::FormatDirRec> dirWindow() const override { return std::make_unique<JolietDirRec>(); }
  std::unique_ptr<isogen::FormatPtRec> typeLWindow() const override { return std::make_unique<TypeL_JolietPtRec>(); }
  std::unique_ptr<isogen::FormatPtRec> typeMWindow() const override { return std::make_unique<TypeM_JolietPtRec>(); }
};

}  // namespace

const isogen::HierarchyPolicy& JolietFileSys::hierarchy() const {
  static const JolietHierarchy joliet;
  return joliet;
}

ISORETURN JolietFileSys::PrepareGeneration(CVbt& worker) {
  DiscDescriptorBase* disc = worker.GetDisc();
  if (!disc) return kIsoNotUsable;
  // Mode 1 Joliet discs are single-session unless the profile allows otherwise.
  if (mode2()) {
    disc->SetCloseDisc(0, 0);
  } else if (device::CTargetDisc* target = disc->GetTargetDisc()) {
    if (HostServices::current().profileInt("Advanced", "MultiSessionJolietMode1", 0) != 0) {
      target->setCloseFlag(0);
    } else {
      target->setCloseFlag(1);
      disc->SetCloseDisc(1, 0);
    }
  }
  database_->SetCompFunction(CompareJolietNames);
  return kIsoOk;
}

}  // namespace fsgen::joliet
