#include "ui/accessible_text_win.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "win/accessibility_win.h"

namespace tarnvault {
namespace {

// Apart from the custom controls' own subclass (ui/subclassed_control_win.h),
// so that any window can carry texts, a dialog or a plain template control.
constexpr UINT_PTR kSubclassId = 0x416363;  // "Acc"

bool IsSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

HRESULT GiveText(const std::wstring& text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (text.empty()) return S_FALSE;
  *out = AccessibleString(text);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT GiveNothing(BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return S_FALSE;
}

// The system's accessible object of a control with the texts put in. It
// holds copies, not the window's: a reader may keep the object after the
// window is gone. Readers in other threads and processes reach it through
// COM's marshalling, so its count is atomic. COM interfaces have no virtual
// destructor; the object deletes itself, as its own final type, in Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class LabelledAccessible final : public IAccessible, public IOleWindow {
 public:
  LabelledAccessible(ComInterface<IAccessible> inner, HWND window, AccessibleText text)
      : inner_(std::move(inner)), window_(window), text_(std::move(text)) {}
  LabelledAccessible(const LabelledAccessible&) = delete;
  LabelledAccessible& operator=(const LabelledAccessible&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IAccessible) {
      *out = static_cast<IAccessible*>(this);
    } else if (iid == IID_IOleWindow) {
      *out = static_cast<IOleWindow*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // IDispatch: readers call IAccessible directly; no type information.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

  // IOleWindow: WindowFromAccessibleObject asks for it.
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
    if (window == nullptr) return E_POINTER;
    *window = window_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IAccessible: the texts given, the rest from the system's object.
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    if (IsSelf(child) && (!text_.name.empty() || text_.hide_value)) {
      return GiveText(text_.name, name);
    }
    return inner_.get()->get_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
    if (IsSelf(child) && !text_.description.empty()) {
      return GiveText(text_.description, description);
    }
    return inner_.get()->get_accDescription(child, description);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    if (text_.hide_value) {
      if (value != nullptr) *value = nullptr;
      return E_ACCESSDENIED;
    }
    return inner_.get()->get_accValue(child, value);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
    // The system finds the shortcut after an '&' of the window text, which
    // in a password edit is a character of the password.
    if (text_.hide_value) return GiveNothing(shortcut);
    return inner_.get()->get_accKeyboardShortcut(child, shortcut);
  }

  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    return inner_.get()->get_accParent(parent);
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
    return inner_.get()->get_accChildCount(count);
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
    return inner_.get()->get_accChild(child, object);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    return inner_.get()->get_accRole(child, role);
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    return inner_.get()->get_accState(child, state);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
    return inner_.get()->get_accHelp(child, help);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
    return inner_.get()->get_accHelpTopic(file, child, topic);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override {
    return inner_.get()->get_accFocus(child);
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
    return inner_.get()->get_accSelection(children);
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    return inner_.get()->get_accDefaultAction(child, action);
  }
  HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
    return inner_.get()->accSelect(flags, child);
  }
  HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                        VARIANT child) override {
    return inner_.get()->accLocation(left, top, width, height, child);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
    return inner_.get()->accNavigate(direction, start, end);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override {
    return inner_.get()->accHitTest(x, y, child);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    return inner_.get()->accDoDefaultAction(child);
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
    return inner_.get()->put_accValue(child, value);
  }

 private:
  ~LabelledAccessible() = default;

  std::atomic<ULONG> references_{1};
  ComInterface<IAccessible> inner_;
  HWND window_;
  AccessibleText text_;
};
#pragma GCC diagnostic pop

LRESULT AnswerObjectRequest(HWND window, WPARAM wparam, const AccessibleText& text) {
  ComInterface<IAccessible> inner = StandardAccessible(window, OBJID_CLIENT);
  if (!inner.valid()) return 0;
  // The answer takes its own reference; this one goes when the scope ends.
  ComInterface<IAccessible> object(new LabelledAccessible(std::move(inner), window, text));
  return AccessibleObjectAnswer(wparam, object.get());
}

// The texts a window carries, found again when they are given a second
// time: the subclass's own data cannot be read back through the import
// libraries of every toolchain.
constexpr wchar_t kTextsProperty[] = L"TarnvaultAccessibleTexts";

LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                              UINT_PTR /*id*/, DWORD_PTR data) {
  auto* text = reinterpret_cast<AccessibleText*>(data);
  switch (message) {
    case WM_GETOBJECT:
      // The object id travels in the low 32 bits; 64-bit Windows may pass
      // it sign-extended or not.
      if (static_cast<DWORD>(lparam) == static_cast<DWORD>(OBJID_CLIENT)) {
        LRESULT answer = 0;
        try {
          answer = AnswerObjectRequest(window, wparam, *text);
        } catch (...) {
          // Out of memory: the window answers as it would by default.
        }
        if (answer != 0) return answer;
      }
      break;
    case WM_NCDESTROY:
      ::RemoveWindowSubclass(window, SubclassProc, kSubclassId);
      ::RemovePropW(window, kTextsProperty);
      delete text;
      break;
    default:
      break;
  }
  return ::DefSubclassProc(window, message, wparam, lparam);
}

}  // namespace

bool SetAccessibleText(HWND control, AccessibleText text) {
  if (control == nullptr) return false;
  // Only windows of this thread can be subclassed, and only their
  // property can be one this code set.
  if (::GetWindowThreadProcessId(control, nullptr) != ::GetCurrentThreadId()) return false;
  if (auto* held = static_cast<AccessibleText*>(::GetPropW(control, kTextsProperty))) {
    *held = std::move(text);
    return true;
  }
  auto owned = std::make_unique<AccessibleText>(std::move(text));
  if (!::SetPropW(control, kTextsProperty, owned.get())) return false;
  if (!::SetWindowSubclass(control, SubclassProc, kSubclassId,
                           reinterpret_cast<DWORD_PTR>(owned.get()))) {
    ::RemovePropW(control, kTextsProperty);
    return false;
  }
  // The window owns it now; WM_NCDESTROY deletes it.
  owned.release();
  return true;
}

bool SetAccessibleName(HWND control, std::wstring name, std::wstring description) {
  AccessibleText text;
  text.name = std::move(name);
  text.description = std::move(description);
  return SetAccessibleText(control, std::move(text));
}

std::wstring LabelName(HWND label) {
  if (label == nullptr) return {};
  const int length = ::GetWindowTextLengthW(label);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(std::max(::GetWindowTextW(label, text.data(), length + 1), 0)));
  // "&&" draws one ampersand; a single '&' marks the access key.
  std::wstring name;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&' && ++i == text.size()) break;
    name.push_back(text[i]);
  }
  return name;
}

bool NamePasswordEdit(HWND dialog, int edit_id, int label_id) {
  AccessibleText text;
  text.name = LabelName(::GetDlgItem(dialog, label_id));
  text.hide_value = true;
  return SetAccessibleText(::GetDlgItem(dialog, edit_id), std::move(text));
}

}  // namespace tarnvault
