// Feeds arbitrary bytes to the container reader: the directory, the
// password check and extraction into a scratch folder. Fails when anything
// appears anywhere but inside the output folder.
//
// The seeds in fuzz/corpus are real containers under the password "fuzz",
// so mutations reach extraction and not only the password check.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "format/container.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnvault;

class QuietEvents : public JobEvents {
 public:
  ConfirmResult AskOverwrite(std::u16string_view) override { return ConfirmResult::kReplace; }
  int ShowMessage(const UserMessage&) override { return kReplyYes; }
  void ShowFileError(const std::u16string&, SystemError) override {}
};

struct Scratch {
  // root/ holds only "box"; box/ holds only the container and "out".
  fs::path root;
  fs::path box;
  fs::path container;
  fs::path out;

  Scratch() {
    root = fs::temp_directory_path() / ("tarnvault-fuzz-" + std::to_string(::getpid()));
    box = root / "box";
    container = box / "input.vqt";
    out = box / "out";
    fs::remove_all(root);
    fs::create_directories(out);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

void ExpectOnly(const fs::path& folder, std::initializer_list<const char*> names) {
  std::size_t seen = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    bool expected = false;
    for (const char* name : names) expected = expected || entry.path().filename() == name;
    if (!expected) {
      std::fprintf(stderr, "escaped the output folder: %s\n", entry.path().c_str());
      std::abort();
    }
    ++seen;
  }
  if (seen != names.size()) {
    std::fprintf(stderr, "something disappeared from %s\n", folder.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Scratch& s = TheScratch();
  {
    std::ofstream file(s.container, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  QuietEvents events;
  CSelfExtractor extractor(NativeFileSystem(), events);
  extractor.SetPayloadOffset(kContainerPrefixLength);
  extractor.SetPassword("fuzz");
  extractor.SetContainerPath(s.container.u16string());
  extractor.ExtractAll(s.out.u16string(), JobOptions{});

  ExpectOnly(s.root, {"box"});
  ExpectOnly(s.box, {"input.vqt", "out"});
  fs::remove_all(s.out);
  fs::create_directory(s.out);
  return 0;
}
