// The installer's cache folder and small file routines. Paths are UTF-8; folders end with '/'.
#pragma once
#include <string>

#include "platform/win/types.h"

// Fixed part of a file's version record.
#pragma pack(push, 4)
struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
#pragma pack(pop)
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// System checks as this platform answers them: newer than XP, no old browser to ask about,
// no account control.
BOOL IsVistaOrLater();
BOOL IsIE7OrLater();
BOOL IsUACEnabled();

// The per-user cache folder "$XDG_CACHE_HOME/Halvern/JexInstallCache/" (else ~/.cache/...),
// made once per process: 1 with the folder, which is empty when it could not be made safely;
// 0 when the user's cache home is unknown.
int GetInstallCacheFolder(std::string* folder);
// The cache home of the user ($XDG_CACHE_HOME when absolute, else $HOME/.cache, else the
// account's home + "/.cache"), without the trailing '/'; empty when unknown.
std::string GetUserCacheHome();
// Makes or checks "Halvern/JexInstallCache/" under cacheHome: both folders mode 0700, owned by
// this user, neither a symbolic link. The folder, or empty.
std::string MakeInstallCacheFolder(const std::string& cacheHome);

// Makes every folder along path (new ones 0700); TRUE when it is a folder afterwards.
BOOL CreateFolderPath(const std::string& path);
// Deletes every file "*.<extension>" of folder (case-insensitive; "*" means every file);
// folders are left alone. TRUE when every deletion worked and the folder was read to its end, or
// when there is no such folder; FALSE when a link, a file or another user's folder is in its place.
BOOL DeleteFilesByExtension(const std::string& folder, const std::string& extension);
// Makes folder + stem + random number + "." + extension and creates that file, empty, mode
// 0600, exclusively (another name is drawn while one exists). FALSE when the name needs more
// than size - 1 characters or no file could be created.
BOOL MakeRandomFileName(char* buffer, size_t size, const std::string& folder, const std::string& stem,
                        const std::string& extension);
// Deletes path, trying again every 100 ms until the waits add up to limitMs.
BOOL DeleteFileWithRetry(const std::string& path, DWORD limitMs);
// TRUE for an existing file that is not a folder.
BOOL FileExists(const std::string& path);
// The file's version record (from its version note): 0, or E_FAIL without one.
HRESULT GetFileVersion(const std::string& path, VS_FIXEDFILEINFO* out);
