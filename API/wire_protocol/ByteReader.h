// The bounded reader of received bytes, shared by the command layer's codec
// and the transports (which see only this folder). Little-endian throughout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// A bounded cursor over received bytes. A read that would pass the end marks
// the reader failed and yields 0; once failed it stays failed. Decoders read
// into a copy of the caller's record and commit it only when ok(), so a short
// reply leaves the caller's record untouched.
class ByteReader {
 public:
  ByteReader(const unsigned char* data, std::size_t size, std::size_t index = 0)
      : data_(data), size_(size), index_(index), ok_(index <= size) {}
  ByteReader(const std::vector<unsigned char>& data, std::size_t index = 0)
      : ByteReader(data.data(), data.size(), index) {}

  bool ok() const { return ok_; }
  std::size_t index() const { return index_; }
  std::size_t remaining() const { return ok_ ? size_ - index_ : 0; }

  bool Bytes(void* out, std::size_t n) {
    if (!ok_ || n > size_ - index_) {
      ok_ = false;
      std::memset(out, 0, n);
      return false;
    }
    std::memcpy(out, data_ + index_, n);
    index_ += n;
    return true;
  }
  void Skip(std::size_t n) {
    if (!ok_ || n > size_ - index_)
      ok_ = false;
    else
      index_ += n;
  }

  int16_t Short() { return static_cast<int16_t>(Le<uint16_t>()); }
  uint16_t UShort() { return Le<uint16_t>(); }
  int32_t Int() { return static_cast<int32_t>(Le<uint32_t>()); }
  uint32_t UInt() { return Le<uint32_t>(); }
  float Float() {
    uint32_t bits = Le<uint32_t>();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  double Double() {
    uint64_t bits = Le<uint64_t>();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }

 private:
  template <class U>
  U Le() {
    unsigned char b[sizeof(U)];
    if (!Bytes(b, sizeof b)) return 0;
    U v = 0;
    for (std::size_t i = sizeof(U); i-- > 0;) v = static_cast<U>((v << 8) | b[i]);
    return v;
  }

  const unsigned char* data_;
  std::size_t size_;
  std::size_t index_;
  bool ok_;
};
