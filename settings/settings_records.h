// The two settings records: their byte layouts, their decoded form and their
// encipherment.
//
// "Tarnvault01.dat" holds one OptionRecord and "Tarnvault02.dat" one
// SavedPasswordRecord. Each record is enciphered as a whole, in place, with
// the AES buffer cipher (format/aes.h) under its own 16-byte key: ten bytes of
// a build constant followed by six zero bytes. Both record sizes are whole
// numbers of AES blocks, so the cipher's rule for a partial last block never
// applies.
//
// Integers in the records are 32-bit little-endian and are read and written
// byte by byte, so the layout does not depend on the host. Text is UTF-16LE.
// A switch counts as on only when it holds exactly 1.
//
// OptionRecord (1536 bytes):
//   0     4    magic "VQT" and a zero byte, written on every save
//   4     4    DeleteAfterEncrypt
//   8     4    DeleteAfterDecrypt
//   12    4    reserved, carried through unchanged
//   16    4    SelfDecryptDefault
//   20    4    UseEncryptOutputFolder
//   24    4    UseDecryptOutputFolder
//   28    4    ConfirmOverwrite       (1 in a new record)
//   32    4    OutputToPrivateDisk    (1 in a new record)
//   36    522  EncryptOutputFolder, 261 units, NUL-terminated, rest zero
//   558   522  DecryptOutputFolder, likewise
//   1080  4    reserved, carried through unchanged
//   1084  452  zero
//
// SavedPasswordRecord (512 bytes):
//   0     4    zero (no magic)
//   4     4    save switch, 1 or 0
//   8     ...  the password and its NUL, 0 to 64 characters; the rest zero
//
// Portable: no Windows header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tarnvault {

inline constexpr std::size_t kOptionRecordSize = 1536;
inline constexpr std::size_t kSavedPasswordRecordSize = 512;

// Wide path buffers everywhere in the program: 260 characters and a NUL.
inline constexpr std::size_t kPathUnits = 261;

// The longest password the password file stores, and the buffer a reader of
// it must offer (the password and its NUL).
inline constexpr std::size_t kMaxSavedPasswordLength = 64;
inline constexpr std::size_t kSavedPasswordUnits = kMaxSavedPasswordLength + 1;

// Byte offsets inside OptionRecord.
inline constexpr std::size_t kOptionMagicOffset = 0;
inline constexpr std::size_t kDeleteAfterEncryptOffset = 4;
inline constexpr std::size_t kDeleteAfterDecryptOffset = 8;
inline constexpr std::size_t kReserved12Offset = 12;
inline constexpr std::size_t kSelfDecryptDefaultOffset = 16;
inline constexpr std::size_t kUseEncryptOutputFolderOffset = 20;
inline constexpr std::size_t kUseDecryptOutputFolderOffset = 24;
inline constexpr std::size_t kConfirmOverwriteOffset = 28;
inline constexpr std::size_t kOutputToPrivateDiskOffset = 32;
inline constexpr std::size_t kEncryptOutputFolderOffset = 36;
inline constexpr std::size_t kDecryptOutputFolderOffset = 558;
inline constexpr std::size_t kReserved1080Offset = 1080;
inline constexpr std::size_t kOptionTailOffset = 1084;

// Byte offsets inside SavedPasswordRecord.
inline constexpr std::size_t kSaveSwitchOffset = 4;
inline constexpr std::size_t kSavedPasswordOffset = 8;

inline constexpr std::array<std::uint8_t, 4> kOptionMagic = {'V', 'Q', 'T', 0};

using OptionRecord = std::array<std::uint8_t, kOptionRecordSize>;
using SavedPasswordRecord = std::array<std::uint8_t, kSavedPasswordRecordSize>;

// A folder text as the program holds it: UTF-16, NUL-terminated, the units
// after the NUL zero.
using FolderText = std::array<char16_t, kPathUnits>;

// The decoded options: every field of OptionRecord except the magic and the
// zero tail. The application object owns one for the whole run; the job, the
// settings pages and the first-use dialog read and write it.
struct Options {
  std::int32_t DeleteAfterEncrypt = 0;
  std::int32_t DeleteAfterDecrypt = 0;
  std::int32_t Reserved12 = 0;  // set by no page, acted on by no job
  std::int32_t SelfDecryptDefault = 0;
  std::int32_t UseEncryptOutputFolder = 0;
  std::int32_t UseDecryptOutputFolder = 0;
  std::int32_t ConfirmOverwrite = 0;
  std::int32_t OutputToPrivateDisk = 0;
  FolderText EncryptOutputFolder{};
  FolderText DecryptOutputFolder{};
  std::int32_t Reserved1080 = 0;  // likewise

  bool operator==(const Options&) const = default;
};

// The options of a new record: ConfirmOverwrite and OutputToPrivateDisk on,
// everything else 0 or empty.
Options DefaultOptions();

// The record of a first start: the defaults above and no magic (the magic is
// written by every save, never by a load).
OptionRecord DefaultOptionRecord();

// True when the record begins with "VQT" and a zero byte.
bool HasOptionMagic(const OptionRecord& record);
void WriteOptionMagic(OptionRecord& record);

// The record has two encodings, which differ only in the folder fields.
//
// EncodeOptions is the settings file's own: a zeroed record with the magic
// and the values of `options`, a folder text only while its switch is
// exactly 1 and otherwise an all-zero field. A folder whose switch is off is
// not wanted, and storing it would bring a stale path back the day the
// switch is turned on again without a folder being chosen.
//
// EncodeOptionsWithFolders is the Advanced page's: the same, but each folder
// text is stored whatever its switch says. The user sees the folder on the
// page while its switch is off and expects to find it again after switching
// off and on, as with any other field of a form.
//
// In both, a folder text with no NUL in its 261 units is cut to 260 units so
// the field always ends in a NUL.
OptionRecord EncodeOptions(const Options& options);
OptionRecord EncodeOptionsWithFolders(const Options& options);

// The fields of `record` (the magic is not looked at). Folder texts are taken
// up to their NUL whatever their switch holds, and never more than 260 units,
// so a damaged record still yields terminated texts.
Options DecodeOptions(const OptionRecord& record);

// Lays out a password record in place: zero everything, offset 4 := 1 when
// `save_switch` is 1 and 0 otherwise, then the password and its NUL from
// offset 8. `password` must hold at most kMaxSavedPasswordLength units (the
// caller validates; longer text is cut there rather than overrun).
void EncodeSavedPassword(std::int32_t save_switch, std::u16string_view password,
                         SavedPasswordRecord& record);

// The save switch of a password record (the 32-bit value at offset 4, as
// stored).
std::int32_t DecodeSaveSwitch(const SavedPasswordRecord& record);

// Copies the password text at offset 8 up to its NUL into `password` and
// terminates it. At most kMaxSavedPasswordLength units are taken (a file not
// written by this program may hold more), and never more than
// password.size() - 1. Returns the number of units copied; an empty span
// receives nothing.
std::size_t DecodeSavedPassword(const SavedPasswordRecord& record, std::span<char16_t> password);

// Encipher or decipher a record in place under its file's key. The key is
// built on the stack for the one call and wiped before returning.
// Enciphering reports false only if the cipher refuses, in which case the
// record's content is unspecified.
bool EncipherOptionRecord(OptionRecord& record);
void DecipherOptionRecord(OptionRecord& record);
bool EncipherSavedPasswordRecord(SavedPasswordRecord& record);
void DecipherSavedPasswordRecord(SavedPasswordRecord& record);

// 32-bit little-endian access to a record, independent of the host's order.
std::uint32_t LoadLe32(std::span<const std::uint8_t, 4> bytes);
void StoreLe32(std::span<std::uint8_t, 4> bytes, std::uint32_t value);

}  // namespace tarnvault
