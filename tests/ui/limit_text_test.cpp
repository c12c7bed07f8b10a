/*
 * Checks the byte-limited edit logic against a fake double-byte code page, which is passed in as
 * the byte-length function. MayTypeCharacter decides whether one typed character fits the room
 * that is left once the selection counts as free. FittingPrefixLength finds how many UTF-16 units
 * of a text fit a byte room without splitting a character. ComposePaste combines the two: it
 * replaces the selection with the longest fitting clipboard prefix and places the caret after it.
 * A last test counts calls to the length function to show that a huge clipboard is never measured
 * whole.
 */
#include "ui/limit_text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarnvault {
namespace {

// A fake double-byte code page in the manner of Shift-JIS: ASCII and the
// half-width katakana take one byte, every other character two; a
// surrogate pair has no mapping and becomes one '?'.
std::size_t FakeDoubleByteLength(std::u16string_view text) {
  // Walks the units once and charges each character by its kind. For example, u"a" + kHiragana +
  // one surrogate pair gives 1 + 2 + 1 = 4 bytes.
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // A high surrogate counts as a pair only when a low one follows it. A lone high or low
    // surrogate falls through to the next branch and costs one byte.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Step over the low half so that the pair is charged only once.
      ++i;
      bytes += 1;
    } else if (unit <= 0x7F || (unit >= 0xFF61 && unit <= 0xFF9F) ||
               (unit >= 0xD800 && unit <= 0xDFFF)) {
      bytes += 1;
    } else {
      bytes += 2;
    }
  }
  return bytes;
}

// Stored as an AnsiByteLength, the callable type the functions under test take; a capturing lambda
// converts to it as well, as the call-counting test shows.
const AnsiByteLength kDoubleByte = FakeDoubleByteLength;

std::u16string Repeat(char16_t unit, std::size_t count) { return std::u16string(count, unit); }

constexpr char16_t kHiragana = u'\u3042';      // two bytes
constexpr char16_t kKatakanaHalf = u'\uFF71';  // one byte
constexpr char16_t kBackspace = 0x08;
constexpr char16_t kCtrlV = 0x16;

// One keystroke: the edit's text and selection, the byte limit, the character typed and whether it
// must be accepted.
struct TypingCase {
  const char* what;
  std::u16string text;
  std::size_t selection_start;
  std::size_t selection_end;
  std::size_t limit;
  char16_t typed;
  bool accepted;
};

TEST(LimitTextTest, TypedCharactersFollowTheRoomInBytes) {
  const std::u16string full_ascii = Repeat(u'a', 64);
  const std::u16string ascii63 = Repeat(u'a', 63);
  // 62 ASCII bytes and one two-byte character: 64 bytes in 63 units.
  const std::u16string mixed64 = Repeat(u'a', 62) + kHiragana;
  // Room is the limit minus the bytes outside the selection; the selection is clamped to the text
  // and its ends may come in either order. For example, mixed64 with 62..63 selected keeps 62
  // bytes, so room is 2 and kHiragana fits. The 300-unit text with 45 selected keeps 255 of 256,
  // so room is 1.
  const TypingCase cases[] = {
      {"one byte of room takes a single-byte character", ascii63, 63, 63, 64, u'b', true},
      {"one byte of room refuses a two-byte character", ascii63, 63, 63, 64, kHiragana, false},
      {"a one-byte non-ASCII character fits one byte", ascii63, 63, 63, 64, kKatakanaHalf, true},
      {"two bytes of room take a two-byte character", Repeat(u'a', 62), 62, 62, 64, kHiragana,
       true},
      {"a full edit refuses text", full_ascii, 64, 64, 64, u'b', false},
      {"a full edit still takes backspace", full_ascii, 64, 64, 64, kBackspace, true},
      {"a full edit still takes Ctrl+V", full_ascii, 64, 64, 64, kCtrlV, true},
      {"a full edit still takes DEL", full_ascii, 64, 64, 64, 0x7F, true},
      {"the caret position does not matter", full_ascii, 10, 10, 64, u'b', false},
      {"a selected byte counts as free", full_ascii, 5, 6, 64, u'b', true},
      {"one selected byte is no room for two", full_ascii, 5, 6, 64, kHiragana, false},
      {"a selected two-byte character frees two", mixed64, 62, 63, 64, kHiragana, true},
      {"a reversed selection counts the same", mixed64, 63, 62, 64, kHiragana, true},
      {"selection past the end is clamped", full_ascii, 60, 999, 64, kHiragana, true},
      {"everything selected frees the limit", mixed64, 0, 63, 1, u'x', true},
      {"the limit itself can hold no two-byte character", u"", 0, 0, 1, kHiragana, false},
      {"text set beyond the limit leaves no room", Repeat(u'a', 300), 0, 0, 256, u'b', false},
      {"text beyond the limit minus the selection", Repeat(u'a', 300), 0, 45, 256, u'b', true},
  };
  // Backspace, Ctrl+V and DEL pass even when the edit is full, so deleting and pasting stay
  // possible; the paste itself is then limited by ComposePaste.
  for (const TypingCase& c : cases) {
    const EditState state{c.text, c.selection_start, c.selection_end};
    EXPECT_EQ(c.accepted, MayTypeCharacter(c.typed, state, c.limit, kDoubleByte)) << c.what;
  }
}

TEST(LimitTextTest, FittingPrefixNeverSplitsACharacter) {
  struct Case {
    const char* what;
    std::u16string text;
    std::size_t room;
    std::size_t units;
  };
  // One surrogate pair: two UTF-16 units that the fake code page charges one byte.
  const std::u16string pair = u"\U0001F511";  // one '?' byte, two units
  // Each case gives the text, the byte room and how many units fit. With all two-byte characters
  // and room 5, two characters take 4 bytes and a third would need 6, so 2 units fit.
  const Case cases[] = {
      {"ASCII stops at the room", Repeat(u'a', 100), 64, 64},
      {"a two-byte character on the last byte is left out", Repeat(u'a', 63) + kHiragana + u"bb",
       64, 63},
      {"a two-byte character on the last two bytes fits", Repeat(u'a', 62) + kHiragana + u"b", 64,
       63},
      {"all two-byte, odd room", Repeat(kHiragana, 10), 5, 2},
      {"shorter than the room", u"abc", 64, 3},
      {"no room", u"abc", 0, 0},
      {"a surrogate pair stays whole", u"a" + pair + u"b", 2, 3},
      {"a surrogate pair stays whole at the edge", u"a" + pair, 1, 1},
      {"a lone high surrogate is one character", std::u16string(1, u'\xD83D') + u"ab", 2, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.units, FittingPrefixLength(c.text, c.room, kDoubleByte)) << c.what;
  }
}

TEST(LimitTextTest, PasteFillsTheRoomAndPlacesTheCaret) {
  struct Case {
    const char* what;
    std::u16string text;
    std::size_t selection_start;
    std::size_t selection_end;
    std::u16string clipboard;
    std::size_t limit;
    std::optional<std::u16string> result;  // no value: refused
    std::size_t caret;
  };
  // The caret lands at the selection's lower end plus the inserted units. For abcdef with 4..2
  // selected, ab and ef keep 4 bytes of a 6 limit, so 2 units of XYZ fit and the caret is 2 + 2 =
  // 4. In the last case, removing one of 64 ASCII bytes leaves room 1 and the leading kHiragana
  // needs 2, so nothing is inserted and the caret stays at 10.
  const Case cases[] = {
      {"100 characters into an empty edit give the first 64", u"", 0, 0, Repeat(u'c', 100), 64,
       Repeat(u'c', 64), 64},
      {"a two-byte character on the 64th byte is left out", u"", 0, 0,
       Repeat(u'c', 63) + kHiragana + Repeat(u'c', 36), 64, Repeat(u'c', 63), 63},
      {"inserted between the parts around the selection", u"abcdef", 2, 4, u"XYZ", 6, u"abXYef", 4},
      {"inserted at the caret", u"abef", 2, 2, u"cd", 64, u"abcdef", 4},
      {"a reversed selection is replaced the same way", u"abcdef", 4, 2, u"XYZ", 6, u"abXYef", 4},
      {"an empty clipboard text removes the selection", u"abcdef", 1, 5, u"", 64, u"af", 1},
      {"a full edit refuses the paste", u"abcdef", 6, 6, u"X", 6, std::nullopt, 0},
      {"text beyond the limit refuses the paste", Repeat(u'a', 70), 0, 0, u"X", 64, std::nullopt,
       0},
      {"replacing everything makes the whole limit free", Repeat(u'a', 64), 0, 64,
       Repeat(kHiragana, 40), 64, Repeat(kHiragana, 32), 32},
      // Nothing after a character that does not fit is taken, or the pasted
      // text would come out reordered.
      {"one byte of room takes nothing after a leading two-byte character", Repeat(u'a', 64), 10,
       11, std::u16string(1, kHiragana) + u"b", 64, Repeat(u'a', 63), 10},
  };
  for (const Case& c : cases) {
    const EditState state{c.text, c.selection_start, c.selection_end};
    const std::optional<PasteOutcome> outcome =
        ComposePaste(state, c.clipboard, c.limit, kDoubleByte);
    // No expected result means the paste must be refused: no room is left once the selection is
    // removed, as with a full edit or with text already past the limit.
    if (!c.result) {
      EXPECT_FALSE(outcome.has_value()) << c.what;
      continue;
    }
    // ASSERT ends the whole test, not just this case, so no later case is checked after a missing
    // outcome.
    ASSERT_TRUE(outcome.has_value()) << c.what;
    EXPECT_EQ(*c.result, outcome->text) << c.what;
    EXPECT_EQ(c.caret, outcome->caret) << c.what;
    // Every accepted paste must itself stay within the limit, measured with the same fake code
    // page.
    EXPECT_LE(FakeDoubleByteLength(outcome->text), c.limit) << c.what;
  }
}

TEST(LimitTextTest, PasteOfAHugeClipboardMeasuresOnlyWhatCanFit) {
  // Counts every call the length function receives, through the lambda that captures it by
  // reference.
  std::size_t calls = 0;
  const AnsiByteLength counting = [&calls](std::u16string_view text) {
    ++calls;
    return FakeDoubleByteLength(text);
  };
  // A million units: measuring the whole clipboard would far exceed the bound checked below.
  const std::u16string clipboard = Repeat(u'z', 1'000'000);
  const std::optional<PasteOutcome> outcome =
      ComposePaste(EditState{u"", 0, 0}, clipboard, 256, counting);
  ASSERT_TRUE(outcome.has_value());
  // 256 ASCII bytes fill a 256-byte limit exactly, so 256 units are kept.
  EXPECT_EQ(256u, outcome->text.size());
  // Two measurements for the text around the selection, then one per
  // character up to the first that no longer fits.
  EXPECT_LE(calls, 2u + 257u);
}

}  // namespace
}  // namespace tarnvault
