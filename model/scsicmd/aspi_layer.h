#pragma once
// Binds the ASPI-layer library ("aspilink", loaded by bare name) and owns one request object of it.
// When the library or one of its entry points is missing the error word is 1 and every operation
// but FUNC5 (which answers the word) and FUNC6 answers 0. One thread at a time.
#include <cstdint>
#include <memory>

#include "model/scsicmd/layer_api.h"

namespace platform {
class DynamicLibrary;
}

namespace scsicmd {

class AspiLayer {
 public:
  AspiLayer();
  virtual ~AspiLayer();
  AspiLayer(const AspiLayer&) = delete;
  AspiLayer& operator=(const AspiLayer&) = delete;

  std::uint16_t errorWord() const { return error_; }
  Srb request() const { return srb_; }

  virtual int FUNC1(LayerInfo* info);
  virtual Srb FUNC2();
  virtual int FUNC3(Srb srb);
  virtual int FUNC4(HostInfo* info);
  virtual int FUNC5();
  virtual char* FUNC6(std::int16_t code);  // the caller frees the copy
  virtual int FUNC7(CommandResult* result);
  virtual int FUNC8(const TargetAddress* address);
  virtual int FUNC9(TargetAddress* address);
  virtual int FUNC10(const std::uint8_t* cdb, std::uint32_t length);
  virtual int FUNC11(void* data, std::uint32_t length);
  virtual int FUNC12(std::int16_t direction);
  virtual std::uint32_t FUNC13(std::uint32_t size);
  virtual std::uint32_t FUNC14(std::uint32_t size);
  virtual int FUNC15(void** out);
  virtual int FUNC16(void** out);
  virtual int FUNC17();
  virtual int FUNC18(std::uint32_t value);
  virtual std::uint32_t FUNC19();
  virtual int FUNC20();
  virtual int FUNC21();
  virtual int FUNC24(std::uint32_t value);
  virtual std::uint32_t FUNC25();
  virtual int FUNC26();
  virtual int FUNC22(std::uint32_t value, std::uint32_t ignored);
  virtual int FUNC23(std::uint32_t* out);

  // From the last result (through FUNC7); 0 when that fails.
  std::uint16_t SenseKey();
  std::uint16_t AdditionalSenseCode();
  std::uint16_t AdditionalSenseQualifier();

 private:
  struct Entries;
  std::unique_ptr<Entries> fn_;
  CommandResult result_{};
  std::shared_ptr<platform::DynamicLibrary> library_;
  Srb srb_ = nullptr;
  std::uint16_t error_ = 0;
};

}  // namespace scsicmd
