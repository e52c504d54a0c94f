#pragma once
// The request objects callers of the ASPI layer hold as opaque handles. LayerRequest is the
// interface (one operation per exported function that takes a request); LayerRequestBase keeps the
// user words and the layer's own buffers; AspiSrb carries a request area to platform/aspi.
// One command at a time per object; abort (op21) may come from another thread.
#include <cstdint>
#include <memory>

#include "model/scsicmd/layer_api.h"
#include "platform/core/sync.h"

namespace aspilink {

using namespace scsicmd;

class LayerRequest {
 public:
  virtual ~LayerRequest() = default;
  virtual int op5() { return 0; }
  virtual int op7(CommandResult*) { return 0; }
  virtual int op8(const TargetAddress*) { return 0; }
  virtual int op9(TargetAddress*) { return 0; }
  virtual int op10(const std::uint8_t*, std::uint32_t) { return 0; }
  virtual int op11(void*, std::uint32_t) { return 0; }
  virtual int op12(std::int16_t) { return 0; }
  virtual std::uint32_t op13(std::uint32_t) { return 0; }
  virtual std::uint32_t op14(std::uint32_t) { return 0; }
  virtual int op15(void**) { return 0; }
  virtual int op16(void**) { return 0; }
  virtual int op17() { return 0; }
  virtual int op18(std::uint32_t) { return 0; }
  virtual std::uint32_t op19() { return 0; }
  virtual int op20() { return 0; }
  virtual int op21() { return 0; }
  virtual int op22(std::uint32_t, std::uint32_t) { return 0; }
  virtual int op23(std::uint32_t*) { return 0; }
  virtual int op24(std::uint32_t) { return 0; }
  virtual std::uint32_t op25() { return 0; }
};

class LayerRequestBase : public LayerRequest {
 public:
  ~LayerRequestBase() override { freeBuffers(); }
  int op11(void* data, std::uint32_t length) override;
  std::uint32_t op13(std::uint32_t size) override;
  std::uint32_t op14(std::uint32_t size) override;
  int op15(void** out) override;
  int op16(void** out) override;
  int op17() override;
  int op18(std::uint32_t v) override { return word1_ = v, 1; }
  std::uint32_t op19() override { return word1_; }
  int op22(std::uint32_t v, std::uint32_t) override { return word2_ = v, 1; }
  int op23(std::uint32_t* out) override;
  int op24(std::uint32_t v) override { return word3_ = v, 1; }
  std::uint32_t op25() override { return word3_; }
  // Free address space of the process the layer may use, in bytes.
  virtual std::uint64_t availableMemory() const;

 protected:
  void freeBuffers();
  std::uint32_t cut(std::uint32_t size) const;

  std::uint32_t word2_ = 0, word3_ = 0, word1_ = 0;
  std::unique_ptr<std::uint8_t[]> first_;
  std::uint32_t firstSize_ = 0;
  std::unique_ptr<std::uint8_t[]> second_;
  std::uint32_t secondSize_ = 0;
  void* callerData_ = nullptr;
  std::uint32_t callerLength_ = 0;
};

class AspiSrb : public LayerRequestBase {
 public:
  AspiSrb();
  ~AspiSrb() override;
  AspiSrb(const AspiSrb&) = delete;
  AspiSrb& operator=(const AspiSrb&) = delete;

  int op5() override;
  int op7(CommandResult* out) override;
  int op8(const TargetAddress* in) override;
  int op9(TargetAddress* out) override;
  int op10(const std::uint8_t* cdb, std::uint32_t length) override;
  int op12(std::int16_t direction) override;
  int op20() override;
  int op21() override;

  std::uint8_t* area() const { return area_.get(); }
  void signal() { event_.Set(); }  // from the completion routine
  std::uint32_t supportInfo = 0;   // the probe's only

 private:
  platform::Event event_{platform::Event::Reset::automatic};
  std::unique_ptr<std::uint8_t[]> area_;
  std::uint32_t areaHandle_ = 0;
  std::uint32_t senseHandle_ = 0;
};

}  // namespace aspilink
