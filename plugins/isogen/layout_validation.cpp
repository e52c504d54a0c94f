// Layout validation (user-interface thread): the special files named in the disc properties, and
// every layout file against its source, with the user deciding what happens to changed and
// missing ones.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "model/database/iterators.h"
#include "platform/core/text.h"
#include "plugins/isogen/iso_file_sys.h"
#include "plugins/isogen/isogen_strings.h"
#include "plugins/isogen/source_check.h"

namespace fsgen::isogen {

namespace {

// A file at level 8 passes without a question; level 9 is the first that raises one.
constexpr std::uint8_t kDeepestFileLevel = 8;  // files below this level exceed the directory depth

bool equalNoCase(const std::string& a, const std::string& b) {
  return platform::upperAscii(a) == platform::upperAscii(b);
}

// `text` arrives already formatted, and `args` carries the values again beside it.
VbtQuestion messageBox(unsigned id, std::string text, unsigned flags, std::vector<std::string> args = {}) {
  VbtQuestion q;
  q.kind = VbtQuestion::Kind::messageBox;
  q.id = static_cast<int>(id);
  q.text = std::move(text);
  q.flags = flags;
  q.args = std::move(args);
  return q;
}

// Here `id` selects a dialog, not a string, and the answers are that dialog's own codes instead of
// the message box ones.
VbtQuestion dialog(int id, std::string text, std::vector<std::string> args) {
  VbtQuestion q;
  q.kind = VbtQuestion::Kind::dialog;
  q.id = id;
  q.text = std::move(text);
  q.args = std::move(args);
  return q;
}

// A volume label as the layout compares it: the first '.' is not part of it.
std::string comparableLabel(std::string label) {
  // Only the first dot goes: "DISK.ONE" becomes "DISKONE", and "A.B.C" becomes "AB.C".
  if (const auto dot = label.find('.'); dot != std::string::npos) label.erase(dot, 1);
  return label;
}

}  // namespace

// A null or empty name passes, since there is nothing to look for. A name that is not found, or a
// layout without a root, is put to the user, who can still accept it.
ISORETURN IsoFileSys::CheckRootForFile(const char* fileName, int messageId) {
  const std::string wanted = platform::upperAscii(fileName ? fileName : "");
  if (wanted.empty()) return kIsoOk;
  if (database_ && database_->GetRootNode()) {
    BFAllIterator it(database_->GetRootNode());
    AllNode* node = nullptr;
    bool first = true;
    while (it.GetNext(node)) {
      // The flag may already be set for the root's own first entry, so that one is let through.
      // The search relies on the walk giving the root's entries before those of other directories.
      if (it.newDirectory && !first) break;  // the walk has left the root
      first = false;
      // The type test keeps a directory of the same name from counting as the file.
      if (node && node->GetType() == 'F' && equalNoCase(node->GetName(), wanted)) return kIsoOk;
    }
  }
  const std::string text = formatMessage(isogenString(static_cast<unsigned>(messageId)), {wanted});
  const int answer =
      askUser(messageBox(static_cast<unsigned>(messageId), text, kMbYesNo | kMbIconExclamation, {wanted}));
  return answer == kIdYes ? kIsoOk : kIsoStopped;
}

ISORETURN IsoFileSys::ValidateFileSysSpecificInfo() {
  const IsoPropertyContainer& c = *container_;
  struct Check {
    std::string name;
    unsigned message;
  };
  // Publisher and preparer are free text unless they start with '_', which marks a file name:
  // "_PUB.TXT" is checked as "PUB.TXT", while "Some Name" gives an empty string and is skipped
  // below.
  const auto underscored = [](const char* id) { return id && id[0] == '_' ? std::string(id + 1) : std::string(); };
  const Check checks[] = {
      {underscored(c.GetPubId()), kMsgPublisherMissing}, {underscored(c.GetPrepId()), kMsgPreparerMissing},
      {c.GetCopyFileId(), kMsgCopyrightMissing},         {c.GetAbstFileId(), kMsgAbstractMissing},
      {c.GetBiblioFileId(), kMsgBiblioMissing},
  };
  for (const Check& check : checks) {
    if (check.name.empty()) continue;
    if (CheckRootForFile(check.name.c_str(), static_cast<int>(check.message)) != kIsoOk) return kIsoStopped;
  }
  return kIsoOk;
}

// Removals and updates are made on the layout during the walk, and those already made stay when
// the user stops it later.
ISORETURN IsoFileSys::ValidateFileSys(CWnd* window) {
  if (const ISORETURN r = ValidateFileSysSpecificInfo(); r != kIsoOk) return r;
  if (!database_ || !database_->GetRootNode()) return kIsoOk;

  // Without a window each notification counts as answered with 0, which means go on.
  const auto send = [&](auto&& call) -> long { return window ? call(*window) : 0; };
  const long totalFiles = std::max(database_->GetTotalFileCount(), 0l);
  // Rounded up so that there are at most ten steps for the counted files: 25 files give (25 + 9) /
  // 10 = 3 files a step. The minimum of 1 keeps the modulo below from dividing by zero in an empty
  // layout.
  const long filesPerStep = std::max((totalFiles + 9) / 10, 1l);
  ProgressRecord progress;
  send([&](CWnd& w) { return w.OnStatusText(isogenString(kMsgValidating)); });

  const bool compareTimes = container_->GetSpecificDateType() == kUseFileDate;
  enum class Always { ask, update, remove } always = Always::ask;
  // Empty until the first file, so that the first label is checked even when it is an empty
  // string.
  std::optional<std::string> previousLabel;
  bool stopped = false;
  long counted = 0;
  int inBatch = 0;

  VolIDIterator files(database_);
  for (FNode* file = files.GetNext(); file && !stopped; file = files.GetNext()) {
    if (++inBatch == 10) {
      inBatch = 0;
      if (window && window->MessageWaiting()) window->PumpMessage();
    }

    // The consent is kept in a member, so the question is not repeated for further deep files.
    if (!exceedMaxLevel_ && file->GetTheLevel() > kDeepestFileLevel) {
      const std::string text = isogenString(kMsgTooDeep);
      if (askUser(messageBox(kMsgTooDeep, text, kMbYesNo | kMbIconExclamation)) != kIdYes) return kIsoStopped;
      exceedMaxLevel_ = 1;
    }

    // Counted before the skip below, because the total is taken over the whole layout.
    if (++counted % filesPerStep == 0) {
      progress.position += 10;
      if (send([&](CWnd& w) { return w.OnProgress(progress); }) != 0) break;
    }
    if (file->IsAlreadyOnFSys()) continue;

    std::string sourcePath;
    file->GetSourcePath(sourcePath);
    std::string storedLabel;
    file->GetVolumeLabel(storedLabel);
    // The volume is checked only when the label differs from that of the file before, so a run of
    // files from one disk asks once.
    if (!previousLabel || *previousLabel != storedLabel) {
      std::string label = comparableLabel(sourceVolumes().Label(sourcePath));
      while (label != storedLabel) {
        const std::string text =
            formatMessage(isogenString(kMsgInsertDisk), {storedLabel}) + sourceVolumes().DriveName(sourcePath);
        // Declining ends the wait but not the validation; the files are then checked against
        // whatever is in the drive.
        if (askUser(messageBox(kMsgInsertDisk, text, kMbOkCancel | kMbIconExclamation, {storedLabel})) != kIdOk) break;
        label = comparableLabel(sourceVolumes().Label(sourcePath));
      }
      previousLabel = storedLabel;
      if (send([&](CWnd& w) { return w.OnSourceVolume(storedLabel); }) != 0) break;
    }

    SourceFacts facts;
    SourceState state = checkSource(*file, compareTimes, facts);
    // A changed file above 2147483647 bytes is handled as missing, so its new size is never taken
    // over and the user can only remove the entry, keep it or stop.
    if (state == SourceState::changed && facts.size > INT32_MAX) state = SourceState::missing;
    if (state == SourceState::missing) {
      const std::string text = formatMessage(isogenString(kMsgFileNotFound), {sourcePath});
      const int answer = askUser(dialog(kDlgValidateMissing, text, {sourcePath}));
      if (answer == kMissingYes) {
        file->RemoveFile();
      } else if (answer != kMissingNo) {
        stopped = true;
      }
    } else if (state == SourceState::changed) {
      switch (always) {
        case Always::remove: file->RemoveFile(); break;
        case Always::update: takeSourceFacts(*file, facts); break;
        case Always::ask: {
          const std::string name = file->GetName();
          const std::string text = formatMessage(isogenString(kMsgEntryModified), {name, sourcePath});
          switch (askUser(dialog(kDlgValidateChanged, text, {name, sourcePath}))) {
            // The "all" answers set the mode for later files, then fall through to treat the
            // current one the same way.
            case kChangedUpdateAll: always = Always::update; [[fallthrough]];
            case kChangedUpdate: takeSourceFacts(*file, facts); break;
            case kChangedDeleteAll: always = Always::remove; [[fallthrough]];
            case kChangedDelete: file->RemoveFile(); break;
            default: stopped = true; break;
          }
        }
      }
    }
    if (!stopped && send([](CWnd& w) { return w.OnFileDone(); }) != 0) break;
  }

  progress.position = 100;
  const long answer = send([&](CWnd& w) { return w.OnProgress(progress); });
  // A `break` after a notification leaves `stopped` false, so in that case the result rests on the
  // window's answer to this last progress call.
  return answer != 0 || stopped ? kIsoStopped : kIsoOk;
}

}  // namespace fsgen::isogen
