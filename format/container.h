// The container format: a prefix ("KZQ" or the self-decrypting stub), the
// compressed and encrypted password record, the compressed and encrypted
// data of every file, a directory written backwards, and a fixed 544-byte
// trailer:
//
//   E - 544  u32   record count
//   E - 540  8     version "1.10"
//   E - 532  20    magic "!QORN_SFX!" (UTF-16LE)
//   E - 512  256   check bytes
//   E - 256  256   the check bytes encrypted as one chunk with key slice 0
//
// Every chunk is a u16 length L (1..4096) and L encrypted bytes. All
// integers are little-endian; all text is UTF-16LE without terminator.
//
// CSelfExtractor reaches files, progress, questions and messages only
// through FileSystem, JobEvents and PrefixSource, which the Windows programs,
// the command line and the tests implement.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/container_records.h"
#include "format/file_system.h"
#include "format/job_events.h"
#include "format/stub_length.h"
#include "resources/messages/message_ids.h"

namespace tarnvault {

// Results of the container operations. The numbers are what callers and
// messages see and never change.
enum class ArchiveResult : int {
  kCannotOpen = 1000,    // ReadDirectory could not open the container
  kNotContainer = 1001,  // magic or version missing
  kSuccess = 1002,
  kRecordFailed = 1003,      // extraction stopped by a failed record
  kNoRecords = 1004,         // directory holds no records
  kOutputFailed = 1005,      // output cannot be created or written
  kSourceUnreadable = 1006,  // a file to read cannot be opened or read
  kPrefixMissing = 1007,     // prefix resource missing
  kAborted = 1009,           // the user cancelled
  kWrongPassword = 1010,
  kOverwriteCancelled = 1011,  // cancelled in an overwrite question
  kDirectoryReadError = 1013,  // read error while reading the directory
  kTooLarge = 1014,            // a source over 2 GiB, or an output past what
                               // the 32-bit fields can describe
  kInvalidDirectory = 1015,    // the directory breaks the format's rules
                               // (unsafe name, two names Windows treats as
                               // one in a folder, nesting deeper than
                               // kMaxFolderDepth or unbalanced, bad kind, a
                               // count or length that does not fit); the
                               // writer refuses such a record list the same
  kInvalidPassword = 1016,     // the writer refuses the password: empty,
                               // longer than 255 bytes, or holding a zero
                               // byte (the reader would stop there)
  kSourceChanged = 1017,       // a source file changed while it was read
                               // (its length or last write time), or is no
                               // longer a plain file: the copy would match
                               // no version of it, so nothing is written
  kDirectoryTooLarge = 1018,   // the directory is longer than
                               // kMaxDirectoryBytes, or memory for its
                               // records ran out; the writer refuses such
                               // a record list the same
};

// Why the last failed record of an extraction failed (result 1003).
enum class RecordFailure {
  kNone,
  kDamaged,       // its data stream is truncated, corrupt or misplaced
  kCreateFailed,  // the target could not be created (message 49, or 134
                  // for a folder, shown with the system's reason)
  kWriteFailed,   // writing the target failed, or putting it in place
  kReadFailed,    // reading the container failed
  kLinkInTheWay,  // a folder of the output tree is a link or other reparse
                  // point (message_id::kLinkInTheWay shown); nothing was
                  // written through it
};

// Option values a job copies from the settings before each run.
// CSelfExtractor reads only confirm_overwrite; flags are on only when 1.
struct JobOptions {
  int delete_after_encrypt = 0;
  int delete_after_decrypt = 0;
  int self_decrypting = 0;
  int confirm_overwrite = 0;
  int private_disk_output = 0;
  std::u16string encrypt_output_folder;
  std::u16string decrypt_output_folder;
};

// Where CreateOutput gets the bytes in front of the payload: the stub
// program (kStubResource) or the 3-byte "KZQ" (kContainerPrefixResource).
class PrefixSource {
 public:
  virtual ~PrefixSource() = default;
  // False when the resource is missing. The bytes stay valid while the
  // source lives.
  virtual bool Load(int resource_id, std::span<const std::uint8_t>* bytes) = 0;
};

inline constexpr int kStubResource = 141;
inline constexpr int kContainerPrefixResource = 160;
inline constexpr std::uint64_t kContainerPrefixLength = 3;
inline constexpr std::string_view kContainerPrefix = "KZQ";

inline constexpr std::size_t kTrailerLength = 544;
inline constexpr std::size_t kChunkCapacity = 4096;
inline constexpr std::size_t kMaxNameUnits = 1024;
inline constexpr std::size_t kPasswordBufferSize = 256;
// The longest password a container takes: the password record is 256 bytes
// with the password's zero terminator.
inline constexpr std::size_t kMaxPasswordBytes = kPasswordBufferSize - 1;
// Folders nest at most this deep, in what the writer lists and stores and in
// what the reader accepts.
inline constexpr std::size_t kMaxFolderDepth = 256;
// The 32-bit offsets and lengths of the directory are read as signed by
// some readers; nothing past this position is ever written.
inline constexpr std::uint64_t kMaxContainerLength = 0x7FFFFFFF;
inline constexpr std::uint64_t kMaxSourceLength = 0x80000000;  // 2 GiB, inclusive
// The longest directory a reader takes and a writer writes. Its records
// take no more memory than its bytes, and checking them 8 bytes for each
// name of a folder still open (a name with its record takes at least 8
// bytes of directory), so what a program holds of a directory stays below
// twice its size. Past this length a program refuses a directory rather
// than run out of memory part way.
inline constexpr std::uint64_t kMaxDirectoryBytes = std::uint64_t{1} << 30;  // 1 GiB

// The payload offset for a path by its extension: 3 for ".vqt", the stub
// length for ".exe" (case-insensitive); 0 when it is neither.
std::uint64_t PayloadOffsetFor(std::u16string_view path);

// 1 when the file at `path` carries the trailer's magic and version, else 0.
int IsContainer(FileSystem& fs, const std::u16string& path);

// The stamp of each File record's source as the writer read it, so that
// only what went into a container is deleted. Kept for File records alone,
// counted in list order from 0: 16 bytes and a bit each, less than a File
// record takes in the directory.
class SourceStamps {
 public:
  // No stamp for any of `files` File records.
  void Reset(std::size_t files);
  void Set(std::size_t file, const FileStamp& stamp);
  // The stamp of the `file`-th File record; none when its source changed
  // while it was read, was not read, or there is no such record.
  std::optional<FileStamp> Of(std::size_t file) const;
  std::size_t size() const { return stamps_.size(); }
  // Empties the list and gives its memory back.
  void clear();

 private:
  std::vector<FileStamp> stamps_;
  std::vector<bool> known_;
};

// What a read of the directory gave.
enum class ReadBackStatus { kOk, kOutOfRange, kError };
// Reads the `size` bytes just before the current position into `out` and
// moves the position back over them.
using ReadBack = std::function<ReadBackStatus(void* out, std::size_t size)>;

class CSelfExtractor {
 public:
  CSelfExtractor(FileSystem& fs, JobEvents& events);
  ~CSelfExtractor();
  CSelfExtractor(const CSelfExtractor&) = delete;
  CSelfExtractor& operator=(const CSelfExtractor&) = delete;

  // Empties the list and gives its memory back.
  void ClearRecords();
  int AddRecord(const ContainerRecord& record);  // returns 1
  // Takes a whole list (BuildRecordList's), in place of the one it held,
  // without copying it.
  void SetRecords(ContainerRecordList records);
  const ContainerRecordList& records() const { return records_; }
  // Hands the record list over and keeps none.
  ContainerRecordList TakeRecords() { return std::move(records_); }
  // After a successful CreateOutput: the stamp of each File record's source
  // file while it was read, for those whose file did not change during the
  // read.
  const SourceStamps& source_stamps() const { return source_stamps_; }
  std::uint32_t record_count() const { return static_cast<std::uint32_t>(records_.size()); }

  // The password as narrow (ANSI code page) bytes, 1 to kMaxPasswordBytes
  // of them, none zero. The writer refuses any other password with
  // kInvalidPassword (it never encrypts under the all-zero key of an empty
  // one, and never cuts a long one short); the reader finds it wrong.
  void SetPassword(std::string_view password);
  // Where the payload starts: kContainerPrefixLength or kStubLength.
  void SetPayloadOffset(std::uint64_t offset) { payload_offset_ = offset; }
  // The folder that holds the first record's item while writing.
  void SetSourceFolder(std::u16string folder) { source_folder_ = std::move(folder); }

  // Requests a stop; the running operation returns kAborted at its next
  // check. Never cleared during a job. Safe from any thread.
  void Abort() { abort_ = true; }
  bool aborted() const { return abort_; }
  // True when some File record was not extracted because of an overwrite
  // answer.
  bool skipped() const { return skipped_; }
  RecordFailure last_failure() const { return last_failure_; }
  // The file and system error behind the last failure, when one is known
  // (a source that could not be read, a target that could not be written).
  const std::u16string& failed_path() const { return failed_path_; }
  SystemError failed_error() const { return failed_error_; }

  // Writes the prefix resource and the payload to `output_path`. The output
  // is written under a temporary name and put in place only when complete.
  ArchiveResult CreateOutput(PrefixSource& prefixes, int prefix_id,
                             const std::u16string& output_path, const JobOptions& options);

  // Fills the record list from the container's directory, checking every
  // record before anything is extracted, and remembers `path` as the
  // container ExtractAll reads.
  ArchiveResult ReadDirectory(const std::u16string& path);
  void SetContainerPath(std::u16string path) { container_path_ = std::move(path); }

  // Reads back the container at `path` against the record list this object
  // holds (the one it wrote, or SetRecords): its directory must hold
  // exactly these records, compared as they are read so that no second list
  // is made, and every stream is checked as ExtractAll with `verify_only`
  // checks it. kInvalidDirectory for any difference. The records stay.
  ArchiveResult VerifyAgainstRecords(const std::u16string& path);

  // Checks the password and extracts every record into `output_folder`.
  // With `verify_only` nothing is created: every stream is decompressed and
  // checked, and the outputs are discarded.
  ArchiveResult ExtractAll(const std::u16string& output_folder, const JobOptions& options,
                           bool verify_only = false);

  // How many worker threads compress and decompress: 0 (the default) means
  // one per processor. The bytes written never depend on it.
  void SetThreads(unsigned threads) { threads_ = threads; }
  unsigned threads() const { return threads_; }

  // 0..100 for the record being processed.
  int PercentDone() const;

  // The largest container the writer produces; lowered only by tests, which
  // cannot afford 2 GiB of incompressible data.
  void SetOutputLimit(std::uint64_t limit) { output_limit_ = limit; }
  // The longest directory read or written (kMaxDirectoryBytes); lowered
  // only by tests.
  void SetDirectoryLimit(std::uint64_t limit) { directory_limit_ = limit; }

  // The seed of the check bytes; the current time unless a test fixes it.
  void SetCheckByteSeed(std::function<std::uint32_t()> seed) { check_seed_ = std::move(seed); }

 private:
  class Writer;
  class Reader;

  FileSystem& fs_;
  JobEvents& events_;
  ContainerRecordList records_;
  SourceStamps source_stamps_;
  std::u16string container_path_;
  std::u16string source_folder_;
  std::string password_;
  std::uint64_t payload_offset_ = kContainerPrefixLength;
  std::uint64_t data_end_ = 0;  // where the directory starts, after ReadDirectory
  std::uint64_t output_limit_ = kMaxContainerLength;
  std::uint64_t directory_limit_ = kMaxDirectoryBytes;
  // Read by the workers as well as the caller's thread.
  std::atomic<bool> abort_{false};
  unsigned threads_ = 0;
  bool skipped_ = false;
  RecordFailure last_failure_ = RecordFailure::kNone;
  std::u16string failed_path_;
  SystemError failed_error_ = 0;
  std::uint64_t percent_total_ = 0;
  std::uint64_t percent_done_ = 0;
  std::function<std::uint32_t()> check_seed_;

  bool PasswordIsUsable() const;
  // Opens the container at `path`, checks its trailer and hands the
  // directory to `decode`; remembers where the data area ends.
  ArchiveResult WalkDirectory(
      const std::u16string& path,
      const std::function<ArchiveResult(std::uint32_t count, const ReadBack& read_back)>& decode);
  // ExtractAll once the records are known.
  ArchiveResult ExtractListed(const std::u16string& output_folder, const JobOptions& options,
                              bool verify_only);
};

// Reads the record list of an item: a File record for a file, or the tree of
// a folder as FolderBegin ... FolderEnd in the order the file system lists
// it. A name that cannot be stored safely, two names in one folder that
// Windows treats as one (a Linux folder can hold "a" and "A"), folders
// nested deeper than kMaxFolderDepth, an unreadable file or folder listing,
// a special file, an empty folder (unless allowed) or the refused file fails
// the whole list, with the path and error in *failed_path / *error.
enum class ListResult {
  kOk,
  kUnreadable,
  kUnsafeName,
  kEmptyFolder,
  kRefusedFile,
  kDuplicateName,      // *failed_path: the second of the two names
  kTooDeep,            // *failed_path: the first folder past the limit
  kLinkedFolder,       // *failed_path: a link to a folder inside the tree, which
                       // is never followed
  kSpecialFile,        // *failed_path: a named pipe, a device or a socket (or a
                       // link to one), refused before a byte is read from it
  kDirectoryTooLarge,  // the records would take the directory past
                       // ListOptions::directory_limit, or memory for them
                       // ran out: found while listing, before the tree is
                       // held whole (*failed_path: the folder being listed,
                       // or the item itself)
};
struct ListOptions {
  bool allow_empty_folders = true;
  // A file that must never be listed (the running program); compared
  // without regard to ASCII case. Empty: none.
  std::u16string refused_file;
  // The longest directory the records may make (kMaxDirectoryBytes);
  // lowered only by tests.
  std::uint64_t directory_limit = kMaxDirectoryBytes;
};
// Fills *records (emptied first; left empty on failure). What the listing
// holds besides the records is the part of each folder on the way down that
// it has yet to walk (FolderListings), so that the whole stays within the
// directory the records make, and 8 bytes an entry of the folder just
// listed while its names are compared.
ListResult BuildRecordList(FileSystem& fs, const std::u16string& path, const ListOptions& options,
                           ContainerRecordList* records, std::u16string* failed_path,
                           SystemError* error);

}  // namespace tarnvault
