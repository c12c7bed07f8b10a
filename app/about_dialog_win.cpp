#include "app/about_dialog_win.h"

#include <cstdio>
#include <cwchar>
#include <vector>

#include "resources/resource_ids.h"
#include "win/program_path_win.h"
#include "win/wide_text_win.h"

namespace tarnvault {
std::optional<std::wstring> ReadVersionString(const std::wstring& file, const wchar_t* name) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> block(size);
  if (!::GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return std::nullopt;

  struct Translation {
    WORD language;
    WORD code_page;
  };
  void* value = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) ||
      length < sizeof(Translation)) {
    return std::nullopt;
  }
  const auto* first = static_cast<const Translation*>(value);
  wchar_t query[96];
  std::swprintf(query, std::size(query), L"\\StringFileInfo\\%04x%04x\\%ls", first->language,
                first->code_page, name);
  if (!::VerQueryValueW(block.data(), query, &value, &length) || length == 0) return std::nullopt;
  // The length counts the terminating NUL where there is one.
  std::wstring text(static_cast<const wchar_t*>(value), length);
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

BOOL CAboutDlg::OnInitDialog() {
  ::SetWindowTextW(window(), WideText(table_.GetText(message_id::kVersion)).c_str());

  const std::optional<std::wstring> program = ProgramPath();
  if (!program) return TRUE;
  // Controls whose string cannot be read keep their template text.
  if (const auto version = ReadVersionString(*program, L"ProductVersion")) {
    SetItemText(IDC_VERSION_TEXT, version->c_str());
  }
  if (const auto copyright = ReadVersionString(*program, L"LegalCopyright")) {
    SetItemText(IDC_COPYRIGHT_TEXT, copyright->c_str());
  }
  return TRUE;
}

bool CAboutDlg::OnCommand(int id, int code, HWND control) {
  if (id == IDOK) {
    End(IDOK);
    return true;
  }
  return ModalDialog::OnCommand(id, code, control);
}

}  // namespace tarnvault
