// The folder a walk through a record list has reached.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"

namespace tarnvault {

// One path with the length of each enclosing folder, so memory grows with
// the path and not with the square of the depth.
class FolderPath {
 public:
  explicit FolderPath(std::u16string base) : path_(std::move(base)) {}
  const std::u16string& path() const { return path_; }
  std::u16string Child(std::u16string_view name) const { return JoinPath(path_, name); }
  void Enter(std::u16string_view name) {
    lengths_.push_back(path_.size());
    path_ = JoinPath(path_, name);
  }
  // Leaving the top folder does nothing.
  void Leave() {
    if (lengths_.empty()) return;
    path_.resize(lengths_.back());
    lengths_.pop_back();
  }

 private:
  std::u16string path_;
  std::vector<std::size_t> lengths_;
};

}  // namespace tarnvault
