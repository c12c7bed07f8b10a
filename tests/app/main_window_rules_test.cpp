// The main window's decisions that need no window: the position file, the
// size check of a drop, the forwarded data block, the context menu and the
// skin's frames, counter and shape.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "app/context_menu.h"
#include "app/drop_rules.h"
#include "app/skin.h"
#include "app/window_position.h"
#include "format/container.h"
#include "support/test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace tarnvault {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// ---------------------------------------------------------------------------
// Context menu

TEST(ContextMenuTest, PickEntriesStandAboveTheOldOnesBehindASeparator) {
  constexpr MenuEntry kSeparator{};
  const std::vector<MenuEntry> expected = {
      {kCommandPickFile, message_id::kPickFileToEncrypt},
      {kCommandPickFolder, message_id::kPickFolderToEncrypt},
      {kCommandPickContainer, message_id::kPickContainerToDecrypt},
      kSeparator,
      {kCommandSettings, message_id::kSetting},
      kSeparator,
      {kCommandOpenEncryptFolder, message_id::kOpenEncryptFolder, true},
      {kCommandOpenDecryptFolder, message_id::kOpenDecryptFolder, true},
      kSeparator,
      {kCommandVersion, message_id::kVersion},
      kSeparator,
      {kCommandEnd, message_id::kEnd},
  };
  EXPECT_EQ(ContextMenuEntries(0, 0), expected);

  // Only the value 1 switches a folder entry on; each switch its own entry.
  struct Case {
    std::int32_t encrypt, decrypt;
    bool encrypt_greyed, decrypt_greyed;
  };
  for (const Case& c : {Case{1, 0, false, true}, Case{0, 1, true, false}, Case{1, 1, false, false},
                        Case{2, -1, true, true}}) {
    SCOPED_TRACE(::testing::Message() << c.encrypt << " " << c.decrypt);
    const std::vector<MenuEntry> entries = ContextMenuEntries(c.encrypt, c.decrypt);
    ASSERT_EQ(entries.size(), expected.size());
    EXPECT_EQ(entries[6].greyed, c.encrypt_greyed);
    EXPECT_EQ(entries[7].greyed, c.decrypt_greyed);
  }
}

TEST(ContextMenuTest, OnlyThePickEntriesOpenAPicker) {
  EXPECT_EQ(PickKindOf(kCommandPickFile), PickKind::kFileToEncrypt);
  EXPECT_EQ(PickKindOf(kCommandPickFolder), PickKind::kFolderToEncrypt);
  EXPECT_EQ(PickKindOf(kCommandPickContainer), PickKind::kContainerToDecrypt);
  for (int command : {0, kCommandSettings, kCommandOpenEncryptFolder, kCommandOpenDecryptFolder,
                      kCommandVersion, kCommandEnd, 10007, -1}) {
    EXPECT_FALSE(PickKindOf(command).has_value()) << command;
  }
}

// ---------------------------------------------------------------------------
// Position file

std::vector<std::uint8_t> FloatsLe(float x, float y) {
  std::vector<std::uint8_t> bytes(8);
  const std::uint32_t bits[2] = {std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(y)};
  for (int i = 0; i < 8; ++i)
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits[i / 4] >> (8 * (i % 4)));
  return bytes;
}

constexpr ScreenSize kScreen{1280, 1024};
constexpr ScreenSize kWindow{176, 198};
const std::vector<ScreenRect> kOneMonitor = {{0, 0, 1280, 1024}};

TEST(WindowPositionTest, FileHoldsLittleEndianRatiosOfTheScreen) {
  const auto bytes = EncodeWindowPosition({320, 256}, kScreen);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), FloatsLe(0.25f, 0.25f));
  // A screen without size stores 0 rather than dividing by zero.
  EXPECT_EQ(EncodeWindowPosition({5, 5}, {0, 0}), (std::array<std::uint8_t, 8>{}));
}

TEST(WindowPositionTest, EveryPlaceComesBackOnTheSameScreen) {
  // Ratios that no float holds exactly must not move the window a pixel
  // left or up at every save and load.
  for (int x = 0; x < kScreen.width; ++x) {
    const int y = (x * 7) % kScreen.height;
    const auto bytes = EncodeWindowPosition({x, y}, kScreen);
    const auto place = DecodeWindowPosition(bytes, kScreen, kWindow, kOneMonitor);
    ASSERT_TRUE(place.has_value()) << x;
    ASSERT_EQ(*place, (ScreenPoint{x, y})) << x;
  }
}

TEST(WindowPositionTest, PlaceKeepsItsRatioOnAnotherScreen) {
  const auto bytes = EncodeWindowPosition({400, 300}, {800, 600});
  const std::vector<ScreenRect> big = {{0, 0, 1920, 1200}};
  EXPECT_EQ(DecodeWindowPosition(bytes, {1920, 1200}, kWindow, big), (ScreenPoint{960, 600}));
  // Truncation towards zero where the product is not whole.
  const auto third = FloatsLe(1.0f / 3.0f, 0.7f);
  EXPECT_EQ(DecodeWindowPosition(third, {1000, 1000}, kWindow,
                                 std::vector<ScreenRect>{{0, 0, 1000, 1000}}),
            (ScreenPoint{333, 700}));
}

TEST(WindowPositionTest, DamagedOrUnreachableFilesCountAsMissing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto seven = FloatsLe(0.1f, 0.1f);
  seven.pop_back();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* what;
    std::vector<std::uint8_t> file;
  } cases[] = {
      {"empty", {}},
      {"seven bytes", seven},
      {"not a number", FloatsLe(nan, 0.1f)},
      {"infinite", FloatsLe(0.1f, -inf)},
      {"huge", FloatsLe(3.0e38f, 0.1f)},
      {"right of the screen", FloatsLe(1.5f, 0.1f)},
      {"above the screen", FloatsLe(0.1f, -0.5f)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(DecodeWindowPosition(c.file, kScreen, kWindow, kOneMonitor).has_value()) << c.what;
  }
  // A window partly off the screen can still be dragged back.
  EXPECT_EQ(DecodeWindowPosition(FloatsLe(-0.1f, 0.95f), kScreen, kWindow, kOneMonitor),
            (ScreenPoint{-128, 972}));
  // Trailing bytes are ignored.
  auto longer = FloatsLe(0.5f, 0.5f);
  longer.push_back(0xAB);
  EXPECT_EQ(DecodeWindowPosition(longer, kScreen, kWindow, kOneMonitor), (ScreenPoint{640, 512}));
}

TEST(WindowPositionTest, SecondMonitorKeepsAWindowThatTheFirstDoesNotShow) {
  const std::vector<ScreenRect> two = {{0, 0, 1280, 1024}, {1280, 0, 2560, 1024}};
  const auto file = FloatsLe(1.5f, 0.5f);  // x 1920: on the right-hand monitor only
  EXPECT_EQ(DecodeWindowPosition(file, kScreen, kWindow, two), (ScreenPoint{1920, 512}));
  EXPECT_FALSE(DecodeWindowPosition(file, kScreen, kWindow, kOneMonitor).has_value());
}

TEST(WindowPositionTest, DefaultPlaceIsAQuarterOfTheFreeSpace) {
  EXPECT_EQ(DefaultWindowPlace({1280, 1024}, {176, 198}), (ScreenPoint{276, 206}));
  EXPECT_EQ(DefaultWindowPlace({1027, 769}, {0, 0}), (ScreenPoint{256, 192}));
}

// ---------------------------------------------------------------------------
// Size check of a drop

void Sparse(const fs::path& path, std::uint64_t size) {
  fs::create_directories(path.parent_path());
  testing::WriteBytes(path, {});
  fs::resize_file(path, size);
}

TEST(DropSizeTest, TwoGibibytesAreAcceptedAndOneByteMoreIsNot) {
  ScratchFolder scratch;
  const fs::path tree = scratch / "tree";
  Sparse(tree / "a.bin", kMaxSourceLength - 1000);
  Sparse(tree / "sub" / "b.bin", 999);
  Sparse(tree / "sub" / ".dotfile", 1);  // dot files count
  DropSizeCheck check = CheckDropSize(NativeFileSystem(), testing::U16(tree));
  EXPECT_EQ(check.verdict, DropSizeVerdict::kAccepted);
  EXPECT_EQ(check.total, kMaxSourceLength);

  Sparse(tree / "sub" / "c.bin", 1);
  check = CheckDropSize(NativeFileSystem(), testing::U16(tree));
  EXPECT_EQ(check.verdict, DropSizeVerdict::kTooLarge);
  EXPECT_GT(check.total, kMaxSourceLength);

  // A single file is checked the same way.
  Sparse(scratch / "big.bin", kMaxSourceLength + 1);
  EXPECT_EQ(CheckDropSize(NativeFileSystem(), testing::U16(scratch / "big.bin")).verdict,
            DropSizeVerdict::kTooLarge);
  Sparse(scratch / "edge.bin", kMaxSourceLength);
  EXPECT_EQ(CheckDropSize(NativeFileSystem(), testing::U16(scratch / "edge.bin")).verdict,
            DropSizeVerdict::kAccepted);
}

TEST(DropSizeTest, DotFoldersAreNotCounted) {
  ScratchFolder scratch;
  const fs::path tree = scratch / "tree";
  Sparse(tree / "small.txt", 10);
  Sparse(tree / ".cache" / "huge.bin", 3 * kMaxSourceLength / 2);
  Sparse(tree / "deep" / ".git" / "pack" / "huge.bin", 3 * kMaxSourceLength / 2);
  const DropSizeCheck check = CheckDropSize(NativeFileSystem(), testing::U16(tree));
  EXPECT_EQ(check.verdict, DropSizeVerdict::kAccepted);
  EXPECT_EQ(check.total, 10u);
  // A dropped dot-folder is skipped as a whole, as the search finds it so.
  EXPECT_EQ(CheckDropSize(NativeFileSystem(), testing::U16(tree / ".cache")).total, 0u);
  // Nothing there: nothing to refuse.
  EXPECT_EQ(CheckDropSize(NativeFileSystem(), testing::U16(scratch / "gone")).verdict,
            DropSizeVerdict::kAccepted);
}

// A link to a folder is not followed (the job refuses it by name), so a link
// back up the tree cannot send the walk round in circles.
TEST(DropSizeTest, LinksToFoldersAreNotFollowed) {
  ScratchFolder scratch;
  const fs::path tree = scratch / "tree";
  Sparse(tree / "sub" / "small.txt", 10);
  Sparse(scratch / "elsewhere" / "huge.bin", 3 * kMaxSourceLength / 2);
  ASSERT_TRUE(testing::MakeLink(tree / "sub" / "back", tree));
  ASSERT_TRUE(testing::MakeLink(tree / "out", scratch / "elsewhere"));
  const DropSizeCheck check = CheckDropSize(NativeFileSystem(), testing::U16(tree));
  EXPECT_EQ(check.verdict, DropSizeVerdict::kAccepted);
  EXPECT_EQ(check.total, 10u);
}

// A pipe or a device is never opened to learn its size (the open could wait
// for ever, the size is meaningless): it adds nothing, and the job refuses it
// by name.
TEST(DropSizeTest, PipesAndDevicesAreLeftToTheJob) {
#ifdef _WIN32
  const std::wstring pipe =
      L"\\\\.\\pipe\\tarnvault-drop-test-" + std::to_wstring(::GetCurrentProcessId());
  testing::PipeServer server(pipe);
  ASSERT_TRUE(server.ok());
  const DropSizeCheck check =
      CheckDropSize(NativeFileSystem(), std::u16string(pipe.begin(), pipe.end()));
  EXPECT_EQ(check.verdict, DropSizeVerdict::kAccepted);
  EXPECT_EQ(check.total, 0u);
#else
  ScratchFolder scratch;
  const fs::path tree = scratch / "tree";
  Sparse(tree / "small.txt", 10);
  ASSERT_EQ(::mkfifo((tree / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", tree / "zero");
  for (const fs::path& dropped : {tree, tree / "fifo", tree / "zero"}) {
    SCOPED_TRACE(dropped.string());
    const std::optional<int> total = testing::RunWithin(30, [&] {
      const DropSizeCheck check = CheckDropSize(NativeFileSystem(), testing::U16(dropped));
      return check.verdict == DropSizeVerdict::kAccepted ? static_cast<int>(check.total) : 99;
    });
    ASSERT_TRUE(total.has_value()) << "the size check hung";
    EXPECT_EQ(*total, dropped == tree ? 10 : 0);
  }
#endif
}

// Refuses to open one file, as a locked or vanished file does.
class LockedFileSystem final : public testing::FaultyFileSystem {
 public:
  explicit LockedFileSystem(std::u16string locked) : locked_(std::move(locked)) {}
  std::unique_ptr<File> OpenRead(const std::u16string& path, Sharing sharing,
                                 SystemError* error) override {
    ++opened;
    if (path == locked_) {
      *error = 32;
      return nullptr;
    }
    return FaultyFileSystem::OpenRead(path, sharing, error);
  }
  int opened = 0;

 private:
  std::u16string locked_;
};

TEST(DropSizeTest, FileThatCannotBeOpenedStopsTheWalk) {
  ScratchFolder scratch;
  const fs::path tree = scratch / "tree";
  Sparse(tree / "locked.bin", 5);
  LockedFileSystem locked(testing::U16(tree / "locked.bin"));
  const DropSizeCheck check = CheckDropSize(locked, testing::U16(tree));
  EXPECT_EQ(check.verdict, DropSizeVerdict::kUnreadable);
  EXPECT_EQ(check.failed_path, testing::U16(tree / "locked.bin"));
  EXPECT_EQ(check.error, 32);
}

// ---------------------------------------------------------------------------
// Forwarded data block

std::vector<unsigned char> Block(std::u16string_view text, bool with_nul) {
  std::vector<unsigned char> bytes((text.size() + (with_nul ? 1 : 0)) * 2);
  std::memcpy(bytes.data(), text.data(), text.size() * 2);
  return bytes;
}

TEST(ForwardedPathTest, PathIsReadOnlyWithinItsByteCount) {
  const auto block = Block(u"C:\\x\\doc.VQT", true);
  EXPECT_EQ(ReadForwardedPath(1000, block.data(), block.size()), u"C:\\x\\doc.VQT");
  // Extra bytes after the NUL are not part of the path.
  auto padded = block;
  padded.insert(padded.end(), {'A', 0, 'B', 0});
  EXPECT_EQ(ReadForwardedPath(1000, padded.data(), padded.size()), u"C:\\x\\doc.VQT");
  // Unaligned data is read as well.
  std::vector<unsigned char> shifted(block.size() + 1);
  std::memcpy(shifted.data() + 1, block.data(), block.size());
  EXPECT_EQ(ReadForwardedPath(1000, shifted.data() + 1, block.size()), u"C:\\x\\doc.VQT");

  const auto unterminated = Block(u"C:\\x\\doc.vqt", false);
  const struct {
    const char* what;
    std::uint64_t code;
    const void* data;
    std::size_t bytes;
  } ignored[] = {
      {"wrong code", 1001, block.data(), block.size()},
      {"no data", 1000, nullptr, 20},
      {"no NUL in the block", 1000, unterminated.data(), unterminated.size()},
      {"NUL only past the count", 1000, block.data(), block.size() - 2},
      {"half a NUL", 1000, block.data(), block.size() - 1},
      {"empty block", 1000, block.data(), 0},
  };
  for (const auto& c : ignored) {
    EXPECT_FALSE(ReadForwardedPath(c.code, c.data, c.bytes).has_value()) << c.what;
  }
  // An empty path is a path; it is not a container.
  const char16_t nul = 0;
  EXPECT_EQ(ReadForwardedPath(1000, &nul, 2), u"");
}

TEST(ForwardedPathTest, OnlyContainerNamesStartAJob) {
  EXPECT_TRUE(IsForwardedContainerPath(u"C:\\a.vqt"));
  EXPECT_TRUE(IsForwardedContainerPath(u"C:\\a.VqT"));
  EXPECT_TRUE(IsForwardedContainerPath(u".vqt"));
  EXPECT_FALSE(IsForwardedContainerPath(u"vqt"));
  EXPECT_FALSE(IsForwardedContainerPath(u"C:\\a.exe"));
  EXPECT_FALSE(IsForwardedContainerPath(u"C:\\a.vqt "));
  EXPECT_FALSE(IsForwardedContainerPath(u""));
}

// One limit for dropped and forwarded paths: 260 units, the NUL not counted.
TEST(ForwardedPathTest, PathsPastTwoHundredSixtyUnitsAreTooLong) {
  EXPECT_FALSE(IsPathTooLong(u""));
  EXPECT_FALSE(IsPathTooLong(u"C:\\" + std::u16string(253, u'x') + u".vqt"));  // 260
  EXPECT_TRUE(IsPathTooLong(u"C:\\" + std::u16string(254, u'x') + u".vqt"));   // 261
  EXPECT_TRUE(IsPathTooLong(std::u16string(5000, u'x') + u".vqt"));
}

// ---------------------------------------------------------------------------
// Skin

TEST(SkinTest, FramesOfEachRowAndDirection) {
  const int opening[] = {168, 169, 170, 189};
  const int job[] = {189, 145, 146, 147};
  for (int f = 1; f <= 4; ++f) {
    EXPECT_EQ(SkinFrameBitmap(SkinRow::kOpening, f, PlayDirection::kForward), opening[f - 1]);
    EXPECT_EQ(SkinFrameBitmap(SkinRow::kOpening, f, PlayDirection::kBackward), opening[4 - f]);
    EXPECT_EQ(SkinFrameBitmap(SkinRow::kJob, f, PlayDirection::kForward), job[f - 1]);
    EXPECT_EQ(SkinFrameBitmap(SkinRow::kJob, f, PlayDirection::kBackward), job[4 - f]);
  }
  EXPECT_EQ(SkinFrameBitmap(SkinRow::kJob, 0, PlayDirection::kForward), 0);
  EXPECT_EQ(SkinFrameBitmap(SkinRow::kJob, 5, PlayDirection::kForward), 0);
  EXPECT_EQ(RestingBitmap(), 189);
}

TEST(SkinTest, AnimationShowsFourFramesAndStopsOnTheFifthTick) {
  FrameCounter counter;
  std::vector<int> shown;
  for (int tick = 0; tick < 5; ++tick) {
    const auto step = counter.Tick(2);
    ASSERT_TRUE(step.has_value());
    if (step->frame) {
      shown.push_back(SkinFrameBitmap(step->row, *step->frame, step->direction));
      EXPECT_FALSE(step->stop);
    } else {
      EXPECT_TRUE(step->stop);
      EXPECT_TRUE(step->end_program);
    }
  }
  EXPECT_EQ(shown, (std::vector<int>{189, 170, 169, 168}));
  EXPECT_EQ(counter.value(), 1);
  // Only the closing animation ends the program; unknown timers are not ours.
  for (int tick = 0; tick < 4; ++tick) counter.Tick(4);
  EXPECT_FALSE(counter.Tick(4)->end_program);
  EXPECT_FALSE(counter.Tick(9).has_value());
}

TEST(SkinTest, TwoAnimationsShareOneCounter) {
  // The opening runs; "End" starts the closing after two opening ticks. The
  // two advance one counter, so each shows only some of its frames, and the
  // first to find it past 4 stops; the other starts again from 1.
  FrameCounter counter;
  counter.Tick(1);  // frame 1
  counter.Tick(1);  // frame 2
  EXPECT_EQ(counter.Tick(2)->frame, 3);
  EXPECT_EQ(counter.Tick(1)->frame, 4);
  const auto stop = counter.Tick(2);
  EXPECT_TRUE(stop->stop);
  EXPECT_TRUE(stop->end_program);
  EXPECT_EQ(counter.Tick(1)->frame, 1);
}

TEST(SkinTest, RegionRunsLeaveOutExactlyTheWhitePixels) {
  constexpr std::uint32_t W = 0xFFFFFF, K = 0x000000, N = 0xFEFFFF, A = 0xFFFFFFFF;
  // 5 x 3: the top byte is ignored (A is white); a pixel one step from white
  // (N) is inside.
  const std::vector<std::uint32_t> pixels = {
      W, K, K, W, K,  //
      A, A, W, W, W,  //
      N, W, N, N, N,  //
  };
  EXPECT_EQ(NonWhiteRuns(pixels, 5, 3),
            (std::vector<PixelRun>{{0, 1, 3}, {0, 4, 5}, {2, 0, 1}, {2, 2, 5}}));
  EXPECT_TRUE(NonWhiteRuns(pixels, 5, 4).empty());  // more rows than pixels
  EXPECT_TRUE(NonWhiteRuns(pixels, 0, 3).empty());
}

}  // namespace
}  // namespace tarnvault
