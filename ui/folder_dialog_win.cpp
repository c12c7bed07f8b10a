#include "ui/folder_dialog_win.h"

#include <objbase.h>
#include <shlobj.h>

#include <algorithm>

#include "win/com_apartment_win.h"
#include "win/handles_win.h"

namespace tarnvault {
namespace {

// Shell item lists are freed with the task allocator.
using ItemList = TaskMemory<ITEMIDLIST>;

ItemList SpecialFolder(int id, bool* ok) {
  ITEMIDLIST* list = nullptr;
  *ok = SUCCEEDED(::SHGetSpecialFolderLocation(nullptr, id, &list));
  return ItemList(list);
}

}  // namespace

void ClaFolderDialog::set_title(std::wstring_view title) {
  title_ = title.substr(0, std::min<std::size_t>(title.size(), 256));
}

int ClaFolderDialog::Run() {
  ComApartment com;
  ItemList root;
  ItemList initial;
  bool ok = true;
  if (root_ != 0) {
    root = SpecialFolder(root_, &ok);
    if (!ok) return -1;
  }
  if (initial_path_.empty() && initial_special_ != 0) {
    initial = SpecialFolder(initial_special_, &ok);
    if (!ok) return -1;
  }

  wchar_t display_name[MAX_PATH] = {};
  BROWSEINFOW info{};
  // Without an owner the browser would open behind the program's topmost
  // windows; the active window stands in for the main window.
  info.hwndOwner = owner_ != nullptr ? owner_ : ::GetActiveWindow();
  info.pidlRoot = root.get();
  info.pszDisplayName = display_name;
  info.lpszTitle = title_.empty() ? nullptr : title_.c_str();
  info.ulFlags = flags_;
  info.lpfn = BrowseCallback;
  info.lParam = reinterpret_cast<LPARAM>(this);

  initial_item_ = initial.get();
  const ItemList chosen(::SHBrowseForFolderW(&info));
  initial_item_ = nullptr;
  if (!chosen.valid()) return 2;

  wchar_t path[MAX_PATH] = {};
  path_ = ::SHGetPathFromIDListW(chosen.get(), path) ? path : L"";
  display_name_ = display_name;
  return 1;
}

int CALLBACK ClaFolderDialog::BrowseCallback(HWND window, UINT message, LPARAM /*lparam*/,
                                             LPARAM data) {
  if (message != BFFM_INITIALIZED) return 0;
  const auto* self = reinterpret_cast<const ClaFolderDialog*>(data);
  if (!self->initial_path_.empty()) {
    ::SendMessageW(window, BFFM_SETSELECTIONW, TRUE,
                   reinterpret_cast<LPARAM>(self->initial_path_.c_str()));
  } else if (self->initial_item_ != nullptr) {
    ::SendMessageW(window, BFFM_SETSELECTIONW, FALSE,
                   reinterpret_cast<LPARAM>(self->initial_item_));
  }
  return 0;
}

std::size_t ClaFolderDialog::GetPath(wchar_t* buffer, std::size_t capacity, int which) const {
  if (buffer == nullptr || capacity == 0) return 0;
  const std::wstring& source = which == kFullPath ? path_ : display_name_;
  const std::size_t count = std::min(source.size(), capacity - 1);
  std::copy_n(source.data(), count, buffer);
  buffer[count] = L'\0';
  return count;
}

}  // namespace tarnvault
