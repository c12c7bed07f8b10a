#include "app/module_prefixes_win.h"

#include "resources/resource_ids.h"

namespace tarnvault {

// The container code asks for its prefixes by these numbers, and the
// resource scripts embed them under the numbers of resources/resource_ids.h:
// the two must not drift apart.
static_assert(kStubResource == IDR_STUB_PROGRAM);
static_assert(kContainerPrefixResource == IDR_CONTAINER_PREFIX);

bool ModulePrefixes::Load(int resource_id, std::span<const std::uint8_t>* bytes) {
  HRSRC found = ::FindResourceW(module_, MAKEINTRESOURCEW(resource_id), L"SFX_EXE");
  if (found == nullptr) return false;
  HGLOBAL loaded = ::LoadResource(module_, found);
  const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  const DWORD size = ::SizeofResource(module_, found);
  if (data == nullptr || size == 0) return false;
  // A stub of any other length would write programs that look for their
  // payload in the wrong place: better no self-decrypting program at all.
  if (resource_id == kStubResource && size != kStubLength) return false;
  *bytes = std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size);
  return true;
}

}  // namespace tarnvault
