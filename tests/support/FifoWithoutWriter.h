// A named pipe that nobody writes to. Opening it to read waits for a writer,
// so code that opens a path blindly blocks on it for ever; Within() runs
// such code so that the test fails instead of hanging.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <utility>

namespace armtest {

class FifoWithoutWriter {
 public:
  explicit FifoWithoutWriter(std::string path) : path_(std::move(path)) { made_ = mkfifo(path_.c_str(), 0600) == 0; }
  ~FifoWithoutWriter() {
    if (made_) unlink(path_.c_str());
  }
  FifoWithoutWriter(const FifoWithoutWriter&) = delete;
  FifoWithoutWriter& operator=(const FifoWithoutWriter&) = delete;

  bool made() const { return made_; }
  const std::string& path() const { return path_; }

  // Answers call(), run on a thread of its own. A call still running after
  // `limit` fails the test; a writer then opens the pipe for a moment (which
  // ends a wait in open) until the call returns. A call blocked elsewhere is
  // left to the ctest time-out.
  template <class Call>
  auto Within(std::chrono::milliseconds limit, Call call) const {
    auto result = std::async(std::launch::async, std::move(call));
    if (result.wait_for(limit) != std::future_status::ready) {
      ADD_FAILURE() << "still blocked after " << limit.count() << " ms (waiting for a writer on " << path_ << "?)";
      while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
      }
    }
    return result.get();
  }

 private:
  std::string path_;
  bool made_ = false;
};

}  // namespace armtest
