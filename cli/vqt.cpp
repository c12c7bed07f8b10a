#include "cli/vqt.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "format/aes.h"
#include "format/container.h"
#include "format/text.h"
#include "ui/message_table.h"

namespace tarnvault {
namespace {

constexpr std::u16string_view kUsage =
    u"Usage:\n"
    u"  vqt encrypt [-o DIR] [--sfx [--stub FILE]] [--password-file FILE] [--force]\n"
    u"              [--threads N] PATH\n"
    u"  vqt decrypt [-o DIR] [--password-file FILE] [--overwrite ask|all|none]\n"
    u"              [--threads N] PATH\n"
    u"  vqt list PATH\n"
    u"  vqt verify [--password-file FILE] [--threads N] PATH\n"
    u"  vqt help\n"
    u"\n"
    u"encrypt  compresses and encrypts the file or folder PATH into PATH.vqt, or\n"
    u"         with --sfx into the self-decrypting program PATH.exe\n"
    u"decrypt  extracts a container (.vqt) or a self-decrypting program (.exe)\n"
    u"list     shows the files and folders a container holds (no password needed)\n"
    u"verify   checks the password and every file of a container, writing nothing\n"
    u"\n"
    u"Options:\n"
    u"  -o DIR                write into DIR (default: the folder that holds PATH)\n"
    u"  --password-file FILE  take the password from the first line of FILE\n"
    u"                        (- for standard input); without it vqt asks on\n"
    u"                        the terminal\n"
    u"  --sfx                 write a self-decrypting program whose first part is\n"
    u"                        the stub program installed with vqt\n"
    u"  --stub FILE           with --sfx: take the stub from FILE instead\n"
    u"                        (exactly 785408 bytes)\n"
    u"  --force               replace an existing output file\n"
    u"  --overwrite MODE      files that already exist when decrypting: ask (the\n"
    u"                        default on a terminal), all (replace them) or none\n"
    u"                        (keep them; the default otherwise)\n"
    u"  --threads N           compress or decompress on N threads, 1 to 64\n"
    u"                        (default: one per processor); the container\n"
    u"                        is the same whatever N is\n"
    u"\n"
    u"A password is 1 to 64 ASCII characters.\n"
    u"\n"
    u"Exit status: 0 success, 1 failure, 2 wrong usage, 3 wrong password,\n"
    u"4 not a container or a damaged one, 5 cancelled or refused.\n";

constexpr std::size_t kMaxPasswordLength = 64;
// Enough to hold the longest allowed line with its ending and to see that a
// longer one is too long.
constexpr std::size_t kPasswordLineBuffer = 128;

// The progress bar waits this long before it first appears, so that short
// jobs print nothing, and is redrawn at most this often.
constexpr std::uint64_t kFirstDrawMs = 300;
constexpr std::uint64_t kRedrawMs = 100;
constexpr int kBarWidth = 24;

int Exit(VqtExit code) { return static_cast<int>(code); }

std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::u16string Number(std::uint64_t value) { return Widen(std::to_string(value)); }

constexpr std::u16string_view kSpecialFileText =
    u"not a file or a folder but a device, a pipe or a socket; it is not read";

std::u16string FileErrorLine(FileSystem& fs, const std::u16string& path, SystemError error,
                             std::u16string_view fallback) {
  if (error == kSpecialFileError) return path + u": " + std::u16string(kSpecialFileText);
  return path + u": " + (error != 0 ? fs.ErrorText(error) : std::u16string(fallback));
}

// ---------------------------------------------------------------------------
// Arguments

enum class Command { kEncrypt, kDecrypt, kList, kVerify };
enum class OverwriteMode { kDefault, kAsk, kAll, kNone };

struct Arguments {
  Command command = Command::kEncrypt;
  std::u16string path;
  std::optional<std::u16string> output_folder;
  std::optional<std::u16string> password_file;
  std::optional<std::u16string> stub;
  bool sfx = false;
  bool force = false;
  OverwriteMode overwrite = OverwriteMode::kDefault;
  unsigned threads = 0;  // 0: one per processor
};

enum class Option { kOutput, kPasswordFile, kSfx, kStub, kForce, kOverwrite, kThreads };

// More threads than this only cost memory: no machine vqt runs on gains
// from them.
constexpr unsigned kMaxThreads = 64;

struct OptionSpec {
  std::u16string_view name;
  Option option;
  bool takes_value;
  std::initializer_list<Command> commands;
};

const OptionSpec kOptions[] = {
    {u"-o", Option::kOutput, true, {Command::kEncrypt, Command::kDecrypt}},
    {u"--password-file",
     Option::kPasswordFile,
     true,
     {Command::kEncrypt, Command::kDecrypt, Command::kVerify}},
    {u"--sfx", Option::kSfx, false, {Command::kEncrypt}},
    {u"--stub", Option::kStub, true, {Command::kEncrypt}},
    {u"--force", Option::kForce, false, {Command::kEncrypt}},
    {u"--overwrite", Option::kOverwrite, true, {Command::kDecrypt}},
    {u"--threads",
     Option::kThreads,
     true,
     {Command::kEncrypt, Command::kDecrypt, Command::kVerify}},
};

// A decimal number from 1 to kMaxThreads, digits only.
std::optional<unsigned> ParseThreads(std::u16string_view text) {
  if (text.empty() || text.size() > 2) return std::nullopt;
  unsigned n = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - u'0');
  }
  if (n < 1 || n > kMaxThreads) return std::nullopt;
  return n;
}

struct Parsed {
  enum class What { kRun, kHelp, kUsageError } what = What::kRun;
  Arguments args;
  std::u16string error;
};

Parsed UsageError(std::u16string error) {
  Parsed parsed;
  parsed.what = Parsed::What::kUsageError;
  parsed.error = std::move(error);
  return parsed;
}

bool IsHelp(std::u16string_view arg) { return arg == u"help" || arg == u"--help" || arg == u"-h"; }

Parsed Parse(const std::vector<std::u16string>& argv) {
  Parsed parsed;
  if (argv.empty()) return UsageError(u"no command given");
  if (IsHelp(argv[0])) {
    parsed.what = Parsed::What::kHelp;
    return parsed;
  }
  Arguments& args = parsed.args;
  const std::u16string& command = argv[0];
  if (command == u"encrypt") {
    args.command = Command::kEncrypt;
  } else if (command == u"decrypt") {
    args.command = Command::kDecrypt;
  } else if (command == u"list") {
    args.command = Command::kList;
  } else if (command == u"verify") {
    args.command = Command::kVerify;
  } else {
    return UsageError(u"unknown command '" + command + u"'");
  }

  std::vector<std::u16string> paths;
  bool options_done = false;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::u16string& arg = argv[i];
    if (options_done || arg.size() < 2 || arg[0] != u'-') {
      paths.push_back(arg);
      continue;
    }
    if (arg == u"--") {
      options_done = true;
      continue;
    }
    if (arg == u"--help" || arg == u"-h") {
      parsed.what = Parsed::What::kHelp;
      return parsed;
    }
    std::u16string_view name = arg;
    std::optional<std::u16string> value;
    if (const std::size_t eq = arg.find(u'=');
        arg.starts_with(u"--") && eq != std::u16string::npos) {
      name = std::u16string_view(arg).substr(0, eq);
      value = arg.substr(eq + 1);
    }
    const auto known = std::find_if(std::begin(kOptions), std::end(kOptions),
                                    [&](const OptionSpec& s) { return s.name == name; });
    if (known == std::end(kOptions) || std::find(known->commands.begin(), known->commands.end(),
                                                 args.command) == known->commands.end()) {
      return UsageError(u"unknown option '" + std::u16string(name) + u"' for " + command);
    }
    if (known->takes_value && !value) {
      if (i + 1 >= argv.size()) return UsageError(u"option '" + arg + u"' needs a value");
      value = argv[++i];
    } else if (!known->takes_value && value) {
      return UsageError(u"option '" + std::u16string(name) + u"' takes no value");
    }
    switch (known->option) {
      case Option::kOutput:
        args.output_folder = *value;
        break;
      case Option::kPasswordFile:
        args.password_file = *value;
        break;
      case Option::kSfx:
        args.sfx = true;
        break;
      case Option::kStub:
        args.stub = *value;
        break;
      case Option::kForce:
        args.force = true;
        break;
      case Option::kOverwrite:
        if (*value == u"ask") {
          args.overwrite = OverwriteMode::kAsk;
        } else if (*value == u"all") {
          args.overwrite = OverwriteMode::kAll;
        } else if (*value == u"none") {
          args.overwrite = OverwriteMode::kNone;
        } else {
          return UsageError(u"--overwrite takes ask, all or none, not '" + *value + u"'");
        }
        break;
      case Option::kThreads:
        if (const auto n = ParseThreads(*value)) {
          args.threads = *n;
        } else {
          return UsageError(u"--threads takes a number from 1 to " + Number(kMaxThreads) +
                            u", not '" + *value + u"'");
        }
        break;
    }
  }
  if (paths.size() != 1) {
    return UsageError(paths.empty() ? u"no PATH given" : u"more than one PATH given");
  }
  args.path = std::move(paths[0]);
  if (args.path.empty()) return UsageError(u"PATH is empty");
  if (args.stub && !args.sfx) return UsageError(u"--stub is only used with --sfx");
  return parsed;
}

// ---------------------------------------------------------------------------
// Standard error and the progress bar

class Reporter {
 public:
  Reporter(Console& console, std::function<std::uint64_t()> clock)
      : console_(console),
        clock_(std::move(clock)),
        show_progress_(console.IsTerminal(ConsoleStream::kErr)) {}

  // One line "vqt: <text>", below any progress bar.
  void Error(std::u16string_view text) {
    ClearProgress();
    std::u16string line = u"vqt: ";
    line.append(text);
    line.push_back(u'\n');
    console_.Write(ConsoleStream::kErr, line);
  }

  // Writes a question at the start of a clean line. The time until
  // AnswerReceived() is left out of the transfer rate.
  void Prompt(std::u16string_view text) {
    ClearProgress();
    if (!prompting_) prompt_start_ = clock_();
    prompting_ = true;
    console_.Write(ConsoleStream::kErr, text);
  }
  void AnswerReceived() {
    if (!prompting_) return;
    prompting_ = false;
    start_ += clock_() - prompt_start_;
  }

  // The progress of one job over `total` units of work (bytes read).
  void StartProgress(std::uint64_t total) {
    total_ = total;
    done_ = 0;
    item_ = 0;
    percent_ = 0;
    start_ = clock_();
  }
  void BeginItem(std::uint64_t weight) {
    item_ = weight;
    percent_ = 0;
    Draw();
  }
  void ItemPercent(int percent) {
    percent_ = std::clamp(percent, 0, 100);
    Draw();
  }
  void EndItem() {
    done_ += item_;
    item_ = 0;
    percent_ = 0;
    Draw();
  }

  // Erases the bar so that the line can be used for something else.
  void ClearProgress() {
    if (drawn_width_ == 0) return;
    std::u16string blank(drawn_width_ + 1, u' ');
    blank[0] = u'\r';
    blank.push_back(u'\r');
    console_.Write(ConsoleStream::kErr, blank);
    drawn_width_ = 0;
  }

 private:
  void Draw() {
    if (!show_progress_) return;
    const std::uint64_t now = clock_();
    if (now - start_ < kFirstDrawMs) return;
    if (drawn_once_ && now - last_draw_ < kRedrawMs) return;
    drawn_once_ = true;
    last_draw_ = now;

    const std::uint64_t current = done_ + item_ * static_cast<std::uint64_t>(percent_) / 100;
    const int percent =
        total_ == 0 ? 100 : static_cast<int>(std::min<std::uint64_t>(current * 100 / total_, 100));
    // Bytes per millisecond / 1000 = MB per second.
    const std::uint64_t elapsed = now - start_;
    const double rate =
        elapsed == 0 ? 0.0 : static_cast<double>(current) / (static_cast<double>(elapsed) * 1000.0);
    std::array<char, kBarWidth + 1> bar{};
    const int filled = percent * kBarWidth / 100;
    for (int i = 0; i < kBarWidth; ++i) bar[static_cast<std::size_t>(i)] = i < filled ? '#' : '.';
    std::array<char, 96> line{};
    const int length = std::snprintf(line.data(), line.size(), "\r[%s] %3d%% %8.1f MB/s",
                                     bar.data(), percent, rate);
    if (length <= 0) return;
    const std::string_view text(line.data(),
                                std::min(static_cast<std::size_t>(length), line.size() - 1));
    console_.Write(ConsoleStream::kErr, Widen(text));
    drawn_width_ = text.size() - 1;  // without the '\r'
  }

  Console& console_;
  std::function<std::uint64_t()> clock_;
  bool show_progress_;
  std::uint64_t total_ = 0;
  std::uint64_t done_ = 0;
  std::uint64_t item_ = 0;
  int percent_ = 0;
  std::uint64_t start_ = 0;
  std::uint64_t last_draw_ = 0;
  bool drawn_once_ = false;
  std::size_t drawn_width_ = 0;
  bool prompting_ = false;
  std::uint64_t prompt_start_ = 0;
};

// ---------------------------------------------------------------------------
// Passwords

// A validated password: 1 to 64 ASCII characters, wiped when it goes.
class Password {
 public:
  Password() = default;
  ~Password() { SecureWipe(bytes_.data(), bytes_.size()); }
  Password(const Password&) = delete;
  Password& operator=(const Password&) = delete;

  std::string_view view() const { return {bytes_.data(), length_}; }

  // Takes the line's units when they obey the rules; otherwise returns what
  // is wrong. `full_length` is the line's length, which may exceed
  // units.size() when the reader dropped the rest of a long line.
  template <typename Unit>
  std::optional<std::u16string> Assign(std::span<const Unit> units, std::size_t full_length) {
    length_ = 0;
    if (full_length == 0) return u"the password is empty";
    if (full_length > kMaxPasswordLength || units.size() < full_length) {
      return u"the password is longer than 64 characters";
    }
    for (std::size_t i = 0; i < full_length; ++i) {
      std::uint32_t value = 0;
      if constexpr (std::is_same_v<Unit, char>) {
        value = static_cast<unsigned char>(units[i]);
      } else {
        value = static_cast<std::uint32_t>(units[i]);
      }
      if (value == 0 || value > 127) {
        SecureWipe(bytes_.data(), bytes_.size());
        return u"the password may only hold ASCII characters (and no NUL)";
      }
      bytes_[i] = static_cast<char>(value);
    }
    length_ = full_length;
    return std::nullopt;
  }

  bool operator==(const Password& other) const { return view() == other.view(); }

 private:
  std::array<char, kMaxPasswordLength> bytes_{};
  std::size_t length_ = 0;
};

// Reads the password from --password-file or the terminal. Returns no
// value on success, or the exit status after the reason was reported.
std::optional<VqtExit> ObtainPassword(const Arguments& args, VqtIo& io, Reporter& reporter,
                                      bool twice, Password* password) {
  if (args.password_file) {
    const std::u16string& file = *args.password_file;
    const std::u16string subject = file == u"-" ? u"standard input" : file;
    std::array<char, kPasswordLineBuffer> raw{};
    std::size_t got = 0;
    std::optional<VqtExit> failure;
    if (file == u"-") {
      const auto read = io.console.ReadLine(raw);
      if (!read) {
        reporter.Error(io.console.Interrupted() ? u"cancelled"
                                                : u"cannot read the password from standard input");
        return io.console.Interrupted() ? VqtExit::kCancelled : VqtExit::kFailed;
      }
      got = *read;
    } else {
      SystemError error = 0;
      auto in = io.fs.OpenRead(file, Sharing::kReadShared, &error);
      if (!in) {
        reporter.Error(FileErrorLine(io.fs, file, error, u"cannot be opened"));
        return VqtExit::kFailed;
      }
      // Only the first line matters: stop once it is complete.
      while (got < raw.size()) {
        const long long n = in->Read(raw.data() + got, raw.size() - got);
        if (n < 0) {
          reporter.Error(file + u": " + io.fs.ErrorText(in->last_error()));
          failure = VqtExit::kFailed;
          break;
        }
        if (n == 0) break;
        const auto start = raw.begin() + static_cast<std::ptrdiff_t>(got);
        got += static_cast<std::size_t>(n);
        const auto end = raw.begin() + static_cast<std::ptrdiff_t>(got);
        if (std::find(start, end, '\n') != end) break;
      }
    }
    if (!failure) {
      const auto begin = raw.begin();
      const auto newline = std::find(begin, begin + static_cast<std::ptrdiff_t>(got), '\n');
      std::size_t length = static_cast<std::size_t>(newline - begin);
      std::size_t full = length;
      if (newline == begin + static_cast<std::ptrdiff_t>(got)) {
        // No line ending: the whole input is the line, unless it filled the
        // buffer, in which case it is longer than any password.
        if (got == raw.size()) full = raw.size() + 1;
      } else if (length > 0 && raw[length - 1] == '\r') {
        full = --length;
      }
      const auto problem = password->Assign(std::span<const char>(raw.data(), length), full);
      if (problem) {
        reporter.Error(subject + u": " + *problem);
        failure = VqtExit::kUsage;
      }
    }
    SecureWipe(raw.data(), raw.size());
    return failure;
  }

  if (!io.console.IsTerminal(ConsoleStream::kIn)) {
    reporter.Error(u"no password: give --password-file FILE, or run vqt on a terminal");
    return VqtExit::kUsage;
  }
  std::array<char16_t, kPasswordLineBuffer> typed{};
  std::optional<VqtExit> failure;
  reporter.ClearProgress();
  const auto first = io.console.ReadSecret(u"Password: ", typed);
  if (!first) {
    reporter.Error(u"cancelled");
    failure = VqtExit::kCancelled;
  } else if (const auto problem = password->Assign(std::span<const char16_t>(typed), *first)) {
    reporter.Error(*problem);
    failure = VqtExit::kUsage;
  } else if (twice) {
    SecureWipe(typed.data(), sizeof typed);
    const auto second = io.console.ReadSecret(u"Repeat the password: ", typed);
    Password again;
    if (!second) {
      reporter.Error(u"cancelled");
      failure = VqtExit::kCancelled;
    } else if (again.Assign(std::span<const char16_t>(typed), *second) || !(again == *password)) {
      reporter.Error(u"the passwords do not match");
      failure = VqtExit::kUsage;
    }
  }
  SecureWipe(typed.data(), sizeof typed);
  return failure;
}

// ---------------------------------------------------------------------------
// What the container code shows and asks

class CliEvents final : public JobEvents {
 public:
  // `subject` names the file the job is about: the output while
  // encrypting, the container while reading.
  CliEvents(VqtIo& io, Reporter& reporter, std::u16string subject, bool ask_overwrite)
      : io_(io), reporter_(reporter), subject_(std::move(subject)), ask_(ask_overwrite) {
    table_.SetLanguage(static_cast<int>(UiLanguage::kEnglish));
  }

  bool Started(Direction) override { return Continue(); }

  bool RecordBegins(Direction direction, const RecordView& record) override {
    current_record_ = record.name;
    reporter_.BeginItem(direction == Direction::kEncrypt ? record.size : record.packed_size);
    return Continue();
  }

  bool RecordDone(Direction) override {
    reporter_.EndItem();
    return Continue();
  }

  bool Percent(Direction, int percent) override {
    reporter_.ItemPercent(percent);
    return Continue();
  }

  ConfirmResult AskOverwrite(std::u16string_view name) override {
    // Without a terminal nobody could answer; keeping the file is the safe
    // answer, and only for this file (the "No All" answer would also skip
    // later files that do not exist yet).
    if (!ask_) return ConfirmResult::kKeep;
    const ConfirmResult answer = Ask(name);
    reporter_.AnswerReceived();
    return answer;
  }

  int ShowMessage(const UserMessage& message) override {
    if (message.id == kMsgReplaceExisting) {
      // Only ever asked when --force was not given: the answer is no.
      Report(subject_ + u" exists (use --force to replace it)");
      return kReplyNo;
    }
    std::vector<FormatArg> args(message.args.begin(), message.args.end());
    std::u16string text =
        table_.ComposeMessageBox(message.id, message.caption_id, MessageBoxStyle{}, args).text;
    // Message boxes break lines; standard error gets one line per error.
    std::replace(text.begin(), text.end(), u'\n', u' ');
    while (!text.empty() && text.back() == u' ') text.pop_back();
    if (message.id == kMsgWrongPassword) {
      Report(subject_ + u": " + text);
    } else {
      Flush();
      // The file error that follows says why; both go on one line.
      pending_ = std::move(text);
    }
    return message.buttons == MessageButtons::kYesNo ? kReplyNo : kReplyOk;
  }

  void ShowFileError(const std::u16string& path, SystemError error) override {
    std::u16string line = pending_.empty() ? std::u16string() : pending_ + u" ";
    pending_.clear();
    line += path + u": " + io_.fs.ErrorText(error);
    Report(line);
  }

  // Prints a message still waiting for its file error.
  void Flush() {
    if (pending_.empty()) return;
    Report(pending_);
    pending_.clear();
  }

  // True once something was reported for this job.
  bool reported() const { return reported_; }
  const std::u16string& current_record() const { return current_record_; }

 private:
  bool Continue() { return !io_.console.Interrupted(); }

  ConfirmResult Ask(std::u16string_view name) {
    for (;;) {
      reporter_.Prompt(u"vqt: replace '" + std::u16string(name) +
                       u"'? [y]es, [n]o, [a]ll, n[o]ne, [c]ancel: ");
      std::array<char, 64> line{};
      const auto got = io_.console.ReadLine(line);
      if (!got || *got == 0) {
        io_.console.Write(ConsoleStream::kErr, u"\n");
        return ConfirmResult::kCancel;
      }
      // A line longer than any answer is no answer: skip the rest of it.
      const bool overlong = *got == line.size() && line[*got - 1] != '\n';
      for (bool ended = !overlong; !ended;) {
        const auto more = io_.console.ReadLine(line);
        if (!more || *more == 0) return ConfirmResult::kCancel;
        ended = line[*more - 1] == '\n';
      }
      std::string answer = overlong ? std::string() : std::string(line.data(), *got);
      while (!answer.empty() &&
             (answer.back() == '\n' || answer.back() == '\r' || answer.back() == ' ')) {
        answer.pop_back();
      }
      for (char& c : answer) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      if (answer == "y" || answer == "yes") return ConfirmResult::kReplace;
      if (answer == "n" || answer == "no") return ConfirmResult::kKeep;
      if (answer == "a" || answer == "all") return ConfirmResult::kReplaceAll;
      if (answer == "o" || answer == "none") return ConfirmResult::kKeepAll;
      if (answer == "c" || answer == "cancel") return ConfirmResult::kCancel;
    }
  }

  void Report(std::u16string_view line) {
    reporter_.Error(line);
    reported_ = true;
  }

  VqtIo& io_;
  Reporter& reporter_;
  std::u16string subject_;
  bool ask_;
  MessageTable table_;
  std::u16string pending_;
  std::u16string current_record_;
  bool reported_ = false;
};

// The prefixes a container is written with: "KZQ", and the stub the caller
// gave for self-decrypting programs.
class CliPrefixes final : public PrefixSource {
 public:
  explicit CliPrefixes(std::vector<std::uint8_t> stub) : stub_(std::move(stub)) {}
  bool Load(int resource_id, std::span<const std::uint8_t>* bytes) override {
    if (resource_id == kContainerPrefixResource) {
      *bytes = std::span<const std::uint8_t>(kzq_);
      return true;
    }
    if (resource_id == kStubResource && !stub_.empty()) {
      *bytes = stub_;
      return true;
    }
    return false;
  }

 private:
  std::array<std::uint8_t, 3> kzq_{'K', 'Z', 'Q'};
  std::vector<std::uint8_t> stub_;
};

// A folder given with -o must exist: vqt creates no folders of its own.
std::optional<VqtExit> CheckOutputFolder(const Arguments& args, VqtIo& io, Reporter& reporter) {
  if (args.output_folder && io.fs.Kind(*args.output_folder) != PathKind::kFolder) {
    reporter.Error(*args.output_folder + u": no such folder");
    return VqtExit::kFailed;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// encrypt

int RunEncrypt(const Arguments& args, VqtIo& io, Reporter& reporter) {
  std::vector<std::uint8_t> stub;
  if (args.sfx) {
    SystemError error = 0;
    auto in = io.fs.OpenRead(*args.stub, Sharing::kReadShared, &error);
    const auto size = in ? in->Size() : std::nullopt;
    if (!size) {
      reporter.Error(
          FileErrorLine(io.fs, *args.stub, in ? in->last_error() : error, u"cannot be read"));
      return Exit(VqtExit::kFailed);
    }
    // Readers find the payload at this fixed offset; any other stub would
    // give a program that cannot read itself.
    if (*size != kStubLength) {
      reporter.Error(*args.stub + u": the stub is " + Number(*size) +
                     u" bytes; a self-decrypting program needs one of exactly " +
                     Number(kStubLength));
      return Exit(VqtExit::kUsage);
    }
    stub.resize(static_cast<std::size_t>(kStubLength));
    if (!ReadExact(*in, stub.data(), stub.size())) {
      reporter.Error(FileErrorLine(io.fs, *args.stub, in->last_error(), u"cannot be read"));
      return Exit(VqtExit::kFailed);
    }
  }
  if (const auto failed = CheckOutputFolder(args, io, reporter)) return Exit(*failed);

  // What vqt says when a tree is too large for one container, whether the
  // listing or the writer finds it.
  const auto directory_too_large = [&] {
    reporter.Error(args.path +
                   u": too many files and folders, or names too long, for one "
                   u"container (its directory would pass " +
                   Number(kMaxDirectoryBytes >> 20) + u" MiB)");
    return Exit(VqtExit::kFailed);
  };

  ContainerRecordList records;
  std::u16string failed_path;
  SystemError error = 0;
  switch (BuildRecordList(io.fs, args.path, ListOptions{}, &records, &failed_path, &error)) {
    case ListResult::kOk:
      break;
    case ListResult::kDirectoryTooLarge:
      return directory_too_large();
    case ListResult::kUnsafeName:
      reporter.Error(failed_path +
                     u": this name cannot be stored in a container (reserved, or holding "
                     u"characters that are not allowed in file names)");
      return Exit(VqtExit::kFailed);
    case ListResult::kDuplicateName:
      reporter.Error(failed_path +
                     u": its folder holds another name that differs only in letter case; "
                     u"Windows cannot keep both, so they cannot be stored together");
      return Exit(VqtExit::kFailed);
    case ListResult::kTooDeep:
      reporter.Error(failed_path + u": folders are nested deeper than " + Number(kMaxFolderDepth) +
                     u" levels");
      return Exit(VqtExit::kFailed);
    case ListResult::kLinkedFolder:
      reporter.Error(failed_path + u": a link to a folder; links to folders are not followed");
      return Exit(VqtExit::kFailed);
    case ListResult::kSpecialFile:
      reporter.Error(failed_path + u": " + std::u16string(kSpecialFileText));
      return Exit(VqtExit::kFailed);
    case ListResult::kUnreadable:
    case ListResult::kEmptyFolder:
    case ListResult::kRefusedFile:  // vqt refuses no file
      reporter.Error(FileErrorLine(io.fs, failed_path, error, u"cannot be read"));
      return Exit(VqtExit::kFailed);
  }

  const std::u16string folder =
      args.output_folder ? *args.output_folder : std::u16string(ParentPath(args.path));
  const std::u16string output = JoinPath(
      folder, std::u16string(LastPathComponent(args.path)) + (args.sfx ? u".exe" : u".vqt"));
  // Checked here as well as by the container code, so that nobody types a
  // password twice only to be refused.
  if (!args.force && io.fs.Kind(output) != PathKind::kMissing) {
    reporter.Error(output + u" exists (use --force to replace it)");
    return Exit(VqtExit::kCancelled);
  }

  Password password;
  if (const auto failed = ObtainPassword(args, io, reporter, /*twice=*/true, &password)) {
    return Exit(*failed);
  }

  CliEvents events(io, reporter, output, /*ask_overwrite=*/false);
  CSelfExtractor extractor(io.fs, events);
  extractor.SetThreads(args.threads);
  std::uint64_t total = 0;
  for (const RecordView record : records) total += record.size;
  extractor.SetRecords(std::move(records));
  extractor.SetSourceFolder(std::u16string(ParentPath(args.path)));
  extractor.SetPassword(password.view());
  JobOptions options;
  options.confirm_overwrite = args.force ? 0 : 1;
  CliPrefixes prefixes(std::move(stub));

  reporter.StartProgress(total);
  const ArchiveResult result = extractor.CreateOutput(
      prefixes, args.sfx ? kStubResource : kContainerPrefixResource, output, options);
  reporter.ClearProgress();
  events.Flush();

  switch (result) {
    case ArchiveResult::kSuccess:
      return Exit(VqtExit::kOk);
    case ArchiveResult::kOverwriteCancelled:
      if (!events.reported()) reporter.Error(output + u" exists (use --force to replace it)");
      return Exit(VqtExit::kCancelled);
    case ArchiveResult::kAborted:
      reporter.Error(u"cancelled; " + output + u" was not written");
      return Exit(VqtExit::kCancelled);
    case ArchiveResult::kTooLarge:
      reporter.Error(args.path +
                     u": too large (a file over 2 GiB, or a container that would pass 2 GiB)");
      return Exit(VqtExit::kFailed);
    case ArchiveResult::kInvalidPassword:
      reporter.Error(u"the password cannot be used for a container");
      return Exit(VqtExit::kUsage);
    case ArchiveResult::kInvalidDirectory:
      reporter.Error(args.path + u": the list of files cannot be stored safely");
      return Exit(VqtExit::kFailed);
    case ArchiveResult::kSourceChanged:
      reporter.Error(extractor.failed_path() + u": changed while it was read; " + output +
                     u" was not written");
      return Exit(VqtExit::kFailed);
    case ArchiveResult::kDirectoryTooLarge:
      return directory_too_large();
    default:
      if (!events.reported()) {
        const std::u16string& path =
            extractor.failed_path().empty() ? output : extractor.failed_path();
        reporter.Error(FileErrorLine(
            io.fs, path, extractor.failed_error(),
            result == ArchiveResult::kSourceUnreadable ? u"cannot be read" : u"cannot be written"));
      }
      return Exit(VqtExit::kFailed);
  }
}

// ---------------------------------------------------------------------------
// decrypt, verify, list

// Reports a failed ReadDirectory and returns the exit status.
VqtExit DirectoryFailed(ArchiveResult result, const std::u16string& path, VqtIo& io,
                        Reporter& reporter) {
  switch (result) {
    case ArchiveResult::kCannotOpen: {
      SystemError error = 0;
      io.fs.OpenRead(path, Sharing::kReadShared, &error);
      reporter.Error(FileErrorLine(io.fs, path, error, u"cannot be opened"));
      return VqtExit::kFailed;
    }
    case ArchiveResult::kNotContainer:
      reporter.Error(path + u": not a Tarnvault container");
      return VqtExit::kBadContainer;
    case ArchiveResult::kNoRecords:
      reporter.Error(path + u": the container holds no files");
      return VqtExit::kBadContainer;
    case ArchiveResult::kDirectoryReadError:
      reporter.Error(path + u": the container's directory cannot be read");
      return VqtExit::kBadContainer;
    case ArchiveResult::kInvalidDirectory:
      reporter.Error(path + u": the container's directory is damaged or invalid");
      return VqtExit::kBadContainer;
    case ArchiveResult::kDirectoryTooLarge:
      reporter.Error(path + u": the container's directory is too large to be read (over " +
                     Number(kMaxDirectoryBytes >> 20) +
                     u" MiB, or more than the memory available)");
      return VqtExit::kFailed;
    default:
      reporter.Error(path + u": cannot be read (result " +
                     Number(static_cast<std::uint64_t>(result)) + u")");
      return VqtExit::kFailed;
  }
}

// The container at PATH: refuses folders and names that say nothing about
// where the payload starts.
std::optional<VqtExit> CheckContainerPath(const Arguments& args, VqtIo& io, Reporter& reporter) {
  switch (io.fs.Kind(args.path)) {
    case PathKind::kMissing:
      return DirectoryFailed(ArchiveResult::kCannotOpen, args.path, io, reporter);
    case PathKind::kFolder:
      reporter.Error(args.path + u": is a folder, not a container");
      return VqtExit::kBadContainer;
    case PathKind::kSpecial:
      reporter.Error(args.path + u": " + std::u16string(kSpecialFileText));
      return VqtExit::kFailed;
    case PathKind::kFile:
      break;
  }
  if (PayloadOffsetFor(args.path) == 0) {
    reporter.Error(args.path + u": not a container (the name must end in .vqt or .exe)");
    return VqtExit::kBadContainer;
  }
  return std::nullopt;
}

int RunDecrypt(const Arguments& args, VqtIo& io, Reporter& reporter, bool verify_only) {
  if (const auto failed = CheckContainerPath(args, io, reporter)) return Exit(*failed);
  if (const auto failed = CheckOutputFolder(args, io, reporter)) return Exit(*failed);

  // Someone must be there to answer: the question goes to standard error
  // and the answer comes from standard input.
  OverwriteMode mode = args.overwrite;
  const bool interactive =
      io.console.IsTerminal(ConsoleStream::kIn) && io.console.IsTerminal(ConsoleStream::kErr);
  if (mode == OverwriteMode::kDefault)
    mode = interactive ? OverwriteMode::kAsk : OverwriteMode::kNone;
  if (mode == OverwriteMode::kAsk && !interactive && !verify_only) {
    reporter.Error(u"--overwrite ask needs a terminal; use all or none");
    return Exit(VqtExit::kUsage);
  }

  CliEvents events(io, reporter, args.path, mode == OverwriteMode::kAsk);
  CSelfExtractor extractor(io.fs, events);
  extractor.SetThreads(args.threads);
  // The directory first: a file that is no container is refused before
  // anyone types a password for it.
  const ArchiveResult listed = extractor.ReadDirectory(args.path);
  if (listed != ArchiveResult::kSuccess)
    return Exit(DirectoryFailed(listed, args.path, io, reporter));

  Password password;
  if (const auto failed = ObtainPassword(args, io, reporter, /*twice=*/false, &password)) {
    return Exit(*failed);
  }
  std::uint64_t total = 0;
  for (const RecordView record : extractor.records()) total += record.packed_size;
  extractor.SetPayloadOffset(PayloadOffsetFor(args.path));
  extractor.SetPassword(password.view());
  JobOptions options;
  options.confirm_overwrite = mode == OverwriteMode::kAll ? 0 : 1;
  const std::u16string folder =
      args.output_folder ? *args.output_folder : std::u16string(ParentPath(args.path));

  reporter.StartProgress(total);
  const ArchiveResult result = extractor.ExtractAll(folder, options, verify_only);
  reporter.ClearProgress();
  events.Flush();

  switch (result) {
    case ArchiveResult::kSuccess:
      return Exit(VqtExit::kOk);
    case ArchiveResult::kWrongPassword:
      if (!events.reported()) reporter.Error(args.path + u": wrong password");
      return Exit(VqtExit::kWrongPassword);
    case ArchiveResult::kAborted:
    case ArchiveResult::kOverwriteCancelled:
      reporter.Error(args.path + u": cancelled");
      return Exit(VqtExit::kCancelled);
    case ArchiveResult::kRecordFailed:
      switch (extractor.last_failure()) {
        case RecordFailure::kDamaged:
          reporter.Error(args.path + u": the container is damaged (at '" + events.current_record() +
                         u"')");
          return Exit(VqtExit::kBadContainer);
        case RecordFailure::kReadFailed:
          reporter.Error(args.path + u": a read error stopped the extraction");
          return Exit(VqtExit::kFailed);
        case RecordFailure::kLinkInTheWay:
          // The message itself has been reported; it names the folder.
          return Exit(VqtExit::kFailed);
        default:
          if (!events.reported()) {
            reporter.Error(FileErrorLine(io.fs, extractor.failed_path(), extractor.failed_error(),
                                         u"cannot be written"));
          }
          return Exit(VqtExit::kFailed);
      }
    case ArchiveResult::kSourceUnreadable:
      if (!events.reported()) {
        reporter.Error(
            FileErrorLine(io.fs, args.path, extractor.failed_error(), u"cannot be read"));
      }
      return Exit(VqtExit::kFailed);
    default: {
      const VqtExit code = DirectoryFailed(result, args.path, io, reporter);
      return Exit(code);
    }
  }
}

int RunList(const Arguments& args, VqtIo& io, Reporter& reporter) {
  if (io.fs.Kind(args.path) == PathKind::kFolder) {
    reporter.Error(args.path + u": is a folder, not a container");
    return Exit(VqtExit::kBadContainer);
  }
  CliEvents events(io, reporter, args.path, false);
  CSelfExtractor extractor(io.fs, events);
  const ArchiveResult listed = extractor.ReadDirectory(args.path);
  if (listed != ArchiveResult::kSuccess)
    return Exit(DirectoryFailed(listed, args.path, io, reporter));

  // The reader accepts no deeper nesting than kMaxFolderDepth, so each line
  // stays short and the listing grows with the number of records.
  std::u16string out;
  std::size_t depth = 0;
  for (const RecordView record : extractor.records()) {
    if (record.kind == RecordKind::kFolderEnd) {
      if (depth > 0) --depth;
      continue;
    }
    out.append(2 * depth, u' ');
    if (record.kind == RecordKind::kFolderBegin) {
      out.append(u"folder ").append(record.name).append(u"\n");
      ++depth;
    } else {
      out.append(u"file ").append(record.name);
      out += u"  size " + Number(record.size) + u"  packed " + Number(record.packed_size) +
             u"  offset " + Number(record.offset) + u"\n";
    }
    // Large directories go out in pieces rather than in one huge string.
    if (out.size() > 16384) {
      io.console.Write(ConsoleStream::kOut, out);
      out.clear();
    }
  }
  io.console.Write(ConsoleStream::kOut, out);
  return Exit(VqtExit::kOk);
}

// The stub --sfx takes without --stub: the first candidate that is a file.
// Candidates that are missing, folders or devices are passed over.
std::optional<std::u16string> InstalledStub(VqtIo& io) {
  for (const std::u16string& candidate : io.stub_candidates) {
    if (io.fs.Kind(candidate) == PathKind::kFile) return candidate;
  }
  return std::nullopt;
}

int Run(const std::vector<std::u16string>& argv, VqtIo& io) {
  Parsed parsed = Parse(argv);
  if (parsed.what == Parsed::What::kRun && parsed.args.sfx && !parsed.args.stub) {
    parsed.args.stub = InstalledStub(io);
    if (!parsed.args.stub) {
      std::u16string looked;
      for (const std::u16string& candidate : io.stub_candidates) {
        looked += (looked.empty() ? u" (none at " : u", ") + candidate;
      }
      if (!looked.empty()) looked += u")";
      parsed = UsageError(u"--sfx needs --stub FILE: no stub program is installed" + looked);
    }
  }
  switch (parsed.what) {
    case Parsed::What::kHelp:
      io.console.Write(ConsoleStream::kOut, kUsage);
      return Exit(VqtExit::kOk);
    case Parsed::What::kUsageError:
      io.console.Write(ConsoleStream::kErr, u"vqt: " + parsed.error + u"\n\n");
      io.console.Write(ConsoleStream::kErr, kUsage);
      return Exit(VqtExit::kUsage);
    case Parsed::What::kRun:
      break;
  }
  std::function<std::uint64_t()> clock = io.clock_ms;
  if (!clock) {
    clock = [] {
      return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now().time_since_epoch())
                                            .count());
    };
  }
  Reporter reporter(io.console, std::move(clock));
  switch (parsed.args.command) {
    case Command::kEncrypt:
      return RunEncrypt(parsed.args, io, reporter);
    case Command::kDecrypt:
      return RunDecrypt(parsed.args, io, reporter, /*verify_only=*/false);
    case Command::kVerify:
      return RunDecrypt(parsed.args, io, reporter, /*verify_only=*/true);
    case Command::kList:
      break;
  }
  return RunList(parsed.args, io, reporter);
}

}  // namespace

int RunVqt(const std::vector<std::u16string>& args, VqtIo& io) {
  try {
    return Run(args, io);
  } catch (const std::bad_alloc&) {
    // Unwinding has wiped every password buffer on the way out.
    io.console.Write(ConsoleStream::kErr, u"vqt: out of memory\n");
    return Exit(VqtExit::kFailed);
  }
}

}  // namespace tarnvault
