#include "settings/settings_files.h"

#include <algorithm>

#include "format/aes.h"

namespace tarnvault {
namespace {

// Scans at most one unit past the longest valid password, so an
// unterminated or very long text is refused without reading past what the
// limit needs.
std::size_t BoundedLength(const char16_t* text, std::size_t limit) {
  std::size_t length = 0;
  if (text == nullptr) return 0;
  while (length <= limit && text[length] != u'\0') ++length;
  return length;
}

// A file that shrank between the length check and the read counts as short.
bool IsShort(const SettingsReadResult& read, std::size_t minimum) {
  return read.file_size < minimum || read.bytes_read < minimum;
}

}  // namespace

std::int32_t LoadOptions(SettingsStorage& storage, Options& options, OptionRecord* record,
                         std::int32_t* first_use) {
  OptionRecord plain{};
  std::int32_t first = 0;
  if (storage.Exists(kOptionFileName)) {
    const SettingsReadResult read = storage.Read(kOptionFileName, plain);
    if (read.error != 0) {
      storage.ShowFileError(kOptionFileName, read.error);
      return 0;
    }
    if (IsShort(read, kMinOptionFileSize)) return 0;
    // Every CBC block deciphers from itself and the block before it, so the
    // magic and the leading fields of a cut file are still readable; the
    // missing tail becomes noise, which the decoder bounds.
    std::fill(plain.begin() + static_cast<std::ptrdiff_t>(read.bytes_read), plain.end(),
              std::uint8_t{0});
    DecipherOptionRecord(plain);
  } else {
    first = 1;
  }
  // A damaged file, or one written under another key, is treated as absent:
  // the first-use dialog runs and the next save replaces it.
  if (!HasOptionMagic(plain)) {
    first = 1;
    plain = DefaultOptionRecord();
  }
  if (record != nullptr) {
    *record = plain;
  } else {
    options = DecodeOptions(plain);
  }
  if (first_use != nullptr) *first_use = first;
  return 0;
}

std::int32_t SaveOptions(SettingsStorage& storage, Options& options, const OptionRecord* record) {
  OptionRecord plain;
  if (record != nullptr) {
    plain = *record;
    WriteOptionMagic(plain);
  } else {
    plain = EncodeOptions(options);
  }
  // Enciphering before the file is opened keeps the old file whole if the
  // cipher ever refused.
  OptionRecord sealed = plain;
  if (!EncipherOptionRecord(sealed)) return 0;
  const std::uint32_t error = storage.Write(kOptionFileName, sealed);
  if (error != 0) {
    storage.ShowFileError(kOptionFileName, error);
    return 0;
  }
  // The caller's options now equal the file, so a folder text whose switch
  // is off is empty afterwards, as it would be after the next load.
  options = DecodeOptions(plain);
  return 0;
}

std::int32_t WriteSavedPassword(SettingsStorage& storage, std::int32_t save_switch,
                                const char16_t* password) {
  const std::size_t length = BoundedLength(password, kMaxSavedPasswordLength);
  if (length > kMaxSavedPasswordLength) return kSettingsInvalidPassword;
  if (save_switch == 1 && length == 0) return kSettingsInvalidPassword;

  SavedPasswordRecord record;
  EncodeSavedPassword(save_switch, std::u16string_view(password, length), record);
  if (EncipherSavedPasswordRecord(record)) {
    const std::uint32_t error = storage.Write(kSavedPasswordFileName, record);
    if (error != 0) storage.ShowFileError(kSavedPasswordFileName, error);
  }
  SecureWipe(record.data(), record.size());
  return 0;
}

std::int32_t ReadSavedPassword(SettingsStorage& storage, std::int32_t* save_switch,
                               std::span<char16_t> password) {
  SavedPasswordRecord record{};
  if (storage.Exists(kSavedPasswordFileName)) {
    const SettingsReadResult read = storage.Read(kSavedPasswordFileName, record);
    if (read.error != 0) {
      SecureWipe(record.data(), record.size());
      storage.ShowFileError(kSavedPasswordFileName, read.error);
      return 0;
    }
    if (IsShort(read, kSavedPasswordRecordSize)) {
      SecureWipe(record.data(), record.size());
      return 0;
    }
    DecipherSavedPasswordRecord(record);
  }
  if (save_switch != nullptr) *save_switch = DecodeSaveSwitch(record);
  DecodeSavedPassword(record, password);
  SecureWipe(record.data(), record.size());
  return 0;
}

}  // namespace tarnvault
