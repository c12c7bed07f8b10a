#include "win/accessibility_win.h"

namespace tarnvault {
namespace {

using CreateStdAccessibleObjectFn = HRESULT(WINAPI*)(HWND, LONG, REFIID, void**);
using LresultFromObjectFn = LRESULT(WINAPI*)(REFIID, WPARAM, LPUNKNOWN);
using SysAllocStringLenFn = BSTR(WINAPI*)(const OLECHAR*, UINT);

struct Libraries {
  CreateStdAccessibleObjectFn create_standard = nullptr;
  LresultFromObjectFn answer = nullptr;
  SysAllocStringLenFn allocate_string = nullptr;
};

// The documented way to call a function looked up by name: its real type is
// known, the cast only undoes GetProcAddress's generic one.
template <typename Fn>
Fn Lookup(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// Loaded once for the run (see the header: objects it made may outlive any
// owner that would unload it).
const Libraries& LoadLibraries() {
  static const Libraries loaded = [] {
    Libraries functions;
    const HMODULE oleacc = ::LoadLibraryExW(L"oleacc.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    const HMODULE oleaut = ::LoadLibraryExW(L"oleaut32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (oleacc == nullptr || oleaut == nullptr) return functions;
    functions.create_standard =
        Lookup<CreateStdAccessibleObjectFn>(oleacc, "CreateStdAccessibleObject");
    functions.answer = Lookup<LresultFromObjectFn>(oleacc, "LresultFromObject");
    functions.allocate_string = Lookup<SysAllocStringLenFn>(oleaut, "SysAllocStringLen");
    return functions;
  }();
  return loaded;
}

}  // namespace

ComInterface<IAccessible> StandardAccessible(HWND window, LONG object_id) {
  const Libraries& libraries = LoadLibraries();
  IAccessible* object = nullptr;
  if (libraries.create_standard == nullptr ||
      FAILED(libraries.create_standard(window, object_id, IID_IAccessible,
                                       reinterpret_cast<void**>(&object)))) {
    return ComInterface<IAccessible>();
  }
  return ComInterface<IAccessible>(object);
}

LRESULT AccessibleObjectAnswer(WPARAM wparam, IAccessible* object) {
  const Libraries& libraries = LoadLibraries();
  if (libraries.answer == nullptr || object == nullptr) return 0;
  // A failure comes back as a negative COM error code.
  const LRESULT answer = libraries.answer(IID_IAccessible, wparam, object);
  return answer > 0 ? answer : 0;
}

BSTR AccessibleString(std::wstring_view text) {
  const Libraries& libraries = LoadLibraries();
  if (libraries.allocate_string == nullptr) return nullptr;
  return libraries.allocate_string(text.data(), static_cast<UINT>(text.size()));
}

}  // namespace tarnvault
