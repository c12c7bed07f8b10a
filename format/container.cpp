#include "format/container.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <unordered_set>

#include "format/aes.h"
#include "format/chunk_cipher.h"
#include "format/record_names.h"
#include "format/text.h"

namespace tarnvault {
namespace {

// The trailer's texts are UTF-16LE like every other text of the format.
constexpr std::u16string_view kMagic = u"!QORN_SFX!";  // 20 bytes
constexpr std::u16string_view kVersion = u"1.10";      // 8 bytes
constexpr std::size_t kMagicBytes = 20;
constexpr std::size_t kVersionBytes = 8;
constexpr std::size_t kCheckBytes = 256;

constexpr std::size_t kSourceBuffer = 4096;
constexpr std::size_t kTargetBuffer = 64 * 1024;
constexpr std::size_t kReadCache = 64 * 1024;

void StoreU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void StoreU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint16_t LoadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t LoadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void AppendU32(std::vector<std::uint8_t>* out, std::uint32_t v) {
  std::uint8_t b[4];
  StoreU32(b, v);
  out->insert(out->end(), b, b + 4);
}

void AppendText(std::vector<std::uint8_t>* out, std::u16string_view text) {
  for (char16_t c : text) {
    out->push_back(static_cast<std::uint8_t>(c));
    out->push_back(static_cast<std::uint8_t>(c >> 8));
  }
}

bool TextEquals(const std::uint8_t* bytes, std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (LoadU16(bytes + 2 * i) != text[i]) return false;
  }
  return true;
}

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

// zlib keeps plain file bytes in its window and buffers; its memory is
// wiped before it is released. Each block carries its size in front.
constexpr std::size_t kAllocHeader = alignof(std::max_align_t) > sizeof(std::size_t)
                                         ? alignof(std::max_align_t)
                                         : sizeof(std::size_t);

voidpf WipingAlloc(voidpf, uInt items, uInt size) {
  const std::size_t bytes = static_cast<std::size_t>(items) * size;
  auto* block = static_cast<std::uint8_t*>(std::malloc(bytes + kAllocHeader));
  if (block == nullptr) return Z_NULL;
  std::memcpy(block, &bytes, sizeof bytes);
  return block + kAllocHeader;
}

void WipingFree(voidpf, voidpf address) {
  if (address == Z_NULL) return;
  auto* block = static_cast<std::uint8_t*>(address) - kAllocHeader;
  std::size_t bytes = 0;
  std::memcpy(&bytes, block, sizeof bytes);
  SecureWipe(block, bytes + kAllocHeader);
  std::free(block);
}

z_stream WipingStream() {
  z_stream z{};
  z.zalloc = WipingAlloc;
  z.zfree = WipingFree;
  return z;
}

// A zlib stream that is released on every path out.
class Deflater {
 public:
  Deflater() {
    ok_ = deflateInit2(&z_, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Deflater() {
    // The stream is finished by hand (see FinishStream), so zlib may report
    // the stream as incomplete here; the memory is released either way.
    if (ok_) deflateEnd(&z_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  bool ok() const { return ok_; }
  z_stream* get() { return &z_; }

 private:
  z_stream z_ = WipingStream();
  bool ok_ = false;
};

class Inflater {
 public:
  Inflater() { ok_ = inflateInit(&z_) == Z_OK; }
  ~Inflater() {
    if (ok_) inflateEnd(&z_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  bool ok() const { return ok_; }
  z_stream* get() { return &z_; }

 private:
  z_stream z_ = WipingStream();
  bool ok_ = false;
};

// The folder a record list has reached: one path with the length of each
// enclosing folder, so memory grows with the path and not with the square
// of the depth.
class FolderPath {
 public:
  explicit FolderPath(std::u16string base) : path_(std::move(base)) {}
  const std::u16string& path() const { return path_; }
  std::u16string Child(std::u16string_view name) const { return JoinPath(path_, name); }
  void Enter(std::u16string_view name) {
    lengths_.push_back(path_.size());
    path_ = JoinPath(path_, name);
  }
  void Leave() {
    if (lengths_.empty()) return;
    path_.resize(lengths_.back());
    lengths_.pop_back();
  }

 private:
  std::u16string path_;
  std::vector<std::size_t> lengths_;
};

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
      const std::size_t in_cache = static_cast<std::size_t>(cache_start_ + cache_length_ - position);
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
    if (!file_.Seek(position) || !ReadExact(file_, cache_.data(), static_cast<std::size_t>(length))) {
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

// The kinds a directory record may carry besides the placeholder 0.
bool IsDirectoryKind(std::uint8_t kind) { return kind >= 1 && kind <= 3; }

}  // namespace

bool ReadExact(File& file, void* buffer, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  while (size > 0) {
    const long long n = file.Read(p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::uint64_t PayloadOffsetFor(std::u16string_view path) {
  if (EndsWithNoCase(path, u".vqt")) return kContainerPrefixLength;
  if (EndsWithNoCase(path, u".exe")) return kStubLength;
  return 0;
}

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

// ---------------------------------------------------------------------------
// Writing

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
    std::vector<std::uint8_t> tail;
    const auto& records = owner_.records_;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
      if (owner_.abort_) return ArchiveResult::kAborted;
      if (it->kind == RecordKind::kFile) {
        AppendU32(&tail, it->offset);
        AppendU32(&tail, it->size);
        AppendU32(&tail, it->packed_size);
      }
      if (it->kind != RecordKind::kFolderEnd) {
        AppendText(&tail, it->name);
        AppendU32(&tail, static_cast<std::uint32_t>(it->name.size()));
      }
      tail.push_back(static_cast<std::uint8_t>(it->kind));
    }
    AppendU32(&tail, static_cast<std::uint32_t>(records.size()));
    AppendText(&tail, kVersion);
    AppendText(&tail, kMagic);

    // The check block starts the slice sequence over: slice 0.
    if (!LoadKey()) return ArchiveResult::kInvalidPassword;
    CheckByteGenerator generator(owner_.check_seed_
                                     ? owner_.check_seed_()
                                     : static_cast<std::uint32_t>(std::time(nullptr)));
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

CSelfExtractor::CSelfExtractor(FileSystem& fs, JobEvents& events) : fs_(fs), events_(events) {}

CSelfExtractor::~CSelfExtractor() { SecureWipe(password_.data(), password_.size()); }

void CSelfExtractor::ClearRecords() {
  records_.clear();
  source_stamps_.clear();
}

int CSelfExtractor::AddRecord(const ContainerRecord& record) {
  records_.push_back(record);
  return 1;
}

void CSelfExtractor::SetPassword(std::string_view password) {
  SecureWipe(password_.data(), password_.size());
  password_.clear();
  // Nothing past the first byte too many matters: such a password is
  // refused, never cut short. Shrinking never reallocates, so no copy of
  // the password is left behind in freed memory.
  password_.reserve(kPasswordBufferSize);
  password_.assign(password.substr(0, kPasswordBufferSize));
}

bool CSelfExtractor::PasswordIsUsable() const {
  return !password_.empty() && password_.size() <= kMaxPasswordBytes &&
         password_.find('\0') == std::string::npos;
}

int CSelfExtractor::PercentDone() const {
  if (percent_total_ == 0) return 100;
  std::uint64_t percent = 0;
  if (percent_total_ <= 10'000'000) {
    percent = percent_done_ * 100 / percent_total_;
  } else {
    percent = percent_done_ / (percent_total_ / 100);
  }
  return static_cast<int>(std::min<std::uint64_t>(percent, 100));
}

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
    UserMessage question{kMsgReplaceExisting, MessageIcon::kQuestion, MessageButtons::kYesNo,
                         kMsgCaptionMessage, {std::u16string(LastPathComponent(output_path))}};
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

// ---------------------------------------------------------------------------
// Reading

ArchiveResult CSelfExtractor::ReadDirectory(const std::u16string& path) {
  records_.clear();
  source_stamps_.clear();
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

  CachedReader in(*file, count_at + 4 + kVersionBytes + kMagicBytes, /*backward=*/true);
  std::array<std::uint8_t, 4 + kVersionBytes + kMagicBytes> trailer{};
  if (in.ReadAt(count_at, trailer.data(), trailer.size()) != CachedReader::Status::kOk) {
    return ArchiveResult::kDirectoryReadError;
  }
  if (!TextEquals(trailer.data() + 4 + kVersionBytes, kMagic)) return ArchiveResult::kNotContainer;
  if (!TextEquals(trailer.data() + 4, kVersion)) return ArchiveResult::kNotContainer;
  const std::uint32_t count = LoadU32(trailer.data());
  if (count == 0) return ArchiveResult::kNoRecords;
  // Every record takes at least one byte before the trailer.
  if (count > count_at) return ArchiveResult::kInvalidDirectory;

  std::vector<ContainerRecord> records;
  records.reserve(std::min<std::uint32_t>(count, 65536));
  std::uint64_t pos = count_at;
  RecordListChecker checker;
  auto read_back = [&](void* out, std::size_t n) {
    if (pos < n) return CachedReader::Status::kOutOfRange;
    pos -= n;
    return in.ReadAt(pos, out, n);
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t kind = 0;
    std::array<std::uint8_t, 12> fields{};
    auto status = read_back(&kind, 1);
    if (status == CachedReader::Status::kOk && kind == 0) continue;  // a placeholder
    if (status == CachedReader::Status::kOk && !IsDirectoryKind(kind)) {
      return ArchiveResult::kInvalidDirectory;
    }
    ContainerRecord rec;
    rec.kind = static_cast<RecordKind>(kind);
    if (status == CachedReader::Status::kOk && rec.kind != RecordKind::kFolderEnd) {
      status = read_back(fields.data(), 4);
      const std::uint32_t units = LoadU32(fields.data());
      if (status == CachedReader::Status::kOk && (units == 0 || units > kMaxNameUnits)) {
        return ArchiveResult::kInvalidDirectory;
      }
      std::vector<std::uint8_t> name(static_cast<std::size_t>(units) * 2);
      if (status == CachedReader::Status::kOk) status = read_back(name.data(), name.size());
      rec.name.resize(units);
      for (std::size_t k = 0; k < units; ++k) rec.name[k] = static_cast<char16_t>(LoadU16(&name[2 * k]));
      if (status == CachedReader::Status::kOk && rec.kind == RecordKind::kFile) {
        status = read_back(fields.data(), 12);
        rec.packed_size = LoadU32(fields.data() + 8);
        rec.size = LoadU32(fields.data() + 4);
        rec.offset = LoadU32(fields.data());
      }
    }
    if (status == CachedReader::Status::kError) return ArchiveResult::kDirectoryReadError;
    // Running into the start of the file means the count or a length lies.
    if (status == CachedReader::Status::kOutOfRange) return ArchiveResult::kInvalidDirectory;
    // Unsafe names, two names Windows treats as one, nesting deeper than
    // the writer goes: refused before anything is written.
    if (checker.Add(rec) != RecordListFault::kNone) return ArchiveResult::kInvalidDirectory;
    records.push_back(std::move(rec));
  }
  if (checker.Finish() != RecordListFault::kNone) return ArchiveResult::kInvalidDirectory;
  if (records.empty()) return ArchiveResult::kNoRecords;
  records_ = std::move(records);
  data_end_ = pos;
  return ArchiveResult::kSuccess;
}

// Extraction of one container. The key-slice sequence runs over every chunk
// in file order, so each File record must begin where the previous one
// ended, and its chunks must add up to its packed size exactly.
class CSelfExtractor::Reader {
 public:
  Reader(CSelfExtractor& owner, File& file, const JobOptions& options, bool verify_only)
      : owner_(owner),
        in_(file, owner.data_end_),
        options_(options),
        verify_only_(verify_only),
        target_(kTargetBuffer) {}

  // Both buffers hold plain file bytes: decrypted chunks and their
  // decompressed output.
  ~Reader() {
    SecureWipe(chunk_.data(), chunk_.size());
    SecureWipe(target_.data(), target_.size());
  }

  ArchiveResult Run(const std::u16string& output_folder) {
    if (!CheckPassword()) {
      if (read_error_) {
        // The disk failed, not the password: say so through the caller.
        owner_.failed_path_ = owner_.container_path_;
        owner_.failed_error_ = in_.last_error();
        return ArchiveResult::kSourceUnreadable;
      }
      owner_.events_.ShowMessage(UserMessage{kMsgWrongPassword, MessageIcon::kError,
                                             MessageButtons::kOk, kMsgCaptionError, {}});
      return ArchiveResult::kWrongPassword;
    }
    folder_.emplace(output_folder);
    if (!owner_.events_.Started(Direction::kDecrypt)) return Abort();
    for (const ContainerRecord& rec : owner_.records_) {
      if (!owner_.events_.RecordBegins(Direction::kDecrypt, rec)) Abort();
      const ArchiveResult result = owner_.abort_ ? ArchiveResult::kAborted : ExtractRecord(rec);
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
    *length = l;
    return ChunkStatus::kOk;
  }

  // The password record must decompress to the password followed by zero
  // bytes. Anything else, a decompression failure included, is a wrong
  // password: noise from the wrong key is all a reader can tell apart.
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

  ArchiveResult ExtractRecord(const ContainerRecord& rec) {
    const std::u16string target = folder_->Child(rec.name);
    switch (rec.kind) {
      case RecordKind::kFolderBegin:
        if (!verify_only_) {
          // A link in the output tree would carry everything below it to
          // wherever it points: that record fails and nothing goes through.
          if (owner_.fs_.IsLink(target)) return LinkInTheWay(rec, target);
          SystemError ignored = 0;
          // An existing folder is fine; anything worse shows at its files.
          owner_.fs_.CreateFolder(target, &ignored);
          if (owner_.fs_.IsLink(target)) return LinkInTheWay(rec, target);
          owner_.events_.NotifyCreated(target);
        }
        folder_->Enter(rec.name);
        return ArchiveResult::kSuccess;
      case RecordKind::kFolderEnd:
        folder_->Leave();
        return ArchiveResult::kSuccess;
      case RecordKind::kFile:
        break;
    }
    if (options_.confirm_overwrite == 1 && !verify_only_) {
      if (!yes_all_ && !no_all_ && owner_.fs_.Kind(target) != PathKind::kMissing) {
        const std::u16string_view asked = std::u16string_view(rec.name).substr(0, 260);
        switch (owner_.events_.AskOverwrite(asked)) {
          case ConfirmResult::kReplaceAll:
            yes_all_ = true;
            break;
          case ConfirmResult::kKeepAll:
            no_all_ = true;
            return Skip(rec);
          case ConfirmResult::kReplace:
            break;
          case ConfirmResult::kKeep:
            return Skip(rec);
          default:
            owner_.abort_ = true;
            return ArchiveResult::kOverwriteCancelled;
        }
      } else if (no_all_) {
        return Skip(rec);
      }
    }
    return ExtractFile(rec, target);
  }

  // Steps over a record's chunks without decrypting them; the key-slice
  // sequence still moves on by one slice per chunk.
  ArchiveResult Skip(const ContainerRecord& rec) {
    owner_.skipped_ = true;
    if (rec.offset != position_) return Damaged();
    std::uint64_t consumed = 0;
    while (consumed < rec.packed_size) {
      std::uint8_t header[2];
      const auto status = in_.ReadAt(position_, header, 2);
      if (status == CachedReader::Status::kError) return Failed(RecordFailure::kReadFailed);
      const std::size_t l = LoadU16(header);
      if (status != CachedReader::Status::kOk || l == 0 || l > kChunkCapacity) return Damaged();
      consumed += l;
      position_ += 2 + l;
      cipher_.SkipChunk();
    }
    if (consumed != rec.packed_size || position_ > owner_.data_end_) return Damaged();
    return ArchiveResult::kSuccess;
  }

  ArchiveResult LinkInTheWay(const ContainerRecord& rec, const std::u16string& target) {
    owner_.events_.ShowMessage(UserMessage{
        kMsgLinkInTheWay, MessageIcon::kError, MessageButtons::kOk, kMsgCaptionError, {rec.name}});
    owner_.failed_path_ = target;
    owner_.failed_error_ = 0;
    return Failed(RecordFailure::kLinkInTheWay);
  }

  ArchiveResult ExtractFile(const ContainerRecord& rec, const std::u16string& target) {
    if (rec.offset != position_) return Damaged();
    std::unique_ptr<PendingFile> output;
    if (!verify_only_) {
      SystemError error = 0;
      output = owner_.fs_.CreatePending(target, &error);
      if (!output) {
        owner_.events_.ShowMessage(UserMessage{kMsgCannotCreateFile, MessageIcon::kError,
                                               MessageButtons::kOk, kMsgCaptionMessage,
                                               {rec.name}});
        owner_.events_.ShowFileError(target, error);
        owner_.failed_path_ = target;
        owner_.failed_error_ = error;
        return Failed(RecordFailure::kCreateFailed);
      }
    }
    owner_.percent_total_ = rec.packed_size;
    owner_.percent_done_ = 0;

    Inflater inflater;
    if (!inflater.ok()) return Failed(RecordFailure::kWriteFailed);
    z_stream* z = inflater.get();
    std::uint64_t consumed = 0;
    bool ended = false;
    while (!ended) {
      if (owner_.abort_) return ArchiveResult::kAborted;
      std::size_t length = 0;
      const ChunkStatus status = ReadChunk(&length);
      if (status == ChunkStatus::kReadError) return Failed(RecordFailure::kReadFailed);
      if (status == ChunkStatus::kDamaged) return Damaged();
      consumed += length;
      if (consumed > rec.packed_size) return Damaged();
      z->next_in = chunk_.data();
      z->avail_in = static_cast<uInt>(length);
      do {
        z->next_out = target_.data();
        z->avail_out = static_cast<uInt>(target_.size());
        const int rc = inflate(z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
          ended = true;
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
          return Damaged();
        }
        const std::size_t produced = target_.size() - z->avail_out;
        if (output && produced > 0 && !output->Write(target_.data(), produced)) {
          owner_.failed_path_ = target;
          owner_.failed_error_ = output->last_error();
          return Failed(RecordFailure::kWriteFailed);
        }
      } while (!ended && (z->avail_in > 0 || z->avail_out == 0));
      owner_.percent_done_ = consumed;
      if (!owner_.events_.Percent(Direction::kDecrypt, owner_.PercentDone())) return Abort();
      // The stream must end exactly where the record's chunks end.
      if (!ended && consumed == rec.packed_size) return Damaged();
      if (ended && (z->avail_in != 0 || consumed != rec.packed_size)) return Damaged();
    }
    if (output) {
      // A container deleted after its extraction must not take the only
      // copy with it while the files still sit in the system's cache.
      const Durability durability =
          options_.delete_after_decrypt == 1 ? Durability::kFlushed : Durability::kCached;
      if (!output->Commit(durability)) {
        owner_.failed_path_ = target;
        owner_.failed_error_ = output->last_error();
        owner_.events_.ShowFileError(target, owner_.failed_error_);
        return Failed(RecordFailure::kWriteFailed);
      }
      owner_.events_.NotifyCreated(target);
    }
    return ArchiveResult::kSuccess;
  }

  ArchiveResult Damaged() { return Failed(RecordFailure::kDamaged); }

  ArchiveResult Failed(RecordFailure why) {
    if (why == RecordFailure::kReadFailed) {
      owner_.failed_path_ = owner_.container_path_;
      owner_.failed_error_ = in_.last_error();
    }
    owner_.last_failure_ = why;
    return ArchiveResult::kOutputFailed;
  }

  CSelfExtractor& owner_;
  CachedReader in_;
  const JobOptions& options_;
  bool verify_only_;
  ChunkCipher cipher_;
  std::uint64_t position_ = 0;
  std::array<std::uint8_t, kChunkCapacity> chunk_{};
  std::vector<std::uint8_t> target_;
  std::optional<FolderPath> folder_;
  bool yes_all_ = false;
  bool no_all_ = false;
  bool read_error_ = false;
};

ArchiveResult CSelfExtractor::ExtractAll(const std::u16string& output_folder,
                                         const JobOptions& options, bool verify_only) {
  failed_path_.clear();
  failed_error_ = 0;
  last_failure_ = RecordFailure::kNone;
  const std::u16string path = container_path_;
  const ArchiveResult listed = ReadDirectory(path);
  if (listed != ArchiveResult::kSuccess) return listed;
  skipped_ = false;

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

// ---------------------------------------------------------------------------
// Record lists

namespace {

struct ListContext {
  FileSystem& fs;
  const ListOptions& options;
  std::vector<ContainerRecord>* records;
  std::u16string* failed_path;
  SystemError* error;
};

ListResult AddFolderRecords(ListContext& ctx, const std::u16string& path, std::size_t depth);

ListResult AddFileRecord(ListContext& ctx, const std::u16string& path) {
  const std::u16string name(LastPathComponent(path));
  if (!ctx.options.refused_file.empty() && EqualsNoCase(path, ctx.options.refused_file)) {
    *ctx.failed_path = path;
    return ListResult::kRefusedFile;
  }
  if (!IsSafeRecordName(name)) {
    *ctx.failed_path = path;
    return ListResult::kUnsafeName;
  }
  auto file = ctx.fs.OpenRead(path, Sharing::kReadShared, ctx.error);
  const auto size = file ? file->Size() : std::nullopt;
  if (!size) {
    if (file) *ctx.error = file->last_error();
    *ctx.failed_path = path;
    return ListResult::kUnreadable;
  }
  ctx.records->push_back({RecordKind::kFile, name, static_cast<std::uint32_t>(*size), 0, 0});
  return ListResult::kOk;
}

ListResult AddFolderRecords(ListContext& ctx, const std::u16string& path, std::size_t depth) {
  const std::u16string name(LastPathComponent(path));
  if (!IsSafeRecordName(name)) {
    *ctx.failed_path = path;
    return ListResult::kUnsafeName;
  }
  if (depth >= kMaxFolderDepth) {
    *ctx.failed_path = path;
    return ListResult::kTooDeep;
  }
  auto entries = ctx.fs.ListFolder(path, ctx.error);
  if (!entries) {
    *ctx.failed_path = path;
    return ListResult::kUnreadable;
  }
  if (entries->empty() && !ctx.options.allow_empty_folders) {
    *ctx.failed_path = path;
    return ListResult::kEmptyFolder;
  }
  ctx.records->push_back({RecordKind::kFolderBegin, name, 0, 0, 0});
  // A Linux folder can hold "a" and "A"; no Windows folder can, so a
  // container holding both could never be extracted there without one
  // replacing the other.
  std::unordered_set<std::u16string> seen;
  for (const FolderEntry& entry : *entries) {
    const std::u16string child = JoinPath(path, entry.name);
    if (!seen.insert(WindowsNameKey(entry.name)).second) {
      *ctx.failed_path = child;
      return ListResult::kDuplicateName;
    }
    const ListResult result =
        entry.is_folder ? AddFolderRecords(ctx, child, depth + 1) : AddFileRecord(ctx, child);
    if (result != ListResult::kOk) return result;
  }
  ctx.records->push_back({RecordKind::kFolderEnd, u"", 0, 0, 0});
  return ListResult::kOk;
}

}  // namespace

ListResult BuildRecordList(FileSystem& fs, const std::u16string& path, const ListOptions& options,
                           std::vector<ContainerRecord>* records, std::u16string* failed_path,
                           SystemError* error) {
  ListContext ctx{fs, options, records, failed_path, error};
  const PathKind kind = fs.Kind(path);
  if (kind == PathKind::kMissing) {
    *failed_path = path;
    // Open it anyway to learn the system's reason.
    fs.OpenRead(path, Sharing::kReadShared, error);
    return ListResult::kUnreadable;
  }
  return kind == PathKind::kFolder ? AddFolderRecords(ctx, path, 0) : AddFileRecord(ctx, path);
}

}  // namespace tarnvault
