#include "app/module_prefixes_win.h"

namespace tarnvault {

bool ModulePrefixes::Load(int resource_id, std::span<const std::uint8_t>* bytes) {
  HRSRC found = ::FindResourceW(module_, MAKEINTRESOURCEW(resource_id), L"SFX_EXE");
  if (found == nullptr) return false;
  HGLOBAL loaded = ::LoadResource(module_, found);
  const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  if (data == nullptr) return false;
  *bytes = std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data),
                                         ::SizeofResource(module_, found));
  return true;
}

}  // namespace tarnvault
