// What screen readers announce for a control that says too little about
// itself: a picture, a picture button, an edit whose label is a separate
// control, a window without a caption. The system's own accessible object
// names a control by its window text, which such controls lack or which is
// not meant to be read out (a password edit's text is the password).
//
// The control answers the readers' request for its accessible object
// (WM_GETOBJECT for its client area) with the system's own object, in which
// name and description are the ones given here; everything else (role,
// state, place, children, focus) stays the system's. A control whose value
// is hidden gives out no value, name or shortcut key taken from its text.
//
// Answering takes COM on the window's thread (the programs initialise it on
// their user-interface thread). Without it, or without oleacc.dll, the
// control answers as it would by default.
//
// Windows only.
#pragma once

#include <windows.h>

#include <string>

namespace tarnvault {

struct AccessibleText {
  std::wstring name;
  // Said after the name: what the control is for, when its name cannot say
  // it all. Empty: the system's description.
  std::wstring description;
  // For password edits: the control's text is never given out.
  bool hide_value = false;
};

// Gives `control` these texts for the rest of its life (replacing any given
// before). The texts are copied. False when `control` is null or cannot be
// subclassed.
bool SetAccessibleText(HWND control, AccessibleText text);
// The same for a control whose value may be read.
bool SetAccessibleName(HWND control, std::wstring name, std::wstring description = {});

// The name of an edit from the text of its label, as a reader would take it
// from a label standing before it: the label's text without the '&' of its
// access key. Empty when `label` is null or has no text.
std::wstring LabelName(HWND label);

// A password edit of `dialog` named by its label: its name is the label's
// text, and its value is never given out.
bool NamePasswordEdit(HWND dialog, int edit_id, int label_id);

}  // namespace tarnvault
