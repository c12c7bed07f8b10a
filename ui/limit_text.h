// The byte rules of the byte-limited edit (ClaLimitText): which typed
// characters it accepts and what a paste leaves in it.
//
// The limit counts bytes of the text in the system's ANSI code page, because
// that is the form in which a password reaches the cipher (a zero-filled
// 256-byte buffer). The edit itself holds UTF-16, so every rule here takes a
// function that tells how many ANSI bytes a piece of UTF-16 text needs; the
// Windows half passes the code page's own conversion, tests pass a fake
// two-byte code page. Positions and lengths of the edit's text are in UTF-16
// code units, as the edit reports them.
//
// Portable: no Windows header.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnvault {

// Bytes that `text` needs in the ANSI code page. Must be additive over
// character boundaries (true of every ANSI code page, none of which keeps a
// shift state), and must count at least one byte for every character.
using AnsiByteLength = std::function<std::size_t(std::u16string_view text)>;

// The edit's current text and selection [selection_start, selection_end)
// in code units. Out-of-range or reversed positions are clamped and ordered.
struct EditState {
  std::u16string_view text;
  std::size_t selection_start = 0;
  std::size_t selection_end = 0;
};

// Control characters (below U+0020, and U+007F) are editing commands such
// as backspace or Ctrl+V, never text: they always reach the edit.
bool IsEditCommandCharacter(char16_t ch) noexcept;

// Bytes still free for new text: limit minus the bytes of the text outside
// the selection (the selection is replaced, so its bytes count as free).
// 0 when the text outside the selection already fills or exceeds the limit.
std::size_t RoomForInsertion(const EditState& state, std::size_t limit,
                             const AnsiByteLength& byte_length);

// True when typing `ch` over the selection keeps the text within `limit`
// bytes: commands always pass; any other character passes only when its own
// bytes fit into the room, so with one byte of room a two-byte character is
// refused. A lone surrogate half is measured by itself.
bool MayTypeCharacter(char16_t ch, const EditState& state, std::size_t limit,
                      const AnsiByteLength& byte_length);

// How many code units from the start of `text` fit into `room` bytes without
// splitting a character: never half of a two-byte character, never one unit
// of a surrogate pair.
std::size_t FittingPrefixLength(std::u16string_view text, std::size_t room,
                                const AnsiByteLength& byte_length);

// What a paste leaves in the edit.
struct PasteOutcome {
  std::u16string text;    // the edit's new text
  std::size_t caret = 0;  // code unit position just after the inserted characters
};

// Pastes `clipboard` over the selection. No value when the text outside the
// selection is not shorter than `limit` (the paste is refused and the edit
// stays as it is). Otherwise: the text before the selection, as much of the
// clipboard as fits into the room (FittingPrefixLength), the text after the
// selection. The result therefore never exceeds the limit. An empty
// clipboard text still removes the selection, like any paste.
// The result may hold a secret (the edits are password fields): the caller
// wipes it when done.
std::optional<PasteOutcome> ComposePaste(const EditState& state, std::u16string_view clipboard,
                                         std::size_t limit, const AnsiByteLength& byte_length);

}  // namespace tarnvault
