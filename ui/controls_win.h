// The custom controls of the dialogs, in one include for the dialogs that
// use several: the subclassed base (subclassed_control_win.h), the edits
// (edit_controls_win.h), the pictures and picture buttons
// (picture_controls_win.h) and the folder browser (folder_dialog_win.h).
//
// Windows only.
#pragma once

#include "ui/edit_controls_win.h"
#include "ui/folder_dialog_win.h"
#include "ui/picture_controls_win.h"
#include "ui/subclassed_control_win.h"
