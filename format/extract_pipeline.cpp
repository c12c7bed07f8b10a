#include "format/extract_pipeline.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <system_error>
#include <utility>

#include "base/secure_wipe.h"
#include "format/adler32.h"
#include "format/chunk_cipher.h"
#include "format/directory_codec.h"
#include "format/work_pool.h"
#include "format/zlib_framing.h"

namespace tarnvault {
namespace {

// The reader's window on the container: one large read serves many chunks.
constexpr std::size_t kReadBlock = 256 * 1024;

// A segment also ends after this many chunks (a record being skipped keeps
// no bytes, and tiny chunks of a foreign writer take little room).
constexpr std::size_t kSegmentChunks = 4096;

// Spare buffers and bookkeeping, kept for reuse: every one that can be in
// use at once may wait as a spare, so no more memory is held than the
// busiest moment took, and none of it is given back to the system only to
// be mapped, faulted in and cleared again a moment later. Allocating a
// piece buffer or an inflater per small file costs more than inflating it.
constexpr std::size_t kSparePieces = kOutputBudget / kPieceBytes + kStreamOutputCap / kPieceBytes;
// Segments (wiped, keeping their room), records' bookkeeping and inflaters:
// each record being read ahead holds one of each.
constexpr std::size_t kSpareSegments = kRecordsAhead + 16;
constexpr std::size_t kSpareStreams = kRecordsAhead + 16;
constexpr std::size_t kSpareInflaters = kRecordsAhead + 16;

// The caller, once it waits, sleeps until this many pieces are ready (or
// the workers have nothing else to do).
constexpr std::size_t kWakePieces = 4;

// The reader, once that many records ahead, reads on only when this many
// have been let go of (or the one being written still needs reading).
constexpr std::size_t kReadBatch = 16;

// How often a thread tries the pipeline's lock before it sleeps on it. The
// lock is held for a few bookkeeping steps at a time, far shorter than a
// sleep and a wake-up take.
constexpr int kLockSpins = 100;

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

std::unique_lock<std::mutex> ExtractPipeline::Lock() {
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  Relock(lock);
  return lock;
}

void ExtractPipeline::Relock(std::unique_lock<std::mutex>& lock) {
  for (int i = 0; i < kLockSpins; ++i) {
    if (lock.try_lock()) return;
    CpuRelax();
  }
  lock.lock();
}

// A run of consecutive chunks of one record, as the reader cut it and
// decrypted it.
struct ExtractPipeline::Segment {
  std::vector<std::uint8_t> bytes;               // the chunk bodies back to back
  std::vector<std::uint16_t> lengths;            // one per chunk
  RecordFailure failure = RecordFailure::kNone;  // found after these chunks
  // Decrypted bytes are plain compressed file data.
  ~Segment() { SecureWipe(bytes.data(), bytes.size()); }
};

static_assert(ZlibFramedInflate::kMaxWritePast <= kPieceSlack,
              "a piece's wipe covers the inflater's");

// One File record on its way through. The fields up to `layout` are
// guarded by the pipeline's mutex; the rest belong to the worker that has
// set `running` (and, between runs, to nobody).
struct ExtractPipeline::Stream {
  std::size_t index = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t size = 0;  // what the directory says the output is

  std::deque<std::unique_ptr<Segment>> input;
  std::deque<OutputPiece> output;
  std::size_t output_bytes = 0;
  bool running = false;
  bool discarded = false;                       // skipped: nothing of it is wanted
  bool finished = false;                        // its terminal mark is made
  bool started = false;                         // the reader has come to it
  bool misplaced = false;                       // it does not start where the one before ended
  bool read_done = false;                       // the reader has walked all its chunks
  RecordFailure layout = RecordFailure::kNone;  // what the reader found
  // Who writes the output: decided once, before any of it is inflated.
  enum class Writes { kUndecided, kMaking, kWorker, kCaller } writes = Writes::kUndecided;
  std::unique_ptr<NewFile> file;  // kWorker: the record's own file

  std::unique_ptr<Segment> current;
  std::size_t chunk = 0;        // the chunk of `current` being inflated
  std::size_t chunk_start = 0;  // where it starts in current->bytes
  std::size_t position = 0;     // how much of current->bytes the inflater has taken
  std::uint64_t consumed = 0;
  std::uint64_t produced = 0;          // output in the pieces finished so far
  std::uint32_t adler = kAdlerStart;   // of the output so far
  std::uint64_t consumed_written = 0;  // up to the last mark written out
  std::unique_ptr<ZlibFramedInflate> inflate;
  OutputPiece building;

  // Back to a new stream's state, once released (its queues empty, its
  // work and file let go of), keeping the room its queues and marks took.
  void Reuse() {
    index = 0;
    packed_size = 0;
    size = 0;
    output_bytes = 0;
    running = discarded = finished = started = misplaced = read_done = false;
    layout = RecordFailure::kNone;
    writes = Writes::kUndecided;
    file.reset();
    current.reset();
    chunk = chunk_start = position = 0;
    consumed = consumed_written = produced = 0;
    adler = kAdlerStart;
    inflate.reset();
    building.Wipe();
  }
};

ExtractPipeline::ExtractPipeline(File& container, const Start& start,
                                 const ContainerRecordList& records, const ChunkCipher& cipher,
                                 unsigned threads, const std::atomic<bool>& abort)
    : file_(container),
      records_(records),
      cipher_(cipher),
      abort_(abort),
      data_end_(start.data_end),
      output_folder_(start.output_folder),
      position_(start.position),
      chunk_index_(start.chunk_index),
      read_buffer_(kReadBlock) {
  try {
    pool_ = std::make_unique<WorkPool>(threads);
    worker_limit_ = static_cast<unsigned>(pool_->size());
  } catch (const std::system_error&) {
    // Not even one thread: the caller's thread inflates each record itself
    // when it needs it.
    worker_limit_ = 0;
  }
  // Reserved now, so that giving a buffer back never allocates.
  spare_pieces_.reserve(kSparePieces);
  spare_segments_.reserve(kSpareSegments);
  spare_inflaters_.reserve(kSpareInflaters);
  spare_streams_.reserve(kSpareStreams);
}

ExtractPipeline::~ExtractPipeline() {
  {
    const std::unique_lock<std::mutex> lock = Lock();
    stopping_ = true;
  }
  // Queued workers see `stopping_` and return; the pool joins them.
  pool_.reset();
}

// ---------------------------------------------------------------------------
// The caller's side

ExtractPipeline::Stream& ExtractPipeline::StreamFor(std::size_t index) {
  auto it = FindLocked(index);
  if (it == streams_.end() || (*it)->index != index) {
    std::unique_ptr<Stream> slot;
    if (spare_streams_.empty()) {
      slot = std::make_unique<Stream>();
    } else {
      slot = std::move(spare_streams_.back());
      spare_streams_.pop_back();
    }
    slot->index = index;
    slot->packed_size = records_[index].packed_size;
    slot->size = records_[index].size;
    slot->discarded = index >= skip_from_;
    if (output_folder_ == nullptr) slot->writes = Stream::Writes::kCaller;
    it = streams_.insert(it, std::move(slot));
  }
  return **it;
}

// Lets go of whatever a stream holds; the caller holds the lock and the
// stream is not running.
void ExtractPipeline::ReleaseLocked(Stream& stream) {
  ReleaseWorkLocked(stream);
  stream.file.reset();
  for (OutputPiece& piece : stream.output) RecyclePieceLocked(&piece);
  output_bytes_ -= stream.output_bytes;
  stream.output_bytes = 0;
  stream.output.clear();
}

void ExtractPipeline::MoveHead(std::size_t index) {
  head_ = index;
  for (auto it = streams_.begin(); it != streams_.end() && (*it)->index < index;) {
    Stream& stream = **it;
    if (stream.running) {
      // Its worker lets go of it.
      stream.discarded = true;
      ++it;
      continue;
    }
    ReleaseLocked(stream);
    it = DropStreamLocked(it);
  }
  KickLocked();
}

// Forgets a released stream; its object waits for another record.
ExtractPipeline::StreamList::iterator ExtractPipeline::DropStreamLocked(StreamList::iterator it) {
  if (spare_streams_.size() < kSpareStreams) {
    (*it)->Reuse();
    spare_streams_.push_back(std::move(*it));
  }
  return streams_.erase(it);
}

// Where stream `index` is in the list, or where it would go.
ExtractPipeline::StreamList::iterator ExtractPipeline::FindLocked(std::size_t index) {
  return std::lower_bound(
      streams_.begin(), streams_.end(), index,
      [](const std::unique_ptr<Stream>& s, std::size_t i) { return s->index < i; });
}

bool ExtractPipeline::CanReadLocked() const {
  return !reader_stopped_ && input_bytes_ < kInputBudget && streams_.size() <= kRecordsAhead;
}

// Whether to read while the record being written, `head`, goes on: always
// while it is itself still being read; otherwise once room has been made
// for a batch of records. Reading one record each time one is let go of
// would wake a sleeping worker for each small file.
bool ExtractPipeline::ShouldReadLocked(const Stream& head) const {
  if (!CanReadLocked()) return false;
  return !head.read_done || streams_.size() + kReadBatch <= kRecordsAhead;
}

bool ExtractPipeline::NextPiece(std::size_t index, OutputPiece* piece) {
  // Wiped before the lock is taken: the workers wait for it meanwhile.
  piece->Wipe();
  std::unique_lock<std::mutex> lock = Lock();
  if (piece->data) RecyclePieceLocked(piece);
  MoveHead(index);
  // Keep the workers fed while this thread writes: a segment read for
  // every piece taken stays ahead of them, up to the input budget.
  if (pool_ && ShouldReadLocked(StreamFor(index))) {
    lock.unlock();
    ReadSome();
    Relock(lock);
  }
  for (;;) {
    if (abort_) return false;
    if (worker_error_) std::rethrow_exception(worker_error_);
    Stream& stream = StreamFor(index);
    if (!stream.output.empty()) {
      *piece = std::move(stream.output.front());
      stream.output.pop_front();
      stream.output_bytes -= kPieceBytes;
      output_bytes_ -= kPieceBytes;
      KickLocked();
      return true;
    }
    if (reader_stopped_ && !stream.read_done && !stream.running && !stream.current &&
        stream.input.empty()) {
      // Past the point where the reader gave up: nothing can come. (The
      // record that stopped it fails first; this is a guard.)
      NewPieceLocked(piece);
      piece->marks.push_back(ChunkMark{0, 0, RecordFailure::kDamaged});
      return true;
    }
    if (!pool_ && MayProduceLocked(stream)) {
      StepLocked(lock, &stream);
      continue;
    }
    if (pool_ ? ShouldReadLocked(stream) : CanReadLocked()) {
      lock.unlock();
      ReadSome();
      Relock(lock);
      continue;
    }
    caller_waiting_ = true;
    const std::cv_status waited = changed_.wait_for(lock, std::chrono::milliseconds(20));
    caller_waiting_ = false;
    if (waited == std::cv_status::timeout) KickLocked();
  }
}

ExtractPipeline::Opening ExtractPipeline::Open(std::size_t index) {
  std::unique_lock<std::mutex> lock = Lock();
  MoveHead(index);
  Stream& stream = StreamFor(index);
  while (!stream.started) {
    if (reader_stopped_) return Opening{};  // a guard, as in NextPiece
    lock.unlock();
    ReadSome();
    Relock(lock);
  }
  if (stream.misplaced) return Opening{};
  while (stream.writes == Stream::Writes::kMaking) {
    file_awaited_ = index;
    changed_.wait_for(lock, std::chrono::milliseconds(20));
    file_awaited_ = kNoRecord;
  }
  // No worker has come to it yet: the file is made here, the same way.
  if (stream.writes == Stream::Writes::kUndecided) {
    MakeFileLocked(lock, stream);
    KickLocked();
  }
  return Opening{true, stream.writes == Stream::Writes::kWorker ? stream.file.get() : nullptr};
}

RecordFailure ExtractPipeline::Skip(std::size_t index) {
  std::unique_lock<std::mutex> lock = Lock();
  MoveHead(index);
  Stream& stream = StreamFor(index);
  stream.discarded = true;
  if (!stream.running) ReleaseLocked(stream);
  while (!stream.read_done) {
    if (reader_stopped_) return RecordFailure::kDamaged;  // a guard, as above
    lock.unlock();
    ReadSome();
    Relock(lock);
  }
  return stream.layout;
}

std::unique_ptr<NewFile> ExtractPipeline::TakeFile(std::size_t index) {
  const std::unique_lock<std::mutex> lock = Lock();
  return std::move(StreamFor(index).file);
}

void ExtractPipeline::SkipFrom(std::size_t index) {
  const std::unique_lock<std::mutex> lock = Lock();
  skip_from_ = index;
  for (auto& stream : streams_) {
    if (stream->index < index || stream->discarded) continue;
    stream->discarded = true;
    if (!stream->running) ReleaseLocked(*stream);
  }
}

// Reads about kSegmentBytes of chunks, record after record, and hands each
// finished segment to the workers. Called only while CanReadLocked().
void ExtractPipeline::ReadSome() {
  ReadSegments();
  // The workers start on what was read once the read is done: a worker
  // woken for each small file would finish it and go back to sleep before
  // the next one is read.
  const std::unique_lock<std::mutex> lock = Lock();
  KickLocked();
}

void ExtractPipeline::ReadSegments() {
  std::size_t read = 0;
  // The record being read lies at or after the one being written, so no
  // worker lets go of it while this call reads.
  Stream* stream = nullptr;
  bool begun_any = false;
  while (!reader_stopped_ && read < kSegmentBytes) {
    if (!reading_started_) {
      while (reading_ < records_.size() && records_[reading_].kind != RecordKind::kFile) {
        ++reading_;
      }
      const std::unique_lock<std::mutex> lock = Lock();
      if (reading_ == records_.size()) {
        reader_stopped_ = true;
        changed_.notify_all();
        return;
      }
      // Small files: a segment's worth of them would carry the reader far
      // past the records it may run ahead. One record a call always goes.
      if (begun_any && streams_.size() > kRecordsAhead) return;
      begun_any = true;
      Stream& begun = StreamFor(reading_);
      begun.started = true;
      // Every record starts where the one before it ended: the key slices
      // run over the chunks in file order.
      begun.misplaced = records_[reading_].offset != position_;
      reading_started_ = true;
      read_consumed_ = 0;
      if (!building_) building_ = NewSegmentLocked();
      stream = &begun;
    }
    if (stream == nullptr) {
      const std::unique_lock<std::mutex> lock = Lock();
      stream = &StreamFor(reading_);
    }
    // `discarded` changes only on this thread.
    const bool keep = !stream->discarded;
    RecordFailure failure = RecordFailure::kDamaged;
    if (!stream->misplaced) {
      const std::uint64_t before = position_;
      failure = ReadChunk(building_.get(), keep);
      read += static_cast<std::size_t>(position_ - before);
    }
    if (failure != RecordFailure::kNone) {
      building_->failure = failure;
      FinishSegment(*stream, true);
      reader_stopped_ = true;
      return;
    }
    if (read_consumed_ >= stream->packed_size) {
      FinishSegment(*stream, true);
      reading_started_ = false;
      ++reading_;
      stream = nullptr;
    } else if (building_->bytes.size() >= kSegmentBytes ||
               building_->lengths.size() >= kSegmentChunks) {
      FinishSegment(*stream, false);
    }
  }
}

// Reads the chunk at the reader's position into `segment` (its body only
// when `keep`), in the order of checks of the one-thread reader.
RecordFailure ExtractPipeline::ReadChunk(Segment* segment, bool keep) {
  std::uint8_t header[2];
  RecordFailure failure = Fetch(position_, header, 2);
  if (failure != RecordFailure::kNone) return failure;
  const std::size_t length = LoadU16(header);
  if (length == 0 || length > kChunkCapacity) return RecordFailure::kDamaged;
  if (keep) {
    const std::size_t at = segment->bytes.size();
    segment->bytes.resize(at + length);
    failure = Fetch(position_ + 2, segment->bytes.data() + at, length);
    if (failure != RecordFailure::kNone) {
      segment->bytes.resize(at);
      return failure;
    }
    // Decrypted here, where the bytes are warm: it takes a small share of
    // the time inflating takes, and keeps it off the inflating worker.
    cipher_.DecryptChunkAt(chunk_index_, segment->bytes.data() + at, static_cast<long>(length));
  } else if (position_ + 2 + length > data_end_) {
    return RecordFailure::kDamaged;
  }
  read_consumed_ += length;
  if (read_consumed_ > records_[reading_].packed_size) {
    if (keep) segment->bytes.resize(segment->bytes.size() - length);
    return RecordFailure::kDamaged;
  }
  segment->lengths.push_back(static_cast<std::uint16_t>(length));
  position_ += 2 + length;
  ++chunk_index_;
  return RecordFailure::kNone;
}

// Copies `size` bytes at `position` of the data area through the read
// window. Past the data area: kDamaged; a failed read: kReadFailed.
RecordFailure ExtractPipeline::Fetch(std::uint64_t position, void* out, std::size_t size) {
  if (position > data_end_ || size > data_end_ - position) return RecordFailure::kDamaged;
  if (position < buffer_start_ || position + size > buffer_start_ + buffer_length_) {
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlock, data_end_ - position));
    buffer_length_ = 0;
    if (!file_.Seek(position) || !ReadExact(file_, read_buffer_.data(), length)) {
      read_error_ = file_.last_error();
      return RecordFailure::kReadFailed;
    }
    buffer_start_ = position;
    buffer_length_ = length;
  }
  std::memcpy(out, read_buffer_.data() + (position - buffer_start_), size);
  return RecordFailure::kNone;
}

void ExtractPipeline::FinishSegment(Stream& stream, bool last) {
  const std::unique_lock<std::mutex> lock = Lock();
  if (last) {
    stream.read_done = true;
    stream.layout = building_->failure;
  }
  if (!stream.discarded && !stream.finished) {
    input_bytes_ += building_->bytes.size();
    stream.input.push_back(std::move(building_));
  }
  if (building_) RecycleSegmentLocked(std::move(building_));
  building_ = NewSegmentLocked();
}

std::unique_ptr<ExtractPipeline::Segment> ExtractPipeline::NewSegmentLocked() {
  if (spare_segments_.empty()) return std::make_unique<Segment>();
  std::unique_ptr<Segment> segment = std::move(spare_segments_.back());
  spare_segments_.pop_back();
  return segment;
}

void ExtractPipeline::RecycleSegmentLocked(std::unique_ptr<Segment> segment) {
  if (!segment || spare_segments_.size() >= kSpareSegments) return;
  SecureWipe(segment->bytes.data(), segment->bytes.size());
  segment->bytes.clear();
  segment->lengths.clear();
  segment->failure = RecordFailure::kNone;
  spare_segments_.push_back(std::move(segment));
}

// ---------------------------------------------------------------------------
// The workers' side

bool ExtractPipeline::MayProduceLocked(const Stream& stream) const {
  if (stream.running || stream.finished || stream.discarded) return false;
  if (stream.writes == Stream::Writes::kMaking) return false;  // its file is being made
  if (!stream.current && stream.input.empty()) return false;
  if (stream.output_bytes >= kStreamOutputCap) return false;
  // The record being written always goes on; those ahead of it only while
  // the output waiting in memory stays within the budget.
  return stream.index == head_ || output_bytes_ < kOutputBudget;
}

ExtractPipeline::Stream* ExtractPipeline::PickLocked() {
  // The earliest record first: it is the one the caller waits for.
  for (auto& stream : streams_) {
    if (MayProduceLocked(*stream)) return stream.get();
  }
  return nullptr;
}

void ExtractPipeline::KickLocked() {
  if (stopping_ || abort_ || !pool_) return;
  unsigned ready = 0;
  for (auto& stream : streams_) {
    if (workers_running_ + ready >= worker_limit_) break;
    if (MayProduceLocked(*stream)) ++ready;
  }
  for (; ready > 0; --ready) {
    ++workers_running_;
    pool_->Submit([this] { RunWorker(); });
  }
}

void ExtractPipeline::NewPieceLocked(OutputPiece* piece) {
  if (!spare_pieces_.empty()) {
    piece->data = std::move(spare_pieces_.back());
    spare_pieces_.pop_back();
  } else {
    // Not zeroed: only what the inflater writes is ever read.
    piece->data.reset(new std::uint8_t[kPieceBytes]);
  }
  piece->size = 0;
  piece->marks.clear();
}

void ExtractPipeline::RecyclePieceLocked(OutputPiece* piece, bool keep_marks) {
  if (keep_marks) {
    piece->WipeBytes();
  } else {
    piece->Wipe();
  }
  if (piece->data && spare_pieces_.size() < kSparePieces) {
    spare_pieces_.push_back(std::move(piece->data));
  }
  piece->data.reset();
}

void ExtractPipeline::RunWorker() {
  std::unique_lock<std::mutex> lock = Lock();
  while (!stopping_ && !abort_ && StepLocked(lock, PickLocked())) {
  }
  --workers_running_;
  changed_.notify_all();
}

// One step of work on `stream` (none when null): false when there was
// nothing to do or it failed.
bool ExtractPipeline::StepLocked(std::unique_lock<std::mutex>& lock, Stream* stream) {
  if (stream == nullptr) return false;
  stream->running = true;
  std::vector<OutputPiece> done;
  std::unique_ptr<Segment> used;
  std::size_t freed = 0;
  try {
    if (stream->writes == Stream::Writes::kUndecided) MakeFileLocked(lock, *stream);
    if (!stream->current) {
      stream->current = std::move(stream->input.front());
      stream->input.pop_front();
      stream->chunk = 0;
      stream->chunk_start = 0;
      stream->position = 0;
    }
    if (!stream->building.data) NewPieceLocked(&stream->building);
    if (!stream->inflate) {
      if (!spare_inflaters_.empty()) {
        stream->inflate = std::move(spare_inflaters_.back());
        spare_inflaters_.pop_back();
      } else {
        stream->inflate = std::make_unique<ZlibFramedInflate>();
      }
    }
    // A record ahead of the one being written is written out here; once it
    // is the one being written, the caller's thread writes it, on the other
    // core, while this one inflates on.
    const bool write_out = stream->writes == Stream::Writes::kWorker && stream->index != head_;
    lock.unlock();
    freed = Advance(*stream, write_out, &done, &used);
    Relock(lock);
  } catch (...) {
    // Out of memory: the caller's thread raises it where it waits, as
    // the one-thread reader would have; nothing more is done here.
    if (!lock.owns_lock()) Relock(lock);
    if (!worker_error_) worker_error_ = std::current_exception();
    if (stream->writes == Stream::Writes::kMaking) stream->writes = Stream::Writes::kCaller;
    stream->running = false;
    stream->finished = true;
    changed_.notify_all();
    return false;
  }
  const bool input_was_full = input_bytes_ >= kInputBudget;
  input_bytes_ -= freed;
  RecycleSegmentLocked(std::move(used));
  for (OutputPiece& piece : done) {
    const bool terminal = !piece.marks.empty() && piece.marks.back().terminal();
    // Written (and wiped) already: only its marks go on.
    if (piece.written) RecyclePieceLocked(&piece, /*keep_marks=*/true);
    stream->output.push_back(std::move(piece));
    stream->output_bytes += kPieceBytes;
    output_bytes_ += kPieceBytes;
    if (terminal) stream->finished = true;
  }
  stream->running = false;
  if (stream->discarded) {
    ReleaseLocked(*stream);
    if (stream->index < head_) {
      // Let go of: the caller may have room to read again.
      DropStreamLocked(FindLocked(stream->index));
      if (caller_waiting_) changed_.notify_all();
      return true;
    }
  } else if (stream->finished) {
    ReleaseWorkLocked(*stream);
  }
  if (caller_waiting_ && CallerMayGoOnLocked(*stream, input_was_full)) changed_.notify_all();
  return true;
}

// Whether the caller, waiting in NextPiece for the record it writes, should
// wake after a step on `stream`. Once it has had to wait, it wakes when a few
// pieces are ready, not for each one: handing every small file across on its
// own costs more than inflating it.
bool ExtractPipeline::CallerMayGoOnLocked(const Stream& stream, bool input_was_full) {
  if (stream.index < head_) return true;  // a record was let go of: room to read
  if (input_was_full && input_bytes_ < kInputBudget) return true;
  const auto head = FindLocked(head_);
  if (head == streams_.end() || (*head)->index != head_ || (*head)->output.empty()) return false;
  return output_bytes_ + (*head)->output_bytes >= kWakePieces * kPieceBytes ||
         PickLocked() == nullptr;
}

// Before the first of a record's output is inflated, by whichever of the
// caller and the workers comes to it first: its own file, when the file
// system makes unnamed ones. Nothing anyone can see: the name comes when
// the caller puts it in place, in record order.
void ExtractPipeline::MakeFileLocked(std::unique_lock<std::mutex>& lock, Stream& stream) {
  if (stream.discarded) {
    stream.writes = Stream::Writes::kCaller;
    return;
  }
  stream.writes = Stream::Writes::kMaking;
  lock.unlock();
  std::unique_ptr<NewFile> file = output_folder_->CreateUnnamed();
  Relock(lock);
  stream.file = std::move(file);
  stream.writes = stream.file ? Stream::Writes::kWorker : Stream::Writes::kCaller;
  if (file_awaited_ == stream.index) changed_.notify_all();
}

// Writes a finished piece to the record's own file. The one-thread reader
// stopped at the first chunk it could not write: a piece that fails is
// replaced by that failure, at the start of the piece.
void ExtractPipeline::WriteOut(Stream& stream, OutputPiece* piece) {
  if (piece->size > 0 && !stream.file->Write(piece->data.get(), piece->size)) {
    ChunkMark failed{0, stream.consumed_written, RecordFailure::kWriteFailed};
    failed.error = stream.file->last_error();
    piece->marks.assign(1, failed);
  } else if (!piece->marks.empty()) {
    stream.consumed_written = piece->marks.back().consumed;
  }
  piece->written = true;
  // In the file or failed, the bytes are wiped here, off the pipeline's
  // lock, and the buffer goes back at once.
  piece->WipeBytes();
}

// After the terminal mark, or for a record nobody wants: the segment being
// inflated and the inflater go back.
void ExtractPipeline::ReleaseWorkLocked(Stream& stream) {
  if (stream.current) {
    input_bytes_ -= stream.current->bytes.size();
    RecycleSegmentLocked(std::move(stream.current));
  }
  for (auto& segment : stream.input) {
    input_bytes_ -= segment->bytes.size();
    RecycleSegmentLocked(std::move(segment));
  }
  stream.input.clear();
  RecyclePieceLocked(&stream.building);
  if (stream.inflate) {
    stream.inflate->Reset();
    if (spare_inflaters_.size() < kSpareInflaters) {
      spare_inflaters_.push_back(std::move(stream.inflate));
    }
    stream.inflate.reset();
  }
}

// Inflates the stream's current segment until a piece is full, the segment
// is used up or the record's outcome is known. Finished pieces go to
// *done. Returns the input bytes let go of.
std::size_t ExtractPipeline::Advance(Stream& stream, bool write_out, std::vector<OutputPiece>* done,
                                     std::unique_ptr<Segment>* used) {
  Segment& segment = *stream.current;
  OutputPiece& piece = stream.building;
  auto finish_piece = [&] {
    stream.produced += piece.size;
    if (write_out) WriteOut(stream, &piece);
    done->push_back(std::move(piece));
    piece = OutputPiece{};
  };
  // The segment's chunks lie back to back, so the inflater takes the whole
  // rest of it at once (its fast path needs long input); what it took tells
  // which chunks are behind it. A chunk is marked once its outcome is known.
  const std::size_t count = segment.lengths.size();
  auto mark_chunk = [&](ChunkMark mark) {
    stream.consumed += segment.lengths[stream.chunk];
    stream.chunk_start += segment.lengths[stream.chunk];
    ++stream.chunk;
    mark.output_end = piece.size;
    mark.consumed = stream.consumed;
    piece.marks.push_back(mark);
    return mark.terminal();
  };
  // A chunk the stream has gone on past: neither its end nor a fault lies
  // in it (the stream ending exactly at the record's last byte is checked
  // where the input runs out).
  auto mark_passed = [&](std::size_t position) {
    while (stream.chunk < count && stream.chunk_start + segment.lengths[stream.chunk] < position) {
      if (mark_chunk(ChunkMark{})) return true;
    }
    return false;
  };
  while (stream.chunk < count) {
    const std::uint8_t* in = segment.bytes.data() + stream.position;
    std::size_t left = segment.bytes.size() - stream.position;
    const std::size_t before = piece.size;
    // Every writer stores the true length, so a stream that runs past it is
    // damaged: it is inflated one byte past the length and no further.
    const std::size_t room = static_cast<std::size_t>(
        std::min<std::uint64_t>(kPieceBytes, stream.size + 1 - stream.produced));
    const ZlibFramedInflate::Status status =
        stream.inflate->Run(&in, &left, piece.data.get(), room, &piece.size);
    stream.position = segment.bytes.size() - left;
    // The output is summed here, while it is still in this core's cache.
    stream.adler = Adler32(stream.adler, piece.data.get() + before, piece.size - before);
    const bool too_long = stream.produced + piece.size > stream.size;
    bool terminal = mark_passed(stream.position);
    if (!terminal && too_long) {
      ChunkMark mark;
      mark.failure = RecordFailure::kDamaged;
      terminal = mark_chunk(mark);
    } else if (!terminal) {
      switch (status) {
        case ZlibFramedInflate::Status::kOutputFull:
          finish_piece();
          return 0;
        case ZlibFramedInflate::Status::kDamaged: {
          ChunkMark mark;
          mark.failure = RecordFailure::kDamaged;
          terminal = mark_chunk(mark);
          break;
        }
        case ZlibFramedInflate::Status::kEnded: {
          // The trailer ends in this chunk: the stream must end exactly
          // where the record's chunks end.
          const std::size_t chunk_end = stream.chunk_start + segment.lengths[stream.chunk];
          ChunkMark mark;
          mark.ended = true;
          // RFC 1950: the trailer holds the Adler-32 of the whole output.
          mark.adler_mismatch = stream.adler != stream.inflate->trailer();
          mark.damaged_after =
              chunk_end != stream.position ||
              stream.consumed + segment.lengths[stream.chunk] != stream.packed_size ||
              stream.produced + piece.size != stream.size;
          terminal = mark_chunk(mark);
          break;
        }
        case ZlibFramedInflate::Status::kNeedInput:
          // All taken, all given: the last chunks are behind the stream.
          while (!terminal && stream.chunk < count) {
            ChunkMark mark;
            mark.damaged_after =
                stream.consumed + segment.lengths[stream.chunk] == stream.packed_size;
            terminal = mark_chunk(mark);
          }
          break;
      }
    }
    if (terminal) {
      finish_piece();
      return 0;
    }
  }
  if (segment.failure != RecordFailure::kNone) {
    piece.marks.push_back(ChunkMark{piece.size, stream.consumed, segment.failure});
    finish_piece();
    return 0;
  }
  // The segment is used up: its output so far goes to the writer now.
  const std::size_t freed = segment.bytes.size();
  SecureWipe(segment.bytes.data(), segment.bytes.size());
  segment.bytes.clear();
  *used = std::move(stream.current);
  if (piece.size > 0 || !piece.marks.empty()) finish_piece();
  return freed;
}

}  // namespace tarnvault
