#pragma once
// A recording fake discforge for the document's tests: every object is named by the calls that
// handed it out ("doc.26.6" is the files collection GetFiles answered), every call goes to one log
// as "object.id[ put|get](args)". Answers are scripted by object and id ("doc.26.16" for AddFile);
// an unscripted call answers a new object named after it. A call can be made to raise discforge's
// error or to fail in the link.
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/pcdforge/doc/cdcat_doc.h"
#include "platform/automation/auto_errors.h"
#include "ui/autoclient/auto_driver.h"

namespace photocd::testing {

using autoclient::DispatchChannel;
using autoclient::WireValue;

inline std::string ShowWire(const WireValue& v) {
  char real[32];
  switch (v.type) {
    case 'b': return v.integer ? "TRUE" : "FALSE";
    case 's': return "\"" + v.text + "\"";
    case 'o': return v.text;
    case 'n': return "short " + std::to_string(v.integer);
    case 'd': std::snprintf(real, sizeof real, "%.4g", v.real); return real;
    default: return std::to_string(v.integer);
  }
}

struct DiscforgeLog {
  std::vector<std::string> calls;
  std::map<std::string, WireValue> answers;               // by "object.id"
  std::map<std::string, std::vector<WireValue>> outputs;  // by-reference outputs, by "object.id"
  std::string failAt;                                     // a whole logged call that raises discforge's error 11032
  std::string linkFailAt;                                 // a whole logged call that fails in the link
  // The calls whose text begins with `prefix`.
  std::vector<std::string> matching(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
};

class FakeDiscforge : public DispatchChannel {
 public:
  FakeDiscforge(std::shared_ptr<DiscforgeLog> log, std::string name) : log_(std::move(log)), name_(std::move(name)) {}
  WireValue Invoke(platform::automation::DISPID id, std::uint16_t kind, const std::vector<WireValue>& args) override {
    std::vector<WireValue> ignored;
    return InvokeWithOutputs(id, kind, args, ignored);
  }
  WireValue InvokeWithOutputs(platform::automation::DISPID id, std::uint16_t kind, const std::vector<WireValue>& args,
                              std::vector<WireValue>& outputs) override {
    const std::string member = name_ + "." + std::to_string(id);
    std::string call = member + (kind == 4 ? " put" : kind == 2 ? " get" : "") + "(";
    for (std::size_t i = 0; i < args.size(); ++i) call += (i ? ", " : "") + ShowWire(args[i]);
    call += ")";
    log_->calls.push_back(call);
    if (call == log_->failAt) throw platform::automation::AutomationException(11032, "discforge failed", 0);
    if (call == log_->linkFailAt) throw std::runtime_error("the link failed");
    if (auto o = log_->outputs.find(member); o != log_->outputs.end()) outputs = o->second;
    if (auto a = log_->answers.find(member); a != log_->answers.end()) return a->second;
    return WireValue::Path("/" + member);
  }
  std::unique_ptr<DispatchChannel> Object(const WireValue& answer) override {
    if (answer.type != 'o' || answer.text == platform::automation::kNullObjectPath) return nullptr;
    return std::make_unique<FakeDiscforge>(log_, answer.text.substr(1));
  }
  WireValue AsArgument() const override { return WireValue::Path("/" + name_); }
  void Release() override { log_->calls.push_back(name_ + " released"); }

 private:
  std::shared_ptr<DiscforgeLog> log_;
  std::string name_;
};

// The answers of a discforge that accepts everything: files are added, 700 MB are free, the
// default file system is ISO 9660 with 8.3 names.
inline void AnswerAsDiscforge(DiscforgeLog& log) {
  log.answers["doc.4"] = WireValue::Int32(2048 * 100000);                       // EstimateFreeSpace
  log.answers["doc.26.16"] = WireValue::Boolean(true);                          // AddFile
  log.answers["doc.26.12"] = WireValue::Boolean(true);                          // SetCurrentDir1
  log.answers["doc.28.2"] = WireValue::String("ISO9660");                       // GetDefaultFileSystemType
  log.answers["doc.28.4"] = WireValue::String("ISO9660");                       // GetCurrentFileSystemType
  log.answers["doc.28.7.11"] = WireValue::Int16(0);                             // FileSystemType
  log.answers["doc.26.6.4"] = WireValue::Boolean(true);                         // Remove
  log.answers["doc.36"] = WireValue::Boolean(true);                             // SetForegroundWindow
  log.answers["doc.31"] = WireValue::Boolean(true);                             // CreateCD
  log.outputs["doc.5.13"] = {WireValue::Double(0.5), WireValue::Double(0.25)};  // GetFrontMargin
}

inline ChannelFactory FakeChannels(std::shared_ptr<DiscforgeLog> log, bool available = true) {
  return [log, available](const std::string&, std::string*) -> std::unique_ptr<DispatchChannel> {
    if (!available) return nullptr;
    return std::make_unique<FakeDiscforge>(log, "doc");
  };
}

// The program's side: messages and the calls the views get.
struct FakeDocUi : CdcatDocUi {
  struct Shown {
    unsigned id;
    std::string text;
  };
  std::vector<Shown> messages;
  std::vector<int> answers;  // given to the questions in order; OK when none is left
  std::vector<std::string> events;
  bool longNames = true;
  bool dialogOk = true;
  CatalogChoice choice;
  int paused = 0;

  int MessageBox(unsigned id, const std::string& text, Buttons) override {
    messages.push_back({id, text});
    if (answers.empty()) return kOk;
    const int a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  void PauseDiscPolling(bool pause) override { paused += pause ? 1 : -1; }
  bool LongNames() const override { return longNames; }
  bool RunCatalogDialog(CatalogChoice& c) override {
    events.push_back("catalogue dialog");
    if (dialogOk) c = choice;
    return dialogOk;
  }
  void RemoveAll() override { events.push_back("remove all"); }
  void SelectItems(int first, int last) override {
    events.push_back("select " + std::to_string(first) + "-" + std::to_string(last));
  }
  void RemoveSelected() override { events.push_back("remove selected"); }
  std::vector<unsigned> ids() const {
    std::vector<unsigned> out;
    for (const auto& m : messages) out.push_back(m.id);
    return out;
  }
};

}  // namespace photocd::testing
