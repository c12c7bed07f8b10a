// Numbers of the resources and dialog controls shared by the programs, the
// resource scripts and the tests. The values are fixed: dialogs, templates
// and embedded programs are addressed by them.
//
// This header is read by windres as well as by the compilers: keep it to
// plain #define lines.
#ifndef TARNVAULT_RESOURCES_RESOURCE_IDS_H_
#define TARNVAULT_RESOURCES_RESOURCE_IDS_H_

// Embedded programs and prefixes (resource type "SFX_EXE").
#define IDR_STUB_PROGRAM 141
#define IDR_CONTAINER_PREFIX 160
#define IDR_FORWARDER_PROGRAM 234

// Dialog templates.
#define IDD_INDICATOR 137
#define IDD_ENCRYPT_PASSWORD 138
#define IDD_DECRYPT_PASSWORD 139
#define IDD_CONFIRM_OVERWRITE 166
#define IDD_ABOUT 100
#define IDD_MAIN_WINDOW 102
#define IDD_ADVANCED_PAGE 130
#define IDD_SETTINGS 185
#define IDD_SETUP_PAGE 229
#define IDD_FIRST_USE 235
#define IDD_SAVE_PASSWORD_PAGE 239

// The stub's own password window (a separate program, so its numbers may
// repeat numbers of the main program's resources).
#define IDD_STUB_PASSWORD 103

// Bitmaps of the password dialogs.
#define IDB_KEY_0 178
#define IDB_KEY_1 179
#define IDB_KEY_2 180
#define IDB_KEY_3 181
#define IDB_PASSWORD_BACKGROUND 182
#define IDB_CHECK_ON 183
#define IDB_CHECK_OFF 184

// Main window skin: the opening row (168, 169, 170, 189) and the job row
// (189, 145, 146, 147); 189 is the resting picture. White is outside.
#define IDB_SKIN_OPENING_1 168
#define IDB_SKIN_OPENING_2 169
#define IDB_SKIN_OPENING_3 170
#define IDB_SKIN_REST 189
#define IDB_SKIN_BUSY_1 145
#define IDB_SKIN_BUSY_2 146
#define IDB_SKIN_BUSY_3 147

// Settings window and first-use dialog.
#define IDB_SETTINGS_BACKGROUND 186
#define IDB_PAGE_BUTTON 231
#define IDB_PAGE_BUTTON_HOVER 232
#define IDB_PAGE_BUTTON_PRESSED 233
#define IDB_PAGE_BUTTON_DISABLED 237
#define IDB_BROWSE_UP 133
#define IDB_BROWSE_DOWN 134
#define IDB_BROWSE_FOCUS 135
#define IDB_FIRST_USE_PICTURE 236

// Bitmaps of the stub (its own numbering; 133 and 134 differ from the main
// program's). The key frames are shown in the order 131, 134, 133, 132.
#define IDB_STUB_BACKGROUND 130
#define IDB_STUB_KEY_0 131
#define IDB_STUB_KEY_1 132
#define IDB_STUB_KEY_2 133
#define IDB_STUB_KEY_3 134

// Icons. The forwarder's group 107 is the document icon that the file-type
// registration names (index 0 of the forwarder's file).
#define IDI_PROGRAM 136
#define IDI_DOCUMENT 230
#define IDI_STUB 128
#define IDI_FORWARDER_DOCUMENT 107

// Controls of the progress window (template 137).
#define IDC_CURRENT_PROGRESS 1025
#define IDC_TOTAL_PROGRESS 1026
#define IDC_CURRENT_TEXT 1027
#define IDC_TOTAL_TEXT 1028

// Controls of the password dialogs (templates 138 and 139).
#define IDC_PASSWORD 1005
#define IDC_CONFIRM_PASSWORD 1006
#define IDC_DECRYPT_PASSWORD 1009
#define IDC_PASSWORD_LABEL 1021
#define IDC_CONFIRM_LABEL 1022
#define IDC_SELF_DECRYPT_CHECK 1077
#define IDC_KEY_PICTURE 1078
#define IDC_SELF_DECRYPT_LABEL 1079

// Controls of the overwrite question (template 166).
#define IDC_YES_ALL 1033
#define IDC_NO_ALL 1034
#define IDC_QUESTION 1035

// Controls of the version box (template 100).
#define IDC_VERSION_TEXT 1097
#define IDC_COPYRIGHT_TEXT 1098

// Controls of the settings window (template 185).
#define IDC_PAGE_ADVANCED 1070
#define IDC_PAGE_SETUP 1071
#define IDC_PAGE_FRAME 1072
#define IDC_PAGE_SAVE_PASSWORD 1088
#define IDC_APPLY 3

// Title label shared by the pages and the first-use dialog.
#define IDC_PAGE_TITLE 1073

// Controls of the Advanced page (template 130).
#define IDC_DELETE_AFTER_ENCRYPT 1001
#define IDC_DELETE_AFTER_DECRYPT 1002
#define IDC_USE_ENCRYPT_FOLDER 1008
#define IDC_BROWSE_DECRYPT_FOLDER 1011
#define IDC_ENCRYPT_FOLDER 1012
#define IDC_USE_DECRYPT_FOLDER 1013
#define IDC_BROWSE_ENCRYPT_FOLDER 1014
#define IDC_DECRYPT_FOLDER 1015
#define IDC_CONFIRM_OVERWRITE 1016
#define IDC_OUTPUT_TO_PRIVATE_DISK 1017
#define IDC_SELF_DECRYPT_DEFAULT 1018

// Controls of the Save Password page (template 239).
#define IDC_SAVED_PASSWORD_LABEL 1090
#define IDC_SAVED_PASSWORD 1091
#define IDC_SAVED_CONFIRM_LABEL 1093
#define IDC_SAVED_CONFIRM 1094
#define IDC_SAVE_PASSWORD_SWITCH 1096

// Controls of the Setup page (template 229).
#define IDC_INSTALL_BUTTON 1083
#define IDC_ICON_LABEL 1084
#define IDC_SETUP_ICON 1085

// Controls of the first-use dialog (template 235); its Install button is 1.
#define IDC_FIRST_USE_INTRO 1085
#define IDC_FIRST_USE_HINT 1086
#define IDC_FIRST_USE_ENCRYPT 1087
#define IDC_FIRST_USE_DECRYPT 1088
#define IDC_FIRST_USE_PROGRAM 1089
#define IDC_FIRST_USE_ICON 1090
#define IDC_FIRST_USE_PICTURE 1091

// Controls of the stub's password window (template 103).
#define IDC_STUB_KEY_PICTURE 1000
#define IDC_STUB_PASSWORD 1009
#define IDC_STUB_PASSWORD_LABEL 1036

#endif  // TARNVAULT_RESOURCES_RESOURCE_IDS_H_
