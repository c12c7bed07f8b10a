// Decryption and decompression of a container's file data on worker
// threads, handed back in record order.
//
// The caller's thread reads the data area front to back (reading the
// container stays on one thread, in one order), decrypts each chunk with
// the key slice of its global index as it reads it, and cuts each File
// record's chunks into segments of about kSegmentBytes. Workers inflate a
// segment with the record's own zlib stream, so the segments of one record
// are inflated one after the other while other records, or the reading and
// writing of this one, go on at the same time. The caller takes the output
// back record by record, piece by piece, with a mark at the end of each
// chunk that says what the one-thread reader would have found there (the
// Adler-32 check of the stream's trailer included): the caller writes (or,
// for a file made without a name, finds it written), reports progress and
// stops where that reader stopped, exactly as before.
//
// Memory stays bounded whatever the container claims: at most
// kInputBudget bytes of read data wait for the workers, each record holds
// at most kStreamOutputCap bytes of output, all records ahead of the one
// being written at most kOutputBudget, and the reader runs at most
// kRecordsAhead File records ahead. No size from the container is used to
// allocate anything. Every buffer that held plain data is wiped before it
// is released or reused.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/secure_wipe.h"
#include "format/container.h"
#include "format/file_system.h"

namespace tarnvault {

class ChunkCipher;
class WorkPool;
class ZlibFramedInflate;

inline constexpr std::size_t kSegmentBytes = 256 * 1024;
inline constexpr std::size_t kPieceBytes = 128 * 1024;
// Bytes past a piece's output that the inflater may have written.
inline constexpr std::size_t kPieceSlack = 16;
inline constexpr std::size_t kInputBudget = 8 * 1024 * 1024;
inline constexpr std::size_t kStreamOutputCap = 64 * kPieceBytes;
inline constexpr std::size_t kOutputBudget = 16 * 1024 * 1024;
inline constexpr std::size_t kRecordsAhead = 64;

// What the one-thread reader finds at the end of one chunk of a record.
struct ChunkMark {
  // The output of this chunk (and of the ones before it in this piece) ends
  // here in the piece.
  std::size_t output_end = 0;
  // The record's packed bytes up to and including this chunk: its percent.
  std::uint64_t consumed = 0;
  // The record fails here, before this chunk counts (kDamaged: a chunk
  // outside the record or the data area, a bad length, a broken stream;
  // kReadFailed: reading the container failed).
  RecordFailure failure = RecordFailure::kNone;
  // The zlib stream ended in this chunk; `adler_mismatch`: the Adler-32
  // its trailer holds is not that of the output.
  bool ended = false;
  bool adler_mismatch = false;
  // The record is damaged, found after this chunk counts: the stream ended
  // short of the record's chunks or ran past them.
  bool damaged_after = false;
  // With kWriteFailed from a worker: the system's error.
  SystemError error = 0;

  bool terminal() const { return failure != RecordFailure::kNone || ended || damaged_after; }
};

// A piece of a record's output. The last mark of a record's last piece is
// terminal; bytes after a piece's last mark belong to the next chunk.
struct OutputPiece {
  OutputPiece() = default;
  OutputPiece(OutputPiece&& other) noexcept
      : data(std::move(other.data)),
        size(std::exchange(other.size, 0)),
        written(std::exchange(other.written, false)),
        marks(std::move(other.marks)) {}
  OutputPiece& operator=(OutputPiece&& other) noexcept {
    if (this != &other) {
      Wipe();
      data = std::move(other.data);
      size = std::exchange(other.size, 0);
      written = std::exchange(other.written, false);
      marks = std::move(other.marks);
    }
    return *this;
  }
  // The bytes are plain file data.
  ~OutputPiece() { Wipe(); }
  void Wipe() {
    WipeBytes();
    written = false;
    marks.clear();
  }
  // The inflater may have written a little past `size`: that goes too.
  void WipeBytes() {
    if (data) SecureWipe(data.get(), std::min(size + kPieceSlack, kPieceBytes));
    size = 0;
  }

  std::unique_ptr<std::uint8_t[]> data;  // kPieceBytes long; `size` of them used
  std::size_t size = 0;
  bool written = false;  // a worker has written the bytes to the record's file
  std::vector<ChunkMark> marks;
};

class ExtractPipeline {
 public:
  struct Start {
    std::uint64_t position = 0;     // the first chunk after the password record
    std::uint64_t data_end = 0;     // where the directory begins
    std::uint64_t chunk_index = 0;  // the global index of that chunk
    // When set, the files go below this folder, and where it can make
    // unnamed files (Folder::CreateUnnamed) the workers write each
    // record's output into one of its own; the caller then only puts it in
    // place. Otherwise the caller writes the pieces. Outlives the pipeline.
    Folder* output_folder = nullptr;
  };

  // Reads `container` (positioned anywhere) on the caller's thread;
  // decrypts with `cipher`, which must not change while the pipeline
  // lives; `threads` workers (0: one per processor). The workers stop early
  // once `abort` is set.
  ExtractPipeline(File& container, const Start& start, const ContainerRecordList& records,
                  const ChunkCipher& cipher, unsigned threads, const std::atomic<bool>& abort);
  // Stops the workers and waits for them; wipes everything.
  ~ExtractPipeline();
  ExtractPipeline(const ExtractPipeline&) = delete;
  ExtractPipeline& operator=(const ExtractPipeline&) = delete;

  // The next piece of the output of File record `index`. Records are taken
  // in list order: asking for a record lets go of every one before it.
  // The piece's old bytes are wiped and reused. False, and no piece, once
  // the abort flag is set.
  bool NextPiece(std::size_t index, OutputPiece* piece);

  // Before File record `index` is extracted; reads up to its start.
  // `in_place`: it starts where the one before it ended (as the
  // directory's offset says); nothing else is decided when it does not.
  // `file`: when the files go below Start::output_folder, the record's own
  // file made without a name, or null when the caller makes and writes the
  // file itself; decided by the first of the caller and the workers to
  // come to the record. The workers write the pieces they make while the
  // record is still ahead of the one being written (`written`); the caller
  // writes the rest to `file`, and after the last piece TakeFile gives it
  // the file to put in place.
  struct Opening {
    bool in_place = false;
    NewFile* file = nullptr;
  };
  Opening Open(std::size_t index);
  std::unique_ptr<NewFile> TakeFile(std::size_t index);

  // File record `index` is not extracted: its chunks are only walked.
  // kNone when they lie where the directory says, else kDamaged or
  // kReadFailed.
  RecordFailure Skip(std::size_t index);

  // No File record from `index` on is extracted (they will all be
  // skipped): workers spend no more time on them.
  void SkipFrom(std::size_t index);

  // The system error of the failed read behind a kReadFailed.
  SystemError read_error() const { return read_error_; }

 private:
  struct Segment;
  struct Stream;
  // Ordered by record index.
  using StreamList = std::vector<std::unique_ptr<Stream>>;

  // The pipeline's lock, taken after a short spin.
  std::unique_lock<std::mutex> Lock();
  void Relock(std::unique_lock<std::mutex>& lock);

  // Reading, on the caller's thread.
  bool CanReadLocked() const;
  bool ShouldReadLocked(const Stream& head) const;
  void ReadSome();
  void ReadSegments();
  RecordFailure ReadChunk(Segment* segment, bool keep);
  RecordFailure Fetch(std::uint64_t position, void* out, std::size_t size);
  void FinishSegment(Stream& stream, bool last);
  Stream& StreamFor(std::size_t index);
  void MoveHead(std::size_t index);
  StreamList::iterator DropStreamLocked(StreamList::iterator it);
  StreamList::iterator FindLocked(std::size_t index);
  void ReleaseLocked(Stream& stream);
  void ReleaseWorkLocked(Stream& stream);

  // Work, on the workers.
  void RunWorker();
  bool StepLocked(std::unique_lock<std::mutex>& lock, Stream* stream);
  void MakeFileLocked(std::unique_lock<std::mutex>& lock, Stream& stream);
  void WriteOut(Stream& stream, OutputPiece* piece);
  Stream* PickLocked();
  bool MayProduceLocked(const Stream& stream) const;
  void KickLocked();
  std::size_t Advance(Stream& stream, bool write_out, std::vector<OutputPiece>* done,
                      std::unique_ptr<Segment>* used);
  std::unique_ptr<Segment> NewSegmentLocked();
  void RecycleSegmentLocked(std::unique_ptr<Segment> segment);
  bool CallerMayGoOnLocked(const Stream& stream, bool input_was_full);
  void NewPieceLocked(OutputPiece* piece);
  void RecyclePieceLocked(OutputPiece* piece, bool keep_marks = false);

  File& file_;
  const ContainerRecordList& records_;
  const ChunkCipher& cipher_;
  const std::atomic<bool>& abort_;
  const std::uint64_t data_end_;
  Folder* const output_folder_;

  // Reader state (caller's thread only).
  std::uint64_t position_;
  std::uint64_t chunk_index_;
  std::size_t reading_ = 0;  // the record being read (or the next to read)
  bool reading_started_ = false;
  std::uint64_t read_consumed_ = 0;  // packed bytes of that record read so far
  std::unique_ptr<Segment> building_;
  bool reader_stopped_ = false;
  std::vector<std::uint8_t> read_buffer_;
  std::uint64_t buffer_start_ = 0;
  std::size_t buffer_length_ = 0;
  SystemError read_error_ = 0;

  // Shared state, guarded by mutex_.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  StreamList streams_;
  std::size_t head_ = 0;
  std::size_t skip_from_ = static_cast<std::size_t>(-1);
  std::size_t input_bytes_ = 0;
  std::size_t output_bytes_ = 0;  // pieces waiting, all streams but the head
  unsigned workers_running_ = 0;
  unsigned worker_limit_ = 1;
  bool stopping_ = false;
  std::exception_ptr worker_error_;  // what a worker threw
  std::vector<std::unique_ptr<std::uint8_t[]>> spare_pieces_;
  std::vector<std::unique_ptr<ZlibFramedInflate>> spare_inflaters_;
  std::vector<std::unique_ptr<Segment>> spare_segments_;
  std::vector<std::unique_ptr<Stream>> spare_streams_;
  bool caller_waiting_ = false;  // in NextPiece, for a worker's step
  static constexpr std::size_t kNoRecord = static_cast<std::size_t>(-1);
  std::size_t file_awaited_ = kNoRecord;  // in Open, for this record's file

  std::unique_ptr<WorkPool> pool_;  // last: joined first
};

}  // namespace tarnvault
