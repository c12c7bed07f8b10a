// The one way secrets leave memory: passwords, keys, plain file bytes and
// the compressor's state are overwritten before their memory is released
// or reused, also on early returns.
#pragma once

#include <cstddef>

namespace tarnvault {

// Overwrites memory so that the compiler cannot drop the stores.
void SecureWipe(void* data, std::size_t length);

// Wipes a buffer when the scope ends, whichever way it ends.
class ScopedWipe {
 public:
  ScopedWipe(void* data, std::size_t length) : data_(data), length_(length) {}
  template <typename Container>
  explicit ScopedWipe(Container& c) : data_(c.data()), length_(c.size() * sizeof(*c.data())) {}
  ~ScopedWipe() { SecureWipe(data_, length_); }
  ScopedWipe(const ScopedWipe&) = delete;
  ScopedWipe& operator=(const ScopedWipe&) = delete;

 private:
  void* data_;
  std::size_t length_;
};

}  // namespace tarnvault
