/*
 * Answers the wrappers' dispatch calls from an in-memory layout. Every channel holds only a path
 * and a reference to one FakeDiscforge; Invoke picks its behaviour by that path and then by
 * dispatch id. A call that yields an object answers with a path, and Object turns the path into a
 * new channel on the same state. Thus a directory set through the view decides where the next
 * AddFile lands, and tests read the outcome from dirs and calls.
 */
#pragma once
// A stand-in for discforge's layout as the builder drives it through the wrappers: directories of
// files with the placement each call gives them, a log of the document's calls, and scripted
// failures. Objects are channels named by path ("/view", "/files\VCD", "/file\VCD|INFO.VCD").
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/auto_errors.h"
#include "ui/autoclient/auto_driver.h"

namespace vcdforge::testing {

struct FakeFile {
  std::string source;
  std::int64_t size = 0;
  // Key 210 is no dispatch id: it keeps the second argument of setter 21, which would otherwise be
  // lost.
  std::map<int, std::int64_t> set;  // dispatch id of the setter -> its first argument
};

struct FakeDiscforge {
  std::map<std::string, std::map<std::string, FakeFile>> dirs;
  // Where AddFile puts its files. NewLayout empties dirs but leaves this as it was.
  std::string current = "\\";
  std::vector<std::string> calls;   // the document's own members: "NewLayout", "CreateCD" ...
  // For the document's own members give the bare name: the check comes before arguments are
  // appended, so "ShowWindow" matches and "ShowWindow 0" does not. The view's calls are matched
  // with their argument.
  std::string failAt;               // a call ("CreateImage", "AddFile ITEM0001.DAT") that raises
  std::vector<std::string> refuse;  // names AddFile answers FALSE for
  std::vector<std::string> vanish;  // names added, then not found
  bool created = true;              // what CreateCD and CreateImage answer
  std::function<void()> onCreate;   // discforge calling back before it writes
  // Goes up with each read, not with each file: asking twice for the sector of one unplaced file
  // gives 4350, then 4351.
  std::int32_t nextBlock = 4350;    // sectors given to files without a fixed one

  // The pointer stays good while the entry does; a NewLayout clears the maps and ends it.
  FakeFile* find(const std::string& dir, const std::string& name) {
    auto d = dirs.find(dir);
    if (d == dirs.end()) return nullptr;
    auto f = d->second.find(name);
    return f == d->second.end() ? nullptr : &f->second;
  }
  // Answers -1 both for a file that is not there and for a setter that was not called, so a test
  // expecting -1 does not prove the file exists.
  std::int64_t prop(const std::string& dir, const std::string& name, int id) {
    FakeFile* f = find(dir, name);
    if (!f) return -1;
    auto it = f->set.find(id);
    return it == f->set.end() ? -1 : it->second;
  }
};

class FakeChannel : public autoclient::DispatchChannel {
 public:
  FakeChannel(FakeDiscforge& df, std::string path) : df_(df), path_(std::move(path)) {}
  using WireValue = autoclient::WireValue;

  WireValue Invoke(platform::automation::DISPID id, std::uint16_t kind, const std::vector<WireValue>& a) override {
    const auto fail = [&](const std::string& call) {
      if (!df_.failAt.empty() && call == df_.failAt)
        throw platform::automation::AutomationException(11032, "failed", 0);
    };
    if (path_ == "/doc") {
      static const std::map<int, const char*> names = {{2, "DiscFormat"},
                                                       {7, "ShowWindow"},
                                                       {28, "GetFileSystems"},
                                                       {30, "NewLayout"},
                                                       {31, "CreateCD"},
                                                       {33, "CreateImage"},
                                                       {36, "SetForegroundWindow"},
                                                       {39, "StopOptimizerRestart"},
                                                       {40, "StartOptimizerRestart"}};
      const auto n = names.find(id);
      std::string call = n == names.end() ? "doc." + std::to_string(id) : n->second;
      fail(call);
      if (id == 2 || id == 7) call += " " + std::to_string(a.at(0).integer);
      if (id == 33) call += " " + a.at(0).text;
      // Logged only after the failure check, so a CreateCD that raises leaves no entry, while one
      // that answers false does.
      df_.calls.push_back(call);
      if (id == 30) df_.dirs.clear();
      if (id == 28) return WireValue::Path("/filesystems");
      if (id == 31 || id == 33) {
        // Runs before the answer is given and even when created is false, so the builder can still
        // ask for sectors and complete its tables while the layout stands.
        if (df_.onCreate) df_.onCreate();
        return WireValue::Boolean(df_.created);
      }
      return WireValue::Boolean(true);
    }
    if (path_ == "/view") {
      if (id == 12) {
        fail("SetCurrentDir1 " + a.at(0).text);
        df_.current = a.at(0).text;
        // The bare index creates the entry, so an empty directory counts as existing.
        df_.dirs[df_.current];
        return WireValue::Boolean(true);
      }
      if (id == 6)
        return df_.dirs.count(a.at(0).text) ? WireValue::Path("/files" + a.at(0).text)
                                            : WireValue::Path(platform::automation::kNullObjectPath);
      if (id == 14) return WireValue::Path("/priorities");
      if (id == 16) {
        std::string name = a.at(1).text;
        // Without a given name the file takes the last part of its source path; either way it is
        // stored in upper case, so "cdi_bum.dat" and "CDI_BUM.DAT" collide.
        if (name.empty()) name = a.at(0).text.substr(a.at(0).text.rfind('/') + 1);
        for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
        fail("AddFile " + name);
        for (const auto& r : df_.refuse)
          if (r == name) return WireValue::Boolean(false);
        if (df_.dirs[df_.current].count(name)) return WireValue::Boolean(false);  // a name the folder holds
        bool gone = false;
        for (const auto& v : df_.vanish) gone = gone || v == name;
        // A vanished name is still answered with TRUE, which lets a test reach the lookup that
        // fails after a successful add.
        if (!gone) df_.dirs[df_.current][name] = FakeFile{a.at(0).text, a.at(5).integer, {}};
        return WireValue::Boolean(true);
      }
    }
    // "/filesystem" starts as "/files" does: its property 3 is the bibliography file.
    if (path_.rfind("/files", 0) == 0 && path_ != "/filesystem" && id == 3) {
      // Dropping the six characters of "/files" leaves the directory: "/files\VCD" gives "\VCD".
      const std::string dir = path_.substr(6);
      if (!df_.find(dir, a.at(0).text)) throw platform::automation::AutomationException(11002, "no such file", 0);
      return WireValue::Path("/file" + dir + "|" + a.at(0).text);
    }
    if (path_.rfind("/file", 0) == 0 && path_.rfind("/files", 0) != 0) {
      const std::size_t bar = path_.find('|');
      // For "/file\VCD|INFO.VCD" the bar is at 9, so the directory is the four characters from 5,
      // "\VCD", and the name starts at 10.
      FakeFile* f = df_.find(path_.substr(5, bar - 5), path_.substr(bar + 1));
      if (!f) throw platform::automation::AutomationException(11002, "no such file", 0);
      if (id == 22) {
        // A sector fixed through setter 14 is answered as it is; a file without one takes the next
        // free number.
        const auto fixed = f->set.find(14);
        return WireValue::Int32(fixed != f->set.end() ? std::int32_t(fixed->second) : df_.nextBlock++);
      }
      f->set[id] = a.empty() ? 0 : a.at(0).integer;
      if (id == 21) f->set[210] = a.at(1).integer;  // the physical size beside the flag
      return WireValue::Int32(0);
    }
    if (path_ == "/priorities") return WireValue::Path("/priority");
    if (path_ == "/filesystems") {
      if (id == 2) return WireValue::String("ISO9660");
      if (id == 7) return WireValue::Path("/filesystem");
      return WireValue::Empty();
    }
    if (path_ == "/filesystem") {
      // Kind 2 is a property read: it is answered at once and not logged, so the log holds just
      // what the builder sets.
      if (kind == 2) return WireValue::Int16(3);
      // Text is kept as it came and other values as their integer, giving entries such as
      // "filesystem.5 VIDEOCD" and "filesystem.11 1".
      fs_[id] = a.empty() ? "" : a.at(0).type == 's' ? a.at(0).text : std::to_string(a.at(0).integer);
      df_.calls.push_back("filesystem." + std::to_string(id) + " " + fs_[id]);
      return WireValue::Empty();
    }
    return WireValue::Empty();
  }
  std::unique_ptr<DispatchChannel> Object(const WireValue& answer) override {
    // A null path becomes a null channel, which is how a directory missing from the layout reaches
    // the caller.
    if (answer.type != 'o' || answer.text == platform::automation::kNullObjectPath) return nullptr;
    return std::make_unique<FakeChannel>(df_, answer.text);
  }
  WireValue AsArgument() const override { return WireValue::Path(path_); }
  void Release() override {}

 private:
  FakeDiscforge& df_;
  std::string path_;
  std::map<int, std::string> fs_;
};

}  // namespace vcdforge::testing
