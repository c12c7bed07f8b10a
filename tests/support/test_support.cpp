#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "base/text.h"

namespace tarnvault::testing {
namespace fs = std::filesystem;

namespace {

// Links made by MakeLink that still exist.
std::vector<fs::path>& MadeLinks() {
  static std::vector<fs::path> links;
  return links;
}

// Removes the links that MakeLink made below `folder`, before anything
// walks that folder: a walk that takes a link for a folder would go where
// it points, or round in circles (under Wine, which reports no reparse tag,
// std::filesystem cannot tell such a link from a folder).
void RemoveLinksBelow(const fs::path& folder) {
  std::vector<fs::path>& links = MadeLinks();
  const auto below = [&](const fs::path& link) {
    const std::wstring root = folder.wstring();
    return link.wstring().compare(0, root.size(), root) == 0;
  };
  std::vector<fs::path> doomed;
  std::copy_if(links.begin(), links.end(), std::back_inserter(doomed), below);
  links.erase(std::remove_if(links.begin(), links.end(), below), links.end());
  if (doomed.empty()) return;
#ifdef _WIN32
  if (UnderWine()) {
    std::vector<std::string> argv = {"/bin/rm", "-f"};
    for (const fs::path& link : doomed) argv.push_back(UnixPath(link));
    RunUnix(argv);
    return;
  }
#endif
  std::error_code ec;
  for (const fs::path& link : doomed) fs::remove(link, ec);
}

}  // namespace

void RemoveTree(const fs::path& root) {
  RemoveLinksBelow(root);
  std::error_code ec;
  fs::remove_all(root, ec);
}

ScratchFolder::ScratchFolder() {
  std::random_device seed;
  std::mt19937 random(seed());
  for (;;) {
    path_ = fs::temp_directory_path() / ("tarnvault-test-" + std::to_string(random()));
    std::error_code ec;
    if (fs::create_directory(path_, ec)) break;
  }
}

ScratchFolder::~ScratchFolder() {
  RemoveLinksBelow(path_);
  std::error_code ec;
  // Read-only files must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::u16string U16(const fs::path& path) { return path.u16string(); }

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& path, std::string_view text) {
  WriteBytes(path, Bytes(text.begin(), text.end()));
}

Bytes PatternBytes(std::size_t size, std::uint32_t seed, bool compressible) {
  Bytes out(size);
  std::mt19937 random(seed);
  static constexpr std::string_view kWords[] = {"vault ",   "tarn ", "key ",    "chunk ",
                                                "folder\n", "0123 ", "stream ", "the "};
  std::size_t i = 0;
  while (i < size) {
    if (compressible && random() % 4 != 0) {
      const std::string_view w = kWords[random() % 8];
      for (char c : w) {
        if (i < size) out[i++] = static_cast<std::uint8_t>(c);
      }
    } else {
      out[i++] = static_cast<std::uint8_t>(random());
    }
  }
  return out;
}

std::vector<std::pair<std::string, Bytes>> TreeContents(const fs::path& root) {
  std::vector<std::pair<std::string, Bytes>> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(entry.path(), root).generic_string();
    if (entry.is_directory()) {
      out.emplace_back(rel + "/", Bytes{});
    } else {
      out.emplace_back(rel, ReadBytes(entry.path()));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

fs::path FixturesFolder() {
  const char* env = std::getenv("TARNVAULT_FIXTURES");
  std::string folder = env != nullptr ? env : "tests/fixtures";
#ifdef _WIN32
  // Under Wine the build passes a Unix path; drive Z: is the Unix root.
  if (!folder.empty() && folder[0] == '/') folder = "Z:" + folder;
#endif
  return fs::path(folder);
}

bool RecordingEvents::Started(Direction) {
  codes.push_back(0);
  return true;
}
bool RecordingEvents::RecordBegins(Direction, const RecordView& record) {
  codes.push_back(1);
  begun.emplace_back(record.name);
  return true;
}
bool RecordingEvents::RecordDone(Direction) {
  codes.push_back(2);
  return true;
}
bool RecordingEvents::Percent(Direction, int percent) {
  codes.push_back(3);
  percents.push_back(percent);
  return on_percent ? on_percent(percent) : true;
}
void RecordingEvents::Reset(Direction) { codes.push_back(4); }
ConfirmResult RecordingEvents::AskOverwrite(std::u16string_view name) {
  codes.push_back(5);
  asked.emplace_back(name);
  if (overwrite_answers.empty()) return ConfirmResult::kCancel;
  const ConfirmResult answer = overwrite_answers.front();
  overwrite_answers.pop_front();
  return answer;
}
int RecordingEvents::ShowMessage(const UserMessage& message) {
  messages.push_back(message);
  return message.buttons == MessageButtons::kYesNo ? message_reply : kReplyOk;
}
void RecordingEvents::ShowFileError(const std::u16string& path, SystemError) {
  file_errors.push_back(path);
}
void RecordingEvents::NotifyCreated(const std::u16string& path) { created.push_back(path); }

bool TestPrefixes::Load(int resource_id, std::span<const std::uint8_t>* bytes) {
  if (resource_id == kContainerPrefixResource) {
    *bytes = kzq_;
    return true;
  }
  if (resource_id == kStubResource && !stub_.empty()) {
    *bytes = stub_;
    return true;
  }
  return false;
}

namespace {

class CountingFile : public File {
 public:
  CountingFile(std::unique_ptr<File> inner, int fail_at)
      : inner_(std::move(inner)), fail_at_(fail_at) {}
  long long Read(void* buffer, std::size_t size) override {
    if (reads_++ == fail_at_) return -1;
    return inner_->Read(buffer, size);
  }
  bool Write(const void* data, std::size_t size) override { return inner_->Write(data, size); }
  bool Seek(std::uint64_t position) override { return inner_->Seek(position); }
  std::optional<std::uint64_t> Position() override { return inner_->Position(); }
  std::optional<std::uint64_t> Size() override { return inner_->Size(); }
  SystemError last_error() const override {
    return reads_ > fail_at_ && fail_at_ >= 0 ? 5 : inner_->last_error();
  }

 private:
  std::unique_ptr<File> inner_;
  int fail_at_;
  int reads_ = 0;
};

// A folder whose new files draw on the owner's write budget and are not
// made at all when it says so.
class FaultyFolder final : public ForwardingFolder {
 public:
  FaultyFolder(std::unique_ptr<Folder> inner, FaultyFileSystem& owner)
      : ForwardingFolder(std::move(inner),
                         [&owner](std::unique_ptr<Folder> child) -> std::unique_ptr<Folder> {
                           return std::make_unique<FaultyFolder>(std::move(child), owner);
                         }),
        owner_(owner) {}
  std::unique_ptr<NewFile> CreateTemporary(SystemError* error) override;

 private:
  FaultyFileSystem& owner_;
};

class BudgetNewFile final : public ForwardingNewFile {
 public:
  BudgetNewFile(std::unique_ptr<NewFile> inner, FaultyFileSystem& owner)
      : ForwardingNewFile(std::move(inner)), owner_(owner) {}
  bool Write(const void* data, std::size_t size) override {
    if (owner_.write_budget >= 0 &&
        owner_.written + static_cast<long long>(size) > owner_.write_budget) {
      failed_ = true;
      return false;
    }
    owner_.written += static_cast<long long>(size);
    return inner_->Write(data, size);
  }
  SystemError last_error() const override { return failed_ ? 28 : inner_->last_error(); }

 private:
  FaultyFileSystem& owner_;
  bool failed_ = false;
};

std::unique_ptr<NewFile> FaultyFolder::CreateTemporary(SystemError* error) {
  if (owner_.fail_create) {
    *error = 13;
    return nullptr;
  }
  auto file = inner().CreateTemporary(error);
  if (!file) return file;
  return std::make_unique<BudgetNewFile>(std::move(file), owner_);
}

}  // namespace

PlaceResult ForwardingNewFile::Place(Folder& folder, std::u16string_view name,
                                     const Placement& placement, Durability durability) {
  return inner_->Place(NativeFolderOf(folder), name, placement, durability);
}

Folder::OpenResult ForwardingFolder::OpenFolder(std::u16string_view name, bool create,
                                                std::unique_ptr<Folder>* folder, bool* created,
                                                SystemError* error) {
  std::unique_ptr<Folder> child;
  const OpenResult result = inner_->OpenFolder(name, create, &child, created, error);
  if (result == OpenResult::kOpened) {
    *folder =
        wrap_ ? wrap_(std::move(child)) : std::make_unique<ForwardingFolder>(std::move(child));
  }
  return result;
}

std::unique_ptr<NewFile> ForwardingFolder::CreateTemporary(SystemError* error) {
  auto file = inner_->CreateTemporary(error);
  if (!file) return file;
  return std::make_unique<ForwardingNewFile>(std::move(file));
}

std::optional<std::vector<FolderEntry>> ListEntries(FileSystem& fs, const std::u16string& path,
                                                    SystemError* error) {
  std::vector<FolderEntry> entries;
  const bool listed = fs.ListFolder(
      path,
      [&entries](const FolderEntry& entry) {
        entries.push_back(entry);
        return true;
      },
      error);
  if (!listed) return std::nullopt;
  return entries;
}

Folder& NativeFolderOf(Folder& folder) {
  auto* wrapper = dynamic_cast<ForwardingFolder*>(&folder);
  return wrapper != nullptr ? NativeFolderOf(wrapper->inner()) : folder;
}

std::unique_ptr<Folder> FaultyFileSystem::WrapFolder(std::unique_ptr<Folder> folder) {
  return std::make_unique<FaultyFolder>(std::move(folder), *this);
}

std::unique_ptr<File> FaultyFileSystem::OpenRead(const std::u16string& path, Sharing sharing,
                                                 SystemError* error) {
  auto file = NativeFileSystem().OpenRead(path, sharing, error);
  if (file && !fail_read_suffix.empty() && EndsWithNoCase(path, fail_read_suffix) &&
      (!fail_sharing || *fail_sharing == sharing)) {
    return std::make_unique<CountingFile>(std::move(file), fail_read_at);
  }
  return file;
}

namespace {

class ChangingFile : public File {
 public:
  using Change = ChangingFileSystem::Change;
  ChangingFile(std::unique_ptr<File> inner, int change_at, Change change)
      : inner_(std::move(inner)), change_at_(change_at), change_(change) {}

  long long Read(void* buffer, std::size_t size) override {
    if (!changed_) {
      const long long n = inner_->Read(buffer, size);
      if (reads_++ == change_at_) ApplyChange();
      return n;
    }
    switch (change_) {
      case Change::kCutShort:
        return 0;
      case Change::kRewritten:
        return inner_->Read(buffer, size);
      case Change::kGrown:
        break;
    }
    const long long n = inner_->Read(buffer, size);
    if (n != 0 || extra_served_) return n;
    extra_served_ = true;
    const std::size_t extra = std::min<std::size_t>(size, kGrowth);
    std::fill_n(static_cast<std::uint8_t*>(buffer), extra, std::uint8_t{'x'});
    return static_cast<long long>(extra);
  }
  bool Write(const void* data, std::size_t size) override { return inner_->Write(data, size); }
  bool Seek(std::uint64_t position) override { return inner_->Seek(position); }
  std::optional<std::uint64_t> Position() override { return inner_->Position(); }
  std::optional<std::uint64_t> Size() override {
    if (!changed_) return inner_->Size();
    return stamp_.size;
  }
  std::optional<FileStamp> Stamp() override {
    if (!changed_) return inner_->Stamp();
    return stamp_;
  }
  SystemError last_error() const override { return inner_->last_error(); }

 private:
  static constexpr std::size_t kGrowth = 4096;

  void ApplyChange() {
    const std::optional<FileStamp> before = inner_->Stamp();
    ASSERT_TRUE(before.has_value());
    changed_ = true;
    stamp_ = *before;
    stamp_.modified += 1;
    if (change_ == Change::kCutShort) stamp_.size = 1000;
    if (change_ == Change::kGrown) stamp_.size += kGrowth;
  }

  std::unique_ptr<File> inner_;
  int change_at_;
  Change change_;
  int reads_ = 0;
  bool changed_ = false;
  bool extra_served_ = false;
  FileStamp stamp_;
};

}  // namespace

std::unique_ptr<File> ChangingFileSystem::OpenRead(const std::u16string& path, Sharing sharing,
                                                   SystemError* error) {
  auto file = NativeFileSystem().OpenRead(path, sharing, error);
  if (file && !changing_suffix.empty() && EndsWithNoCase(path, changing_suffix)) {
    return std::make_unique<ChangingFile>(std::move(file), change_at, change);
  }
  return file;
}

std::unique_ptr<File> ForwardingFileSystem::OpenRead(const std::u16string& path, Sharing sharing,
                                                     SystemError* error) {
  return NativeFileSystem().OpenRead(path, sharing, error);
}
std::unique_ptr<Folder> ForwardingFileSystem::OpenFolder(const std::u16string& path,
                                                         SystemError* error) {
  auto folder = NativeFileSystem().OpenFolder(path, error);
  if (!folder) return folder;
  return WrapFolder(std::move(folder));
}
std::unique_ptr<Folder> ForwardingFileSystem::WrapFolder(std::unique_ptr<Folder> folder) {
  return std::make_unique<ForwardingFolder>(std::move(folder));
}
SystemError ForwardingFileSystem::NameError(std::u16string_view name) {
  return NativeFileSystem().NameError(name);
}
PathKind ForwardingFileSystem::Kind(const std::u16string& path) {
  return NativeFileSystem().Kind(path);
}
std::optional<FileStamp> ForwardingFileSystem::Stamp(const std::u16string& path) {
  return NativeFileSystem().Stamp(path);
}
bool ForwardingFileSystem::ListFolder(const std::u16string& path, const FolderEntrySink& sink,
                                      SystemError* error) {
  return NativeFileSystem().ListFolder(path, sink, error);
}
std::u16string ForwardingFileSystem::ErrorText(SystemError error) {
  return NativeFileSystem().ErrorText(error);
}

Bytes Trailer(std::uint32_t count) {
  Bytes t(kTrailerLength, 0);
  for (std::size_t i = 0; i < 4; ++i) t[i] = static_cast<std::uint8_t>(count >> (8 * i));
  const std::u16string version = u"1.10";
  const std::u16string magic = u"!QORN_SFX!";
  for (std::size_t i = 0; i < version.size(); ++i)
    t[4 + 2 * i] = static_cast<std::uint8_t>(version[i]);
  for (std::size_t i = 0; i < magic.size(); ++i)
    t[12 + 2 * i] = static_cast<std::uint8_t>(magic[i]);
  return t;
}

void PutDirectoryRecord(Bytes* out, std::uint8_t kind, std::u16string_view name,
                        std::uint32_t offset, std::uint32_t size, std::uint32_t packed) {
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  if (kind == 1) {
    u32(offset);
    u32(size);
    u32(packed);
  }
  if (kind == 1 || kind == 2) {
    for (char16_t c : name) {
      out->push_back(static_cast<std::uint8_t>(c));
      out->push_back(static_cast<std::uint8_t>(c >> 8));
    }
    u32(static_cast<std::uint32_t>(name.size()));
  }
  out->push_back(kind);
}

ArchiveResult Encrypt(FileSystem& fs, JobEvents& events, const fs::path& source,
                      const fs::path& output, std::string_view password, PrefixSource* prefixes,
                      int prefix_id, std::uint32_t seed, unsigned threads) {
  CSelfExtractor extractor(fs, events);
  extractor.SetThreads(threads);
  ContainerRecordList records;
  std::u16string failed;
  SystemError error = 0;
  if (BuildRecordList(fs, U16(source), ListOptions{}, &records, &failed, &error) !=
      ListResult::kOk) {
    return ArchiveResult::kSourceUnreadable;
  }
  extractor.SetRecords(std::move(records));
  extractor.SetSourceFolder(std::u16string(ParentPath(U16(source))));
  extractor.SetPassword(password);
  extractor.SetCheckByteSeed([seed] { return seed; });
  TestPrefixes kzq;
  return extractor.CreateOutput(prefixes != nullptr ? *prefixes : kzq, prefix_id, U16(output),
                                JobOptions{});
}

ArchiveResult Decrypt(FileSystem& fs, JobEvents& events, const fs::path& container,
                      const fs::path& folder, std::string_view password, int confirm_overwrite,
                      DecryptInfo* info, unsigned threads) {
  CSelfExtractor extractor(fs, events);
  extractor.SetThreads(threads);
  extractor.SetContainerPath(U16(container));
  extractor.SetPayloadOffset(PayloadOffsetFor(U16(container)));
  extractor.SetPassword(password);
  JobOptions options;
  options.confirm_overwrite = confirm_overwrite;
  const ArchiveResult result = extractor.ExtractAll(U16(folder), options);
  if (info != nullptr) *info = DecryptInfo{extractor.skipped(), extractor.last_failure()};
  return result;
}

#ifdef _WIN32

// The Unix name of a file, for the helpers that run outside Wine.
std::string UnixPath(const fs::path& path) {
  using Convert = char*(__cdecl*)(const wchar_t*);
  const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (convert == nullptr) return {};
  char* unix_name = convert(path.wstring().c_str());
  if (unix_name == nullptr) return {};
  std::string result(unix_name);
  ::HeapFree(::GetProcessHeap(), 0, unix_name);
  return result;
}

namespace {

// One argument as Wine splits a command line for a Unix program: the
// Windows rules, not a shell's.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

// Runs a program of this machine (not a Windows one), `argv` with the
// program first, and waits until it has ended. Wine does not let a Windows
// process wait for a Unix one, so a shell around it leaves a file behind
// when it is done.
void RunUnix(const std::vector<std::string>& argv) {
  static int count = 0;
  const fs::path done =
      fs::temp_directory_path() / ("tarnvault-unix-" + std::to_string(::GetCurrentProcessId()) +
                                   "-" + std::to_string(++count) + ".done");
  std::string command = Quoted("/bin/sh") + " -c " + Quoted("\"$@\"; echo $? > \"$0\"") + " " +
                        Quoted(UnixPath(done.parent_path()) + "/" + done.filename().string());
  for (const std::string& arg : argv) command.append(" ").append(Quoted(arg));
  std::wstring wide(command.begin(), command.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process))
      << command;
  const UniqueObjectHandle thread(process.hThread);
  const UniqueObjectHandle owned(process.hProcess);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(done) || fs::file_size(done) == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "did not end: " << command;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  fs::remove(done);
}

bool UnderWine() { return !UnixPath(fs::temp_directory_path()).empty(); }

PipeServer::PipeServer(const std::wstring& name) {
  for (UniqueFileHandle& instance : instances_) {
    instance.Reset(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND,
                                      PIPE_TYPE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 4096,
                                      4096, 0, nullptr));
  }
}

PipeServer::~PipeServer() { Close(); }

bool PipeServer::ok() const {
  for (const UniqueFileHandle& instance : instances_) {
    if (!instance.valid()) return false;
  }
  return true;
}

void PipeServer::Close() {
  for (UniqueFileHandle& instance : instances_) instance.Reset();
}

bool MakeLink(const fs::path& link, const fs::path& target) {
  if (UnderWine()) {
    // Wine makes no link through the Windows calls, but shows the host's
    // symbolic links as reparse points.
    const std::string unix_target = UnixPath(target);
    const std::string unix_link = UnixPath(link);
    if (unix_target.empty() || unix_link.empty()) return false;
    RunUnix({"/bin/ln", "-s", unix_target, unix_link});
    MadeLinks().push_back(link);
    return ::GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  const DWORD flags = (fs::is_directory(target) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) |
                      SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return false;
  MadeLinks().push_back(link);
  return true;
}

#else

std::optional<int> RunWithin(unsigned seconds, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(seconds);
    ::_exit(body());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return std::nullopt;
}

bool UnderWine() { return false; }

bool MakeLink(const fs::path& link, const fs::path& target) {
  std::error_code ec;
  if (fs::is_directory(target)) {
    fs::create_directory_symlink(target, link, ec);
  } else {
    fs::create_symlink(target, link, ec);
  }
  if (!ec) MadeLinks().push_back(link);
  return !ec;
}

#endif

}  // namespace tarnvault::testing
