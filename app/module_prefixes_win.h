// The embedded data of type SFX_EXE (the stub program 141, the container
// prefix "KZQ" 160) as a job reads it: from a module's own resources.
//
// Windows only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>

#include "format/container.h"

namespace tarnvault {

class ModulePrefixes final : public PrefixSource {
 public:
  // `module` holds the resources; null: the running program.
  explicit ModulePrefixes(HMODULE module = nullptr)
      : module_(module != nullptr ? module : ::GetModuleHandleW(nullptr)) {}
  // The bytes stay valid while the module is loaded. False when the
  // resource is missing, and for the stub (141) also when it does not have
  // exactly kStubLength bytes.
  bool Load(int resource_id, std::span<const std::uint8_t>* bytes) override;

 private:
  HMODULE module_;
};

}  // namespace tarnvault
