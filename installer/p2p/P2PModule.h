// The P2P modules: whether those of the cache folder's "P2P/" may be used (fetched again from
// the settings' archive when not), unpacking of that archive, and the record of products
// downloaded by P2P ("program.ini"). Paths are UTF-8; folders end with '/'.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/win/types.h"

// The module's file name in the P2P folder ("Swarmapi.dll").
inline constexpr const char* kP2PModuleName = "libSwarmapi.so";
// The modules that must all be signed.
inline constexpr const char* kP2PModulePattern = "*.so";

// Caps of the archive: one entry, all entries together, the number of entries, a name.
inline constexpr uint64_t kP2PMaxEntrySize = 64ull << 20;
inline constexpr uint64_t kP2PMaxArchiveSize = 128ull << 20;
inline constexpr int kP2PMaxEntries = 256;
inline constexpr size_t kP2PMaxNameLength = 259;

// Downloads url into file (which may exist); 1 when downloaded, a negative code otherwise.
using P2PFileDownloader = std::function<int(const std::string& url, const std::string& file)>;

// The HTTP download used when no other downloader is given: the file is replaced by the
// answer of a 200 (at most kP2PMaxArchiveSize bytes). 1 or a negative code.
int P2PHttpDownload(const std::string& url, const std::string& file);

// "a.b.c.d" (exactly four decimal parts, each at most 65535) as a x 2^48 + b x 2^32 +
// c x 2^16 + d; false for any other text.
bool ParseP2PVersion(const std::string& text, uint64_t* version);
// The file version of a module as one number; false when it has none.
bool GetP2PModuleVersion(const std::string& path, uint64_t* version);

// TRUE when the modules of cacheFolder + "P2P/" may be used. Settings: [P2P] url and min_ver,
// [product] use_p2p. Every step is written to the install log.
BOOL UpdataP2PModule(const std::string& settingsFile, const std::string& product, const std::string& cacheFolder,
                     const P2PFileDownloader& download = P2PFileDownloader());

// Unpacks every entry of the zip file into folder (made when missing). Entries must be plain
// file names (no separator of either kind, no "..", no link or other special file), within the
// caps; files are created new, never through a link. The end-of-list code of the zip reader
// (-100) when every entry was unpacked and checked; 0 on any failure (files already written
// stay for the caller to clear).
int UnCompressP2P(const std::string& zipFile, const std::string& folder);

// Records in folder + "program.ini" that product (compared without regard to case) was
// downloaded by P2P from url.
void SaveP2PConfig(const std::string& folder, const std::string& product, const std::string& url);
