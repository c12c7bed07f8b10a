// The file-type registration library markwell.dll: registers a document type
// with the shell under HKEY_LOCAL_MACHINE\SOFTWARE\Classes, checks that the
// registration is present and exactly as this library writes it, and removes
// it again.
//
// Exports by name and ordinal (registration/markwell.def); the main program
// binds AprFindIconW by ordinal 5.
//
// Every export returns 1 on success and 0 on any failure, and writes nothing
// when an argument does not fit the library's fixed buffers (path 260 bytes,
// extension 32, ProgID 256, description 260, after conversion to the ANSI
// code page; icon index 0..999999).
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
