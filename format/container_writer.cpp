#include "format/container.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <optional>

#include "format/chunk_cipher.h"
#include "format/directory_codec.h"
#include "format/folder_path.h"
#include "format/record_names.h"
#include "format/secure_wipe.h"
#include "format/text.h"
#include "format/zlib_stream.h"

namespace tarnvault {
namespace {

constexpr std::size_t kSourceBuffer = 4096;
// The generator of the check bytes: the C standard's portable rand()
// recurrence, which yields 0..32767. The bytes are never read back, so only
// their shape (pseudo-random, seeded by the time) matters.
class CheckByteGenerator {
 public:
  explicit CheckByteGenerator(std::uint32_t seed) : state_(seed) {}
  std::uint8_t Next() {
    state_ = state_ * 1103515245u + 12345u;
    const std::uint32_t r = (state_ / 65536u) % 32768u;
    return static_cast<std::uint8_t>((r * 256u / 32767u) % 256u);
  }

 private:
  std::uint32_t state_;
};

}  // namespace

// Writes everything after the prefix. Compressor output is gathered into
// chunks of 4096 bytes, and every zlib stream is brought to a multiple of 16
// bytes before it ends, so every chunk is a whole number of AES blocks: the
// tail rule of the buffer cipher (a byte shift, no encryption) never applies
// to anything this writer produces. Readers need nothing new for this.
class CSelfExtractor::Writer {
 public:
  Writer(CSelfExtractor& owner, File& out, std::uint64_t position)
      : owner_(owner), out_(out), position_(position) {}

  // The chunk buffer holds compressed file bytes until they are encrypted.
  ~Writer() { SecureWipe(frame_.data(), frame_.size()); }

  ArchiveResult Run() {
    if (!owner_.events_.Started(Direction::kEncrypt)) return Abort();
    if (!LoadKey()) return ArchiveResult::kInvalidPassword;

    std::array<std::uint8_t, kPasswordBufferSize> record{};
    const ScopedWipe wipe_record(record);
    std::copy(owner_.password_.begin(), owner_.password_.end(), record.begin());
    ArchiveResult result = WriteStream(record.data(), record.size());
    if (result != ArchiveResult::kSuccess) return result;

    FolderPath folder(owner_.source_folder_);
    owner_.source_stamps_.assign(owner_.records_.size(), std::nullopt);
    for (std::size_t i = 0; i < owner_.records_.size(); ++i) {
      ContainerRecord& rec = owner_.records_[i];
      if (owner_.abort_) return ArchiveResult::kAborted;
      switch (rec.kind) {
        case RecordKind::kFolderBegin:
          folder.Enter(rec.name);
          break;
        case RecordKind::kFolderEnd:
          folder.Leave();
          break;
        case RecordKind::kFile:
          result = WriteFile(rec, folder.Child(rec.name), &owner_.source_stamps_[i]);
          if (result != ArchiveResult::kSuccess) return result;
          break;
      }
    }
    return WriteDirectoryAndTrailer();
  }

 private:
  ArchiveResult Abort() {
    owner_.abort_ = true;
    return ArchiveResult::kAborted;
  }

  // Starts the key-slice sequence. The password was checked before the
  // output was created; this is the last guard against the all-zero key.
  bool LoadKey() {
    const auto* pw = reinterpret_cast<const std::uint8_t*>(owner_.password_.data());
    return cipher_.SetKey(pw, static_cast<long>(owner_.password_.size())) == kSetKeyOk &&
           cipher_.slice_count() > 0;
  }

  // *stamp: the file's stamp while it was read, when it did not change.
  ArchiveResult WriteFile(ContainerRecord& rec, const std::u16string& path,
                          std::optional<FileStamp>* stamp) {
    SystemError error = 0;
    const std::optional<FileStamp> before = owner_.fs_.Stamp(path);
    auto source = owner_.fs_.OpenRead(path, Sharing::kReadShared, &error);
    if (!source) return SourceFailed(path, error);
    if (!owner_.events_.RecordBegins(Direction::kEncrypt, rec)) return Abort();
    rec.offset = static_cast<std::uint32_t>(position_);
    const auto length = source->Size();
    if (!length) return SourceFailed(path, source->last_error());
    if (*length > kMaxSourceLength) return TooLarge(path);
    owner_.percent_total_ = *length;
    owner_.percent_done_ = 0;

    Deflater deflater;
    if (!deflater.ok()) return ArchiveResult::kOutputFailed;
    z_stream* z = deflater.get();
    stream_length_ = 0;
    std::array<std::uint8_t, kSourceBuffer> input;
    // The plain bytes of the file leave no copy behind, whatever the result.
    const ScopedWipe wipe_input(input);
    std::uint64_t total = 0;
    for (;;) {
      const long long n = source->Read(input.data(), input.size());
      if (n < 0) return SourceFailed(path, source->last_error());
      if (n == 0) break;
      total += static_cast<std::uint64_t>(n);
      // The file may have grown since its length was taken.
      if (total > kMaxSourceLength) return TooLarge(path);
      z->next_in = input.data();
      z->avail_in = static_cast<uInt>(n);
      const ArchiveResult pumped = Pump(z, Z_NO_FLUSH);
      if (pumped != ArchiveResult::kSuccess) return pumped;
      owner_.percent_done_ = total;
      if (!owner_.events_.Percent(Direction::kEncrypt, owner_.PercentDone())) return Abort();
      if (owner_.abort_) return ArchiveResult::kAborted;
    }
    const ArchiveResult finished = FinishStream(z);
    if (finished != ArchiveResult::kSuccess) return finished;
    rec.packed_size = static_cast<std::uint32_t>(stream_length_);
    rec.size = static_cast<std::uint32_t>(total);
    // Only a file that stayed as it was while it was read may later be
    // deleted as "in the container".
    const std::optional<FileStamp> after = owner_.fs_.Stamp(path);
    if (before && after && *before == *after && before->size == total) *stamp = before;
    if (!owner_.events_.RecordDone(Direction::kEncrypt)) return Abort();
    return ArchiveResult::kSuccess;
  }

  ArchiveResult TooLarge(const std::u16string& path) {
    owner_.failed_path_ = path;
    return ArchiveResult::kTooLarge;
  }

  ArchiveResult SourceFailed(const std::u16string& path, SystemError error) {
    owner_.failed_path_ = path;
    owner_.failed_error_ = error;
    return ArchiveResult::kSourceUnreadable;
  }

  // One whole zlib stream of a buffer held in memory (the password record).
  ArchiveResult WriteStream(const std::uint8_t* data, std::size_t size) {
    Deflater deflater;
    if (!deflater.ok()) return ArchiveResult::kOutputFailed;
    z_stream* z = deflater.get();
    stream_length_ = 0;
    z->next_in = const_cast<Bytef*>(data);
    z->avail_in = static_cast<uInt>(size);
    const ArchiveResult pumped = Pump(z, Z_NO_FLUSH);
    if (pumped != ArchiveResult::kSuccess) return pumped;
    return FinishStream(z);
  }

  // Runs the compressor over its pending input straight into the chunk
  // buffer, writing each chunk as it fills.
  ArchiveResult Pump(z_stream* z, int flush) {
    for (;;) {
      z->next_out = chunk_.data() + fill_;
      z->avail_out = static_cast<uInt>(kChunkCapacity - fill_);
      const int rc = deflate(z, flush);
      if (rc == Z_STREAM_ERROR) return ArchiveResult::kOutputFailed;
      const std::size_t produced = kChunkCapacity - fill_ - z->avail_out;
      fill_ += produced;
      stream_length_ += produced;
      if (fill_ == kChunkCapacity) {
        const ArchiveResult written = EmitChunk();
        if (written != ArchiveResult::kSuccess) return written;
        continue;  // zlib may hold more output
      }
      // Output space left over: zlib has taken all input and, for a flush,
      // delivered everything.
      return ArchiveResult::kSuccess;
    }
  }

  ArchiveResult Append(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      const std::size_t take = std::min(size, kChunkCapacity - fill_);
      std::memcpy(chunk_.data() + fill_, data, take);
      fill_ += take;
      stream_length_ += take;
      data += take;
      size -= take;
      if (fill_ == kChunkCapacity) {
        const ArchiveResult written = EmitChunk();
        if (written != ArchiveResult::kSuccess) return written;
      }
    }
    return ArchiveResult::kSuccess;
  }

  // Ends a stream on a multiple of 16 bytes. A sync flush delivers all
  // compressed data and leaves the stream on a byte boundary; then come k
  // empty stored blocks of 5 bytes each (not final: 00, LEN 0000, NLEN FFFF),
  // and the final block, an empty fixed-Huffman block (03 00), and the
  // Adler-32 of the data, big-endian (RFC 1950). 5 is invertible mod 16
  // (5 * 13 = 65), so k = 13 * (-(length + 6)) mod 16 always exists.
  ArchiveResult FinishStream(z_stream* z) {
    ArchiveResult result = Pump(z, Z_SYNC_FLUSH);
    if (result != ArchiveResult::kSuccess) return result;
    constexpr std::size_t kTail = 6;
    const std::size_t need = (16 - (stream_length_ + kTail) % 16) % 16;
    const std::size_t blocks = (need * 13) % 16;
    static constexpr std::uint8_t kEmptyStored[5] = {0x00, 0x00, 0x00, 0xFF, 0xFF};
    for (std::size_t i = 0; i < blocks; ++i) {
      result = Append(kEmptyStored, sizeof kEmptyStored);
      if (result != ArchiveResult::kSuccess) return result;
    }
    const auto adler = static_cast<std::uint32_t>(z->adler);
    const std::uint8_t tail[kTail] = {0x03,
                                      0x00,
                                      static_cast<std::uint8_t>(adler >> 24),
                                      static_cast<std::uint8_t>(adler >> 16),
                                      static_cast<std::uint8_t>(adler >> 8),
                                      static_cast<std::uint8_t>(adler)};
    result = Append(tail, kTail);
    if (result != ArchiveResult::kSuccess) return result;
    return fill_ > 0 ? EmitChunk() : ArchiveResult::kSuccess;
  }

  ArchiveResult EmitChunk() {
    if (position_ + 2 + fill_ > owner_.output_limit_) return ArchiveResult::kTooLarge;
    StoreU16(frame_.data(), static_cast<std::uint16_t>(fill_));
    cipher_.EncryptChunk(chunk_.data(), static_cast<long>(fill_));
    if (!out_.Write(frame_.data(), 2 + fill_)) return WriteFailed();
    position_ += 2 + fill_;
    fill_ = 0;
    return ArchiveResult::kSuccess;
  }

  ArchiveResult WriteFailed() {
    owner_.failed_error_ = out_.last_error();
    return ArchiveResult::kOutputFailed;
  }

  ArchiveResult WriteDirectoryAndTrailer() {
    if (owner_.abort_) return ArchiveResult::kAborted;
    std::vector<std::uint8_t> tail;
    AppendDirectory(owner_.records_, &tail);

    // The check block starts the slice sequence over: slice 0.
    if (!LoadKey()) return ArchiveResult::kInvalidPassword;
    CheckByteGenerator generator(
        owner_.check_seed_ ? owner_.check_seed_() : static_cast<std::uint32_t>(std::time(nullptr)));
    std::array<std::uint8_t, kCheckBytes> check{};
    for (auto& b : check) b = generator.Next();
    tail.insert(tail.end(), check.begin(), check.end());
    cipher_.EncryptChunk(check.data(), static_cast<long>(check.size()));
    tail.insert(tail.end(), check.begin(), check.end());

    if (position_ + tail.size() > owner_.output_limit_) return ArchiveResult::kTooLarge;
    if (!out_.Write(tail.data(), tail.size())) return WriteFailed();
    position_ += tail.size();
    return ArchiveResult::kSuccess;
  }

  CSelfExtractor& owner_;
  File& out_;
  std::uint64_t position_;
  ChunkCipher cipher_;
  // frame_ holds the chunk's length prefix followed by the chunk itself, so
  // one write puts a whole chunk out.
  std::array<std::uint8_t, 2 + kChunkCapacity> frame_{};
  std::span<std::uint8_t, kChunkCapacity> chunk_{frame_.data() + 2, kChunkCapacity};
  std::size_t fill_ = 0;
  std::uint64_t stream_length_ = 0;
};

ArchiveResult CSelfExtractor::CreateOutput(PrefixSource& prefixes, int prefix_id,
                                           const std::u16string& output_path,
                                           const JobOptions& options) {
  failed_path_.clear();
  failed_error_ = 0;
  // Whatever the caller, a container that could never be opened again, or
  // one that could not be extracted safely, is not written at all.
  if (!PasswordIsUsable()) return ArchiveResult::kInvalidPassword;
  if (records_.empty() || CheckRecordList(records_) != RecordListFault::kNone) {
    return ArchiveResult::kInvalidDirectory;
  }
  std::span<const std::uint8_t> prefix;
  if (!prefixes.Load(prefix_id, &prefix)) return ArchiveResult::kPrefixMissing;

  if (options.confirm_overwrite == 1 && fs_.Kind(output_path) != PathKind::kMissing) {
    UserMessage question{kMsgReplaceExisting,
                         MessageIcon::kQuestion,
                         MessageButtons::kYesNo,
                         kMsgCaptionMessage,
                         {std::u16string(LastPathComponent(output_path))}};
    if (events_.ShowMessage(question) != kReplyYes) return ArchiveResult::kOverwriteCancelled;
  }

  SystemError error = 0;
  auto output = fs_.CreatePending(output_path, &error);
  if (!output) {
    failed_path_ = output_path;
    failed_error_ = error;
    events_.ShowFileError(output_path, error);
    return ArchiveResult::kOutputFailed;
  }
  if (!output->Write(prefix.data(), prefix.size())) {
    failed_path_ = output_path;
    failed_error_ = output->last_error();
    events_.ShowFileError(output_path, failed_error_);
    return ArchiveResult::kOutputFailed;
  }

  Writer writer(*this, *output, prefix.size());
  const ArchiveResult result = writer.Run();
  if (result == ArchiveResult::kSuccess) {
    // Flushed: the job may delete the originals on the strength of it.
    if (!output->Commit(Durability::kFlushed)) {
      failed_path_ = output_path;
      failed_error_ = output->last_error();
      events_.ShowFileError(output_path, failed_error_);
      return ArchiveResult::kOutputFailed;
    }
    events_.NotifyCreated(output_path);
    return result;
  }
  if (result == ArchiveResult::kOutputFailed && failed_path_.empty()) failed_path_ = output_path;
  switch (result) {
    case ArchiveResult::kAborted:
    case ArchiveResult::kTooLarge:
    case ArchiveResult::kSourceUnreadable:
    case ArchiveResult::kInvalidPassword:
      return result;
    default:
      return ArchiveResult::kOutputFailed;
  }
}

}  // namespace tarnvault
