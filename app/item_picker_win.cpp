#include "app/item_picker_win.h"

#include <shobjidl.h>

#include "win/handles_win.h"
#include "win/wide_text_win.h"

namespace tarnvault {
namespace {

// The file-system path of `item`, or empty when it has none (a library, a
// device, a place in the network view).
std::u16string PathOf(IShellItem* item) {
  wchar_t* name = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name))) return {};
  const TaskMemory<wchar_t> owned(name);
  return U16Text(std::wstring_view(owned.get()));
}

void StartIn(IFileDialog* dialog, const std::u16string& folder) {
  if (folder.empty()) return;
  ComInterface<IShellItem> start;
  const std::wstring wide = WideText(folder);
  if (SUCCEEDED(::SHCreateItemFromParsingName(wide.c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(start.Receive())))) {
    dialog->SetFolder(start.get());
  }
}

}  // namespace

std::optional<std::u16string> PickItem(HWND owner, PickKind kind, std::u16string& folder) {
  ComInterface<IFileOpenDialog> dialog;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.Receive())))) {
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog.get()->GetOptions(&options);
  // Only what a drop could bring: one existing item with a path.
  options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST | FOS_NOCHANGEDIR;
  if (kind == PickKind::kFolderToEncrypt) options |= FOS_PICKFOLDERS;
  dialog.get()->SetOptions(options);
  if (kind == PickKind::kContainerToDecrypt) {
    // The patterns name themselves: no words to translate.
    const COMDLG_FILTERSPEC filters[] = {{L"*.vqt; *.exe", L"*.vqt;*.exe"}, {L"*.*", L"*.*"}};
    dialog.get()->SetFileTypes(2, filters);
    dialog.get()->SetFileTypeIndex(1);
  }
  StartIn(dialog.get(), folder);

  // Cancelled, or the dialog could not be shown: nothing happens.
  if (FAILED(dialog.get()->Show(owner))) return std::nullopt;
  ComInterface<IShellItem> chosen;
  if (FAILED(dialog.get()->GetResult(chosen.Receive())) || !chosen.valid()) return std::nullopt;
  std::u16string path = PathOf(chosen.get());
  if (path.empty()) return std::nullopt;
  // The next pick starts where this item lies, also after a folder pick.
  ComInterface<IShellItem> parent;
  if (SUCCEEDED(chosen.get()->GetParent(parent.Receive())) && parent.valid()) {
    std::u16string parent_path = PathOf(parent.get());
    if (!parent_path.empty()) folder = std::move(parent_path);
  }
  return path;
}

}  // namespace tarnvault
