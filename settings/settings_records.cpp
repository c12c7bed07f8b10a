#include "settings/settings_records.h"

#include <algorithm>

#include "format/aes.h"

// The key constants come from the build (settings/CMakeLists.txt, cache
// variables TARNVAULT_OPTION_KEY and TARNVAULT_PASSWORD_KEY) as comma-separated
// byte lists, so that a build can choose its own and no copy of them sits in
// the sources.
#if !defined(TARNVAULT_OPTION_KEY_BYTES) || !defined(TARNVAULT_PASSWORD_KEY_BYTES)
#error "The settings key constants must be defined by the build"
#endif

namespace tarnvault {
namespace {

inline constexpr std::size_t kKeyConstantSize = 10;
using KeyConstant = std::array<std::uint8_t, kKeyConstantSize>;

// Both files' keys are these ten bytes followed by six zero bytes. The
// constants are identical in every copy of the program, so settings files
// travel between copies.
constexpr KeyConstant kOptionKeyConstant = {TARNVAULT_OPTION_KEY_BYTES};
constexpr KeyConstant kPasswordKeyConstant = {TARNVAULT_PASSWORD_KEY_BYTES};

// Builds the 16-byte key on the stack for one call of `use` and wipes it
// afterwards, so no expanded copy of it outlives the call.
template <typename Use>
auto WithKey(const KeyConstant& constant, Use use) {
  std::array<std::uint8_t, kAesKeySize> key{};
  std::copy(constant.begin(), constant.end(), key.begin());
  auto result = use(key.data());
  SecureWipe(key.data(), key.size());
  return result;
}

template <std::size_t N>
bool Encipher(std::array<std::uint8_t, N>& record, const KeyConstant& constant) {
  return WithKey(constant, [&record](const std::uint8_t* key) {
    std::size_t produced = 0;
    const std::uint32_t status =
        AesEncryptBuffer(record.data(), record.size(), key, record.data(), &produced);
    return status == 0 && produced == record.size();
  });
}

template <std::size_t N>
void Decipher(std::array<std::uint8_t, N>& record, const KeyConstant& constant) {
  WithKey(constant, [&record](const std::uint8_t* key) {
    return AesDecryptBuffer(record.data(), record.size(), key);
  });
}

std::span<std::uint8_t, 4> Field32(OptionRecord& record, std::size_t offset) {
  return std::span<std::uint8_t, 4>(record.data() + offset, 4);
}

std::span<const std::uint8_t, 4> Field32(const OptionRecord& record, std::size_t offset) {
  return std::span<const std::uint8_t, 4>(record.data() + offset, 4);
}

std::int32_t LoadInt32(const OptionRecord& record, std::size_t offset) {
  return static_cast<std::int32_t>(LoadLe32(Field32(record, offset)));
}

void StoreInt32(OptionRecord& record, std::size_t offset, std::int32_t value) {
  StoreLe32(Field32(record, offset), static_cast<std::uint32_t>(value));
}

// Writes `text` as UTF-16LE up to its NUL, at most `max_units` units, into a
// field that the caller has zeroed; the field's zero after the text is the NUL.
void StoreText(std::uint8_t* field, const char16_t* text, std::size_t max_units) {
  for (std::size_t i = 0; i < max_units && text[i] != u'\0'; ++i) {
    field[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
    field[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
  }
}

// Reads UTF-16LE text up to its NUL, at most `max_units` units, into `out`
// and terminates it there. Returns the number of units taken.
std::size_t LoadText(const std::uint8_t* field, std::size_t max_units, char16_t* out) {
  std::size_t n = 0;
  for (; n < max_units; ++n) {
    const auto unit = static_cast<char16_t>(field[2 * n] | (field[2 * n + 1] << 8));
    if (unit == u'\0') break;
    out[n] = unit;
  }
  out[n] = u'\0';
  return n;
}

}  // namespace

std::uint32_t LoadLe32(std::span<const std::uint8_t, 4> bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

void StoreLe32(std::span<std::uint8_t, 4> bytes, std::uint32_t value) {
  bytes[0] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
  bytes[2] = static_cast<std::uint8_t>((value >> 16) & 0xFF);
  bytes[3] = static_cast<std::uint8_t>((value >> 24) & 0xFF);
}

Options DefaultOptions() {
  Options options;
  options.ConfirmOverwrite = 1;
  options.OutputToPrivateDisk = 1;
  return options;
}

OptionRecord DefaultOptionRecord() {
  OptionRecord record{};
  StoreInt32(record, kConfirmOverwriteOffset, 1);
  StoreInt32(record, kOutputToPrivateDiskOffset, 1);
  return record;
}

bool HasOptionMagic(const OptionRecord& record) {
  return std::equal(kOptionMagic.begin(), kOptionMagic.end(), record.begin() + kOptionMagicOffset);
}

void WriteOptionMagic(OptionRecord& record) {
  std::copy(kOptionMagic.begin(), kOptionMagic.end(), record.begin() + kOptionMagicOffset);
}

namespace {

OptionRecord EncodeOptionRecord(const Options& options, bool folders_whatever_switch) {
  OptionRecord record{};
  WriteOptionMagic(record);
  StoreInt32(record, kDeleteAfterEncryptOffset, options.DeleteAfterEncrypt);
  StoreInt32(record, kDeleteAfterDecryptOffset, options.DeleteAfterDecrypt);
  StoreInt32(record, kReserved12Offset, options.Reserved12);
  StoreInt32(record, kSelfDecryptDefaultOffset, options.SelfDecryptDefault);
  StoreInt32(record, kUseEncryptOutputFolderOffset, options.UseEncryptOutputFolder);
  StoreInt32(record, kUseDecryptOutputFolderOffset, options.UseDecryptOutputFolder);
  StoreInt32(record, kConfirmOverwriteOffset, options.ConfirmOverwrite);
  StoreInt32(record, kOutputToPrivateDiskOffset, options.OutputToPrivateDisk);
  if (folders_whatever_switch || options.UseEncryptOutputFolder == 1) {
    StoreText(record.data() + kEncryptOutputFolderOffset, options.EncryptOutputFolder.data(),
              kPathUnits - 1);
  }
  if (folders_whatever_switch || options.UseDecryptOutputFolder == 1) {
    StoreText(record.data() + kDecryptOutputFolderOffset, options.DecryptOutputFolder.data(),
              kPathUnits - 1);
  }
  StoreInt32(record, kReserved1080Offset, options.Reserved1080);
  return record;
}

}  // namespace

// The settings file's encoding: a folder whose switch is off is dropped, so
// a stale path never comes back once the switch is turned on again without
// a folder being chosen.
OptionRecord EncodeOptions(const Options& options) { return EncodeOptionRecord(options, false); }

// The Advanced page's encoding: the page shows each folder whatever its
// switch says, so turning a switch off and on again does not lose it.
OptionRecord EncodeOptionsWithFolders(const Options& options) {
  return EncodeOptionRecord(options, true);
}

Options DecodeOptions(const OptionRecord& record) {
  Options options;
  options.DeleteAfterEncrypt = LoadInt32(record, kDeleteAfterEncryptOffset);
  options.DeleteAfterDecrypt = LoadInt32(record, kDeleteAfterDecryptOffset);
  options.Reserved12 = LoadInt32(record, kReserved12Offset);
  options.SelfDecryptDefault = LoadInt32(record, kSelfDecryptDefaultOffset);
  options.UseEncryptOutputFolder = LoadInt32(record, kUseEncryptOutputFolderOffset);
  options.UseDecryptOutputFolder = LoadInt32(record, kUseDecryptOutputFolderOffset);
  options.ConfirmOverwrite = LoadInt32(record, kConfirmOverwriteOffset);
  options.OutputToPrivateDisk = LoadInt32(record, kOutputToPrivateDiskOffset);
  LoadText(record.data() + kEncryptOutputFolderOffset, kPathUnits - 1,
           options.EncryptOutputFolder.data());
  LoadText(record.data() + kDecryptOutputFolderOffset, kPathUnits - 1,
           options.DecryptOutputFolder.data());
  options.Reserved1080 = LoadInt32(record, kReserved1080Offset);
  return options;
}

void EncodeSavedPassword(std::int32_t save_switch, std::u16string_view password,
                         SavedPasswordRecord& record) {
  record.fill(0);
  StoreLe32(std::span<std::uint8_t, 4>(record.data() + kSaveSwitchOffset, 4),
            save_switch == 1 ? 1U : 0U);
  const std::size_t units = std::min(password.size(), kMaxSavedPasswordLength);
  std::uint8_t* field = record.data() + kSavedPasswordOffset;
  for (std::size_t i = 0; i < units; ++i) {
    field[2 * i] = static_cast<std::uint8_t>(password[i] & 0xFF);
    field[2 * i + 1] = static_cast<std::uint8_t>(password[i] >> 8);
  }
}

std::int32_t DecodeSaveSwitch(const SavedPasswordRecord& record) {
  return static_cast<std::int32_t>(
      LoadLe32(std::span<const std::uint8_t, 4>(record.data() + kSaveSwitchOffset, 4)));
}

std::size_t DecodeSavedPassword(const SavedPasswordRecord& record, std::span<char16_t> password) {
  if (password.empty()) return 0;
  const std::size_t max_units = std::min(kMaxSavedPasswordLength, password.size() - 1);
  return LoadText(record.data() + kSavedPasswordOffset, max_units, password.data());
}

bool EncipherOptionRecord(OptionRecord& record) { return Encipher(record, kOptionKeyConstant); }

void DecipherOptionRecord(OptionRecord& record) { Decipher(record, kOptionKeyConstant); }

bool EncipherSavedPasswordRecord(SavedPasswordRecord& record) {
  return Encipher(record, kPasswordKeyConstant);
}

void DecipherSavedPasswordRecord(SavedPasswordRecord& record) {
  Decipher(record, kPasswordKeyConstant);
}

}  // namespace tarnvault
