// The file-type registration library markwell.dll: registers a document type
// with the shell under HKEY_LOCAL_MACHINE\SOFTWARE\Classes, checks that the
// registration is present and exactly as this library writes it, and removes
// it again. The open command it registers is `"<program path>" "%1"`.
//
// Exports by name and ordinal (registration/markwell.def). Programs link the
// CMake target tarnvault_markwell, which binds every export by ordinal (the
// main program needs AprFindIconW as ordinal 5); the build refuses a program
// that imports the library by name.
//
// Every export returns 1 on success and 0 on any failure, and writes nothing
// when an argument is null or does not fit the library's fixed buffers (after
// conversion to the ANSI code page: path 260 bytes, extension 32, ProgID 224,
// so that its longest key fits 260, description 260; icon index -99999 to
// 999999), when the extension or ProgID is empty or contains a backslash, or
// when a wide argument has a character without an ANSI form.
//
// Windows only.
#pragma once

#include <windows.h>

#if defined(TARNVAULT_BUILDING_MARKWELL)
#define MARKWELL_API extern "C" __declspec(dllexport)
#else
#define MARKWELL_API extern "C" __declspec(dllimport)
#endif

// Writes the four registry values of the type (extension -> ProgID,
// ProgID -> description, DefaultIcon, shell\open\command), in that order,
// and tells the shell that associations changed.
MARKWELL_API int WINAPI AprSetIconA(const char* path, const char* extension, const char* prog_id,
                                    const char* description, int icon_index);
// 1 when the program file exists and all four values are exactly what Set
// writes for the same arguments.
MARKWELL_API int WINAPI AprFindIconA(const char* path, const char* extension, const char* prog_id,
                                     const char* description, int icon_index);
// Deletes the keys of the type, tells the shell, then deletes the program
// file.
MARKWELL_API int WINAPI AprRemoveIconA(const char* path, const char* extension,
                                       const char* prog_id);

MARKWELL_API int WINAPI AprSetIconW(const wchar_t* path, const wchar_t* extension,
                                    const wchar_t* prog_id, const wchar_t* description,
                                    int icon_index);
MARKWELL_API int WINAPI AprFindIconW(const wchar_t* path, const wchar_t* extension,
                                     const wchar_t* prog_id, const wchar_t* description,
                                     int icon_index);
MARKWELL_API int WINAPI AprRemoveIconW(const wchar_t* path, const wchar_t* extension,
                                       const wchar_t* prog_id);
