#pragma once
// The recorder device over the real burnerdrv in front of the simulated recorder of the "devices"
// key, with the engine's services for the test's life.
#include <gtest/gtest.h>

#include <memory>

#include "model/engine/tests/engine_test_support.h"
#include "model/recording/driver_device.h"
#include "plugins/burnerdrv/tests/recording_fixture.h"

namespace recording::testing {

class DriverDeviceFixture : public burnerdrv::testing::SharedRecorderSources {
 protected:
  void SetUp() override {
    SharedRecorderSources::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    env_ = std::make_unique<engine::testing::ScopedEnvironment>();
    const scsi::Address& a = address();
    device_ = std::make_unique<CDriverDevice>("burnerdrv", "devices\\Recorder", 'K', std::uint8_t(a.adapter),
                                              std::uint8_t(a.target), std::uint8_t(a.lun));
    ASSERT_TRUE(device_->IsValid()) << ::testing::PrintToString(env_->messages.ids());
  }
  void TearDown() override {
    device_.reset();
    env_.reset();
    SharedRecorderSources::TearDown();
  }

  std::unique_ptr<engine::testing::ScopedEnvironment> env_;
  std::unique_ptr<CDriverDevice> device_;
};

}  // namespace recording::testing
