/*
 * Tests the vqt command line, mostly in process: each Vqt fixture run calls RunVqt with a
 * ScriptedConsole, a swappable FileSystem and a fake clock, then checks the exit code, both output
 * streams and which files exist afterwards. The exit codes the tests expect are 0 for success, 1
 * for a file that cannot be read or written, 2 for wrong usage or an unusable password, 3 for a
 * wrong password, 4 for a broken or unrecognised container, and 5 for a refused replacement, a
 * cancel or input that ended. Fault-injecting file systems from the test support make disks fail,
 * files change while read and outputs appear late. The VqtProgram tests run the built program
 * VQT_EXE in child processes, through the shell, with /dev/null streams or on a pseudo-terminal,
 * to check main's wiring, the refusal of devices and pipes, the real progress bar and what end
 * signals leave behind.
 */
#include "cli/vqt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>

#include "base/text.h"
#include "format/container.h"
#include "support/test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#endif

namespace tarnvault {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::PatternBytes;
using testing::ReadBytes;
using testing::RecordingEvents;
using testing::ScratchFolder;
using testing::TreeContents;
using testing::U16;
using testing::WriteBytes;
using testing::WriteText;

// A console that a test scripts: whether each stream is a terminal, what
// standard input holds, what the no-echo prompt reads, and when Ctrl+C
// comes.
class ScriptedConsole final : public Console {
 public:
  // Reports the flag the test set for that stream; kErr, and any value the switch does not list,
  // falls through to terminal_err.
  bool IsTerminal(ConsoleStream stream) override {
    switch (stream) {
      case ConsoleStream::kIn:
        return terminal_in;
      case ConsoleStream::kOut:
        return terminal_out;
      case ConsoleStream::kErr:
        break;
    }
    return terminal_err;
  }

  // Standard output goes into out and every other stream into err, so a test reads both after the
  // run.
  void Write(ConsoleStream stream, std::u16string_view text) override {
    (stream == ConsoleStream::kOut ? out : err).append(text);
  }

  // Takes characters from the front of input until the buffer is full or a newline has been
  // copied, so one call consumes at most one line and leaves the rest for the next. For example,
  // input "from stdin\r\nrest\n" and a large buffer yield the 12 characters through '\n' and leave
  // "rest\n". Empty input gives 0, never nullopt.
  std::optional<std::size_t> ReadLine(std::span<char> buffer) override {
    std::size_t n = 0;
    while (n < buffer.size() && !input.empty()) {
      buffer[n] = input.front();
      input.erase(0, 1);
      if (buffer[n++] == '\n') break;
    }
    return n;
  }

  // Records every prompt, including one asked after the script has run out, then hands out the
  // next scripted line; with none left it returns nullopt, as at the end of input. It copies at
  // most the buffer's size but returns the whole line's length, so a line longer than the buffer
  // still reports its full length.
  std::optional<std::size_t> ReadSecret(std::u16string_view prompt,
                                        std::span<char16_t> buffer) override {
    prompts.emplace_back(prompt);
    if (secrets.empty()) return std::nullopt;
    const std::u16string line = secrets.front();
    secrets.pop_front();
    for (std::size_t i = 0; i < line.size() && i < buffer.size(); ++i) buffer[i] = line[i];
    return line.size();
  }

  // Counts calls only once a limit is set: with interrupt_after 20, calls 1 to 20 return false and
  // the 21st and every later call return true. At -1 the && stops before the increment, so nothing
  // is counted.
  bool Interrupted() override {
    return interrupt_after >= 0 && ++interrupt_checks > interrupt_after;
  }

  // The terminal flags start false, so by default vqt sees no terminal anywhere, as a script
  // would.
  bool terminal_in = false;
  bool terminal_out = false;
  bool terminal_err = false;
  std::string input;                   // standard input
  std::deque<std::u16string> secrets;  // lines typed at the prompt
  int interrupt_after = -1;            // checks before Ctrl+C; -1 never
  int interrupt_checks = 0;

  // Everything vqt wrote in the last run; Vqt::Run clears out and err but not prompts, so tests
  // clear prompts themselves before counting them.
  std::u16string out;
  std::u16string err;
  std::vector<std::u16string> prompts;
};

// One run's exit code and its output converted to UTF-8; code stays -1 unless a run sets it.
struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

// Lets EXPECT and ASSERT failure messages print the whole run.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "exit " << o.code << ", stdout [" << o.out << "], stderr [" << o.err << "]";
}

// Counts newline characters, so a one-line error ending in '\n' counts 1, and text redrawn only
// with '\r' counts 0.
int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Files below a folder, for "nothing was written" checks.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  // Only the relative names are kept and contents are dropped, so the comparisons are about which
  // files exist.
  for (const auto& [name, bytes] : TreeContents(folder)) names.push_back(name);
  return names;
}

// Each test gets a fresh scratch folder, a scripted console with no terminals and no input, the
// native file system and a clock at 0.
class Vqt : public ::testing::Test {
 protected:
  // Runs vqt in this process with the fixture's console and current file_system. The clock lambda
  // adds clock_step to now on each call and returns the sum, so with clock_step 7 the readings are
  // 7, 14, 21 and so on, and now holds the last reading afterwards. The output buffers are cleared
  // first so each Outcome holds only its own run.
  Outcome Run(std::vector<std::u16string> args) {
    console.out.clear();
    console.err.clear();
    VqtIo io{console, *file_system, [this] { return now += clock_step; }};
    Outcome o;
    o.code = RunVqt(args, io);
    o.out = Utf16ToUtf8(console.out);
    o.err = Utf16ToUtf8(console.err);
    return o;
  }

  // A password file holding `content` exactly.
  std::u16string PasswordFile(std::string_view content, const char* name = "pw.txt") {
    // Each call rewrites the same file unless another name is given, so a later run reads whatever
    // password was written last.
    WriteBytes(dir / name, Bytes(content.begin(), content.end()));
    return U16(dir / name);
  }

  Outcome Encrypt(const fs::path& source, std::string_view password = "pw\n") {
    // The container goes next to the source as its full file name plus ".vqt", e.g. report.pdf
    // gives report.pdf.vqt.
    return Run({u"encrypt", u"--password-file", PasswordFile(password), U16(source)});
  }

  // A folder tree with nesting, an empty folder and an empty file.
  fs::path MakeTree(const char* name = "Docs") {
    const fs::path root = dir / "src" / name;
    // Nesting, an empty folder, an empty file and a 70000-byte file give list and the round trips
    // every kind of entry.
    fs::create_directories(root / "Sub" / "Deeper");
    fs::create_directories(root / "Empty");
    WriteText(root / "a.txt", "alpha\n");
    WriteBytes(root / "Sub" / "data.bin", PatternBytes(70000, 7));
    WriteBytes(root / "Sub" / "Deeper" / "zero", {});
    return root;
  }

  ScratchFolder dir;
  ScriptedConsole console;
  // Tests point this at a faulty file system; the next Run uses it, and it stays until a test sets
  // it back.
  FileSystem* file_system = &NativeFileSystem();
  // Clock readings in milliseconds of fake time, as the progress test's "one redraw per 100 ms"
  // bound uses them.
  std::uint64_t now = 0;
  std::uint64_t clock_step = 1;
};

// ---------------------------------------------------------------------------
// Round trips

TEST_F(Vqt, EncryptsAndDecryptsAFileAndAFolderQuietly) {
  fs::create_directories(dir / "src");
  WriteBytes(dir / "src" / "report.pdf", PatternBytes(100000, 3, false));
  const fs::path tree = MakeTree();
  // A file decrypts into a file of its own name in the output folder, a folder into a folder of
  // its own name, so one loop checks both.
  for (const fs::path& source : {dir / "src" / "report.pdf", tree}) {
    SCOPED_TRACE(source.filename().string());
    const Outcome encrypted = Encrypt(source);
    ASSERT_EQ(encrypted.code, 0) << encrypted;
    // Scripts get silence on success.
    EXPECT_EQ(encrypted.out, "");
    EXPECT_EQ(encrypted.err, "");
    const fs::path container = source.parent_path() / (source.filename().string() + ".vqt");
    ASSERT_TRUE(fs::is_regular_file(container));

    const fs::path out = dir / ("out-" + source.filename().string());
    fs::create_directories(out);
    const Outcome decrypted =
        Run({u"decrypt", u"-o", U16(out), u"--password-file", PasswordFile("pw"), U16(container)});
    ASSERT_EQ(decrypted.code, 0) << decrypted;
    EXPECT_EQ(decrypted.out + decrypted.err, "");
    if (fs::is_directory(source)) {
      EXPECT_EQ(TreeContents(out / "Docs"), TreeContents(source));
    } else {
      EXPECT_EQ(ReadBytes(out / source.filename()), ReadBytes(source));
    }
  }
}

TEST_F(Vqt, ThreadsOptionChangesNothingInTheContainer) {
  fs::create_directories(dir / "src");
  WriteBytes(dir / "src" / "big.bin", PatternBytes(700000, 5));
  const fs::path tree = MakeTree();
  fs::copy(dir / "src" / "big.bin", tree / "big.bin");
  std::vector<Bytes> containers;
  // 64 is the highest thread count accepted; 65 is refused in UsageErrorsAndHelp.
  for (const char16_t* threads : {u"1", u"3", u"64"}) {
    const fs::path out = dir / ("out" + Utf16ToUtf8(threads));
    fs::create_directories(out);
    // Each run writes into its own folder so the three containers can be compared byte for byte.
    const Outcome o = Run({u"encrypt", u"-o", U16(out), u"--threads", threads, u"--password-file",
                           PasswordFile("pw"), U16(tree)});
    ASSERT_EQ(o.code, 0) << o;
    Bytes bytes = ReadBytes(out / "Docs.vqt");
    // Everything but the check bytes, which come from the clock.
    ASSERT_GT(bytes.size(), 512u);
    bytes.resize(bytes.size() - 512);
    containers.push_back(std::move(bytes));
  }
  EXPECT_TRUE(containers[1] == containers[0]);
  EXPECT_TRUE(containers[2] == containers[0]);
  // Also checks the "--threads=2" form, on verify.
  const Outcome o = Run({u"verify", u"--threads=2", u"--password-file", PasswordFile("pw"),
                         U16(dir / "out1" / "Docs.vqt")});
  EXPECT_EQ(o.code, 0) << o;
}

TEST_F(Vqt, DecryptsNextToTheContainerByDefault) {
  fs::create_directories(dir / "src");
  WriteText(dir / "src" / "note.txt", "a note\n");
  ASSERT_EQ(Encrypt(dir / "src" / "note.txt").code, 0);
  fs::create_directories(dir / "elsewhere");
  // Moving the container away from the source shows that the default output folder is the
  // container's, not the source's.
  fs::rename(dir / "src" / "note.txt.vqt", dir / "elsewhere" / "note.txt.vqt");
  const Outcome o = Run({u"decrypt", u"--password-file", PasswordFile("pw"),
                         U16(dir / "elsewhere" / "note.txt.vqt")});
  ASSERT_EQ(o.code, 0) << o;
  EXPECT_EQ(ReadBytes(dir / "elsewhere" / "note.txt"), ReadBytes(dir / "src" / "note.txt"));
}

TEST_F(Vqt, OutputFolderOption) {
  const fs::path tree = MakeTree();
  fs::create_directories(dir / "vault");
  Outcome o = Run(
      {u"encrypt", u"-o", U16(dir / "vault"), u"--password-file", PasswordFile("pw"), U16(tree)});
  ASSERT_EQ(o.code, 0) << o;
  EXPECT_TRUE(fs::is_regular_file(dir / "vault" / "Docs.vqt"));
  EXPECT_FALSE(fs::exists(dir / "src" / "Docs.vqt"));

  // vqt creates no folders: a missing one is an error naming it.
  for (const char* command : {"encrypt", "decrypt"}) {
    // The missing folder is used as the output of both commands; neither run creates it.
    const fs::path source = std::string(command) == "encrypt" ? tree : dir / "vault" / "Docs.vqt";
    o = Run({Utf8ToUtf16(command), u"-o", U16(dir / "missing"), u"--password-file",
             PasswordFile("pw"), U16(source)});
    EXPECT_EQ(o.code, 1) << o;
    EXPECT_NE(o.err.find("missing"), std::string::npos) << o;
    EXPECT_FALSE(fs::exists(dir / "missing"));
  }
}

// ---------------------------------------------------------------------------
// Self-decrypting programs and the payload offset

TEST_F(Vqt, SelfDecryptingProgramCarriesTheStubAndDecrypts) {
  // Exactly kStubLength bytes; RefusesAStubOfAnyOtherLength shows other lengths give exit 2.
  const Bytes stub = PatternBytes(static_cast<std::size_t>(kStubLength), 11, false);
  WriteBytes(dir / "stub.bin", stub);
  const fs::path tree = MakeTree();
  const Outcome o = Run({u"encrypt", u"--sfx", u"--stub", U16(dir / "stub.bin"), u"--password-file",
                         PasswordFile("pw"), U16(tree)});
  ASSERT_EQ(o.code, 0) << o;
  const Bytes program = ReadBytes(dir / "src" / "Docs.exe");
  ASSERT_GT(program.size(), stub.size());
  // The program starts with the stub unchanged, followed by the payload.
  EXPECT_TRUE(std::equal(stub.begin(), stub.end(), program.begin()));
  // With --sfx the output is Docs.exe, and no .vqt is written beside it.
  EXPECT_FALSE(fs::exists(dir / "src" / "Docs.vqt"));

  // The extension decides the payload offset, whatever its case.
  fs::rename(dir / "src" / "Docs.exe", dir / "Docs.EXE");
  fs::create_directories(dir / "out");
  const Outcome d = Run({u"decrypt", u"-o", U16(dir / "out"), u"--password-file",
                         PasswordFile("pw"), U16(dir / "Docs.EXE")});
  ASSERT_EQ(d.code, 0) << d;
  EXPECT_EQ(TreeContents(dir / "out" / "Docs"), TreeContents(tree));
}

TEST_F(Vqt, RefusesAStubOfAnyOtherLength) {
  WriteText(dir / "note.txt", "a note\n");
  // Empty, one byte short and one byte over, so the length must match exactly.
  for (const std::size_t size : {std::size_t{0}, static_cast<std::size_t>(kStubLength) - 1,
                                 static_cast<std::size_t>(kStubLength) + 1}) {
    WriteBytes(dir / "stub.bin", Bytes(size, 0x4D));
    const Outcome o = Run({u"encrypt", u"--sfx", u"--stub", U16(dir / "stub.bin"),
                           u"--password-file", PasswordFile("pw"), U16(dir / "note.txt")});
    EXPECT_EQ(o.code, 2) << size << ": " << o;
    EXPECT_NE(o.err.find("785408"), std::string::npos) << o;
    // A refused stub leaves no program behind.
    EXPECT_FALSE(fs::exists(dir / "note.txt.exe"));
  }
}

// The extension alone chooses how the file is read: ".VQT" in any case succeeds (0), ".exe" reads
// at the stub's offset and finds nothing (3), and ".bin" is refused (4).
TEST_F(Vqt, ExtensionCaseAndPayloadOffset) {
  WriteText(dir / "note.txt", "a note\n");
  ASSERT_EQ(Encrypt(dir / "note.txt").code, 0);
  const std::u16string pw = PasswordFile("pw");
  fs::rename(dir / "note.txt.vqt", dir / "NOTE.VQT");
  Outcome o = Run({u"verify", u"--password-file", pw, U16(dir / "NOTE.VQT")});
  EXPECT_EQ(o.code, 0) << o;
  // Read from the stub's offset, the payload cannot be found: a container
  // renamed to .exe reports a wrong password.
  fs::rename(dir / "NOTE.VQT", dir / "note.exe");
  o = Run({u"verify", u"--password-file", pw, U16(dir / "note.exe")});
  EXPECT_EQ(o.code, 3) << o;
  // A name that says neither is refused before anything is read.
  fs::rename(dir / "note.exe", dir / "note.bin");
  o = Run({u"decrypt", u"--password-file", pw, U16(dir / "note.bin")});
  EXPECT_EQ(o.code, 4) << o;
  EXPECT_NE(o.err.find("note.bin"), std::string::npos) << o;
}

// ---------------------------------------------------------------------------
// list

TEST_F(Vqt, ListsTheGoldenFixturesIndentedByDepth) {
  // Golden containers from the fixtures folder; list asks for no password.
  const fs::path fixtures = testing::FixturesFolder();
  Outcome o = Run({u"list", U16(fixtures / "Docs.vqt")});
  ASSERT_EQ(o.code, 0) << o;
  EXPECT_EQ(o.out,
            "folder Docs\n"
            "  folder Sub\n"
            "    file b.txt  size 5004  packed 80  offset 117\n");
  EXPECT_EQ(o.err, "");
  o = Run({u"list", U16(fixtures / "note.txt.vqt")});
  ASSERT_EQ(o.code, 0) << o;
  EXPECT_EQ(o.out, "file note.txt  size 14  packed 48  offset 53\n");

  // And a tree with siblings, whatever order the file system lists them in.
  ASSERT_EQ(Encrypt(MakeTree()).code, 0);
  o = Run({u"list", U16(dir / "src" / "Docs.vqt")});
  ASSERT_EQ(o.code, 0) << o;
  // Each expected line is searched with the newline in front, so it must begin a line with exactly
  // that indentation, two spaces per level of depth; only the siblings' order is left free.
  for (const char* line :
       {"folder Docs\n", "\n  folder Sub\n", "\n    folder Deeper\n",
        "\n      file zero  size 0  packed ", "\n    file data.bin  size 70000  ",
        "\n  file a.txt  size 6  ", "\n  folder Empty\n"}) {
    EXPECT_NE(o.out.find(line), std::string::npos) << line << " in\n" << o.out;
  }
  // Seven entries (Docs, Sub, Deeper, zero, data.bin, a.txt, Empty), so no extra or repeated line
  // is listed.
  EXPECT_EQ(Lines(o.out), 7) << o.out;
}

// ---------------------------------------------------------------------------
// verify and the results of reading

TEST_F(Vqt, VerifyChecksWithoutWriting) {
  const fs::path tree = MakeTree();
  ASSERT_EQ(Encrypt(tree).code, 0);
  // With the source gone, anything verify extracted would show up as new names under the scratch
  // folder.
  fs::remove_all(tree);
  const auto before = Names(dir.path());
  Outcome o =
      Run({u"verify", u"--password-file", PasswordFile("pw"), U16(dir / "src" / "Docs.vqt")});
  EXPECT_EQ(o.code, 0) << o;
  EXPECT_EQ(o.out + o.err, "");
  // "px" differs from the stored "pw", so the result is exit 3, not a broken container.
  o = Run({u"verify", u"--password-file", PasswordFile("px"), U16(dir / "src" / "Docs.vqt")});
  EXPECT_EQ(o.code, 3) << o;
  // One line that names the container.
  EXPECT_EQ(Lines(o.err), 1) << o;
  EXPECT_NE(o.err.find("Docs.vqt: The password you typed is incorrect."), std::string::npos) << o;
  EXPECT_EQ(Names(dir.path()), before);
}

// Each way a container can be broken, through decrypt, verify and list.
TEST_F(Vqt, BrokenContainersExitWithFourAndWriteNothing) {
  WriteBytes(dir / "data.bin", PatternBytes(20000, 5));
  ASSERT_EQ(Encrypt(dir / "data.bin").code, 0);
  const Bytes good = ReadBytes(dir / "data.bin.vqt");
  RecordingEvents events;
  // Reads the intact container's directory to find where the first record's data starts, so the
  // flipped byte lands inside stored data and leaves the directory readable.
  CSelfExtractor reader(NativeFileSystem(), events);
  ASSERT_EQ(reader.ReadDirectory(U16(dir / "data.bin.vqt")), ArchiveResult::kSuccess);
  const std::size_t data_at = reader.records()[0].offset;
  fs::remove(dir / "data.bin");

  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    bool listable;  // the directory is intact
  };
  // Only "flipped data byte" leaves the directory intact, so list still exits 0 on it while verify
  // and decrypt fail on the data; every other case breaks list too.
  const Case cases[] = {
      {"flipped data byte", [&](Bytes& b) { b[data_at + 100] ^= 0x40; }, true},
      {"truncated", [](Bytes& b) { b.resize(b.size() / 2); }, false},
      {"count zero",
       [](Bytes& b) {
         // Zeros the first four bytes of the trailer, which starts kTrailerLength bytes before the
         // end.
         for (std::size_t i = 0; i < 4; ++i) b[b.size() - kTrailerLength + i] = 0;
       },
       false},
      {"bad record kind", [](Bytes& b) { b[b.size() - kTrailerLength - 1] = 9; }, false},
      {"not a container", [](Bytes& b) { b = PatternBytes(3000, 1, false); }, false},
      {"shorter than a trailer", [](Bytes& b) { b.resize(10); }, false},
  };
  fs::create_directories(dir / "out");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages its own copy of the intact bytes.
    Bytes bytes = good;
    c.damage(bytes);
    WriteBytes(dir / "broken.vqt", bytes);
    for (const char16_t* command : {u"verify", u"decrypt"}) {
      std::vector<std::u16string> args{command, u"--password-file", PasswordFile("pw")};
      // Compared as string_view so the characters are compared, not the two pointers.
      if (command == std::u16string_view(u"decrypt")) {
        args.insert(args.end(), {u"-o", U16(dir / "out")});
      }
      args.push_back(U16(dir / "broken.vqt"));
      const Outcome o = Run(args);
      EXPECT_EQ(o.code, 4) << Utf16ToUtf8(command) << ": " << o;
      EXPECT_EQ(Lines(o.err), 1) << o;
      EXPECT_NE(o.err.find("broken.vqt"), std::string::npos) << o;
      // The output folder stays empty for every case and both commands, including decrypt runs
      // that fail part way.
      EXPECT_TRUE(Names(dir / "out").empty());
    }
    const Outcome listed = Run({u"list", U16(dir / "broken.vqt")});
    EXPECT_EQ(listed.code, c.listable ? 0 : 4) << listed;
  }
}

TEST_F(Vqt, MissingInputsExitWithOne) {
  const std::u16string pw = PasswordFile("pw");
  for (const char16_t* command : {u"encrypt", u"decrypt", u"verify"}) {
    // The same missing name serves as the source for encrypt, so a missing input exits 1 for all
    // three commands.
    const Outcome o = Run({command, u"--password-file", pw, U16(dir / "gone.vqt")});
    EXPECT_EQ(o.code, 1) << o;
    EXPECT_NE(o.err.find("gone.vqt"), std::string::npos) << o;
  }
  EXPECT_EQ(Run({u"list", U16(dir / "gone.vqt")}).code, 1);
  WriteText(dir / "note.txt", "a note\n");
  const Outcome o =
      Run({u"encrypt", u"--password-file", U16(dir / "no-such-file"), U16(dir / "note.txt")});
  EXPECT_EQ(o.code, 1) << o;
  EXPECT_NE(o.err.find("no-such-file"), std::string::npos) << o;
  EXPECT_FALSE(fs::exists(dir / "note.txt.vqt"));
  // A folder is never a container.
  fs::create_directories(dir / "folder.vqt");
  EXPECT_EQ(Run({u"list", U16(dir / "folder.vqt")}).code, 4);
  EXPECT_EQ(Run({u"verify", u"--password-file", pw, U16(dir / "folder.vqt")}).code, 4);
}

// Sees no output at first, as if another program created it between vqt's
// own check and the write.
class LateOutputFileSystem final : public testing::FaultyFileSystem {
 public:
  // Only the first Kind query for a path ending in ".vqt", in any case, is answered "missing";
  // later queries and every other path go to FaultyFileSystem. So vqt's own existence check
  // passes, and the later check inside the container code finds the file.
  PathKind Kind(const std::u16string& path) override {
    if (!lied_ && EndsWithNoCase(path, u".vqt")) {
      lied_ = true;
      return PathKind::kMissing;
    }
    return FaultyFileSystem::Kind(path);
  }

 private:
  // Set after the first lie, so each instance lies once; the test builds a fresh one for its run.
  bool lied_ = false;
};

TEST_F(Vqt, FileFailuresAreOneLineNamingTheFileAndLeaveNothing) {
  WriteBytes(dir / "data.bin", PatternBytes(50000, 2, false));
  // After each failure the folder must hold exactly these two names: no container and no temporary
  // file.
  const std::vector<std::string> inputs{"data.bin", "pw.txt"};

  testing::FaultyFileSystem unreadable;
  // This file system fails reads of the source part way; full allows 20000 bytes of writes, while
  // the source alone is 50000 bytes.
  unreadable.fail_read_suffix = u"data.bin";
  unreadable.fail_read_at = 3;
  testing::FaultyFileSystem full;
  full.write_budget = 20000;
  for (testing::FaultyFileSystem* faulty : {&unreadable, &full}) {
    file_system = faulty;
    const Outcome o = Encrypt(dir / "data.bin");
    EXPECT_EQ(o.code, 1) << o;
    EXPECT_EQ(Lines(o.err), 1) << o;
    // The name in the message shows which side failed: the source when reading, the container when
    // writing.
    EXPECT_NE(o.err.find(faulty == &full ? "data.bin.vqt: " : "data.bin: "), std::string::npos)
        << o;
    EXPECT_EQ(Names(dir.path()), inputs);
  }

  // The container code asks before replacing, and vqt answers no.
  file_system = &NativeFileSystem();
  // An existing container that the late file system hides from vqt's first check.
  WriteText(dir / "data.bin.vqt", "precious");
  LateOutputFileSystem late;
  file_system = &late;
  Outcome o = Encrypt(dir / "data.bin");
  EXPECT_EQ(o.code, 5) << o;
  EXPECT_NE(o.err.find("data.bin.vqt exists (use --force to replace it)"), std::string::npos) << o;
  EXPECT_EQ(Lines(o.err), 1) << o;
  // The refusal leaves the existing file's bytes untouched.
  EXPECT_EQ(ReadBytes(dir / "data.bin.vqt"), (Bytes{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));

  // A container that fails while being read.
  file_system = &NativeFileSystem();
  fs::remove(dir / "data.bin.vqt");
  ASSERT_EQ(Encrypt(dir / "data.bin").code, 0);
  testing::FaultyFileSystem broken_disk;
  // Reads of the container fail, and the test expects exit 1, a file failure, rather than 4 for a
  // broken container.
  broken_disk.fail_read_suffix = u".vqt";
  broken_disk.fail_sharing = Sharing::kExclusive;
  broken_disk.fail_read_at = 0;
  file_system = &broken_disk;
  o = Run({u"verify", u"--password-file", PasswordFile("pw"), U16(dir / "data.bin.vqt")});
  EXPECT_EQ(o.code, 1) << o;
  EXPECT_EQ(Lines(o.err), 1) << o;
  EXPECT_NE(o.err.find("data.bin.vqt: "), std::string::npos) << o;
}

// A file cut short or rewritten while vqt reads it: one line naming it, and
// no container (a copy of no version of the file).
TEST_F(Vqt, ASourceThatChangesWhileReadFailsNamingItAndWritesNothing) {
  // 300000 bytes, so the change at read 10 comes while the file is still being read.
  WriteBytes(dir / "data.bin", PatternBytes(300000, 2, false));
  const std::vector<std::string> inputs{"data.bin", "pw.txt"};
  using Change = testing::ChangingFileSystem::Change;
  for (const Change change : {Change::kCutShort, Change::kRewritten}) {
    testing::ChangingFileSystem changing;
    changing.changing_suffix = u"data.bin";
    changing.change_at = 10;
    changing.change = change;
    file_system = &changing;
    const Outcome o = Encrypt(dir / "data.bin");
    EXPECT_EQ(o.code, 1) << o;
    EXPECT_EQ(Lines(o.err), 1) << o;
    // One line naming both the source that changed and the container that was not written.
    EXPECT_NE(o.err.find((dir / "data.bin").string() + ": changed while it was read; " +
                         (dir / "data.bin.vqt").string() + " was not written"),
              std::string::npos)
        << o;
    EXPECT_EQ(Names(dir.path()), inputs);
  }
}

#ifndef _WIN32
// Windows cannot even create these names; the name check itself is tested
// with the record names.
TEST_F(Vqt, RefusesNamesThatCannotBeStored) {
  for (const char* name : {"aux.txt", "a:b", "trailing."}) {
    SCOPED_TRACE(name);
    const fs::path tree = dir / "tree";
    // Rebuilt for each name, so only one unstorable name is present at a time.
    fs::remove_all(tree);
    fs::create_directories(tree);
    WriteText(tree / name, "x");
    const Outcome o = Encrypt(tree);
    EXPECT_EQ(o.code, 1) << o;
    EXPECT_NE(o.err.find(name), std::string::npos) << o;
    EXPECT_NE(o.err.find("cannot be stored"), std::string::npos) << o;
    EXPECT_FALSE(fs::exists(dir / "tree.vqt"));
  }
}
#endif

// ---------------------------------------------------------------------------
// Passwords

TEST_F(Vqt, PasswordFileRules) {
  WriteText(dir / "note.txt", "a note\n");
  struct Case {
    std::string content;
    const char* effective;  // the password it gives; null when refused
  };
  // 64 characters is the longest password accepted; max + "k", 65 characters, is refused.
  const std::string max(64, 'k');
  // CR LF and LF are stripped, only the first line counts, inner spaces and tabs are kept, and
  // empty, overlong, non-ASCII or NUL-bearing passwords are refused.
  const Case cases[] = {
      {"pw\n", "pw"},
      {"pw", "pw"},
      {"pw\r\nsecond line\n", "pw"},
      {"two words\tand a tab\n", "two words\tand a tab"},
      {max + "\n", max.c_str()},
      {max + "\r\n", max.c_str()},
      {"", nullptr},
      {"\n", nullptr},
      {"\r\n", nullptr},
      {max + "k\n", nullptr},
      {std::string(300, 'k'), nullptr},
      {"p\xC3\xA4sswort\n", nullptr},
      {std::string("p\0w\n", 4), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.content));
    // Removed before each case, so a container left by the last case cannot turn this run into
    // exit 5.
    fs::remove(dir / "note.txt.vqt");
    const Outcome o = Encrypt(dir / "note.txt", c.content);
    if (c.effective == nullptr) {
      EXPECT_EQ(o.code, 2) << o;
      EXPECT_NE(o.err.find("password"), std::string::npos) << o;
      EXPECT_EQ(Lines(o.err), 1) << o;
      EXPECT_FALSE(fs::exists(dir / "note.txt.vqt"));
      continue;
    }
    ASSERT_EQ(o.code, 0) << o;
    // Verifies with the expected effective password in a separate file, which shows what password
    // the container was made with.
    const Outcome v = Run({u"verify", u"--password-file",
                           PasswordFile(std::string(c.effective) + "\n", "check.txt"),
                           U16(dir / "note.txt.vqt")});
    EXPECT_EQ(v.code, 0) << v;
  }
}

TEST_F(Vqt, PasswordFromStandardInput) {
  WriteText(dir / "note.txt", "a note\n");
  // A CR LF line end from standard input is stripped as in a file.
  console.input = "from stdin\r\nrest\n";
  Outcome o = Run({u"encrypt", u"--password-file", u"-", U16(dir / "note.txt")});
  ASSERT_EQ(o.code, 0) << o;
  // Only the first line was taken.
  EXPECT_EQ(console.input, "rest\n");
  console.input = "from stdin\n";
  o = Run({u"verify", u"--password-file", u"-", U16(dir / "note.txt.vqt")});
  EXPECT_EQ(o.code, 0) << o;
  // Empty standard input exits 2 with a message naming standard input.
  console.input = "";
  o = Run({u"verify", u"--password-file", u"-", U16(dir / "note.txt.vqt")});
  EXPECT_EQ(o.code, 2) << o;
  EXPECT_NE(o.err.find("standard input"), std::string::npos) << o;
}

TEST_F(Vqt, PasswordPromptOnATerminal) {
  WriteText(dir / "note.txt", "a note\n");
  const std::u16string note = U16(dir / "note.txt");
  const std::u16string container = U16(dir / "note.txt.vqt");

  // Without a terminal there is nobody to ask.
  Outcome o = Run({u"encrypt", note});
  EXPECT_EQ(o.code, 2) << o;
  EXPECT_NE(o.err.find("--password-file"), std::string::npos) << o;
  EXPECT_TRUE(console.prompts.empty());

  // From here standard input counts as a terminal, so vqt asks through ReadSecret instead of
  // refusing.
  console.terminal_in = true;
  struct Case {
    std::deque<std::u16string> typed;
    int code;
  };
  // An empty script makes the first prompt return nullopt, and {"half"} makes the second,
  // confirming prompt return nullopt; both exit 5 rather than 2.
  const Case refused[] = {
      {{u"one", u"two"}, 2},            // typed differently the second time
      {{u"p\u00E4sswort"}, 2},          // not ASCII
      {{std::u16string(65, u'k')}, 2},  // too long
      {{u""}, 2},                       // empty
      {{}, 5},                          // the input ended: nothing to go on
      {{u"half"}, 5},
  };
  for (const Case& c : refused) {
    // Replaced for each case, so nothing is left over from the previous one.
    console.secrets = c.typed;
    o = Run({u"encrypt", note});
    EXPECT_EQ(o.code, c.code) << o;
    EXPECT_FALSE(fs::exists(dir / "note.txt.vqt"));
  }

  console.prompts.clear();
  console.secrets = {u"typed", u"typed"};
  o = Run({u"encrypt", note});
  ASSERT_EQ(o.code, 0) << o;
  EXPECT_EQ(console.prompts.size(), 2u);  // typed twice to encrypt
  console.prompts.clear();
  console.secrets = {u"typed"};
  o = Run({u"verify", container});
  EXPECT_EQ(o.code, 0) << o;
  EXPECT_EQ(console.prompts.size(), 1u);  // once to read
  // The password was stored as "typed", so "wrong" exits 3.
  console.secrets = {u"wrong"};
  EXPECT_EQ(Run({u"verify", container}).code, 3);
}

// ---------------------------------------------------------------------------
// Existing files

TEST_F(Vqt, NeverReplacesAnOutputWithoutForce) {
  WriteText(dir / "note.txt", "a note\n");
  ASSERT_EQ(Encrypt(dir / "note.txt", "first\n").code, 0);
  const Bytes first = ReadBytes(dir / "note.txt.vqt");
  // The existing container is not replaced, whatever password is given.
  Outcome o = Encrypt(dir / "note.txt", "second\n");
  EXPECT_EQ(o.code, 5) << o;
  EXPECT_NE(o.err.find("note.txt.vqt exists (use --force to replace it)"), std::string::npos) << o;
  EXPECT_EQ(Lines(o.err), 1) << o;
  EXPECT_EQ(ReadBytes(dir / "note.txt.vqt"), first);

  // --force replaces it, and the new container opens with the new password.
  o = Run(
      {u"encrypt", u"--force", u"--password-file", PasswordFile("second"), U16(dir / "note.txt")});
  ASSERT_EQ(o.code, 0) << o;
  EXPECT_EQ(
      Run({u"verify", u"--password-file", PasswordFile("second"), U16(dir / "note.txt.vqt")}).code,
      0);
}

// A container of Docs with two files, and an output folder where the first
// of them (in the container's order) exists and the second does not.
class VqtOverwrite : public Vqt {
 protected:
  // Builds two files with the same content "new\n" and reads the container's directory; record 0
  // is not used, and records 1 and 2 give the two file names in container order, so the test needs
  // no assumption about the file system's listing order.
  void SetUp() override {
    const fs::path tree = dir / "src" / "Docs";
    fs::create_directories(tree);
    WriteText(tree / "a.txt", "new\n");
    WriteText(tree / "b.txt", "new\n");
    ASSERT_EQ(Encrypt(tree).code, 0);
    RecordingEvents events;
    CSelfExtractor reader(NativeFileSystem(), events);
    ASSERT_EQ(reader.ReadDirectory(U16(dir / "src" / "Docs.vqt")), ArchiveResult::kSuccess);
    first_ = Utf16ToUtf8(reader.records()[1].name);
    second_ = Utf16ToUtf8(reader.records()[2].name);
    fs::create_directories(dir / "out" / "Docs");
    Reset();
  }

  // Before each decrypt, puts back the existing first file with "old\n" and removes the second, so
  // every case starts from the same target folder.
  void Reset() {
    WriteText(dir / "out" / "Docs" / first_, "old\n");
    fs::remove(dir / "out" / "Docs" / second_);
  }

  // Options go between the password file and the container path, which always comes last.
  Outcome Decrypt(std::vector<std::u16string> options) {
    std::vector<std::u16string> args{u"decrypt", u"-o", U16(dir / "out"), u"--password-file",
                                     PasswordFile("pw")};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(U16(dir / "src" / "Docs.vqt"));
    return Run(args);
  }

  std::string First() {
    const Bytes b = ReadBytes(dir / "out" / "Docs" / first_);
    return std::string(b.begin(), b.end());
  }
  bool HasSecond() { return fs::exists(dir / "out" / "Docs" / second_); }

  std::string first_;
  std::string second_;
};

TEST_F(VqtOverwrite, NoneKeepsExistingFilesAndStillExtractsTheRest) {
  // "none" is the default without a terminal.
  for (const std::vector<std::u16string>& options :
       {std::vector<std::u16string>{u"--overwrite", u"none"}, std::vector<std::u16string>{}}) {
    // Reset for each option set, so the default run starts from the same state as the "none" run.
    Reset();
    const Outcome o = Decrypt(options);
    ASSERT_EQ(o.code, 0) << o;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(First(), "old\n");
    // Not "No All", which would skip the second file too although it does
    // not exist.
    EXPECT_TRUE(HasSecond());
  }
}

TEST_F(VqtOverwrite, AllReplacesExistingFiles) {
  const Outcome o = Decrypt({u"--overwrite", u"all"});
  ASSERT_EQ(o.code, 0) << o;
  EXPECT_EQ(First(), "new\n");
  EXPECT_TRUE(HasSecond());
}

TEST_F(VqtOverwrite, AskNeedsATerminal) {
  // "ask" without a terminal exits 2 before anything is written, even the file that does not
  // exist.
  const Outcome o = Decrypt({u"--overwrite", u"ask"});
  EXPECT_EQ(o.code, 2) << o;
  EXPECT_EQ(First(), "old\n");
  EXPECT_FALSE(HasSecond());
}

TEST_F(VqtOverwrite, AskOnATerminalTakesTheFiveAnswers) {
  // Standard input on a terminal makes "ask" the default, and the questions appear in err, where
  // the count below looks for them.
  console.terminal_in = true;
  console.terminal_err = true;
  struct Case {
    std::string typed;
    int code;
    const char* first;  // the existing file afterwards
    bool second;        // the other file extracted
    std::size_t questions;
  };
  // Short and long forms of yes, no, all, none and cancel; "c" and input that ended exit 5 and
  // stop before the second file.
  const Case cases[] = {
      {"y\n", 0, "new\n", true, 1},
      {"n\n", 0, "old\n", true, 1},
      {"a\n", 0, "new\n", true, 1},
      // No to all skips every later file, even one without a target.
      {"o\n", 0, "old\n", false, 1},
      {"c\n", 5, "old\n", false, 1},
      {"YES\r\n", 0, "new\n", true, 1},
      {"none\n", 0, "old\n", false, 1},
      // Anything else is asked again; an overlong line is one wrong answer.
      {"maybe\n" + std::string(300, 'y') + "\nyes\n", 0, "new\n", true, 3},
      {"", 5, "old\n", false, 1},  // the input ended
  };
  // Asked by default on a terminal.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Reset();
    // Answers are read from console.input through ReadLine, one line per question.
    console.input = c.typed;
    const Outcome o = Decrypt({});
    EXPECT_EQ(o.code, c.code) << o;
    EXPECT_EQ(First(), c.first);
    EXPECT_EQ(HasSecond(), c.second);
    // Counts the question's occurrences; each search starts one past the last match, so three
    // questions count 3.
    const std::string question = "replace '" + first_ + "'?";
    std::size_t asked = 0;
    for (std::size_t at = o.err.find(question); at != std::string::npos;
         at = o.err.find(question, at + 1)) {
      ++asked;
    }
    EXPECT_EQ(asked, c.questions) << o;
  }
}

// A target that cannot be created: one line that names it, the folder
// when it is the folder that cannot be made.
TEST_F(VqtOverwrite, CreateFailureIsOneLineNamingWhatCannotBeMade) {
  fs::remove_all(dir / "out" / "Docs");
  // A file where the folder Docs must go makes the folder impossible to create, and the message
  // names the folder.
  WriteText(dir / "out" / "Docs", "a file where the folder should be");
  Outcome o = Decrypt({u"--overwrite", u"all"});
  EXPECT_EQ(o.code, 1) << o;
  EXPECT_EQ(Lines(o.err), 1) << o;
  EXPECT_NE(o.err.find("Can not create a folder named 'Docs'."), std::string::npos) << o;

  fs::remove_all(dir / "out" / "Docs");
  // A non-empty folder where the first file must go makes that file impossible to create, even
  // with --overwrite all.
  fs::create_directories(dir / "out" / "Docs" / first_ / "in the way");
  o = Decrypt({u"--overwrite", u"all"});
  EXPECT_EQ(o.code, 1) << o;
  EXPECT_EQ(Lines(o.err), 1) << o;
  EXPECT_NE(o.err.find("Can not create a file named '" + first_ + "'."), std::string::npos) << o;
}

// ---------------------------------------------------------------------------
// Usage

TEST_F(Vqt, UsageErrorsAndHelp) {
  WriteText(dir / "note.txt", "a note\n");
  const std::u16string note = U16(dir / "note.txt");
  // Each line is wrong usage: a missing or extra argument, an unknown option or command, an option
  // the command does not take, or a --threads value outside 1 to 64 or not a plain decimal.
  // 4294967298 is 2^32 + 2, which a 32-bit wrap would turn into 2.
  const std::vector<std::vector<std::u16string>> wrong = {
      {},
      {u"bogus"},
      {u"encrypt"},
      {u"encrypt", note, note},
      {u"encrypt", u"--bogus", note},
      {u"encrypt", u"-o"},
      {u"encrypt", u"--sfx", note},
      {u"encrypt", u"--stub", note, note},
      {u"encrypt", u"--force=yes", note},
      {u"encrypt", u"--overwrite", u"all", note},
      {u"decrypt", u"--force", note},
      {u"decrypt", u"--overwrite", u"maybe", note},
      {u"list", u"--password-file", note, note},
      {u"verify", u"-o", note, note},
      {u"encrypt", u""},
      {u"encrypt", u"--threads", u"0", note},
      {u"encrypt", u"--threads", u"65", note},
      {u"encrypt", u"--threads=", note},
      {u"encrypt", u"--threads", u"two", note},
      {u"encrypt", u"--threads", u"-1", note},
      {u"decrypt", u"--threads", u"+2", note},
      {u"verify", u"--threads", u"0x4", note},
      {u"encrypt", u"--threads", u"4294967298", note},
      {u"list", u"--threads", u"2", note},
  };
  for (const auto& args : wrong) {
    const Outcome o = Run(args);
    EXPECT_EQ(o.code, 2) << o;
    EXPECT_EQ(o.out, "");
    if (args.empty()) {
      // A bare "vqt" has nothing to name: it gets the usage.
      EXPECT_NE(o.err.find("Usage:"), std::string::npos) << o;
      continue;
    }
    // One line that names what is wrong, not the whole usage.
    EXPECT_EQ(Lines(o.err), 1) << o;
    // rfind with position 0 matches only at the start, so this checks the "vqt: " prefix.
    EXPECT_EQ(o.err.rfind("vqt: ", 0), 0u) << o;
    EXPECT_EQ(o.err.find("Usage:"), std::string::npos) << o;
  }
  // No wrong command wrote a container.
  EXPECT_FALSE(fs::exists(dir / "note.txt.vqt"));
  EXPECT_EQ(Run({u"encrypt", u"--bogus", note}).err,
            "vqt: unknown option '--bogus' for encrypt (see vqt --help)\n");
  // An argument with a line break or an escape sequence keeps the error on
  // one line and cannot steer the terminal.
  const Outcome odd = Run({u"encrypt", u"--bo\ngus\x1B[2J", note});
  EXPECT_EQ(odd.code, 2) << odd;
  EXPECT_EQ(odd.err,
            "vqt: unknown option '--bo\xEF\xBF\xBDgus\xEF\xBF\xBD[2J' for encrypt (see vqt "
            "--help)\n");

  // -h or --help anywhere before "--" wins, over any error on the line.
  for (const std::vector<std::u16string>& args : {std::vector<std::u16string>{u"--help"},
                                                  {u"help"},
                                                  {u"-h"},
                                                  {u"decrypt", u"--help"},
                                                  {u"bogus", u"--help"},
                                                  {u"encrypt", u"--bogus", u"-h"},
                                                  {u"encrypt", note, note, u"--help"},
                                                  {u"encrypt", u"-o", u"--help"},
                                                  {u"version", u"--help"}}) {
    const Outcome o = Run(args);
    EXPECT_EQ(o.code, 0) << o;
    EXPECT_NE(o.out.find("Usage:"), std::string::npos) << o;
    EXPECT_EQ(o.err, "");
  }

  // "--" ends the options: a file may be called "--force".
  WriteText(dir / "--force", "x");
  const std::u16string pw = PasswordFile("pw");
  const fs::path cwd = fs::current_path();
  // The working directory is changed so the relative name "--force" resolves, and restored right
  // after the run, before any expectation, so later tests in this process see the original.
  fs::current_path(dir.path());
  const Outcome o = Run({u"encrypt", u"--password-file=" + pw, u"--", u"--force"});
  fs::current_path(cwd);
  EXPECT_EQ(o.code, 0) << o;
  EXPECT_TRUE(fs::exists(dir / "--force.vqt"));
}

TEST_F(Vqt, VersionIsTheBuildsVersion) {
  for (const char16_t* command : {u"--version", u"version"}) {
    const Outcome o = Run({command});
    EXPECT_EQ(o.code, 0) << o;
    // VQT_VERSION is pasted into the literal, so the output must be exactly the built version.
    EXPECT_EQ(o.out, "vqt (Tarnvault) " VQT_VERSION "\n");
    EXPECT_EQ(o.err, "");
    // Any argument after the version request is wrong usage (2) on one line.
    const Outcome extra = Run({command, u"now"});
    EXPECT_EQ(extra.code, 2) << extra;
    EXPECT_EQ(extra.out, "");
    EXPECT_EQ(Lines(extra.err), 1) << extra;
  }
  // Not an option of the commands.
  EXPECT_EQ(Run({u"list", u"--version", u"x.vqt"}).code, 2);
}

// ---------------------------------------------------------------------------
// Progress and Ctrl+C

TEST_F(Vqt, ProgressBarOnlyOnATerminal) {
  // 2 MiB, so the run reads the clock often enough for several redraws.
  WriteBytes(dir / "big.bin", PatternBytes(2 << 20, 9));
  // Each clock reading advances 7 ms; if the clock was read 300 times, now is 2100 and the bound
  // below allows at most 22 draws.
  clock_step = 7;
  console.terminal_err = true;
  Outcome o = Encrypt(dir / "big.bin");
  ASSERT_EQ(o.code, 0) << o;
  // Each redraw starts with "\r[", returning to the start of the line.
  EXPECT_NE(o.err.find("\r["), std::string::npos);
  EXPECT_NE(o.err.find("%"), std::string::npos);
  EXPECT_NE(o.err.find(" MB/s"), std::string::npos);
  EXPECT_EQ(o.err.find('\n'), std::string::npos) << "redrawn in place";
  // At most one redraw per 100 ms of the clock, and erased at the end.
  const auto draws = std::count(o.err.begin(), o.err.end(), '[');
  EXPECT_GT(draws, 1);
  EXPECT_LE(static_cast<std::uint64_t>(draws), now / 100 + 1);
  // The last write ends with '\r', leaving the cursor at the start of the erased line.
  EXPECT_EQ(o.err.back(), '\r');

  // Without a terminal on standard error, verify writes nothing at all.
  console.terminal_err = false;
  o = Run({u"verify", u"--password-file", PasswordFile("pw"), U16(dir / "big.bin.vqt")});
  ASSERT_EQ(o.code, 0) << o;
  EXPECT_EQ(o.err, "");
}

// Results on standard output never carry the bar, whichever stream is a
// terminal.
TEST_F(Vqt, ProgressBarNeverReachesStandardOutput) {
  WriteBytes(dir / "big.bin", PatternBytes(2 << 20, 9));
  clock_step = 7;
  // Only standard output is a terminal here, and the bar appears on neither stream.
  console.terminal_out = true;
  Outcome o = Encrypt(dir / "big.bin");
  ASSERT_EQ(o.code, 0) << o;
  EXPECT_EQ(o.out + o.err, "") << "standard error is no terminal";

  console.terminal_err = true;
  o = Run({u"verify", u"--password-file", PasswordFile("pw"), U16(dir / "big.bin.vqt")});
  ASSERT_EQ(o.code, 0) << o;
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find(" MB/s"), std::string::npos) << o;
  o = Run({u"list", U16(dir / "big.bin.vqt")});
  ASSERT_EQ(o.code, 0) << o;
  // The list result has no bar and no '\r' mixed in, although standard error is a terminal.
  EXPECT_EQ(o.out.rfind("file big.bin  size 2097152  packed ", 0), 0u) << o;
  EXPECT_EQ(Lines(o.out), 1) << o;
  EXPECT_EQ(o.out.find('\r'), std::string::npos) << o;
  EXPECT_EQ(o.err, "");
}

TEST_F(Vqt, CtrlCStopsAndLeavesNothingBehind) {
  WriteBytes(dir / "big.bin", PatternBytes(1 << 20, 4));
  // The container without a name, where the system makes such files, and
  // under a temporary name where it does not.
  testing::ForwardingFileSystem named_only;
  for (FileSystem* each : {&NativeFileSystem(), static_cast<FileSystem*>(&named_only)}) {
    file_system = each;
    // Ctrl+C comes at the 21st check; the counter is reset for each run.
    console.interrupt_after = 20;
    console.interrupt_checks = 0;
    const Outcome o = Encrypt(dir / "big.bin");
    EXPECT_EQ(o.code, 5) << o;
    // Neither the container nor any temporary file is left.
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"big.bin", "pw.txt"}));
  }
  file_system = &NativeFileSystem();

  // Turned off so the container for the decrypt test is written in full.
  console.interrupt_after = -1;
  ASSERT_EQ(Encrypt(dir / "big.bin").code, 0);
  fs::create_directories(dir / "out");
  console.interrupt_after = 20;
  console.interrupt_checks = 0;
  const Outcome o = Run({u"decrypt", u"-o", U16(dir / "out"), u"--password-file",
                         PasswordFile("pw"), U16(dir / "big.bin.vqt")});
  EXPECT_EQ(o.code, 5) << o;
  // The cancelled decrypt leaves the output folder empty.
  EXPECT_TRUE(Names(dir / "out").empty());
}

// ---------------------------------------------------------------------------
// The program itself

#ifndef _WIN32
int Shell(const std::string& command) {
  // Runs the line through sh and returns the program's exit status, or -1 when it did not exit
  // normally.
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes make sh pass spaces and UTF-8 bytes in a path through unchanged.
std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

std::string Text(const fs::path& path) {
  const Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}
#endif

TEST(VqtProgram, MainWiresArgumentsStreamsAndExitStatus) {
#ifdef _WIN32
  GTEST_SKIP() << "runs the native program";
#else
  ScratchFolder dir;
  const std::string vqt = Quote(VQT_EXE);
  fs::create_directories(dir / "Docs");
  // A UTF-8 file name and content check that arguments and output pass through main as UTF-8.
  WriteText(dir / "Docs" / "r\xC3\xA9sum\xC3\xA9.txt", "caf\xC3\xA9\n");
  WriteText(dir / "pw", "secret\n");
  // Every command below redirects standard error into this file, truncating it, so after the
  // verify it holds only that run's message.
  const std::string err = " 2>" + Quote(dir / "err");
  EXPECT_EQ(Shell(vqt + " encrypt --password-file " + Quote(dir / "pw") + " " +
                  Quote(dir / "Docs") + err),
            0);
  EXPECT_EQ(Shell(vqt + " list " + Quote(dir / "Docs.vqt") + " >" + Quote(dir / "out") + err), 0);
  const Bytes listed = ReadBytes(dir / "out");
  // "café\n" is 6 bytes, since é takes two bytes in UTF-8.
  EXPECT_NE(
      std::string(listed.begin(), listed.end()).find("  file r\xC3\xA9sum\xC3\xA9.txt  size 6"),
      std::string::npos);
  fs::create_directories(dir / "out-folder");
  // The password comes through a pipe on standard input, selected by "-".
  EXPECT_EQ(Shell("printf 'secret\\n' | " + vqt + " decrypt --password-file - -o " +
                  Quote(dir / "out-folder") + " " + Quote(dir / "Docs.vqt") + err),
            0);
  EXPECT_EQ(TreeContents(dir / "out-folder" / "Docs"), TreeContents(dir / "Docs"));
  EXPECT_EQ(Shell("printf 'wrong\\n' | " + vqt + " verify --password-file - " +
                  Quote(dir / "Docs.vqt") + err),
            3);
  const Bytes message = ReadBytes(dir / "err");
  EXPECT_NE(std::string(message.begin(), message.end()).find("incorrect"), std::string::npos);
  EXPECT_EQ(Shell(vqt + " --help >" + Quote(dir / "out")), 0);
  EXPECT_FALSE(ReadBytes(dir / "out").empty());
  EXPECT_EQ(Shell(vqt + " --version >" + Quote(dir / "out")), 0);
  EXPECT_EQ(Text(dir / "out"), "vqt (Tarnvault) " VQT_VERSION "\n");
  // An unknown command exits 2 from the real program too.
  EXPECT_EQ(Shell(vqt + " frobnicate 2>/dev/null"), 2);
#endif
}

#ifndef _WIN32
// Starts vqt as a script would: standard input and output on /dev/null,
// standard error into `err`. An alarm ends it after `seconds`, so that a
// test of something that could hang cannot hang itself.
pid_t StartVqt(const std::vector<std::string>& args, const fs::path& err, unsigned seconds) {
  // argv and its pointer array are built before fork; the pointers point into argv's strings,
  // which the child's copy keeps until execv replaces the process.
  std::vector<std::string> argv{VQT_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    // Only open, dup2, alarm, execv and _exit run in the child.
    const int null = ::open("/dev/null", O_RDWR);
    const int out = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Any failure exits 127 with _exit, so the child never returns into the test or runs its exit
    // handlers.
    if (null < 0 || out < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(out, 2) < 0) {
      ::_exit(127);
    }
    ::alarm(seconds);  // kept across exec
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  // The child's pid, or -1 when fork failed; callers ASSERT_GT 0.
  return child;
}

// A named pipe in a folder made vqt wait before it even asked for a
// password; a link to /dev/zero read 2 GiB before it was found too large.
TEST(VqtProgram, RefusesPipesAndDevicesByNameWithoutWaiting) {
  ScratchFolder dir;
  fs::create_directories(dir / "Docs");
  WriteText(dir / "Docs" / "a.txt", "a");
  // A named pipe inside the folder to be encrypted.
  ASSERT_EQ(::mkfifo((dir / "Docs" / "fifo").c_str(), 0600), 0);
  // A link whose target is a device that never ends.
  fs::create_symlink("/dev/zero", dir / "zero");
  WriteText(dir / "pw", "secret\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    fs::path refused;
  };
  // The first case gives no password file and /dev/null as input; the expected exit 1 and this
  // message, rather than 2 for a missing password, show the pipe is refused before any password is
  // sought.
  const Case kCases[] = {
      {"a pipe in a folder, no terminal to ask on",
       {"encrypt", (dir / "Docs").string()},
       dir / "Docs" / "fifo"},
      {"a link to /dev/zero",
       {"encrypt", "--password-file", (dir / "pw").string(), (dir / "zero").string()},
       dir / "zero"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // An alarm after 60 s kills a hung vqt, which WIFEXITED then reports as a signal.
    const pid_t vqt = StartVqt(c.args, dir / "err", 60);
    ASSERT_GT(vqt, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(vqt, &status, 0), vqt);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << " (hung)";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The exact single line, naming the refused path.
    EXPECT_EQ(Text(dir / "err"), "vqt: " + c.refused.string() +
                                     ": not a file or a folder but a device, a pipe or a socket; "
                                     "it is not read\n");
  }
  EXPECT_FALSE(fs::exists(dir / "Docs.vqt"));
  EXPECT_FALSE(fs::exists(dir / "zero.vqt"));
}

// What a run of vqt showed on a terminal.
struct TerminalRun {
  // Stays -1 unless the child exits normally.
  int code = -1;
  std::string shown;  // what the terminal received
};

// Runs vqt with one stream, standard output (1) or standard error (2), on a
// new pseudo-terminal and the other in `file`; standard input is /dev/null.
// An alarm ends it after two minutes.
TerminalRun RunOnTerminal(const std::vector<std::string>& args, int terminal_fd,
                          const fs::path& file) {
  TerminalRun run;
  // O_CLOEXEC keeps the master end out of the child; the child opens the slave side by its name.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // A failure here returns code -1 with nothing shown.
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return run;
  const std::string terminal = ::ptsname(master);
  std::vector<std::string> argv{VQT_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    // O_NOCTTY keeps the terminal from becoming the child's controlling terminal.
    const int tty = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
    const int null = ::open("/dev/null", O_RDWR);
    const int other = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Only the chosen descriptor, 1 or 2, goes to the terminal, the other to the file, and
    // standard input to /dev/null.
    if (tty < 0 || null < 0 || other < 0 || ::dup2(null, 0) < 0 ||
        ::dup2(terminal_fd == 1 ? tty : other, 1) < 0 ||
        ::dup2(terminal_fd == 2 ? tty : other, 2) < 0) {
      ::_exit(127);
    }
    ::alarm(120);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  // Read as it comes, so that a full terminal never holds vqt up; once every
  // descriptor of the terminal is closed, reading fails.
  bool ended = child < 0;
  int status = 0;
  // The loop ends only on a pass after the child has been reaped that reads nothing more, so
  // output written just before exit is still drained; if fork failed, ended starts true and the
  // loop stops at once.
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    // Waits at most 50 ms, so the child's exit is also checked while it writes nothing.
    const int events = ::poll(&ready, 1, 50);
    if (events > 0) {
      std::array<char, 4096> buffer{};
      const ssize_t n = ::read(master, buffer.data(), buffer.size());
      // While data keeps coming, the loop reads again before checking on the child.
      if (n > 0) {
        run.shown.append(buffer.data(), static_cast<std::size_t>(n));
        continue;
      }
    }
    if (ended) break;
    // WNOHANG never blocks; status is filled in only once the child has ended.
    if (::waitpid(child, &status, WNOHANG) == child) {
      ended = true;
    } else if (events > 0) {
      // Readiness without data, as once the terminal's last descriptor is closed, would make the
      // loop spin; a 10 ms pause prevents that.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ::close(master);
  // A child ended by a signal, such as the two-minute alarm, leaves code at -1.
  if (child > 0 && WIFEXITED(status)) run.code = WEXITSTATUS(status);
  return run;
}

// A file of `mib` MiB that deflate cannot shrink, so that encrypting it
// takes a while.
void WriteNoise(const fs::path& path, int mib) {
  std::ofstream file(path, std::ios::binary);
  // One 1 MiB block written mib times, so 32 gives 33554432 bytes, the size the list check below
  // expects.
  const Bytes noise = PatternBytes(1 << 20, 8, false);
  for (int i = 0; i < mib; ++i) {
    file.write(reinterpret_cast<const char*>(noise.data()),
               static_cast<std::streamsize>(noise.size()));
  }
}

// The bar on the real program: on standard error when that is a terminal,
// never on standard output, never with results.
TEST(VqtProgram, ProgressBarOnlyOnATerminalAndNeverAmongTheResults) {
  ScratchFolder dir;
  // 32 MiB: on one thread it takes well over the 300 ms after which the bar
  // appears.
  WriteNoise(dir / "big.bin", 32);
  WriteText(dir / "pw", "secret\n");
  const std::string pw = (dir / "pw").string();
  const std::string container = (dir / "big.bin.vqt").string();

  // Standard error on the terminal and standard output in the file.
  TerminalRun run = RunOnTerminal(
      {"encrypt", "--threads", "1", "--password-file", pw, (dir / "big.bin").string()}, 2,
      dir / "out");
  ASSERT_EQ(run.code, 0) << run.shown;
  EXPECT_NE(run.shown.find("\r["), std::string::npos) << run.shown;
  EXPECT_NE(run.shown.find(" MB/s"), std::string::npos) << run.shown;
  // Encrypting writes no result, so standard output stays empty.
  EXPECT_EQ(Text(dir / "out"), "");

  // With standard error on the terminal, list shows nothing there and its one line goes to the
  // file.
  run = RunOnTerminal({"list", container}, 2, dir / "out");
  ASSERT_EQ(run.code, 0) << run.shown;
  EXPECT_EQ(run.shown, "");
  const std::string listed = Text(dir / "out");
  EXPECT_EQ(listed.rfind("file big.bin  size 33554432  packed ", 0), 0u) << listed;
  EXPECT_EQ(Lines(listed), 1) << listed;

  // Standard output on the terminal, standard error not: no bar anywhere.
  run =
      RunOnTerminal({"verify", "--threads", "1", "--password-file", pw, container}, 1, dir / "err");
  // With standard output on the terminal, neither it nor standard error shows anything.
  ASSERT_EQ(run.code, 0) << run.shown;
  EXPECT_EQ(run.shown, "");
  EXPECT_EQ(Text(dir / "err"), "");
}

// Whether `pid` holds a file in `folder` open (the container being written)
// and has read part of `source`.
bool PartWay(pid_t pid, const fs::path& folder, const fs::path& source) {
  // Each entry of /proc/<pid>/fd is a link to what that descriptor has open.
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  bool writing = false;
  bool reading = false;
  // With an error code instead of exceptions, a process that has gone ends the loop at once and
  // gives false.
  for (const auto& entry : fs::directory_iterator(fds, ec)) {
    const fs::path target = fs::read_symlink(entry.path(), ec);
    if (ec) continue;
    // Any descriptor whose target lies directly in the folder counts as the container being
    // written.
    if (target.parent_path() == folder) writing = true;
    if (target == source) {
      // The fdinfo file's "pos:" line holds the descriptor's offset; strtoull skips the space
      // before the number, and an offset above 0 means some of the source has been read.
      const std::string info =
          Text("/proc/" + std::to_string(pid) + "/fdinfo/" + entry.path().filename().string());
      const std::size_t pos = info.find("pos:");
      reading = pos != std::string::npos && std::strtoull(info.c_str() + pos + 4, nullptr, 10) > 0;
    }
  }
  return writing && reading;
}

// SIGTERM, SIGHUP and Ctrl+C part way end vqt as a cancel does, and even
// SIGKILL leaves nothing in the output folder: the container has no name
// until it is complete.
TEST(VqtProgram, EndSignalsPartWayLeaveNothingInTheOutputFolder) {
  ScratchFolder dir;
  // 48 MiB of noise on one thread.
  WriteNoise(dir / "big.bin", 48);  // time enough to stop it part way
  WriteText(dir / "pw", "secret\n");
  fs::create_directories(dir / "out");
  // Whether the output folder's file system makes files without a name.
  const int unnamed = ::open((dir / "out").c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (unnamed >= 0) ::close(unnamed);
  // SIGKILL comes last, so a skip for it still leaves the other three signals checked.
  for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGKILL}) {
    SCOPED_TRACE(::strsignal(signal));
    // Where no file can be made without a name, nothing can remove what a
    // killed process leaves.
    if (signal == SIGKILL && unnamed < 0) GTEST_SKIP() << "the folder takes no unnamed file";
    // An alarm after 120 s ends a vqt that never finishes.
    const pid_t vqt =
        StartVqt({"encrypt", "--threads", "1", "--password-file", (dir / "pw").string(), "-o",
                  (dir / "out").string(), (dir / "big.bin").string()},
                 dir / "err", 120);
    ASSERT_GT(vqt, 0);
    int status = 0;
    bool early = false;
    // Polls every millisecond until vqt is writing and has read part of the source; if it ends
    // first, early is set and the test fails.
    while (!PartWay(vqt, dir / "out", dir / "big.bin")) {
      if (::waitpid(vqt, &status, WNOHANG) == vqt) {
        early = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(early) << "vqt ended before it could be stopped: " << Text(dir / "err");
    ASSERT_EQ(::kill(vqt, signal), 0);
    ASSERT_EQ(::waitpid(vqt, &status, 0), vqt);
    // SIGKILL cannot be caught, so only the signal is checked; the other signals end vqt as a
    // cancel does, with exit 5 and "cancelled".
    if (signal == SIGKILL) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 5);
      EXPECT_NE(Text(dir / "err").find("cancelled"), std::string::npos) << Text(dir / "err");
    }
    // Whatever the signal, nothing is left in the output folder.
    EXPECT_TRUE(fs::is_empty(dir / "out")) << "left in the output folder";
  }
}
#endif

}  // namespace
}  // namespace tarnvault
