// One simulated arm on loopback, armctl_net initialised against it, and the
// waits the library asks for recorded instead of slept.
#pragma once

#include <armctl/armctl_net.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CommandIds.h"  // after armctl_net.h: the identifiers in namespace Ethernet
#include "LoopbackArms.h"
#include "RecordedWaits.h"
#include "TestBytes.h"
#include "model_flash_and_network.h"

namespace fwtest {

// A fresh directory for the test's files, removed with it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = ::testing::TempDir() + "fwtestXXXXXX";
    char* made = mkdtemp(pattern.data());
    if (made) path_ = made;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
  }

 private:
  std::string path_;
};

using armtest::NonZeroPattern;

class ArmOnLoopback : public ::testing::Test {
 protected:
  ArmOnLoopback() { sim::ResetFlash(model, 0); }

  void SetUp() override {
    EthernetCommConfig c = arms.Config(0);
    ASSERT_EQ(Ethernet_InitEthernetAPI(c), 1);
    ClearRecordedWaits();
  }
  void TearDown() override { Ethernet_CloseAPI(); }

  void Fault(const sim::Faults& f) { arms.Fault(0, f); }
  std::vector<sim::RequestRecord> Log() const { return model.Log(0); }
  sim::FlashMemory Flash() { return sim::FlashOf(model, 0); }

  armtest::LoopbackArms arms{{{"FW-0001", "FWSIM", 7}}};
  sim::ArmModel& model = arms.model;
};

}  // namespace fwtest
