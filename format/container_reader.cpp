#include "format/container.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>

#include "base/folder_path.h"
#include "base/secure_wipe.h"
#include "format/chunk_cipher.h"
#include "format/directory_codec.h"
#include "format/extract_pipeline.h"
#include "format/zlib_stream.h"

namespace tarnvault {
namespace {

constexpr std::size_t kReadCache = 64 * 1024;

// Random access to a container through a 64 KiB window. Reads past `limit`
// are refused: the data area ends where the directory begins.
class CachedReader {
 public:
  enum class Status { kOk, kOutOfRange, kError };

  // A backward reader fills its window so that it ends where the read ends,
  // so that walking a directory from the end reads each byte once.
  CachedReader(File& file, std::uint64_t limit, bool backward = false)
      : file_(file), limit_(limit), backward_(backward), cache_(kReadCache) {}

  Status ReadAt(std::uint64_t position, void* out, std::size_t size) {
    if (position > limit_ || size > limit_ - position) return Status::kOutOfRange;
    auto* dst = static_cast<std::uint8_t*>(out);
    while (size > 0) {
      if (position < cache_start_ || position >= cache_start_ + cache_length_) {
        if (size >= cache_.size()) {
          // Large reads bypass the cache.
          if (!file_.Seek(position) || !ReadExact(file_, dst, size)) return Status::kError;
          return Status::kOk;
        }
        std::uint64_t start = position;
        if (backward_) {
          const std::uint64_t end = position + size;
          start = end > cache_.size() ? end - cache_.size() : 0;
        }
        const Status filled = Fill(start);
        if (filled != Status::kOk) return filled;
      }
      const std::size_t in_cache =
          static_cast<std::size_t>(cache_start_ + cache_length_ - position);
      const std::size_t take = std::min(size, in_cache);
      std::memcpy(dst, cache_.data() + (position - cache_start_), take);
      dst += take;
      position += take;
      size -= take;
    }
    return Status::kOk;
  }

  SystemError last_error() const { return file_.last_error(); }

 private:
  Status Fill(std::uint64_t position) {
    const std::uint64_t length = std::min<std::uint64_t>(cache_.size(), limit_ - position);
    cache_length_ = 0;
    if (!file_.Seek(position) ||
        !ReadExact(file_, cache_.data(), static_cast<std::size_t>(length))) {
      return Status::kError;
    }
    cache_start_ = position;
    cache_length_ = length;
    return Status::kOk;
  }

  File& file_;
  std::uint64_t limit_;
  bool backward_;
  std::vector<std::uint8_t> cache_;
  std::uint64_t cache_start_ = 0;
  std::uint64_t cache_length_ = 0;
};

}  // namespace

int IsContainer(FileSystem& fs, const std::u16string& path) {
  SystemError error = 0;
  auto file = fs.OpenRead(path, Sharing::kShared, &error);
  if (!file) return 0;
  const auto size = file->Size();
  if (!size || *size < kTrailerLength) return 0;
  std::array<std::uint8_t, kVersionBytes + kMagicBytes> tail{};
  if (!file->Seek(*size - 540) || !ReadExact(*file, tail.data(), tail.size())) return 0;
  return TextEquals(tail.data(), kVersion) && TextEquals(tail.data() + kVersionBytes, kMagic) ? 1
                                                                                              : 0;
}

ArchiveResult CSelfExtractor::ReadDirectory(const std::u16string& path) {
  // Let go of the last list before the next is read, not after.
  records_.clear();
  source_stamps_.clear();
  ContainerRecordList records;
  const ArchiveResult decoded =
      WalkDirectory(path, [&](std::uint32_t count, const ReadBack& read_back) {
        return DecodeDirectory(count, read_back, directory_limit_, &records);
      });
  if (decoded == ArchiveResult::kSuccess) records_ = std::move(records);
  return decoded;
}

ArchiveResult CSelfExtractor::WalkDirectory(
    const std::u16string& path,
    const std::function<ArchiveResult(std::uint32_t, const ReadBack&)>& decode) {
  failed_path_.clear();
  failed_error_ = 0;
  container_path_ = path;
  data_end_ = 0;
  SystemError error = 0;
  auto file = fs_.OpenRead(path, Sharing::kReadShared, &error);
  if (!file) {
    failed_path_ = path;
    failed_error_ = error;
    return ArchiveResult::kCannotOpen;
  }
  const auto size = file->Size();
  if (!size) return ArchiveResult::kDirectoryReadError;
  if (*size < kTrailerLength) return ArchiveResult::kNotContainer;
  const std::uint64_t count_at = *size - kTrailerLength;

  CachedReader in(*file, count_at + kTrailerHeadBytes, /*backward=*/true);
  std::array<std::uint8_t, kTrailerHeadBytes> trailer{};
  if (in.ReadAt(count_at, trailer.data(), trailer.size()) != CachedReader::Status::kOk) {
    return ArchiveResult::kDirectoryReadError;
  }
  std::uint32_t count = 0;
  const ArchiveResult head = ParseTrailerHead(trailer.data(), &count);
  if (head != ArchiveResult::kSuccess) return head;
  // Every record takes at least one byte before the trailer.
  if (count > count_at) return ArchiveResult::kInvalidDirectory;

  std::uint64_t pos = count_at;
  const ReadBack read_back = [&](void* out, std::size_t n) {
    if (pos < n) return ReadBackStatus::kOutOfRange;
    pos -= n;
    switch (in.ReadAt(pos, out, n)) {
      case CachedReader::Status::kOk:
        return ReadBackStatus::kOk;
      case CachedReader::Status::kOutOfRange:
        return ReadBackStatus::kOutOfRange;
      case CachedReader::Status::kError:
        break;
    }
    return ReadBackStatus::kError;
  };
  ArchiveResult decoded = ArchiveResult::kSuccess;
  try {
    decoded = decode(count, read_back);
  } catch (const std::bad_alloc&) {
    // Below the limit but more than this machine can give: refused the
    // same way.
    decoded = ArchiveResult::kDirectoryTooLarge;
  }
  if (decoded != ArchiveResult::kSuccess) return decoded;
  data_end_ = pos;
  return ArchiveResult::kSuccess;
}

// Extraction of one container. The password record is checked here; the
// file data then goes through an ExtractPipeline, which decrypts it as it
// reads and inflates it on worker threads (which also write the files made
// without a name). Everything a user and the file system show happens
// here, on the caller's thread, record by record in list order:
// each folder created, each existence check and overwrite question, each
// file put in place, each progress call and message. So the result, the
// files and the calls to JobEvents are those of one thread, whatever the
// number of workers.
//
// The key-slice sequence runs over every chunk in file order, so each File
// record must begin where the previous one ended, and its chunks must add
// up to its packed size exactly.
class CSelfExtractor::Reader {
 public:
  Reader(CSelfExtractor& owner, File& file, const JobOptions& options, bool verify_only)
      : owner_(owner),
        file_(file),
        in_(file, owner.data_end_),
        options_(options),
        verify_only_(verify_only) {}

  // The chunk buffer holds the decrypted password record.
  ~Reader() { SecureWipe(chunk_.data(), chunk_.size()); }

  ArchiveResult Run(const std::u16string& output_folder) {
    if (!CheckPassword()) {
      if (read_error_) {
        // The disk failed, not the password: say so through the caller.
        owner_.failed_path_ = owner_.container_path_;
        owner_.failed_error_ = in_.last_error();
        return ArchiveResult::kSourceUnreadable;
      }
      owner_.events_.ShowMessage(UserMessage{message_id::kWrongPassword,
                                             MessageIcon::kError,
                                             MessageButtons::kOk,
                                             message_id::kCaptionError,
                                             {}});
      return ArchiveResult::kWrongPassword;
    }
    folder_.emplace(output_folder);
    if (!verify_only_) {
      SystemError error = 0;
      std::unique_ptr<Folder> top = owner_.fs_.OpenFolder(output_folder, &error);
      if (!top) {
        owner_.events_.ShowFileError(output_folder, error);
        owner_.failed_path_ = output_folder;
        owner_.failed_error_ = error;
        owner_.last_failure_ = RecordFailure::kCreateFailed;
        return ArchiveResult::kOutputFailed;
      }
      open_.push_back(std::move(top));
    }
    if (!owner_.events_.Started(Direction::kDecrypt)) return Abort();
    ExtractPipeline::Start start;
    start.position = position_;
    start.data_end = owner_.data_end_;
    start.chunk_index = chunks_read_;
    if (!verify_only_) start.output_folder = open_.front().get();
    pipeline_.emplace(file_, start, owner_.records_, cipher_, owner_.threads_, owner_.abort_);
    for (std::size_t i = 0; i < owner_.records_.size(); ++i) {
      const RecordView rec = owner_.records_[i];
      if (!owner_.events_.RecordBegins(Direction::kDecrypt, rec)) Abort();
      const ArchiveResult result = owner_.abort_ ? ArchiveResult::kAborted : ExtractRecord(rec, i);
      if (owner_.abort_) {
        owner_.events_.Reset(Direction::kDecrypt);
        return ArchiveResult::kAborted;
      }
      if (result != ArchiveResult::kSuccess) return ArchiveResult::kRecordFailed;
      if (!owner_.events_.RecordDone(Direction::kDecrypt)) {
        Abort();
        owner_.events_.Reset(Direction::kDecrypt);
        return ArchiveResult::kAborted;
      }
    }
    return ArchiveResult::kSuccess;
  }

 private:
  enum class ChunkStatus { kOk, kDamaged, kReadError };

  ArchiveResult Abort() {
    owner_.abort_ = true;
    return ArchiveResult::kAborted;
  }

  // Reads the chunk at the current position and decrypts it with the next
  // key slice.
  ChunkStatus ReadChunk(std::size_t* length) {
    std::uint8_t header[2];
    auto status = in_.ReadAt(position_, header, 2);
    const std::size_t l = LoadU16(header);
    if (status == CachedReader::Status::kOk && (l == 0 || l > kChunkCapacity)) {
      return ChunkStatus::kDamaged;
    }
    if (status == CachedReader::Status::kOk) status = in_.ReadAt(position_ + 2, chunk_.data(), l);
    if (status == CachedReader::Status::kError) return ChunkStatus::kReadError;
    if (status == CachedReader::Status::kOutOfRange) return ChunkStatus::kDamaged;
    cipher_.DecryptChunk(chunk_.data(), static_cast<long>(l));
    position_ += 2 + l;
    ++chunks_read_;
    *length = l;
    return ChunkStatus::kOk;
  }

  // The password record must decompress to the password followed by zero
  // bytes. Anything else, a decompression failure included, is a wrong
  // password: noise from the wrong key is all a reader can tell apart.
  // zlib's own inflate serves this one small stream, checking its Adler-32
  // itself; the pipeline's framing (format/zlib_framing.h) is for file data
  // inflated in pieces, where the sum is better taken outside the loop, and
  // its decoder may write past the output, which this exact-size buffer
  // would have to allow for.
  bool CheckPassword() {
    position_ = owner_.payload_offset_;
    const auto* pw = reinterpret_cast<const std::uint8_t*>(owner_.password_.data());
    cipher_.SetKey(pw, static_cast<long>(owner_.password_.size()));
    Inflater inflater;
    if (!inflater.ok()) return false;
    z_stream* z = inflater.get();
    std::array<std::uint8_t, kPasswordBufferSize + 1> plain{};
    const ScopedWipe wipe_plain(plain);
    z->next_out = plain.data();
    z->avail_out = static_cast<uInt>(plain.size());
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      std::size_t length = 0;
      const ChunkStatus status = ReadChunk(&length);
      if (status == ChunkStatus::kReadError) read_error_ = true;
      if (status != ChunkStatus::kOk) return false;
      z->next_in = chunk_.data();
      z->avail_in = static_cast<uInt>(length);
      rc = inflate(z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) return false;
      if (rc == Z_OK && z->avail_out == 0) return false;  // longer than a password record
      if (rc == Z_STREAM_END && z->avail_in != 0) return false;
    }
    const std::size_t produced = plain.size() - z->avail_out;
    const std::size_t text = static_cast<std::size_t>(
        std::find(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(produced), 0) -
        plain.begin());
    // Byte for byte: password bytes of the ANSI code page above 0x7F are
    // negative as `char`, and must still equal the record's bytes.
    const auto* typed = reinterpret_cast<const std::uint8_t*>(owner_.password_.data());
    const bool match =
        text > 0 && text == owner_.password_.size() &&
        std::equal(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(text), typed);
    return match;
  }

  // The folder the walk is in: the output folder or one opened below it.
  Folder& current() { return *open_.back(); }

  ArchiveResult ExtractRecord(const RecordView& rec, std::size_t index) {
    switch (rec.kind) {
      case RecordKind::kFolderBegin:
        return EnterFolder(rec);
      case RecordKind::kFolderEnd:
        folder_->Leave();
        if (open_.size() > 1) open_.pop_back();
        return ArchiveResult::kSuccess;
      case RecordKind::kFile:
        break;
    }
    const std::u16string target = folder_->Child(rec.name);
    // A name this system cannot make fails here, before anything is
    // written, when verifying too: what verifies must extract.
    if (const SystemError error = owner_.fs_.NameError(rec.name); error != 0) {
      return CannotCreate(rec, target, error);
    }
    if (verify_only_) return ExtractFile(rec, index, target, Placement{});
    Placement placement;
    if (options_.confirm_overwrite != 1 || yes_all_) {
      placement.mode = Placement::Mode::kReplace;
    } else if (no_all_) {
      return Skip(index);
    } else {
      // A link counts as what stands there, even one that leads nowhere.
      FileIdentity there;
      const EntryKind kind = current().Entry(rec.name, &there);
      if (kind != EntryKind::kMissing) {
        switch (Ask(rec, kind, there, &placement)) {
          case Answer::kReplace:
            break;
          case Answer::kKeepAll:
            pipeline_->SkipFrom(index + 1);
            return Skip(index);
          case Answer::kKeep:
            return Skip(index);
          case Answer::kCancel:
            return ArchiveResult::kOverwriteCancelled;
        }
      }
    }
    return ExtractFile(rec, index, target, placement);
  }

  // Opens (making it when missing) the folder of a FolderBegin record
  // relative to the one it lies in. A link in the output tree would carry
  // everything below it to wherever it points: that record fails and
  // nothing goes through.
  ArchiveResult EnterFolder(const RecordView& rec) {
    const std::u16string target = folder_->Child(rec.name);
    if (const SystemError error = owner_.fs_.NameError(rec.name); error != 0) {
      return CannotCreateFolder(rec, target, error);
    }
    if (!verify_only_) {
      std::unique_ptr<Folder> child;
      bool created = false;
      SystemError error = 0;
      switch (current().OpenFolder(rec.name, /*create=*/true, &child, &created, &error)) {
        case Folder::OpenResult::kOpened:
          break;
        case Folder::OpenResult::kLink:
          return LinkInTheWay(rec, target);
        case Folder::OpenResult::kNotFolder:
        case Folder::OpenResult::kFailed:
          return CannotCreateFolder(rec, target, error);
      }
      open_.push_back(std::move(child));
      owner_.events_.NotifyCreated(target);
    }
    folder_->Enter(rec.name);
    return ArchiveResult::kSuccess;
  }

  // Asks whether the entry of `kind` at a File record's name goes. When it
  // does, *placement lets the file replace only the entry asked about.
  enum class Answer { kReplace, kKeep, kKeepAll, kCancel };
  Answer Ask(const RecordView& rec, EntryKind kind, const FileIdentity& there,
             Placement* placement) {
    const std::u16string_view asked = std::u16string_view(rec.name).substr(0, 260);
    switch (owner_.events_.AskOverwrite(asked)) {
      case ConfirmResult::kReplaceAll:
        yes_all_ = true;
        break;
      case ConfirmResult::kReplace:
        break;
      case ConfirmResult::kKeepAll:
        no_all_ = true;
        return Answer::kKeepAll;
      case ConfirmResult::kKeep:
        return Answer::kKeep;
      default:
        owner_.abort_ = true;
        return Answer::kCancel;
    }
    placement->mode = Placement::Mode::kReplace;
    placement->expected.reset();
    if (kind == EntryKind::kFile || kind == EntryKind::kLink) placement->expected = there;
    return Answer::kReplace;
  }

  // Steps over a record's chunks without decrypting them; the key-slice
  // sequence still moves on by one slice per chunk.
  ArchiveResult Skip(std::size_t index) {
    owner_.skipped_ = true;
    const RecordFailure failure = pipeline_->Skip(index);
    return failure == RecordFailure::kNone ? ArchiveResult::kSuccess : Failed(failure);
  }

  ArchiveResult LinkInTheWay(const RecordView& rec, const std::u16string& target) {
    owner_.events_.ShowMessage(UserMessage{message_id::kLinkInTheWay,
                                           MessageIcon::kError,
                                           MessageButtons::kOk,
                                           message_id::kCaptionError,
                                           {std::u16string(rec.name)}});
    owner_.failed_path_ = target;
    owner_.failed_error_ = 0;
    return Failed(RecordFailure::kLinkInTheWay);
  }

  ArchiveResult ExtractFile(const RecordView& rec, std::size_t index, const std::u16string& target,
                            Placement placement) {
    const ExtractPipeline::Opening opening = pipeline_->Open(index);
    if (!opening.in_place) return Damaged();
    std::unique_ptr<NewFile> output;
    // The file is made without a name (the workers write what they inflate
    // ahead of this record, this thread the rest; it gets its name below),
    // or made now under a temporary name in its folder and written here.
    const bool worker_writes = opening.file != nullptr;
    if (!verify_only_ && !worker_writes) {
      SystemError error = 0;
      output = current().CreateTemporary(&error);
      if (!output) return CannotCreate(rec, target, error);
    }
    owner_.percent_total_ = rec.packed_size;
    owner_.percent_done_ = 0;

    // The workers inflate; here each chunk's output is written and counted
    // in turn, with the checks of the one-thread reader in their order.
    NewFile* const writer = worker_writes ? opening.file : output.get();
    const auto put = [&](const OutputPiece& piece, std::size_t from, std::size_t to) {
      if (to == from || piece.written) return true;
      if (writer != nullptr && !writer->Write(piece.data.get() + from, to - from)) {
        owner_.failed_path_ = target;
        owner_.failed_error_ = writer->last_error();
        return false;
      }
      return true;
    };
    OutputPiece piece;
    for (bool ended = false; !ended;) {
      if (!pipeline_->NextPiece(index, &piece)) return ArchiveResult::kAborted;
      std::size_t written = 0;
      for (const ChunkMark& mark : piece.marks) {
        if (owner_.abort_) return ArchiveResult::kAborted;
        if (!put(piece, written, mark.output_end)) return Failed(RecordFailure::kWriteFailed);
        written = mark.output_end;
        if (mark.failure == RecordFailure::kWriteFailed && worker_writes) {
          owner_.failed_path_ = target;
          owner_.failed_error_ = mark.error;
        }
        if (mark.failure != RecordFailure::kNone) return Failed(mark.failure);
        if (mark.ended && mark.adler_mismatch) return Damaged();
        owner_.percent_done_ = mark.consumed;
        if (!owner_.events_.Percent(Direction::kDecrypt, owner_.PercentDone())) return Abort();
        // The stream must end exactly where the record's chunks end.
        if (mark.damaged_after) return Damaged();
        ended = mark.ended;
        if (ended) break;
      }
      if (!ended && !put(piece, written, piece.size)) return Failed(RecordFailure::kWriteFailed);
    }
    if (worker_writes) output = pipeline_->TakeFile(index);
    if (!output) return ArchiveResult::kSuccess;
    return PlaceFile(rec, index, target, *output, placement);
  }

  // Puts a complete file in place. Whatever appeared at its name since it
  // was looked at is never replaced unasked: it is a conflict, asked about
  // (or kept) like a file that was there from the start.
  ArchiveResult PlaceFile(const RecordView& rec, std::size_t index, const std::u16string& target,
                          NewFile& output, Placement placement) {
    // A container deleted after its extraction must not take the only
    // copy with it while the files still sit in the system's cache.
    const Durability durability =
        options_.delete_after_decrypt == 1 ? Durability::kFlushed : Durability::kCached;
    PlaceResult placed = output.Place(current(), rec.name, placement, durability);
    if (placed == PlaceResult::kExists && options_.confirm_overwrite == 1 && !yes_all_) {
      // Nothing stood there when the record began, or the file the user
      // chose to replace has been swapped since: asked once more. Kept,
      // the file made goes, as a skipped record's would.
      FileIdentity there;
      const EntryKind kind = current().Entry(rec.name, &there);
      if (kind == EntryKind::kFile || kind == EntryKind::kLink) {
        switch (Ask(rec, kind, there, &placement)) {
          case Answer::kReplace:
            placed = output.Place(current(), rec.name, placement, durability);
            break;
          case Answer::kKeepAll:
            pipeline_->SkipFrom(index + 1);
            owner_.skipped_ = true;
            return ArchiveResult::kSuccess;
          case Answer::kKeep:
            owner_.skipped_ = true;
            return ArchiveResult::kSuccess;
          case Answer::kCancel:
            return ArchiveResult::kOverwriteCancelled;
        }
      }
    }
    switch (placed) {
      case PlaceResult::kPlaced:
        owner_.events_.NotifyCreated(target);
        return ArchiveResult::kSuccess;
      case PlaceResult::kNameRefused:
      case PlaceResult::kExists:
        // A file without a name gets one only now: where no name could be
        // made, this is what failing to create a named temporary was. A
        // folder or a device in the way is the same to the user.
        return CannotCreate(rec, target, output.last_error());
      case PlaceResult::kFailed:
        break;
    }
    owner_.failed_path_ = target;
    owner_.failed_error_ = output.last_error();
    owner_.events_.ShowFileError(target, owner_.failed_error_);
    return Failed(RecordFailure::kWriteFailed);
  }

  ArchiveResult CannotCreate(const RecordView& rec, const std::u16string& target,
                             SystemError error) {
    owner_.events_.ShowMessage(UserMessage{message_id::kCannotCreateNamedFile,
                                           MessageIcon::kError,
                                           MessageButtons::kOk,
                                           message_id::kCaptionMessage,
                                           {std::u16string(rec.name)}});
    owner_.events_.ShowFileError(target, error);
    owner_.failed_path_ = target;
    owner_.failed_error_ = error;
    return Failed(RecordFailure::kCreateFailed);
  }

  ArchiveResult CannotCreateFolder(const RecordView& rec, const std::u16string& target,
                                   SystemError error) {
    owner_.events_.ShowMessage(UserMessage{message_id::kCannotCreateFolder,
                                           MessageIcon::kError,
                                           MessageButtons::kOk,
                                           message_id::kCaptionMessage,
                                           {std::u16string(rec.name)}});
    owner_.events_.ShowFileError(target, error);
    owner_.failed_path_ = target;
    owner_.failed_error_ = error;
    return Failed(RecordFailure::kCreateFailed);
  }

  ArchiveResult Damaged() { return Failed(RecordFailure::kDamaged); }

  ArchiveResult Failed(RecordFailure why) {
    if (why == RecordFailure::kReadFailed) {
      owner_.failed_path_ = owner_.container_path_;
      owner_.failed_error_ = pipeline_ ? pipeline_->read_error() : in_.last_error();
    }
    owner_.last_failure_ = why;
    return ArchiveResult::kOutputFailed;
  }

  CSelfExtractor& owner_;
  File& file_;
  CachedReader in_;
  const JobOptions& options_;
  bool verify_only_;
  // Changes no more once the pipeline runs: the pipeline decrypts with it.
  ChunkCipher cipher_;
  std::uint64_t position_ = 0;
  std::uint64_t chunks_read_ = 0;  // the password record's chunks
  std::array<std::uint8_t, kChunkCapacity> chunk_{};
  // The path the walk has reached, for messages and notices.
  std::optional<FolderPath> folder_;
  // The output folder and every folder entered below it, open: nothing of
  // the tree is reached through a path. Empty when only verifying.
  std::vector<std::unique_ptr<Folder>> open_;
  // Last: stopped before anything it reads from goes.
  std::optional<ExtractPipeline> pipeline_;
  bool yes_all_ = false;
  bool no_all_ = false;
  bool read_error_ = false;
};

ArchiveResult CSelfExtractor::ExtractAll(const std::u16string& output_folder,
                                         const JobOptions& options, bool verify_only) {
  last_failure_ = RecordFailure::kNone;
  const ArchiveResult listed = ReadDirectory(container_path_);
  if (listed != ArchiveResult::kSuccess) return listed;
  return ExtractListed(output_folder, options, verify_only);
}

ArchiveResult CSelfExtractor::VerifyAgainstRecords(const std::u16string& path) {
  last_failure_ = RecordFailure::kNone;
  const ArchiveResult matched =
      WalkDirectory(path, [&](std::uint32_t count, const ReadBack& read_back) {
        return MatchDirectory(count, read_back, directory_limit_, records_);
      });
  if (matched != ArchiveResult::kSuccess) return matched;
  return ExtractListed(std::u16string(ParentPath(path)), JobOptions{}, /*verify_only=*/true);
}

ArchiveResult CSelfExtractor::ExtractListed(const std::u16string& output_folder,
                                            const JobOptions& options, bool verify_only) {
  skipped_ = false;
  const std::u16string& path = container_path_;
  SystemError error = 0;
  auto file = fs_.OpenRead(path, Sharing::kExclusive, &error);
  if (!file) {
    failed_path_ = path;
    failed_error_ = error;
    events_.ShowFileError(path, error);
    return ArchiveResult::kSourceUnreadable;
  }
  Reader reader(*this, *file, options, verify_only);
  return reader.Run(output_folder);
}

}  // namespace tarnvault
