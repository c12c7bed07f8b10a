// The deliverables start on their own: copied into a folder that holds only
// them, with no build folder on the DLL search path, and none of them opens
// a console. The main program's copy of the forwarder is the built program.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "resources/resource_ids.h"
#include "support/program_driver_win.h"
#include "support/test_support.h"
#include "win/handles_win.h"

namespace tarnvault::testing {
namespace {

// A process whose DLL could not be found ends with this status.
constexpr DWORD kDllNotFound = 0xC0000135;

// The Subsystem field of a program's optional header (2 = GUI, 3 = console).
int Subsystem(const std::filesystem::path& program) {
  const Bytes file = ReadBytes(program);
  if (file.size() < 0x40) return -1;
  std::uint32_t header = 0;
  std::memcpy(&header, file.data() + 0x3C, sizeof header);
  const std::size_t field = header + 4 + 20 + 68;  // signature, file header, offset in optional
  if (field + 2 > file.size() || std::memcmp(file.data() + header, "PE\0\0", 4) != 0) return -1;
  return file[field] | (file[field + 1] << 8);
}

TEST(PortablePrograms, StartFromAFolderOfTheirOwn) {
  ScratchFolder folder;
  for (const wchar_t* name : {L"Marksetter.exe", L"markwell.dll", L"tarnoption.exe"}) {
    std::filesystem::copy_file(ProgramFolder() / name, folder / name);
  }
  // A malformed command line makes Marksetter end at once with 2, which it
  // can only do once markwell.dll has been found and loaded.
  EXPECT_EQ(RunProgram(folder / L"Marksetter.exe", L"", folder.path()), std::optional<DWORD>(2));
  EXPECT_EQ(RunProgram(folder / L"tarnoption.exe", L"\"C:\\none.vqt\"", folder.path()),
            std::optional<DWORD>(0));

  // Without the library beside it Marksetter cannot start: the build folder
  // really is off the search path, so the run above used the copy.
  ScratchFolder alone;
  std::filesystem::copy_file(ProgramFolder() / L"Marksetter.exe", alone / L"Marksetter.exe");
  ChildProcess lonely(alone / L"Marksetter.exe", L"", alone.path());
  ASSERT_TRUE(lonely.started()) << lonely.start_error();
  EXPECT_EQ(lonely.Wait(), std::optional<DWORD>(kDllNotFound));
}

#if defined(TARNVAULT_MAIN_PROGRAM)
BOOL CALLBACK FindVisibleWindowOf(HWND window, LPARAM param) {
  auto* wanted = reinterpret_cast<std::pair<DWORD, HWND>*>(param);
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  if (process != wanted->first || !::IsWindowVisible(window)) return TRUE;
  wanted->second = window;
  return FALSE;
}

// The main program beside the other two, with nothing else: started in
// command-line mode on a file (no single-instance check), it loads and shows
// its first window, whichever that is.
TEST(PortablePrograms, MainProgramStartsFromAFolderOfItsOwn) {
  ScratchFolder folder;
  for (const wchar_t* name : {L"tarnvault.exe", L"Marksetter.exe", L"markwell.dll"}) {
    std::filesystem::copy_file(ProgramFolder() / name, folder / name);
  }
  ScratchFolder work;
  WriteText(work / "note.txt", "a note");
  ChildProcess program(folder / L"tarnvault.exe", L"\"" + (work / L"note.txt").wstring() + L"\"",
                       folder.path());
  ASSERT_TRUE(program.started()) << program.start_error();
  std::pair<DWORD, HWND> wanted{program.id(), nullptr};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (wanted.second == nullptr && std::chrono::steady_clock::now() < deadline &&
         !program.Wait(std::chrono::milliseconds(100))) {
    ::EnumWindows(FindVisibleWindowOf, reinterpret_cast<LPARAM>(&wanted));
  }
  EXPECT_NE(wanted.second, nullptr) << "tarnvault.exe showed no window";
  // Ended by its process handle when `program` goes.
}
#endif

TEST(PortablePrograms, NoConsoleWindow) {
  for (const wchar_t* name : {L"Marksetter.exe", L"tarnoption.exe"}) {
    EXPECT_EQ(Subsystem(ProgramFolder() / name), IMAGE_SUBSYSTEM_WINDOWS_GUI)
        << std::filesystem::path(name).string();
  }
}

// A program file loaded as data, to read its resources.
class ProgramResources {
 public:
  explicit ProgramResources(const std::filesystem::path& program)
      : module_(::LoadLibraryExW(program.c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}

  HMODULE get() const { return module_.get(); }

  // The bytes of one resource; empty when it is missing.
  std::string Bytes(const wchar_t* type, const wchar_t* name) const {
    const HRSRC found = ::FindResourceW(module_.get(), name, type);
    if (found == nullptr) return {};
    const HGLOBAL loaded = ::LoadResource(module_.get(), found);
    const auto* bytes = static_cast<const char*>(::LockResource(loaded));
    return bytes != nullptr ? std::string(bytes, ::SizeofResource(module_.get(), found))
                            : std::string();
  }

 private:
  UniqueModule module_;
};

BOOL CALLBACK FirstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR first) {
  *reinterpret_cast<ULONG_PTR*>(first) =
      IS_INTRESOURCE(name) ? reinterpret_cast<ULONG_PTR>(name) : 0;
  return FALSE;
}

// The shell shows icon index 0 of the forwarder's file for every container:
// that is its first icon group, the document icon with nine sizes.
TEST(PortablePrograms, ForwarderShowsTheDocumentIcon) {
  const ProgramResources forwarder(ProgramFolder() / L"tarnoption.exe");
  ASSERT_NE(forwarder.get(), nullptr);
  ULONG_PTR first = 0;
  ::EnumResourceNamesW(forwarder.get(), RT_GROUP_ICON, FirstName,
                       reinterpret_cast<LONG_PTR>(&first));
  EXPECT_EQ(first, static_cast<ULONG_PTR>(IDI_FORWARDER_DOCUMENT));
  const std::string group =
      forwarder.Bytes(RT_GROUP_ICON, MAKEINTRESOURCEW(IDI_FORWARDER_DOCUMENT));
  ASSERT_GE(group.size(), 6U);
  EXPECT_EQ(static_cast<unsigned char>(group[4]) | (static_cast<unsigned char>(group[5]) << 8), 9);
}

TEST(PortablePrograms, MarksetterAsksForAdministratorRights) {
  const ProgramResources marksetter(ProgramFolder() / L"Marksetter.exe");
  ASSERT_NE(marksetter.get(), nullptr);
  const std::string manifest = marksetter.Bytes(RT_MANIFEST, MAKEINTRESOURCEW(1));
  EXPECT_NE(manifest.find("level=\"requireAdministrator\""), std::string::npos) << manifest;
}

TEST(PortablePrograms, MainProgramCarriesTheBuiltForwarder) {
  const HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_FORWARDER_PROGRAM), L"SFX_EXE");
  ASSERT_NE(found, nullptr);
  const HGLOBAL loaded = ::LoadResource(nullptr, found);
  ASSERT_NE(loaded, nullptr);
  const auto* bytes = static_cast<const std::uint8_t*>(::LockResource(loaded));
  const Bytes embedded(bytes, bytes + ::SizeofResource(nullptr, found));
  const Bytes built = ReadBytes(ProgramFolder() / L"tarnoption.exe");
  EXPECT_GT(built.size(), 0U);
  EXPECT_TRUE(embedded == built) << embedded.size() << " bytes embedded, " << built.size()
                                 << " built";
}

}  // namespace
}  // namespace tarnvault::testing
