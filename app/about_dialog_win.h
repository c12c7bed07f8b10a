// The version box (template 100): the program's ProductVersion and
// LegalCopyright from its version resource, under the title "Version".
//
// Windows only.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "ui/message_table.h"
#include "ui/modal_dialog_win.h"

namespace tarnvault {

// The string `name` of the first translation that the version resource of
// `file` lists, or no value when the file has no such resource or string.
std::optional<std::wstring> ReadVersionString(const std::wstring& file, const wchar_t* name);

class CAboutDlg final : public ModalDialog {
 public:
  CAboutDlg(const MessageTable& table, HINSTANCE resources = nullptr)
      : ModalDialog(resources, kTemplate), table_(table) {}

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(int id, int code, HWND control) override;

 private:
  static constexpr int kTemplate = 100;
  const MessageTable& table_;
};

}  // namespace tarnvault
