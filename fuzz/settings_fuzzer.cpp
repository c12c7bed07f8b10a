// Feeds arbitrary bytes to the readers of the two settings files, which lie
// next to the program on a drive anybody may have written to. The input is
// used as the file's bytes as they are, or (first byte odd) as the plain
// record enciphered the way the program writes it, so that the decoding of
// every field is reached and not only the missing-magic path.
//
// Checked: the decoded folder texts and the saved password stay terminated
// inside their buffers, and what is read, once saved, reads back equal.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "settings/settings_files.h"

namespace {

using namespace tarnvault;

class MemoryStorage final : public SettingsStorage {
 public:
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> files;

  bool Exists(std::string_view name) override { return files.find(name) != files.end(); }
  SettingsReadResult Read(std::string_view name, std::span<std::uint8_t> buffer) override {
    const auto it = files.find(name);
    if (it == files.end()) return {2, 0, 0};
    const std::size_t n = std::min(buffer.size(), it->second.size());
    std::copy_n(it->second.begin(), n, buffer.begin());
    return {0, it->second.size(), n};
  }
  std::uint32_t Write(std::string_view name, std::span<const std::uint8_t> bytes) override {
    files[std::string(name)].assign(bytes.begin(), bytes.end());
    return 0;
  }
  void ShowFileError(std::string_view, std::uint32_t) override {}
};

void Require(bool condition) {
  if (!condition) std::abort();
}

bool Terminated(std::span<const char16_t> text) {
  return std::find(text.begin(), text.end(), u'\0') != text.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool encipher = (data[0] & 1) != 0;
  std::vector<std::uint8_t> bytes(data + 1, data + size);

  MemoryStorage storage;
  if (encipher) {
    OptionRecord option{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), option.size()), option.begin());
    EncipherOptionRecord(option);
    SavedPasswordRecord saved{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), saved.size()), saved.begin());
    EncipherSavedPasswordRecord(saved);
    storage.files[std::string(kOptionFileName)].assign(option.begin(), option.end());
    storage.files[std::string(kSavedPasswordFileName)].assign(saved.begin(), saved.end());
  } else {
    storage.files[std::string(kOptionFileName)] = bytes;
    storage.files[std::string(kSavedPasswordFileName)] = bytes;
  }

  Options options;
  std::int32_t first_use = 0;
  LoadOptions(storage, options, nullptr, &first_use);
  Require(Terminated(options.EncryptOutputFolder) && Terminated(options.DecryptOutputFolder));

  std::int32_t save_switch = 0;
  std::array<char16_t, kSavedPasswordUnits> password{};
  ReadSavedPassword(storage, &save_switch, password);
  Require(Terminated(password));

  // Saving what was read and reading it again changes nothing.
  Options saved = options;
  SaveOptions(storage, saved, nullptr);
  Options reread;
  LoadOptions(storage, reread, nullptr, nullptr);
  Require(reread == saved);

  const std::int32_t status = WriteSavedPassword(storage, save_switch, password.data());
  if (status == 0) {
    std::int32_t switch_again = -1;
    std::array<char16_t, kSavedPasswordUnits> again{};
    ReadSavedPassword(storage, &switch_again, again);
    Require(again == password);
  }
  return 0;
}
