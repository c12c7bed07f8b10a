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

// Bitmaps of the password dialogs.
#define IDB_KEY_0 178
#define IDB_KEY_1 179
#define IDB_KEY_2 180
#define IDB_KEY_3 181
#define IDB_PASSWORD_BACKGROUND 182
#define IDB_CHECK_ON 183
#define IDB_CHECK_OFF 184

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

#endif  // TARNVAULT_RESOURCES_RESOURCE_IDS_H_
