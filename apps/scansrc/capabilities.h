#pragma once
// The capabilities scansrc answers itself, once the driver has left a request to it (condition
// code 6): one handler per capability id, each checking the message and the container type,
// filling a new container for the get messages and applying the application's container for
// MSG_SET. The request's condition code ends up in the session, where DAT_STATUS reports it.
// The application's thread only; the session must outlive the object.
#include <cstdint>
#include <vector>

#include "platform/twain/twain.h"

namespace scansrc {

class CSourceSession;
using platform::twain::TW_CAPABILITY;

class CCapabilityHandler {
 public:
  virtual ~CCapabilityHandler() = default;
  virtual void SetConditionCode(std::uint16_t cc) { condition_ = cc; }
  std::uint16_t ConditionCode() const { return condition_; }
  virtual std::uint16_t GetState() const { return 3; }

 protected:
  std::uint16_t condition_ = 0;
};

class CScannerCapabilities : public CCapabilityHandler {
 public:
  explicit CScannerCapabilities(CSourceSession& session);
  void SetConditionCode(std::uint16_t cc) override;
  std::uint16_t GetState() const override;
  std::uint16_t Dispatch(std::uint16_t msg, TW_CAPABILITY* cap);
  const std::vector<std::uint16_t>& OfferedPixelTypes() const { return pixelTypes_; }

  // The ids CAP_SUPPORTEDCAPS lists, in its order.
  static const std::vector<std::uint16_t>& SupportedCaps();

 private:
  using Handler = std::uint16_t (CScannerCapabilities::*)(std::uint16_t, TW_CAPABILITY*);
  std::uint16_t refuse(std::uint16_t cc = 10);
  // For MSG_SET: is the container one of `types`? Any other message passes.
  bool containerOk(std::uint16_t msg, const TW_CAPABILITY* cap, std::initializer_list<std::uint16_t> types);
  std::uint16_t oneValue(TW_CAPABILITY* cap, std::uint16_t type, std::uint32_t value);
  std::uint16_t constant(std::uint16_t msg, TW_CAPABILITY* cap, std::uint16_t type, std::uint32_t value);

  std::uint16_t XferCount(std::uint16_t msg, TW_CAPABILITY* cap);
  std::uint16_t Compression(std::uint16_t msg, TW_CAPABILITY* cap);
  std::uint16_t PixelType(std::uint16_t msg, TW_CAPABILITY* cap);
  std::uint16_t Units(std::uint16_t msg, TW_CAPABILITY* cap);
  std::uint16_t XferMech(std::uint16_t msg, TW_CAPABILITY* cap);
  std::uint16_t FeederEnabled(std::uint16_t msg, TW_CAPABILITY* cap);
  std::uint16_t SupportedCapsHandler(std::uint16_t msg, TW_CAPABILITY* cap);
  std::uint16_t Indicators(std::uint16_t msg, TW_CAPABILITY* cap);
  std::uint16_t BitDepth(std::uint16_t msg, TW_CAPABILITY* cap);
  std::uint16_t BitOrder(std::uint16_t msg, TW_CAPABILITY* cap);
  std::uint16_t Frames(std::uint16_t msg, TW_CAPABILITY* cap);
  std::uint16_t ImageFileFormat(std::uint16_t msg, TW_CAPABILITY* cap);
  std::uint16_t MaxFrames(std::uint16_t msg, TW_CAPABILITY* cap);
  std::uint16_t Orientation(std::uint16_t msg, TW_CAPABILITY* cap);
  std::uint16_t PhysicalWidth(std::uint16_t msg, TW_CAPABILITY* cap) { return physical(msg, cap, true); }
  std::uint16_t PhysicalHeight(std::uint16_t msg, TW_CAPABILITY* cap) { return physical(msg, cap, false); }
  std::uint16_t physical(std::uint16_t msg, TW_CAPABILITY* cap, bool width);
  std::uint16_t PixelFlavor(std::uint16_t msg, TW_CAPABILITY* cap);
  std::uint16_t PlanarChunky(std::uint16_t msg, TW_CAPABILITY* cap);
  std::uint16_t SupportedSizes(std::uint16_t msg, TW_CAPABILITY* cap);
  std::uint16_t XResolution(std::uint16_t msg, TW_CAPABILITY* cap) { return resolution(msg, cap, true); }
  std::uint16_t YResolution(std::uint16_t msg, TW_CAPABILITY* cap) { return resolution(msg, cap, false); }
  std::uint16_t resolution(std::uint16_t msg, TW_CAPABILITY* cap, bool x);
  std::uint16_t Halftones(std::uint16_t msg, TW_CAPABILITY* cap);
  std::uint16_t Tiles(std::uint16_t msg, TW_CAPABILITY* cap);

  bool specialApplication() const;
  bool driverSupports(std::uint16_t pixelType);
  std::vector<std::uint16_t> fittingSizes();

  std::vector<std::uint16_t> pixelTypes_;
  CSourceSession& session_;
};

}  // namespace scansrc
