// How every record decoder commits: it reads into a copy of the caller's
// record and hands the copy over only when every field was there, so a reply
// too short for the layout leaves the record and the index as they were.
#pragma once

#include <armctl/CommandLayer.h>

#include <array>
#include <cstddef>

#include "Codec.h"

ARMCTL_NS_BEGIN

// read(ByteReader&, T&) fills the copy. Answers 2100 for a negative index, an
// empty buffer or a read past the end; otherwise out takes the copy, index
// moves past what was read, and 1.
template <class T, class Read>
int DecodeInto(int& index, const ByteBuffer& data, T& out, Read read) {
  if (index < 0 || data.empty()) return ERROR_INVALID_PARAM;
  ByteReader r(data, static_cast<std::size_t>(index));
  T copy = out;
  read(r, copy);
  if (!r.ok()) return ERROR_INVALID_PARAM;
  out = copy;
  index = static_cast<int>(r.index());
  return NO_ERROR_ORVANE;
}

// The same for a caller's array of which the first n (at most N) elements are
// read: read gets a std::array<T, N> holding them.
template <class T, std::size_t N, class Read>
int DecodeArrayInto(int& index, const ByteBuffer& data, T* out, std::size_t n, Read read) {
  std::array<T, N> copy{};
  for (std::size_t i = 0; i < n; ++i) copy[i] = out[i];
  const int rc = DecodeInto(index, data, copy, read);
  if (rc == NO_ERROR_ORVANE)
    for (std::size_t i = 0; i < n; ++i) out[i] = copy[i];
  return rc;
}

// For a read that finds the bytes unfit (a count out of range): the record is
// refused as if it were short.
inline void RefuseRead(ByteReader& r) { r.Skip(r.remaining() + 1); }

ARMCTL_NS_END
