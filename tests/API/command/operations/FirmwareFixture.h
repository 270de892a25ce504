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

#include "ArmFixture.h"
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

// The operations' arm (ArmFixture.h), started before each test with an
// empty flash and no waits recorded.
class ArmOnLoopback : public OneArmTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartArm(7, false));
    ClearRecordedWaits();
  }

  void Fault(const sim::Faults& f) { Faults(f); }
  std::vector<sim::RequestRecord> Log() const { return model.Log(0); }
  sim::FlashMemory Flash() { return sim::FlashOf(model, 0); }
};

}  // namespace fwtest
