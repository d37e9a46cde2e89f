#include "installer/p2p/P2PModule.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <charconv>
#include <cstring>
#include <vector>

#include "installer/common/InstallFiles.h"
#include "installer/common/InstallLog.h"
#include "installer/common/Signature.h"
#include "platform/net/http/http.h"
#include "platform/win/module.h"
#include "platform/win/profile.h"
#include "platform/win/sync.h"
#include "platform/win/text.h"
#include "platform/win/time.h"

namespace {

// Longest value of the settings' [P2P] url.
constexpr size_t kMaxUrlLength = 259;

bool SafeEntryName(const std::string& name) {
  if (name.empty() || name.size() > kP2PMaxNameLength || name == ".") return false;
  if (name.find("..") != std::string::npos) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  return true;
}

// Directories, links and other special files (by the Unix mode or the DOS attributes).
bool IsPlainFile(const unz_file_info64& info) {
  const unsigned host = (info.version >> 8) & 0xFF;
  if (host == 3 /* Unix */) {
    const unsigned mode = static_cast<unsigned>(info.external_fa >> 16);
    if ((mode & S_IFMT) != 0 && (mode & S_IFMT) != S_IFREG) return false;
  }
  return (info.external_fa & 0x10) == 0;  // directory attribute
}

bool WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// One pass over the archive; true when every entry was unpacked and the end was reached.
bool UnpackAll(unzFile uf, int dirfd) {
  uint64_t sum = 0;
  int count = 0;
  std::vector<char> buf(1 << 16);
  for (int rc = unzGoToFirstFile(uf);; rc = unzGoToNextFile(uf)) {
    if (rc == UNZ_END_OF_LIST_OF_FILE) return true;
    if (rc != UNZ_OK || ++count > kP2PMaxEntries) return false;
    unz_file_info64 info;
    char name[kP2PMaxNameLength + 2] = {};
    if (unzGetCurrentFileInfo64(uf, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    if (info.size_filename > kP2PMaxNameLength || strlen(name) != info.size_filename) return false;
    const std::string entry(name);
    if (!SafeEntryName(entry) || !IsPlainFile(info)) return false;
    // The declared size only decides early refusal; what is read is counted.
    if (info.uncompressed_size > kP2PMaxEntrySize || sum + info.uncompressed_size > kP2PMaxArchiveSize) return false;
    if (unzOpenCurrentFile(uf) != UNZ_OK) return false;
    int fd = -1;
    uint64_t got = 0;
    bool ok = true;
    for (;;) {
      const int n = unzReadCurrentFile(uf, buf.data(), static_cast<unsigned>(buf.size()));
      if (n == 0) break;
      if (n < 0) {
        ok = false;
        break;
      }
      got += static_cast<uint64_t>(n);
      if (got > info.uncompressed_size || got > kP2PMaxEntrySize || sum + got > kP2PMaxArchiveSize) {
        ok = false;
        break;
      }
      if (fd < 0) {
        fd = openat(dirfd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
          ok = false;
          break;
        }
      }
      if (!WriteAll(fd, buf.data(), static_cast<size_t>(n))) {
        ok = false;
        break;
      }
    }
    // Closing the entry checks its CRC once it was read to its end.
    if (unzCloseCurrentFile(uf) != UNZ_OK || got != info.uncompressed_size) ok = false;
    if (fd >= 0 && close(fd) != 0) ok = false;
    if (!ok) {
      if (fd >= 0) unlinkat(dirfd, name, 0);
      return false;
    }
    sum += got;
  }
}

}  // namespace

int P2PHttpDownload(const std::string& url, const std::string& file) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -2;
  platform::http::DownloadOptions o;
  o.maxBytes = kP2PMaxArchiveSize;
  const platform::http::DownloadResult r = platform::http::DownloadToFile(url, fd, o);
  close(fd);
  return r.ok() ? 1 : -4;
}

bool ParseP2PVersion(const std::string& text, uint64_t* version) {
  uint64_t v = 0;
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    const size_t dot = text.find('.', pos);
    const size_t end = part < 3 ? dot : text.size();
    if (end == std::string::npos || (part == 3 && dot != std::string::npos)) return false;
    const std::string digits = text.substr(pos, end - pos);
    if (digits.empty() || digits.size() > 5) return false;
    unsigned n = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || n > 0xFFFF) return false;
    v = (v << 16) | n;
    pos = end + 1;
  }
  *version = v;
  return true;
}

bool GetP2PModuleVersion(const std::string& path, uint64_t* version) {
  VS_FIXEDFILEINFO info;
  if (GetFileVersion(path, &info) != S_OK) return false;
  *version = (static_cast<uint64_t>(info.dwFileVersionMS) << 32) | info.dwFileVersionLS;
  return true;
}

BOOL UpdataP2PModule(const std::string& settingsFile, const std::string& product, const std::string& cacheFolder,
                     const P2PFileDownloader& download) {
  InstallLog("UpdataP2PModule begin!");
  const std::string url = platform::ProfileString(settingsFile, "P2P", "url");
  const std::string minVer = platform::ProfileString(settingsFile, "P2P", "min_ver");
  if (url.empty()) return FALSE;
  if (url.size() > kMaxUrlLength) {
    InstallLog("UpdataP2PModule:: url too long!");
    return FALSE;
  }
  if (platform::ProfileInt(settingsFile, product, "use_p2p", 1) == 0) return FALSE;

  const std::string folder = cacheFolder + "P2P/";
  const std::string module = folder + kP2PModuleName;
  BOOL usable = FALSE;
  BOOL allSigned = FALSE;
  uint64_t minVersion = 0;
  const bool minValid = ParseP2PVersion(minVer, &minVersion);
  bool fetch = true;
  if (FileExists(module)) {
    InstallLog("UpdataP2PModule:: P2PModules all already exist!");
    if (!VerifyAllFileSignature(folder, kP2PModulePattern)) {
      InstallLog("UpdataP2PModule:: VerifyAllFileSignature failed(old p2p) and clear P2PModules!");
      DeleteFilesByExtension(folder, "*");
    } else if (!minValid) {
      InstallLog("UpdataP2PModule:: min_ver format error!!");
    } else {
      uint64_t current = 0;
      GetP2PModuleVersion(module, &current);
      usable = current >= minVersion;
      InstallLog("UpdataP2PModule:: min_ver:0x%llx CurVer:0x%llx VerUsable:%d",
                 static_cast<unsigned long long>(minVersion), static_cast<unsigned long long>(current), usable);
      if (usable) {
        allSigned = TRUE;
        fetch = false;
      }
    }
  } else {
    InstallLog("UpdataP2PModule:: no P2PModules found!");
  }

  if (fetch) {
    InstallLog("UpdataP2PModule:: DownLoad P2PModules from %s!", url.c_str());
    if (!DeleteFilesByExtension(folder, "*")) {
      InstallLog("UpdataP2PModule:: P2P folder %s cannot be used!", folder.c_str());
      return FALSE;
    }
    char archive[MAX_PATH] = {};
    const bool named = MakeRandomFileName(archive, sizeof archive, cacheFolder, "P2P", "zip");
    const int got = named ? (download ? download(url, archive) : P2PHttpDownload(url, archive)) : -2;
    if (got == 1) {
      if (UnCompressP2P(archive, folder) == 0) {
        DeleteFilesByExtension(folder, "*");
        InstallLog("UnCompressP2P p2pModule failed! zipfile:%s, path:%s", archive, folder.c_str());
      } else if (minValid) {
        // The fetched module must be recent enough too.
        uint64_t current = 0;
        const bool known = GetP2PModuleVersion(module, &current);
        usable = known && current >= minVersion;
        InstallLog("UpdataP2PModule:: min_ver:0x%llx CurVer:0x%llx VerUsable:%d",
                   static_cast<unsigned long long>(minVersion), static_cast<unsigned long long>(current), usable);
        if (!usable) DeleteFilesByExtension(folder, "*");
      } else {
        usable = FileExists(module);
      }
    } else {
      InstallLog("Downlaod p2pModule failed!");
    }
    platform::Sleep(200);
    if (named) unlink(archive);
    allSigned = VerifyAllFileSignature(folder, kP2PModulePattern);
    if (!allSigned) {
      InstallLog("UpdataP2PModule:: VerifyAllFileSignature failed(new p2p) and clear P2PModules!");
      DeleteFilesByExtension(folder, "*");
      usable = FALSE;
    }
  }
  InstallLog("UpdataP2PModule end! VerUsable:%d, bAllSigned:%d ", usable, allSigned);
  return usable && allSigned;
}

int UnCompressP2P(const std::string& zipFile, const std::string& folder) {
  try {
    const int dirfd = platform::OpenPrivateDir(folder, true);
    if (dirfd < 0) return 0;
    unzFile uf = unzOpen64(zipFile.c_str());
    if (!uf) {
      close(dirfd);
      return 0;
    }
    const bool ok = UnpackAll(uf, dirfd);
    unzClose(uf);
    close(dirfd);
    return ok ? UNZ_END_OF_LIST_OF_FILE : 0;
  } catch (...) {
    InstallLog("[error] UnCompressP2P exception...\r\n");
    return 0;
  }
}

void SaveP2PConfig(const std::string& folder, const std::string& product, const std::string& url) {
  InstallLog("SaveP2PConfig App:%s Url:%s!", product.c_str(), url.c_str());
  const std::string ini = folder + "program.ini";
  long long num = platform::ProfileInt(ini, "program", "num", 0);
  if (num < 0) num = 0;
  bool found = false;
  // Only the keys present are read: "num" may claim any number.
  for (const std::string& key : platform::ProfileKeys(ini, "program")) {
    if (key.size() < 4 || !platform::IEquals(key.substr(0, 3), "pro")) continue;
    long long i = 0;
    const auto r = std::from_chars(key.data() + 3, key.data() + key.size(), i);
    if (r.ec != std::errc() || r.ptr != key.data() + key.size() || i < 1 || i > num) continue;
    const std::string value = platform::ProfileString(ini, "program", key);
    if (platform::IEquals(value, product)) {
      found = true;
      break;
    }
  }
  if (!found) {
    platform::ProfileWriteString(ini, "program", "num", std::to_string(num + 1));
    platform::ProfileWriteString(ini, "program", "pro" + std::to_string(num + 1), product);
  }
  platform::ProfileWriteString(ini, product, "lasturl", url);
}
