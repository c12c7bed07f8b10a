// Shared pieces of the settings tests: the keys as the build configured
// them (read here independently of the library), an independent CBC over
// the AES block function, a scratch folder and a storage that records error
// reports instead of showing them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "format/aes.h"
#include "settings/settings_files.h"

#if !defined(TARNVAULT_TEST_OPTION_KEY) || !defined(TARNVAULT_TEST_PASSWORD_KEY)
#error "tests/settings/CMakeLists.txt passes the configured key constants"
#endif

namespace tarnvault::testing {

using Key = std::array<std::uint8_t, kAesKeySize>;

// The file key: the ten bytes written as 20 hex digits, then six zero bytes.
inline Key KeyFromHex(std::string_view hex) {
  EXPECT_EQ(hex.size(), 20U);
  Key key{};
  for (std::size_t i = 0; i < 10 && 2 * i + 1 < hex.size(); ++i) {
    key[i] = static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(2 * i, 2)), nullptr, 16));
  }
  return key;
}

inline Key OptionKey() { return KeyFromHex(TARNVAULT_TEST_OPTION_KEY); }
inline Key PasswordKey() { return KeyFromHex(TARNVAULT_TEST_PASSWORD_KEY); }

// AES-128-CBC with a zero IV over whole blocks, chained here block by block
// so that the check does not lean on the library's buffer functions.
template <std::size_t N>
std::array<std::uint8_t, N> CbcEncrypt(const std::array<std::uint8_t, N>& plain, const Key& key) {
  static_assert(N % kAesBlockSize == 0);
  const AesKey schedule(key.data());
  std::array<std::uint8_t, N> out{};
  std::array<std::uint8_t, kAesBlockSize> chain{};
  for (std::size_t block = 0; block < N; block += kAesBlockSize) {
    std::array<std::uint8_t, kAesBlockSize> mixed{};
    for (std::size_t i = 0; i < kAesBlockSize; ++i) mixed[i] = plain[block + i] ^ chain[i];
    schedule.EncryptBlock(mixed.data(), chain.data());
    std::copy(chain.begin(), chain.end(), out.begin() + static_cast<std::ptrdiff_t>(block));
  }
  return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> CbcDecrypt(const std::array<std::uint8_t, N>& sealed, const Key& key) {
  static_assert(N % kAesBlockSize == 0);
  const AesKey schedule(key.data());
  std::array<std::uint8_t, N> out{};
  std::array<std::uint8_t, kAesBlockSize> previous{};
  for (std::size_t block = 0; block < N; block += kAesBlockSize) {
    std::array<std::uint8_t, kAesBlockSize> plain{};
    schedule.DecryptBlock(sealed.data() + block, plain.data());
    for (std::size_t i = 0; i < kAesBlockSize; ++i) {
      out[block + i] = plain[i] ^ previous[i];
      previous[i] = sealed[block + i];
    }
  }
  return out;
}

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

template <std::size_t N>
Bytes ToBytes(const std::array<std::uint8_t, N>& record) {
  return Bytes(record.begin(), record.end());
}

template <std::size_t N>
std::array<std::uint8_t, N> ToRecord(const Bytes& bytes) {
  std::array<std::uint8_t, N> record{};
  EXPECT_EQ(bytes.size(), N);
  std::copy_n(bytes.begin(), std::min(bytes.size(), N), record.begin());
  return record;
}

// A fresh, empty folder of its own under the system's temporary folder,
// removed with everything in it at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device random;
    const auto tag = (static_cast<std::uint64_t>(random()) << 32) | random();
    path_ = std::filesystem::temp_directory_path() / ("tarnvault-settings-" + std::to_string(tag));
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct FileErrorReport {
  std::filesystem::path path;
  std::uint32_t error = 0;
};

// Settings files in a scratch folder; error reports are recorded rather than
// shown, so a test can assert that exactly the expected one happened.
class SettingsFolderTest : public ::testing::Test {
 protected:
  SettingsFolderTest()
      : storage_(folder_.path(), [this](const std::filesystem::path& path, std::uint32_t error) {
          reports_.push_back({path, error});
        }) {}

  std::filesystem::path PathOf(std::string_view name) const { return storage_.PathOf(name); }
  Bytes FileBytes(std::string_view name) const { return ReadBytes(PathOf(name)); }
  void PutFile(std::string_view name, const Bytes& bytes) { WriteBytes(PathOf(name), bytes); }

  // The option file as written, deciphered here with the configured key.
  OptionRecord StoredOptionRecord() const {
    return CbcDecrypt(ToRecord<kOptionRecordSize>(FileBytes(kOptionFileName)), OptionKey());
  }
  SavedPasswordRecord StoredPasswordRecord() const {
    return CbcDecrypt(ToRecord<kSavedPasswordRecordSize>(FileBytes(kSavedPasswordFileName)),
                      PasswordKey());
  }

  ScratchFolder folder_;
  std::vector<FileErrorReport> reports_;
  FolderSettingsStorage storage_;
};

// Fills a folder text from a literal.
inline FolderText FolderField(std::u16string_view text) {
  FolderText folder{};
  std::copy_n(text.begin(), std::min(text.size(), kPathUnits - 1), folder.begin());
  return folder;
}

// Options in which every field differs from its default and from the others,
// both folder switches on.
inline Options SampleOptions() {
  Options options;
  options.DeleteAfterEncrypt = 1;
  options.DeleteAfterDecrypt = 1;
  options.Reserved12 = 0x5A5A0102;
  options.SelfDecryptDefault = 1;
  options.UseEncryptOutputFolder = 1;
  options.UseDecryptOutputFolder = 1;
  options.ConfirmOverwrite = 0;
  options.OutputToPrivateDisk = 0;
  options.EncryptOutputFolder = FolderField(u"D:\\\u6697\u53f7\\out");
  options.DecryptOutputFolder = FolderField(u"E:\\Entschl\u00fcsselt");
  options.Reserved1080 = -7;
  return options;
}

}  // namespace tarnvault::testing
