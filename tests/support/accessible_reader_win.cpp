/*
 * Reads the accessible object of a window's client area through oleacc.dll and copies its own
 * role, state, name, description, value and shortcut into an AccessibleView. ReadWith looks up one
 * of two exported functions by name, asks it for the IAccessible of the client area, and hands the
 * object to Read, which queries each property for CHILDID_SELF and then drops the reference it was
 * given.
 */
#include "support/accessible_reader_win.h"

// After windows.h, which it needs.
#include <oleacc.h>

namespace tarnvault::testing {
namespace {

// oleacc.dll is loaded at run time: the test programs import only what
// every Windows has.
FARPROC OleaccFunction(const char* name) {
  // A function-local static, so the library is loaded once, on the first call, and a failed load
  // stays null; only the system folder is searched.
  static const HMODULE oleacc =
      ::LoadLibraryExW(L"oleacc.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return oleacc != nullptr ? ::GetProcAddress(oleacc, name) : nullptr;
}

// Takes ownership of the BSTR and frees it after copying; SysStringLen keeps embedded NULs, and
// null gives an empty string.
std::wstring TakeText(BSTR text) {
  std::wstring copy;
  if (text != nullptr) {
    copy.assign(text, ::SysStringLen(text));
    ::SysFreeString(text);
  }
  return copy;
}

AccessibleView Read(IAccessible* object) {
  VARIANT self;
  ::VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  AccessibleView seen;
  VARIANT answer;
  ::VariantInit(&answer);
  if (SUCCEEDED(object->get_accRole(self, &answer)) && answer.vt == VT_I4) seen.role = answer.lVal;
  ::VariantClear(&answer);
  if (SUCCEEDED(object->get_accState(self, &answer)) && answer.vt == VT_I4) {
    seen.state = answer.lVal;
  }
  ::VariantClear(&answer);
  // Reset before each call, so a call that fails leaves nothing for TakeText to copy or free
  // twice.
  BSTR text = nullptr;
  if (SUCCEEDED(object->get_accName(self, &text))) seen.name = TakeText(text);
  text = nullptr;
  if (SUCCEEDED(object->get_accDescription(self, &text))) seen.description = TakeText(text);
  text = nullptr;
  // Kept so a test can tell an absent value from an empty one.
  seen.value_result = object->get_accValue(self, &text);
  if (SUCCEEDED(seen.value_result)) seen.value = TakeText(text);
  text = nullptr;
  if (SUCCEEDED(object->get_accKeyboardShortcut(self, &text))) seen.shortcut = TakeText(text);
  // Read takes over the caller's reference.
  object->Release();
  return seen;
}

using ObjectFunction = HRESULT(WINAPI*)(HWND, LONG, REFIID, void**);

std::optional<AccessibleView> ReadWith(const char* function, HWND window) {
  const auto get =
      reinterpret_cast<ObjectFunction>(reinterpret_cast<void*>(OleaccFunction(function)));
  IAccessible* object = nullptr;
  // Both exported functions take a window, an object id, an interface id and an out pointer, so
  // one pointer type calls either; any missing piece gives no value.
  if (get == nullptr || window == nullptr ||
      FAILED(get(window, OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(&object))) ||
      object == nullptr) {
    return std::nullopt;
  }
  return Read(object);
}

}  // namespace

std::optional<AccessibleView> ReadAccessible(HWND window) {
  return ReadWith("AccessibleObjectFromWindow", window);
}

std::optional<AccessibleView> ReadStandardAccessible(HWND window) {
  return ReadWith("CreateStdAccessibleObject", window);
}

}  // namespace tarnvault::testing
