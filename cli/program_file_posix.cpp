#include "cli/program_file.h"

#include <unistd.h>

#include <string>

#include "base/text.h"

namespace tarnvault {

std::optional<std::u16string> ProgramFile() {
  // readlink says nothing of a cut result but that it filled the buffer, so
  // the buffer grows until the link fits with room to spare.
  for (std::size_t size = 256; size <= 65536; size *= 2) {
    std::string path(size, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      bool ok = false;
      std::u16string program = Utf8ToUtf16(path, &ok);
      if (!ok) return std::nullopt;  // not UTF-8: the file layer could not open it
      return program;
    }
  }
  return std::nullopt;
}

}  // namespace tarnvault
