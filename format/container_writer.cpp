#include "format/container.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <system_error>

#include "base/folder_path.h"
#include "base/secure_wipe.h"
#include "base/text.h"
#include "format/block_deflate.h"
#include "format/chunk_cipher.h"
#include "format/directory_codec.h"
#include "format/record_names.h"
#include "format/work_pool.h"
#include "format/zlib_stream.h"

namespace tarnvault {
namespace {

// Sources are read in pieces of this size, and progress is reported per
// piece.
constexpr std::size_t kSourceRead = 4096;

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
//
// Files are compressed on a pool of workers while the caller's thread does
// everything else, in record order: it opens and reads the sources, hands
// each block of data to the pool, then takes the compressed blocks back in
// order, encrypts them into chunks, writes them and reports progress. Only
// the caller's thread touches the file system and the events, so every
// question, message and error comes where it came when one thread did it
// all; the workers see nothing but bytes in memory. Reading runs ahead of
// writing by a bounded number of blocks, which bounds the memory.
class CSelfExtractor::Writer {
 public:
  Writer(CSelfExtractor& owner, File& out, std::uint64_t position)
      : owner_(owner),
        out_(out),
        position_(position),
        produce_folder_(owner.source_folder_),
        pool_(StartPool(owner.threads_)),
        bytes_ahead_(pool_ ? std::min<std::size_t>(4 * pool_->size(), kMaxBlocksAhead) *
                                 kDeflateBlockSize
                           : 1),
        steps_ahead_(pool_ ? kMaxStepsAhead : 1) {}

  // The chunk buffer and the window hold file bytes. The workers end first:
  // a block still queued is skipped, not compressed.
  ~Writer() {
    cancelled_ = true;
    pool_.reset();
    SecureWipe(frame_.data(), frame_.size());
    SecureWipe(window_.data(), window_.size());
    SecureWipe(staging_.data(), staging_.size());
  }

  ArchiveResult Run() {
    if (!owner_.events_.Started(Direction::kEncrypt)) return Abort();
    if (!LoadKey()) return ArchiveResult::kInvalidPassword;

    std::array<std::uint8_t, kPasswordBufferSize> record{};
    const ScopedWipe wipe_record(record);
    std::copy(owner_.password_.begin(), owner_.password_.end(), record.begin());
    ArchiveResult result = WriteStream(record.data(), record.size());
    if (result != ArchiveResult::kSuccess) return result;

    for (;;) {
      if (owner_.abort_) return ArchiveResult::kAborted;
      while (MayProduce()) Produce();
      if (steps_.empty()) break;
      // While the block due next is still being compressed, this thread
      // reads on, so that the other workers never run dry behind one
      // large block.
      if (steps_.front().kind == Step::Kind::kBlock && producing_ && !Done(*steps_.front().block)) {
        if (!WaitOrProduce(*steps_.front().block)) continue;
      }
      Step step = std::move(steps_.front());
      steps_.pop_front();
      result = Consume(step);
      if (result != ArchiveResult::kSuccess) return result;
    }
    return WriteDirectoryAndTrailer();
  }

 private:
  // Reading runs ahead of writing by at most 4 full blocks per worker and
  // never more than kMaxBlocksAhead of them (with the window of a block and
  // its output, about 300 KiB each), counted in bytes so that a folder of
  // small files keeps every worker busy; and by at most kMaxStepsAhead
  // blocks, whatever their size.
  static constexpr std::size_t kMaxBlocksAhead = 64;
  static constexpr std::size_t kMaxStepsAhead = 1024;

  // One block of a file's data and what the pool made of it.
  struct Block {
    // The bytes before the block (its dictionary), then the block itself.
    std::vector<std::uint8_t> input;
    std::size_t dictionary = 0;
    std::vector<std::uint8_t> output;
    std::uint32_t adler = 1;
    bool ok = false;
    bool done = false;  // guarded by Writer::done_mutex_
    ~Block() {
      SecureWipe(input.data(), input.size());
      SecureWipe(output.data(), output.size());
    }
    std::size_t data_size() const { return input.size() - dictionary; }
  };

  // What the reading side found, in the order the writing side must act on
  // it.
  struct Step {
    enum class Kind {
      kOpened,  // a File record's source was opened (or not: error set)
      kBlock,   // a block of its data
      kEnded,   // the end of its data
      kFailed,  // reading it failed part way
    };
    Kind kind = Kind::kOpened;
    std::size_t record = 0;
    std::u16string path;
    bool opened = false;
    std::optional<std::uint64_t> length;
    SystemError error = 0;
    std::optional<FileStamp> before;
    std::optional<FileStamp> after;
    std::uint64_t total = 0;
    ArchiveResult failure = ArchiveResult::kSuccess;
    std::shared_ptr<Block> block;
  };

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

  // ---- Reading side: one step of work (open a source, or read one block).

  void Produce() {
    if (source_) {
      ReadBlock();
      return;
    }
    const auto& records = owner_.records_;
    while (next_record_ < records.size()) {
      const RecordView rec = records[next_record_];
      const std::size_t index = next_record_++;
      switch (rec.kind) {
        case RecordKind::kFolderBegin:
          produce_folder_.Enter(rec.name);
          break;
        case RecordKind::kFolderEnd:
          produce_folder_.Leave();
          break;
        case RecordKind::kFile:
          Open(index, produce_folder_.Child(rec.name));
          return;
      }
    }
    producing_ = false;
  }

  void Open(std::size_t index, std::u16string path) {
    Step step;
    step.kind = Step::Kind::kOpened;
    step.record = index;
    step.before = owner_.fs_.Stamp(path);
    source_ = owner_.fs_.OpenRead(path, Sharing::kReadShared, &step.error);
    step.opened = source_ != nullptr;
    // A pipe or a device where the listing found a file: swapped since.
    if (!source_ && step.error == kSpecialFileError) step.failure = ArchiveResult::kSourceChanged;
    if (source_) {
      step.length = source_->Size();
      if (!step.length) step.error = source_->last_error();
      source_stamp_ = source_->Stamp();
    }
    // Whatever goes wrong here is reported when the record's turn comes;
    // nothing after it is read.
    if (!step.length || *step.length > kMaxSourceLength) {
      source_.reset();
      producing_ = false;
    }
    source_record_ = index;
    source_path_ = path;
    step.path = std::move(path);
    source_length_ = step.length.value_or(0);
    source_total_ = 0;
    window_fill_ = 0;
    first_block_ = true;
    steps_.push_back(std::move(step));
  }

  void ReadBlock() {
    if (staging_.empty()) staging_.resize(kDeflateBlockSize);
    std::size_t got = 0;
    bool ended = false;
    while (got < kDeflateBlockSize) {
      // Read as it always was, 4 KiB at a time: a source that fails part
      // way fails at the same read.
      const long long n =
          source_->Read(staging_.data() + got, std::min(kSourceRead, kDeflateBlockSize - got));
      if (n < 0) return ReadFailed(ArchiveResult::kSourceUnreadable, source_->last_error());
      if (n == 0) {
        ended = true;
        break;
      }
      got += static_cast<std::size_t>(n);
      source_total_ += static_cast<std::uint64_t>(n);
      // Grown since its length was taken (which is at most 2 GiB): stop at
      // once rather than read what may never end.
      if (source_total_ > source_length_) return ReadFailed(ArchiveResult::kSourceChanged, 0);
    }
    // An empty file still makes one (empty) block: its stream is the one a
    // single compressor makes of nothing.
    if (got > 0 || first_block_) {
      auto block = std::make_shared<Block>();
      block->dictionary = window_fill_;
      block->input.resize(window_fill_ + got);
      std::copy_n(window_.begin(), window_fill_, block->input.begin());
      std::copy_n(staging_.begin(), got,
                  block->input.begin() + static_cast<std::ptrdiff_t>(window_fill_));
      // The last kDeflateWindow bytes read prime the next block.
      const std::size_t keep = std::min(kDeflateWindow, block->input.size());
      std::copy_n(block->input.end() - static_cast<std::ptrdiff_t>(keep), keep, window_.begin());
      window_fill_ = keep;
      first_block_ = false;
      Submit(block);
      Step step;
      step.kind = Step::Kind::kBlock;
      step.record = source_record_;
      step.block = std::move(block);
      steps_.push_back(std::move(step));
    }
    if (ended) {
      // Cut short, grown or rewritten while it was read: what went into the
      // container would match no version of the file. The stamps are the
      // open file's own, so a name moved onto another file meanwhile does
      // not count here (the deletion afterwards compares names).
      const std::optional<std::uint64_t> length = source_->Size();
      if (!length) return ReadFailed(ArchiveResult::kSourceUnreadable, source_->last_error());
      if (source_total_ != source_length_ || *length != source_length_ ||
          source_->Stamp() != source_stamp_) {
        return ReadFailed(ArchiveResult::kSourceChanged, 0);
      }
      Step step;
      step.kind = Step::Kind::kEnded;
      step.record = source_record_;
      step.total = source_total_;
      step.after = owner_.fs_.Stamp(source_path_);
      steps_.push_back(std::move(step));
      source_.reset();
    }
  }

  void ReadFailed(ArchiveResult failure, SystemError error) {
    Step step;
    step.kind = Step::Kind::kFailed;
    step.record = source_record_;
    step.path = source_path_;
    step.failure = failure;
    step.error = error;
    steps_.push_back(std::move(step));
    source_.reset();
    producing_ = false;
  }

  // A system that cannot start a single thread still gets its container:
  // the caller's thread compresses each block as it is read.
  static std::unique_ptr<WorkPool> StartPool(unsigned threads) {
    try {
      return std::make_unique<WorkPool>(threads);
    } catch (const std::system_error&) {
      return nullptr;
    }
  }

  bool MayProduce() const {
    return producing_ && !owner_.abort_ && bytes_in_flight_ < bytes_ahead_ &&
           blocks_in_flight_ < steps_ahead_;
  }

  bool Done(const Block& block) {
    const std::lock_guard<std::mutex> lock(done_mutex_);
    return block.done;
  }

  // Reads one more step when the budget allows; otherwise waits until
  // `block` or any other block is done. False when it read.
  bool WaitOrProduce(const Block& block) {
    if (MayProduce()) {
      Produce();
      return false;
    }
    std::unique_lock<std::mutex> lock(done_mutex_);
    const std::size_t finished = blocks_finished_;
    done_.wait(lock, [&] { return block.done || blocks_finished_ != finished; });
    return block.done;
  }

  void Submit(const std::shared_ptr<Block>& block) {
    ++blocks_in_flight_;
    bytes_in_flight_ += block->input.size();
    if (!pool_) {
      Compress(*block);
      block->done = true;
      return;
    }
    pool_->Submit([this, block] {
      // After a cancel or a failure nobody waits for the bytes.
      if (!cancelled_ && !owner_.abort_) Compress(*block);
      {
        const std::lock_guard<std::mutex> lock(done_mutex_);
        block->done = true;
        ++blocks_finished_;
      }
      done_.notify_all();
    });
  }

  // Runs on a worker.
  void Compress(Block& block) {
    try {
      std::unique_ptr<Deflater> deflater = deflaters_.Take();
      if (!deflater) return;
      const std::span<const std::uint8_t> input(block.input);
      block.ok = DeflateBlock(*deflater, input.first(block.dictionary),
                              input.subspan(block.dictionary), &block.output, &block.adler);
      deflaters_.Give(std::move(deflater));
    } catch (const std::bad_alloc&) {
      block.ok = false;
    }
  }

  // ---- Writing side: acts on one step, in record order.

  ArchiveResult Consume(Step& step) {
    switch (step.kind) {
      case Step::Kind::kOpened:
        // Each File record is opened once, in list order.
        file_ = files_opened_++;
        if (!step.opened && step.failure == ArchiveResult::kSourceChanged) {
          return Changed(step.path);
        }
        if (!step.opened) return SourceFailed(step.path, step.error);
        if (!owner_.events_.RecordBegins(Direction::kEncrypt, owner_.records_[step.record])) {
          return Abort();
        }
        owner_.records_.SetOffset(step.record, static_cast<std::uint32_t>(position_));
        if (!step.length) return SourceFailed(step.path, step.error);
        if (*step.length > kMaxSourceLength) return TooLarge(step.path);
        owner_.percent_total_ = *step.length;
        owner_.percent_done_ = 0;
        stream_length_ = 0;
        stream_adler_ = 1;
        stream_total_ = 0;
        before_ = step.before;
        return ArchiveResult::kSuccess;
      case Step::Kind::kBlock:
        return WriteBlock(*step.block);
      case Step::Kind::kFailed:
        return step.failure == ArchiveResult::kSourceChanged ? Changed(step.path)
                                                             : SourceFailed(step.path, step.error);
      case Step::Kind::kEnded:
        break;
    }
    const ArchiveResult finished = FinishStream(stream_adler_);
    if (finished != ArchiveResult::kSuccess) return finished;
    owner_.records_.SetSizes(step.record, static_cast<std::uint32_t>(step.total),
                             static_cast<std::uint32_t>(stream_length_));
    // Only a file that stayed as it was while it was read may later be
    // deleted as "in the container".
    if (before_ && step.after && *before_ == *step.after && before_->size == step.total) {
      owner_.source_stamps_.Set(file_, *before_);
    }
    if (!owner_.events_.RecordDone(Direction::kEncrypt)) return Abort();
    return ArchiveResult::kSuccess;
  }

  ArchiveResult WriteBlock(Block& block) {
    {
      std::unique_lock<std::mutex> lock(done_mutex_);
      done_.wait(lock, [&block] { return block.done; });
    }
    --blocks_in_flight_;
    bytes_in_flight_ -= block.input.size();
    if (owner_.abort_) return ArchiveResult::kAborted;
    if (!block.ok) return ArchiveResult::kOutputFailed;
    if (stream_length_ == 0) {
      const ArchiveResult header = Append(kZlibHeader, sizeof kZlibHeader);
      if (header != ArchiveResult::kSuccess) return header;
    }
    const ArchiveResult appended = Append(block.output.data(), block.output.size());
    if (appended != ArchiveResult::kSuccess) return appended;
    const std::size_t size = block.data_size();
    stream_adler_ = static_cast<std::uint32_t>(
        adler32_combine(stream_adler_, block.adler, static_cast<z_off_t>(size)));
    // Progress per piece read, as if each piece were written as it was
    // read: the same for any number of threads.
    for (std::size_t done = 0; done < size;) {
      const std::size_t step = std::min(kSourceRead, size - done);
      done += step;
      stream_total_ += step;
      owner_.percent_done_ = stream_total_;
      if (!owner_.events_.Percent(Direction::kEncrypt, owner_.PercentDone())) return Abort();
      if (owner_.abort_) return ArchiveResult::kAborted;
    }
    return ArchiveResult::kSuccess;
  }

  ArchiveResult TooLarge(const std::u16string& path) {
    owner_.failed_path_ = path;
    return ArchiveResult::kTooLarge;
  }

  ArchiveResult Changed(const std::u16string& path) {
    owner_.failed_path_ = path;
    return ArchiveResult::kSourceChanged;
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
    ArchiveResult pumped = Pump(z, Z_NO_FLUSH);
    if (pumped == ArchiveResult::kSuccess) pumped = Pump(z, Z_SYNC_FLUSH);
    if (pumped != ArchiveResult::kSuccess) return pumped;
    return FinishStream(static_cast<std::uint32_t>(z->adler));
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

  // Ends a stream on a multiple of 16 bytes. The stream so far ends with a
  // sync flush, which delivers all compressed data and leaves the stream on
  // a byte boundary; then come k empty stored blocks of 5 bytes each (not
  // final: 00, LEN 0000, NLEN FFFF), and the final block, an empty
  // fixed-Huffman block (03 00), and `adler`, the Adler-32 of the data,
  // big-endian (RFC 1950). 5 is invertible mod 16 (5 * 13 = 65), so
  // k = 13 * (-(length + 6)) mod 16 always exists.
  ArchiveResult FinishStream(std::uint32_t adler) {
    ArchiveResult result = ArchiveResult::kSuccess;
    constexpr std::size_t kTail = 6;
    const std::size_t need = (16 - (stream_length_ + kTail) % 16) % 16;
    const std::size_t blocks = (need * 13) % 16;
    static constexpr std::uint8_t kEmptyStored[5] = {0x00, 0x00, 0x00, 0xFF, 0xFF};
    for (std::size_t i = 0; i < blocks; ++i) {
      result = Append(kEmptyStored, sizeof kEmptyStored);
      if (result != ArchiveResult::kSuccess) return result;
    }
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
    const std::uint64_t tail_length =
        owner_.records_.directory_bytes() + kTrailerHeadBytes + 2 * kCheckBytes;
    if (position_ + tail_length > owner_.output_limit_) return ArchiveResult::kTooLarge;
    std::vector<std::uint8_t> tail;
    tail.reserve(kTrailerHeadBytes + 2 * kCheckBytes);
    AppendTrailerHead(static_cast<std::uint32_t>(owner_.records_.size()), &tail);
    // The check block starts the slice sequence over: slice 0.
    if (!LoadKey()) return ArchiveResult::kInvalidPassword;
    CheckByteGenerator generator(
        owner_.check_seed_ ? owner_.check_seed_() : static_cast<std::uint32_t>(std::time(nullptr)));
    std::array<std::uint8_t, kCheckBytes> check{};
    for (auto& b : check) b = generator.Next();
    tail.insert(tail.end(), check.begin(), check.end());
    cipher_.EncryptChunk(check.data(), static_cast<long>(check.size()));
    tail.insert(tail.end(), check.begin(), check.end());

    // The directory is written as it is encoded: a copy of the whole of it
    // would cost as much again as the list.
    bool aborted = false;
    const bool written = EncodeDirectory(owner_.records_, [&](std::span<const std::uint8_t> piece) {
      if (owner_.abort_) {
        aborted = true;
        return false;
      }
      return out_.Write(piece.data(), piece.size());
    });
    if (aborted) return ArchiveResult::kAborted;
    if (!written) return WriteFailed();
    if (!out_.Write(tail.data(), tail.size())) return WriteFailed();
    position_ += tail_length;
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
  // The zlib stream being written: its length so far, the Adler-32 and
  // length of the data it holds.
  std::uint64_t stream_length_ = 0;
  std::uint32_t stream_adler_ = 1;
  std::uint64_t stream_total_ = 0;
  std::optional<FileStamp> before_;
  // The File record being written, counted among File records alone.
  std::size_t file_ = 0;
  std::size_t files_opened_ = 0;

  // The reading side: the next record to look at, the folder it is in, the
  // source being read and the last bytes read from it.
  std::size_t next_record_ = 0;
  FolderPath produce_folder_;
  std::unique_ptr<File> source_;
  std::size_t source_record_ = 0;
  std::u16string source_path_;
  std::uint64_t source_length_ = 0;  // when it was opened
  std::optional<FileStamp> source_stamp_;
  std::uint64_t source_total_ = 0;
  std::vector<std::uint8_t> staging_;  // one block as it is read
  std::array<std::uint8_t, kDeflateWindow> window_{};
  std::size_t window_fill_ = 0;
  bool first_block_ = true;
  bool producing_ = true;
  std::deque<Step> steps_;
  std::size_t blocks_in_flight_ = 0;
  std::size_t bytes_in_flight_ = 0;

  // Shared with the workers.
  DeflaterCache deflaters_;
  std::mutex done_mutex_;
  std::condition_variable done_;
  std::size_t blocks_finished_ = 0;  // guarded by done_mutex_
  std::atomic<bool> cancelled_{false};
  // Last, so that it is gone, its workers joined, before anything they use.
  std::unique_ptr<WorkPool> pool_;
  std::size_t bytes_ahead_;
  std::size_t steps_ahead_;
};

ArchiveResult CSelfExtractor::CreateOutput(PrefixSource& prefixes, int prefix_id,
                                           const std::u16string& output_path,
                                           const JobOptions& options) {
  failed_path_.clear();
  failed_error_ = 0;
  // Whatever the caller, a container that could never be opened again, or
  // one that could not be extracted safely, is not written at all.
  if (!PasswordIsUsable()) return ArchiveResult::kInvalidPassword;
  if (records_.empty()) return ArchiveResult::kInvalidDirectory;
  // Checked before the names: a list this long is not walked at all.
  if (records_.directory_bytes() > directory_limit_) return ArchiveResult::kDirectoryTooLarge;
  try {
    if (CheckRecordList(records_) != RecordListFault::kNone) {
      return ArchiveResult::kInvalidDirectory;
    }
    std::size_t files = 0;
    for (const RecordView record : records_) files += record.kind == RecordKind::kFile ? 1 : 0;
    source_stamps_.Reset(files);
  } catch (const std::bad_alloc&) {
    // Below the limit but more than this machine can give for checking the
    // list and keeping its stamps: refused before anything is written.
    source_stamps_.clear();
    return ArchiveResult::kDirectoryTooLarge;
  }
  std::span<const std::uint8_t> prefix;
  if (!prefixes.Load(prefix_id, &prefix)) return ArchiveResult::kPrefixMissing;

  const auto output_failed = [&](SystemError error) {
    failed_path_ = output_path;
    failed_error_ = error;
    events_.ShowFileError(output_path, error);
    return ArchiveResult::kOutputFailed;
  };
  // The container goes into its folder as it stands now, whatever is done
  // to that folder's path meanwhile.
  SystemError error = 0;
  const std::unique_ptr<Folder> folder =
      fs_.OpenFolder(std::u16string(ParentPath(output_path)), &error);
  if (!folder) return output_failed(error);
  const std::u16string name(LastPathComponent(output_path));
  // Without the question, the container replaces any file at its name.
  // With it, only the file the user agreed to replace, or, where nothing
  // stood, nothing at all.
  Placement placement{Placement::Mode::kReplace, std::nullopt};
  const auto ask = [&](EntryKind kind, const FileIdentity& there) {
    UserMessage question{message_id::kReplaceExistingFile,
                         MessageIcon::kQuestion,
                         MessageButtons::kYesNo,
                         message_id::kCaptionMessage,
                         {name}};
    if (events_.ShowMessage(question) != kReplyYes) return false;
    placement.mode = Placement::Mode::kReplace;
    placement.expected.reset();
    if (kind == EntryKind::kFile || kind == EntryKind::kLink) placement.expected = there;
    return true;
  };
  if (options.confirm_overwrite == 1) {
    FileIdentity there;
    const EntryKind kind = folder->Entry(name, &there);
    if (kind == EntryKind::kMissing) {
      placement.mode = Placement::Mode::kNew;
    } else if (!ask(kind, there)) {
      return ArchiveResult::kOverwriteCancelled;
    }
  }

  // Without a name until it is complete where the system makes such files:
  // then not even a process killed part way leaves anything behind.
  // Elsewhere a temporary name beside the final one.
  std::unique_ptr<NewFile> output = folder->CreateUnnamed();
  if (!output) output = folder->CreateTemporary(&error);
  if (!output) return output_failed(error);
  if (!output->Write(prefix.data(), prefix.size())) return output_failed(output->last_error());

  ArchiveResult result = ArchiveResult::kSuccess;
  {
    // Its workers are gone before the file goes in place, so that no other
    // thread of the process is there to take a signal that placing it
    // holds back.
    Writer writer(*this, *output, prefix.size());
    result = writer.Run();
  }
  if (result == ArchiveResult::kSuccess) {
    // Flushed: the job may delete the originals on the strength of it.
    PlaceResult placed = output->Place(*folder, name, placement, Durability::kFlushed);
    if (placed == PlaceResult::kExists && options.confirm_overwrite == 1) {
      // Something appeared at the name, or the file the user agreed to
      // replace was swapped, while the container was written: asked about
      // in turn, never replaced unasked.
      FileIdentity there;
      const EntryKind kind = folder->Entry(name, &there);
      if ((kind == EntryKind::kFile || kind == EntryKind::kLink) && !ask(kind, there)) {
        return ArchiveResult::kOverwriteCancelled;
      }
      placed = output->Place(*folder, name, placement, Durability::kFlushed);
    }
    if (placed != PlaceResult::kPlaced) return output_failed(output->last_error());
    events_.NotifyCreated(output_path);
    return result;
  }
  if (result == ArchiveResult::kOutputFailed && failed_path_.empty()) failed_path_ = output_path;
  switch (result) {
    case ArchiveResult::kAborted:
    case ArchiveResult::kTooLarge:
    case ArchiveResult::kSourceUnreadable:
    case ArchiveResult::kSourceChanged:
    case ArchiveResult::kInvalidPassword:
      return result;
    default:
      return ArchiveResult::kOutputFailed;
  }
}

}  // namespace tarnvault
