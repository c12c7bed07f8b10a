// Helpers shared by the tests: scratch folders, files as bytes, recording
// event sinks, prefix sources and a file system that fails on request.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "format/container.h"
#ifdef _WIN32
#include "win/handles_win.h"
#endif

namespace tarnvault::testing {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder removed with everything in it at the end of the test.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::u16string u16() const { return path_.u16string(); }
  std::filesystem::path operator/(const std::filesystem::path& sub) const { return path_ / sub; }

 private:
  std::filesystem::path path_;
};

std::u16string U16(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);
Bytes ReadBytes(const std::filesystem::path& path);
void WriteText(const std::filesystem::path& path, std::string_view text);
// Deterministic bytes: mixed text-like and random-like content.
Bytes PatternBytes(std::size_t size, std::uint32_t seed, bool compressible = true);
// Every file below `root` (relative path with '/', contents), sorted.
std::vector<std::pair<std::string, Bytes>> TreeContents(const std::filesystem::path& root);
// The folder holding the committed fixtures.
std::filesystem::path FixturesFolder();

// Records everything the container code shows and answers questions from a
// script.
class RecordingEvents : public JobEvents {
 public:
  bool Started(Direction) override;
  bool RecordBegins(Direction, const RecordView& record) override;
  bool RecordDone(Direction) override;
  bool Percent(Direction, int percent) override;
  void Reset(Direction) override;
  ConfirmResult AskOverwrite(std::u16string_view name) override;
  int ShowMessage(const UserMessage& message) override;
  void ShowFileError(const std::u16string& path, SystemError error) override;
  void NotifyCreated(const std::u16string& path) override;

  std::deque<ConfirmResult> overwrite_answers;  // kCancel when empty
  int message_reply = kReplyNo;
  // Called with every percent; returning false asks for a stop.
  std::function<bool(int)> on_percent;

  std::vector<int> codes;  // progress codes in order
  std::vector<std::u16string> begun;
  std::vector<int> percents;
  std::vector<std::u16string> asked;
  std::vector<UserMessage> messages;
  std::vector<std::u16string> file_errors;
  std::vector<std::u16string> created;
};

// "KZQ" for containers and a caller-given stub.
class TestPrefixes : public PrefixSource {
 public:
  explicit TestPrefixes(Bytes stub = {}) : stub_(std::move(stub)) {}
  bool Load(int resource_id, std::span<const std::uint8_t>* bytes) override;

 private:
  Bytes kzq_{'K', 'Z', 'Q'};
  Bytes stub_;
};

// A new file of a wrapped folder, call for call. Placing it hands the
// folder it goes into down to the native folder underneath.
class ForwardingNewFile : public NewFile {
 public:
  explicit ForwardingNewFile(std::unique_ptr<NewFile> inner) : inner_(std::move(inner)) {}
  long long Read(void* buffer, std::size_t size) override { return inner_->Read(buffer, size); }
  bool Write(const void* data, std::size_t size) override { return inner_->Write(data, size); }
  bool Seek(std::uint64_t position) override { return inner_->Seek(position); }
  std::optional<std::uint64_t> Position() override { return inner_->Position(); }
  std::optional<std::uint64_t> Size() override { return inner_->Size(); }
  SystemError last_error() const override { return inner_->last_error(); }
  PlaceResult Place(Folder& folder, std::u16string_view name, const Placement& placement,
                    Durability durability) override;

 protected:
  std::unique_ptr<NewFile> inner_;
};

// A native folder, call for call, except that it makes no files without a
// name (like ForwardingFileSystem). Every folder opened through it is
// wrapped by `wrap` (by default in a plain ForwardingFolder), so a test's
// folder type reaches the whole tree.
class ForwardingFolder : public Folder {
 public:
  using Wrapper = std::function<std::unique_ptr<Folder>(std::unique_ptr<Folder>)>;
  explicit ForwardingFolder(std::unique_ptr<Folder> inner, Wrapper wrap = nullptr)
      : inner_(std::move(inner)), wrap_(std::move(wrap)) {}
  Folder& inner() { return *inner_; }

  const std::u16string& path() const override { return inner_->path(); }
  OpenResult OpenFolder(std::u16string_view name, bool create, std::unique_ptr<Folder>* folder,
                        bool* created, SystemError* error) override;
  EntryKind Entry(std::u16string_view name, FileIdentity* identity) override {
    return inner_->Entry(name, identity);
  }
  std::unique_ptr<NewFile> CreateTemporary(SystemError* error) override;
  bool RemoveFile(std::u16string_view name, const std::optional<FileIdentity>& expected,
                  SystemError* error) override {
    return inner_->RemoveFile(name, expected, error);
  }
  bool RemoveEmptyFolder(std::u16string_view name, SystemError* error) override {
    return inner_->RemoveEmptyFolder(name, error);
  }

 protected:
  std::unique_ptr<Folder> inner_;
  Wrapper wrap_;
};

// The native folder underneath any number of ForwardingFolders.
Folder& NativeFolderOf(Folder& folder);

// Every entry of a folder as FileSystem::ListFolder hands them over; no
// value when the listing fails.
std::optional<std::vector<FolderEntry>> ListEntries(FileSystem& fs, const std::u16string& path,
                                                    SystemError* error);

// The native file system, call for call: tests derive from it and change
// only the calls they make fail.
class ForwardingFileSystem : public FileSystem {
 public:
  std::unique_ptr<File> OpenRead(const std::u16string& path, Sharing sharing,
                                 SystemError* error) override;
  std::unique_ptr<Folder> OpenFolder(const std::u16string& path, SystemError* error) override;
  PathKind Kind(const std::u16string& path) override;
  std::optional<FileStamp> Stamp(const std::u16string& path) override;
  bool ListFolder(const std::u16string& path, const FolderEntrySink& sink,
                  SystemError* error) override;
  std::u16string ErrorText(SystemError error) override;
  SystemError NameError(std::u16string_view name) override;

 protected:
  // The folder OpenFolder returns for a native one; by default a plain
  // ForwardingFolder.
  virtual std::unique_ptr<Folder> WrapFolder(std::unique_ptr<Folder> folder);
};

// Wraps the native file system and fails on request: the n-th read of a
// file whose name ends with `fail_read_suffix`, or any write once
// `write_budget` bytes have been written to pending files.
class FaultyFileSystem : public ForwardingFileSystem {
 public:
  std::unique_ptr<File> OpenRead(const std::u16string& path, Sharing sharing,
                                 SystemError* error) override;

  std::u16string fail_read_suffix;
  int fail_read_at = -1;                // 0-based read call on that file
  std::optional<Sharing> fail_sharing;  // only files opened this way
  long long write_budget = -1;          // bytes; -1 for no limit
  bool fail_create = false;
  long long written = 0;

 protected:
  std::unique_ptr<Folder> WrapFolder(std::unique_ptr<Folder> folder) override;
};

// Wraps the native file system and makes the file whose path ends with
// `changing_suffix` change while it is read, the way another program's
// writes look to the reader: once the read numbered `change_at` (0-based)
// has been served, the file is cut short to 1000 bytes (reads from there on
// find its end), rewritten in place (same length, later write time) or
// grown by 4096 bytes (one more read returns them). Its length and stamp say
// so from then on.
class ChangingFileSystem : public ForwardingFileSystem {
 public:
  enum class Change { kCutShort, kRewritten, kGrown };
  std::unique_ptr<File> OpenRead(const std::u16string& path, Sharing sharing,
                                 SystemError* error) override;

  std::u16string changing_suffix;
  int change_at = 0;
  Change change = Change::kCutShort;
};

// The 544-byte trailer of a container holding `count` records (check bytes
// zero).
Bytes Trailer(std::uint32_t count);
// Appends one directory record in its file layout (kind 1 File, 2
// FolderBegin, 3 FolderEnd); the offsets and sizes matter only for files.
void PutDirectoryRecord(Bytes* out, std::uint8_t kind, std::u16string_view name,
                        std::uint32_t offset = 0, std::uint32_t size = 0, std::uint32_t packed = 0);

// Writes a container of `source` (a file or folder) to `output` with
// `threads` workers (0: one per processor); returns the result.
ArchiveResult Encrypt(FileSystem& fs, JobEvents& events, const std::filesystem::path& source,
                      const std::filesystem::path& output, std::string_view password,
                      PrefixSource* prefixes = nullptr, int prefix_id = kContainerPrefixResource,
                      std::uint32_t seed = 1, unsigned threads = 0);

// What an extraction left behind besides its result.
struct DecryptInfo {
  bool skipped = false;
  RecordFailure failure = RecordFailure::kNone;
};

// Extracts `container` into `folder` with the payload offset its name says.
// `threads` as CSelfExtractor::SetThreads takes it.
ArchiveResult Decrypt(FileSystem& fs, JobEvents& events, const std::filesystem::path& container,
                      const std::filesystem::path& folder, std::string_view password,
                      int confirm_overwrite = 0, DecryptInfo* info = nullptr, unsigned threads = 0);

// Removes a tree that may hold links made by MakeLink, never following one.
void RemoveTree(const std::filesystem::path& root);

// Makes `link` a symbolic link to `target` (a folder or a file); false when
// none could be made. A ScratchFolder removes the links made below it
// before anything else. A link to a missing target is a file link. Under
// Wine, which makes no link through the Windows calls but shows the host's
// symbolic links as reparse points, the host's ln makes it; a link that
// leads nowhere cannot be seen there, and the call returns false.
bool MakeLink(const std::filesystem::path& link, const std::filesystem::path& target);
// True when the tests run under Wine.
bool UnderWine();

#ifndef _WIN32
// Runs `body` in a child process that an alarm ends after `seconds`, for a
// test of something that could hang: the status `body` returned (-1 when
// no child could be started), or no value when the alarm had to end it.
// The child reports through the status only; gtest assertions there are
// lost.
std::optional<int> RunWithin(unsigned seconds, const std::function<int()>& body);
#endif

#ifdef _WIN32
// A named pipe `name` (\\.\pipe\...) with a few instances waiting for
// clients, so that every open of the name connects at once; Close() ends
// any read that waits on it.
class PipeServer {
 public:
  explicit PipeServer(const std::wstring& name);
  ~PipeServer();
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;
  bool ok() const;
  void Close();

 private:
  UniqueFileHandle instances_[4];
};

// The host's name for a path under Wine; empty elsewhere.
std::string UnixPath(const std::filesystem::path& path);
// Runs a program of the host (not a Windows one) under Wine, `argv` with the
// program first, and waits until it has ended.
void RunUnix(const std::vector<std::string>& argv);
#endif

}  // namespace tarnvault::testing
