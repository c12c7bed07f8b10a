// The decisions of a job that need no window: which way it goes, which
// records it covers, where its output goes and what the user is told at the
// end. The progress window (indicator_dialog_win.h) runs them; the tests run
// them natively.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/container.h"
#include "settings/settings_records.h"

namespace tarnvault {

enum class JobDirection { kEncrypt, kDecrypt };

// A folder, or a file without the container trailer, is encrypted; a file
// with the trailer whose name ends in ".vqt" or ".exe" (any case) is
// decrypted; a container under any other name is encrypted like any file.
JobDirection DecideDirection(FileSystem& fs, const std::u16string& source);

// Why the record list of a job could not be made.
enum class RecordListProblem {
  kNone,
  kProgramItself,      // the source is the running program: silently no job
  kUnreadable,         // a file cannot be opened: the file-error text is shown
  kEmptyFolder,        // a folder without entries anywhere in the tree: no job
  kUnsafeName,         // a name that a container cannot hold safely
  kDuplicateName,      // two names in one folder that Windows treats as one
  kTooDeep,            // folders nested deeper than a container may hold
  kLinkedFolder,       // a link to a folder inside the tree (never followed)
  kSpecialFile,        // a named pipe, a device or a socket (never read)
  kDirectoryTooLarge,  // more names than one container's directory holds
                       // (kMaxDirectoryBytes), or than memory holds:
                       // message 137, as when the writer refuses them
};

struct RecordList {
  ContainerRecordList records;
  RecordListProblem problem = RecordListProblem::kNone;
  std::u16string failed_path;
  SystemError error = 0;
};

// The records an encryption of `source` writes. `program_path` is the
// running program's own file, which is never encrypted.
RecordList MakeEncryptRecords(FileSystem& fs, const std::u16string& source,
                              const std::u16string& program_path);

// What the user is told when no record list could be made: the file error
// for kUnreadable (shown by the caller with the platform's text), a message
// naming the item for the names a container cannot hold, message 137 for a
// tree too large for one container, nothing for the running program itself
// and for empty folders, which were never encrypted.
std::optional<UserMessage> RecordListMessage(const RecordList& list);

// The folder a job writes to: the drive root with OutputToPrivateDisk, else
// the configured folder of the direction; when that is empty, the folder
// that holds the source.
std::u16string ChooseOutputFolder(const Options& options, const std::u16string& usb_drive_root,
                                  JobDirection direction, const std::u16string& source);

// output folder + last component of the source + ".exe" or ".vqt". A folder
// that ends with a separator gets none added, so both forms name one file.
std::u16string EncryptOutputPath(const std::u16string& output_folder, const std::u16string& source,
                                 bool self_decrypting);

// The option values a run hands to the container code.
JobOptions MakeJobOptions(const Options& options, int self_decrypting);

// The overall progress bar counts every record as 100 steps. A progress bar
// takes an int range, so past about 21 million records (a directory may
// declare up to 2^32) the steps are scaled down to fit; positions never run
// backwards or past the end.
class ProgressScale {
 public:
  explicit ProgressScale(std::uint64_t record_count);
  int range() const { return range_; }
  // The bar position after `records_done` whole records and `percent` of
  // the next.
  int Position(std::uint64_t records_done, int percent) const;

 private:
  std::uint64_t total_;    // record_count * 100
  std::uint64_t divisor_;  // steps per unit of the bar
  int range_;
};

// What the user is told when a job has ended with `result`; no value when
// nothing is shown (success, cancel, wrong password already reported).
struct EndMessage {
  int id = 0;
  MessageIcon icon = MessageIcon::kError;
  std::vector<std::u16string> args;
};
// `failure`: why the last record failed (for kRecordFailed); `failed_path`
// is CSelfExtractor::failed_path(), which some messages name.
std::optional<EndMessage> EndMessageFor(JobDirection direction, ArchiveResult result,
                                        RecordFailure failure = RecordFailure::kNone,
                                        const std::u16string& failed_path = {});

// What "delete after encrypt" did with the originals.
struct DeletionReport {
  std::size_t deleted = 0;  // files and folders removed
  std::size_t kept = 0;     // files changed since they were read or that
                            // could not be deleted, and folders not empty
};

// Deletes exactly what went into a container: the file of each File record
// (found below `source_folder` as the writer found it) only while its stamp
// still equals the one it had when it was read (`stamps`, as
// CSelfExtractor::source_stamps gives them for these records), then each
// folder of the tree, deepest first, only when it is empty by then. Nothing else is touched:
// files that appeared after the listing, grew or were rewritten stay, and so
// does every folder that still holds something (the new container among
// them, when it was written inside the tree). Links are removed, never
// followed, and every name is reached relative to the open folder that holds
// it.
DeletionReport DeleteEncryptedOriginals(FileSystem& fs, const std::u16string& source_folder,
                                        const ContainerRecordList& records,
                                        const SourceStamps& stamps);

// Reads a just-written container back: its directory must hold exactly
// `*written`, the records it was written from, and the password record and
// every file's stream must decompress completely. Run before an original is
// deleted, since the output may sit on a drive that loses writes. The list
// is lent to the reader and handed back, whatever the result, so that no
// second list is ever held. Nothing is shown while it runs; a failure is
// any result but kSuccess.
ArchiveResult VerifyContainer(FileSystem& fs, const std::u16string& path, std::string_view password,
                              ContainerRecordList* written);

}  // namespace tarnvault
