// Where vqt --sfx finds the stub without --stub: the real program, copied
// into a scratch install prefix (bin/vqt), with stubs planted beside it and
// in share/vqt/, as the install rules and the Debian package lay them out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "format/container.h"
#include "support/test_support.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace tarnvault {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::PatternBytes;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;
using testing::WriteText;

#ifndef _WIN32
std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bytes StubBytes(std::uint32_t seed) {
  return PatternBytes(static_cast<std::size_t>(kStubLength), seed, false);
}

// The stub a self-decrypting program starts with, by the seed it was made
// from; 0 when it starts with none of them.
std::uint32_t StubSeedOf(const fs::path& program, std::initializer_list<std::uint32_t> seeds) {
  const Bytes bytes = ReadBytes(program);
  for (const std::uint32_t seed : seeds) {
    const Bytes stub = StubBytes(seed);
    if (bytes.size() > stub.size() && std::equal(stub.begin(), stub.end(), bytes.begin())) {
      return seed;
    }
  }
  return 0;
}
#endif

TEST(VqtStubLocation, FoundBesideTheProgramOrInItsInstallFolderAndOverriddenByStub) {
#ifdef _WIN32
  GTEST_SKIP() << "runs the native program";
#else
  constexpr std::uint32_t kBeside = 1, kInstalled = 2, kGiven = 3;
  struct Case {
    const char* what;
    bool beside;             // bin/extractor.exe
    bool folder_beside;      // bin/extractor.exe is a folder
    bool installed;          // share/vqt/extractor.exe
    bool given;              // --stub other.exe
    std::uint32_t expected;  // 0: refused as wrong usage
  };
  const Case kCases[] = {
      {"installed only", false, false, true, false, kInstalled},
      {"beside wins over installed", true, false, true, false, kBeside},
      {"a folder of that name is passed over", false, true, true, false, kInstalled},
      {"--stub wins over both", true, false, true, true, kGiven},
      {"none anywhere", false, false, false, false, 0},
      {"only a folder of that name", false, true, false, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    fs::create_directories(dir / "prefix" / "bin");
    // As the program sees itself: links resolved.
    const fs::path bin = fs::canonical(dir / "prefix" / "bin");
    const fs::path share = bin.parent_path() / "share" / "vqt";
    fs::copy_file(VQT_EXE, bin / "vqt");
    if (c.beside) WriteBytes(bin / "extractor.exe", StubBytes(kBeside));
    if (c.folder_beside) fs::create_directories(bin / "extractor.exe");
    if (c.installed) {
      fs::create_directories(share);
      WriteBytes(share / "extractor.exe", StubBytes(kInstalled));
    }
    WriteBytes(dir / "other.exe", StubBytes(kGiven));
    fs::create_directories(dir / "Docs");
    WriteText(dir / "Docs" / "a.txt", "some text\n");
    WriteText(dir / "pw", "secret\n");

    std::string command = Quote(bin / "vqt") + " encrypt --sfx";
    if (c.given) command += " --stub " + Quote(dir / "other.exe");
    command += " --password-file " + Quote(dir / "pw") + " " + Quote(dir / "Docs") + " 2>" +
               Quote(dir / "err");
    const int code = Shell(command);
    const Bytes err_bytes = ReadBytes(dir / "err");
    const std::string err(err_bytes.begin(), err_bytes.end());
    if (c.expected == 0) {
      EXPECT_EQ(code, 2) << err;
      EXPECT_FALSE(fs::exists(dir / "Docs.exe"));
      // The message names where vqt looked, so a user can see what is missing.
      EXPECT_NE(err.find((bin / "extractor.exe").string()), std::string::npos) << err;
      EXPECT_NE(err.find((share / "extractor.exe").string()), std::string::npos) << err;
      continue;
    }
    ASSERT_EQ(code, 0) << err;
    EXPECT_EQ(StubSeedOf(dir / "Docs.exe", {kBeside, kInstalled, kGiven}), c.expected);
  }
#endif
}

}  // namespace
}  // namespace tarnvault
