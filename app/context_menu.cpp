#include "app/context_menu.h"

namespace tarnvault {

std::vector<MenuEntry> ContextMenuEntries(std::int32_t use_encrypt_folder,
                                          std::int32_t use_decrypt_folder) {
  constexpr MenuEntry kSeparator{};
  return {
      {kCommandPickFile, message_id::kPickFileToEncrypt},
      {kCommandPickFolder, message_id::kPickFolderToEncrypt},
      {kCommandPickContainer, message_id::kPickContainerToDecrypt},
      kSeparator,
      {kCommandSettings, message_id::kSetting},
      kSeparator,
      {kCommandOpenEncryptFolder, message_id::kOpenEncryptFolder, use_encrypt_folder != 1},
      {kCommandOpenDecryptFolder, message_id::kOpenDecryptFolder, use_decrypt_folder != 1},
      kSeparator,
      {kCommandVersion, message_id::kVersion},
      kSeparator,
      {kCommandEnd, message_id::kEnd},
  };
}

std::optional<PickKind> PickKindOf(int command) {
  switch (command) {
    case kCommandPickFile:
      return PickKind::kFileToEncrypt;
    case kCommandPickFolder:
      return PickKind::kFolderToEncrypt;
    case kCommandPickContainer:
      return PickKind::kContainerToDecrypt;
    default:
      return std::nullopt;
  }
}

}  // namespace tarnvault
