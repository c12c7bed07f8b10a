#include "forwarder/forward_path.h"

#include <algorithm>

namespace tarnvault {

std::optional<ForwardPathBuffer> ForwardedPath(std::u16string_view arguments) {
  if (const std::size_t nul = arguments.find(u'\0'); nul != std::u16string_view::npos) {
    arguments = arguments.substr(0, nul);
  }
  while (!arguments.empty() && (arguments.back() == u' ' || arguments.back() == u'\t')) {
    arguments.remove_suffix(1);
  }
  const bool quoted = !arguments.empty() && arguments.front() == u'"';
  if (quoted) arguments.remove_prefix(1);
  if (arguments.size() >= kForwardPathUnits) return std::nullopt;
  if (quoted && !arguments.empty()) arguments.remove_suffix(1);

  ForwardPathBuffer path{};
  std::copy(arguments.begin(), arguments.end(), path.begin());
  return path;
}

}  // namespace tarnvault
