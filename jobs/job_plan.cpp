#include "jobs/job_plan.h"

#include <algorithm>
#include <limits>

#include "format/text.h"

namespace tarnvault {
namespace {

std::u16string FolderTextOf(const FolderText& text) {
  std::u16string out;
  for (char16_t c : text) {
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

}  // namespace

JobDirection DecideDirection(FileSystem& fs, const std::u16string& source) {
  if (fs.Kind(source) == PathKind::kFolder) return JobDirection::kEncrypt;
  if (IsContainer(fs, source) != 1) return JobDirection::kEncrypt;
  return PayloadOffsetFor(source) != 0 ? JobDirection::kDecrypt : JobDirection::kEncrypt;
}

RecordList MakeEncryptRecords(FileSystem& fs, const std::u16string& source,
                              const std::u16string& program_path) {
  RecordList list;
  // A tree with an empty folder anywhere in it is not encrypted: the job
  // refuses it as a whole, as it always has. Nor is the running program, on
  // its own or inside a tree: deleting originals would delete it.
  ListOptions options;
  options.allow_empty_folders = false;
  options.refused_file = program_path;
  const ListResult result =
      BuildRecordList(fs, source, options, &list.records, &list.failed_path, &list.error);
  switch (result) {
    case ListResult::kOk:
      break;
    case ListResult::kRefusedFile:
      list.problem = RecordListProblem::kProgramItself;
      break;
    case ListResult::kUnreadable:
      list.problem = RecordListProblem::kUnreadable;
      break;
    case ListResult::kUnsafeName:
      list.problem = RecordListProblem::kUnsafeName;
      break;
    case ListResult::kEmptyFolder:
      list.problem = RecordListProblem::kEmptyFolder;
      break;
    case ListResult::kDuplicateName:
      list.problem = RecordListProblem::kDuplicateName;
      break;
    case ListResult::kTooDeep:
      list.problem = RecordListProblem::kTooDeep;
      break;
    case ListResult::kLinkedFolder:
      list.problem = RecordListProblem::kLinkedFolder;
      break;
  }
  if (list.problem != RecordListProblem::kNone) list.records.clear();
  return list;
}

std::optional<UserMessage> RecordListMessage(const RecordList& list) {
  int id = 0;
  switch (list.problem) {
    case RecordListProblem::kNone:
    case RecordListProblem::kProgramItself:
    case RecordListProblem::kUnreadable:
    case RecordListProblem::kEmptyFolder:
      return std::nullopt;
    case RecordListProblem::kUnsafeName:
      id = kMsgUnsafeSourceName;
      break;
    case RecordListProblem::kDuplicateName:
      id = kMsgDuplicateSourceName;
      break;
    case RecordListProblem::kTooDeep:
      id = kMsgSourceTooDeep;
      break;
    case RecordListProblem::kLinkedFolder:
      id = kMsgLinkedSourceFolder;
      break;
  }
  UserMessage message{
      id, MessageIcon::kWarning, MessageButtons::kOk, kMsgCaptionMessage, {list.failed_path}};
  if (list.problem == RecordListProblem::kTooDeep) {
    const std::string depth = std::to_string(kMaxFolderDepth);
    message.args.emplace_back(depth.begin(), depth.end());
  }
  return message;
}

std::u16string ChooseOutputFolder(const Options& options, const std::u16string& usb_drive_root,
                                  JobDirection direction, const std::u16string& source) {
  std::u16string folder;
  if (options.OutputToPrivateDisk == 1) {
    folder = usb_drive_root;
  } else {
    folder = FolderTextOf(direction == JobDirection::kEncrypt ? options.EncryptOutputFolder
                                                              : options.DecryptOutputFolder);
  }
  if (folder.empty()) folder = std::u16string(ParentPath(source));
  return folder;
}

std::u16string EncryptOutputPath(const std::u16string& output_folder, const std::u16string& source,
                                 bool self_decrypting) {
  return JoinPath(output_folder, LastPathComponent(source)) + (self_decrypting ? u".exe" : u".vqt");
}

JobOptions MakeJobOptions(const Options& options, int self_decrypting) {
  JobOptions job;
  job.delete_after_encrypt = options.DeleteAfterEncrypt;
  job.delete_after_decrypt = options.DeleteAfterDecrypt;
  job.self_decrypting = self_decrypting;
  job.confirm_overwrite = options.ConfirmOverwrite;
  job.private_disk_output = options.OutputToPrivateDisk;
  job.encrypt_output_folder = FolderTextOf(options.EncryptOutputFolder);
  job.decrypt_output_folder = FolderTextOf(options.DecryptOutputFolder);
  return job;
}

ProgressScale::ProgressScale(std::uint64_t record_count) : total_(record_count * 100) {
  constexpr std::uint64_t kLargest = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
  divisor_ = total_ / kLargest + 1;
  range_ = static_cast<int>(total_ / divisor_);
}

int ProgressScale::Position(std::uint64_t records_done, int percent) const {
  const std::uint64_t steps = std::min(
      total_, records_done * 100 + static_cast<std::uint64_t>(std::clamp(percent, 0, 100)));
  return static_cast<int>(steps / divisor_);
}

std::optional<EndMessage> EndMessageFor(JobDirection direction, ArchiveResult result) {
  switch (result) {
    case ArchiveResult::kSuccess:
    case ArchiveResult::kAborted:
    case ArchiveResult::kWrongPassword:
    case ArchiveResult::kOverwriteCancelled:
      return std::nullopt;
    case ArchiveResult::kTooLarge:
      if (direction == JobDirection::kEncrypt) return EndMessage{kMsgTooLarge, MessageIcon::kWarning};
      break;
    case ArchiveResult::kInvalidPassword:
      return EndMessage{kMsgUnusablePassword, MessageIcon::kError};
    case ArchiveResult::kDirectoryTooLarge:
      return EndMessage{kMsgDirectoryTooLarge, MessageIcon::kError};
    case ArchiveResult::kInvalidDirectory:
      if (direction == JobDirection::kDecrypt) {
        return EndMessage{kMsgInvalidContainer, MessageIcon::kError};
      }
      break;
    default:
      break;
  }
  return EndMessage{kMsgCannotCreateOutput, MessageIcon::kError};
}

DeletionReport DeleteEncryptedOriginals(FileSystem& fs, const std::u16string& source_folder,
                                        const ContainerRecordList& records,
                                        const std::vector<std::optional<FileStamp>>& stamps) {
  DeletionReport report;
  std::u16string folder = source_folder;
  struct Open {
    std::size_t outer_length;  // of `folder` outside this folder
    bool beyond_link;          // this folder or one around it is a link
  };
  std::vector<Open> open;
  std::vector<std::u16string> folders;  // in the order they begin
  for (auto it = records.begin(); it != records.end(); ++it) {
    const std::size_t i = it.index();
    const RecordView record = *it;
    const bool beyond_link = !open.empty() && open.back().beyond_link;
    switch (record.kind) {
      case RecordKind::kFolderBegin:
        open.push_back({folder.size(), beyond_link});
        folder = JoinPath(folder, record.name);
        // What a link leads to was never part of the dropped tree.
        open.back().beyond_link = beyond_link || fs.IsLink(folder);
        folders.push_back(folder);
        break;
      case RecordKind::kFolderEnd:
        if (!open.empty()) {
          folder.resize(open.back().outer_length);
          open.pop_back();
        }
        break;
      case RecordKind::kFile: {
        const std::u16string path = JoinPath(folder, record.name);
        const bool unchanged =
            !beyond_link && i < stamps.size() && stamps[i] && fs.Stamp(path) == stamps[i];
        SystemError error = 0;
        if (unchanged && fs.RemoveFile(path, &error)) {
          ++report.deleted;
        } else {
          ++report.kept;
        }
        break;
      }
    }
  }
  // A folder begins after the one that holds it: backwards, inner first.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    SystemError error = 0;
    if (fs.RemoveEmptyFolder(*it, &error)) {
      ++report.deleted;
    } else {
      ++report.kept;
    }
  }
  return report;
}

ArchiveResult VerifyContainer(FileSystem& fs, const std::u16string& path,
                              std::string_view password) {
  class Silent : public JobEvents {
   public:
    ConfirmResult AskOverwrite(std::u16string_view) override { return ConfirmResult::kCancel; }
    int ShowMessage(const UserMessage&) override { return kReplyNo; }
    void ShowFileError(const std::u16string&, SystemError) override {}
  } silent;
  CSelfExtractor reader(fs, silent);
  reader.SetContainerPath(path);
  reader.SetPayloadOffset(PayloadOffsetFor(path));
  reader.SetPassword(password);
  return reader.ExtractAll(std::u16string(ParentPath(path)), JobOptions{}, /*verify_only=*/true);
}

}  // namespace tarnvault
