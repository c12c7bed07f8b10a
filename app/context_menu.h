// The main window's right-click menu as a list: which entries, in which
// order, which are greyed, and which open the system's picker for what.
// Portable; the Windows half (main_window_win.cpp) builds the pop-up menu
// from this list and opens the picker (item_picker_win.h).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "resources/messages/message_ids.h"

namespace tarnvault {

// Command ids of the context menu.
inline constexpr int kCommandSettings = 9999;
inline constexpr int kCommandOpenEncryptFolder = 10000;
inline constexpr int kCommandOpenDecryptFolder = 10001;
inline constexpr int kCommandVersion = 10002;
inline constexpr int kCommandEnd = 10003;
inline constexpr int kCommandPickFile = 10004;
inline constexpr int kCommandPickFolder = 10005;
inline constexpr int kCommandPickContainer = 10006;

struct MenuEntry {
  int command = 0;     // 0 for a separator
  MessageId text = 0;  // the entry's message; unused for a separator
  bool greyed = false;

  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

// Top to bottom: the three pick entries, then the settings, the two output
// folders (each greyed unless its switch is 1), the version box and the
// end, with separators between the groups.
std::vector<MenuEntry> ContextMenuEntries(std::int32_t use_encrypt_folder,
                                          std::int32_t use_decrypt_folder);

// What the system's picker offers for a pick entry.
enum class PickKind {
  kFileToEncrypt,       // any file
  kFolderToEncrypt,     // a folder
  kContainerToDecrypt,  // a container or a self-decrypting program, or any
                        // file when the user chooses so in the picker
};

// The picker of a pick command, or no value for any other command. The
// picked item then goes where a dropped one goes, and the job decides from
// the item itself whether to encrypt or decrypt, as for a drop.
std::optional<PickKind> PickKindOf(int command);

}  // namespace tarnvault
