#include "updater/UpdateApp.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <json/json.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "app/core/AppBlocks.h"
#include "app/core/ServicesSettings.h"
#include "app/core/UsageReport.h"
#include "base/log/AppLog.h"
#include "base/shm/SharedMemory.h"
#include "installer/common/Signature.h"
#include "platform/json/json_read.h"
#include "platform/crypto/digest.h"
#include "platform/net/http/http.h"
#include "platform/win/module.h"
#include "platform/win/process.h"
#include "platform/win/profile.h"
#include "platform/win/sync.h"
#include "platform/win/text.h"

CUpdateApp g_UpdateApp;

namespace {

std::string Cut(std::string text, size_t maxBytes) {
  if (text.size() > maxBytes) text.resize(platform::Utf8CutLength(text, maxBytes));
  return text;
}

std::u16string CutWide(std::u16string text, size_t maxChars) {
  text.resize(platform::Utf16CutLength(text, maxChars));
  return text;
}

long Bounded(long value, long lo, long hi) { return std::min(std::max(value, lo), hi); }

}  // namespace

UpdateSettings::UpdateSettings() : publisher(kMakerSignerName) {}

UpdateSettings UpdateSettings::Load(const std::string& file) {
  UpdateSettings s;
  s.publisher = platform::ProfileString(file, "Update", "Publisher", s.publisher);
  if (s.publisher.empty()) s.publisher = kMakerSignerName;
  s.requestTimeoutMs = Bounded(platform::ProfileInt(file, "Update", "RequestTimeoutMs", s.requestTimeoutMs), 1000, 300000);
  s.stallTimeoutMs = Bounded(platform::ProfileInt(file, "Update", "StallTimeoutMs", s.stallTimeoutMs), 1000, 300000);
  s.closeWaitMs = Bounded(platform::ProfileInt(file, "Update", "CloseWaitMs", s.closeWaitMs), 0, 120000);
  const long mb = Bounded(platform::ProfileInt(file, "Update", "MaxPackageMB", 1024), 1, 4096);
  s.maxPackageBytes = static_cast<uint64_t>(mb) << 20;
  return s;
}

CUpdateApp::CUpdateApp() : m_szProgramFolder(platform::GetProgramFolder()) {}

void CUpdateApp::Reset() {
  m_nRet = -1;
  m_nUpdateTypeAnswer = -1;
  m_szPackageUri.clear();
  m_szVersion.clear();
  m_szPackageHash.clear();
  m_szReleaseNotes.clear();
}

void CUpdateApp::CheckUpdate(int32_t updateType) {
  m_nUpdateType = updateType;
  if (GetUpdateInfo())
    ParseUpdateInfo();
  else
    Reset();
}

std::string CUpdateApp::RequestPath(const std::string& appVer, const std::string& buildVer) const {
  char path[kRequestPathMax + 1];
  snprintf(path, sizeof path,
           "/checkupdate?proto_ver=%d&type=%d&pla=%d&app_type=%d&os_ver=%s&app_ver=%s&app_build_ver=%s&miv=%s&guid=%s",
           1, m_nUpdateType, 0, 0, "windows", platform::http::PercentEncode(appVer).c_str(),
           platform::http::PercentEncode(buildVer).c_str(), platform::http::PercentEncode(m_szMiv).c_str(),
           platform::http::PercentEncode(m_szGuid).c_str());
  return path;
}

BOOL CUpdateApp::GetUpdateInfo() {
  static const char* kName = "CUpdateApp::GetUpdateInfo";
  const std::string userInfo = m_szProgramFolder + "userinfo.ini";
  m_szMiv = Cut(platform::ProfileString(userInfo, "Info", "Miv", ""), 511);
  m_szGuid = Cut(platform::ProfileString(userInfo, "Info", "GUID", ""), 511);

  WORD v[4] = {0, 0, 0, 0};
  if (!platform::GetFileVersion(m_szProgramFolder + "OrvLive", v)) {
    Reset();
    g_AppLog.Write(LOG_ERROR, "%s: no version of %sOrvLive, no request", kName, m_szProgramFolder.c_str());
    return FALSE;
  }
  char appVer[64], buildVer[16];
  snprintf(appVer, sizeof appVer, "%d.%d.%d", v[0], v[1], v[2]);
  snprintf(buildVer, sizeof buildVer, "%d", v[3]);

  SetReportAccount(strtoull(m_szMiv.c_str(), nullptr, 10));
  SetReportMachineId(Cut(m_szGuid, 63));
  SetReportVersion(Cut(platform::FileVersionText(v, 4), 31));
  g_AppLog.Write(LOG_TRACE, "%s, Version info, Version num:%s, builderVersion:%s", kName, appVer, buildVer);

  const std::string path = RequestPath(appVer, buildVer);
  g_AppLog.Write(LOG_TRACE, "%s, commondline:%s", kName, path.c_str());

  platform::http::Options options;
  options.timeoutMs = m_settings.requestTimeoutMs;
  options.connectTimeoutMs = std::min(10000L, m_settings.requestTimeoutMs);
  options.maxBody = 1 << 20;
  for (const std::string& host : m_hosts) {
    m_szResponse.clear();
    if (host.empty()) continue;
    const std::string url = "http://" + host + path;
    platform::http::Response r = platform::http::Get(url, options);
    if (!r.ok() || r.httpCode != 200) {
      g_AppLog.Write(LOG_ERROR, "%s: Access the cgi[%s] failed!", kName, url.c_str());
      continue;
    }
    m_szResponse = r.body;
    Json::Value root;
    if (!platform::json::Parse(r.body, &root) || !root.isObject() || !root.isMember("ret")) {
      g_AppLog.Write(LOG_ERROR, "%s: cgi[%s], CheckVidFormatCfgResult failed !", kName, url.c_str());
      continue;
    }
    return TRUE;
  }
  m_szResponse.clear();
  return FALSE;
}

void CUpdateApp::ParseUpdateInfo() {
  Reset();
  Json::Value root;
  if (!platform::json::Parse(m_szResponse, &root) || !root.isObject()) return;
  auto integer = [&root](const char* key) {
    int v = -1;
    return platform::json::Int(platform::json::Member(root, key), &v) ? v : -1;
  };
  auto text = [&root](const char* key) { return platform::json::Text(platform::json::Member(root, key)); };
  m_nRet = integer("ret");
  m_nUpdateTypeAnswer = integer("update_type");
  if (m_nRet < 0) return;
  m_szPackageUri = Cut(text("package_uri"), kPackageUriMax);
  m_szReleaseNotes = CutWide(platform::Utf8ToUtf16(text("app_version_desc")), kReleaseNotesMax);
  m_szVersion = text("app_version");
  m_szPackageHash = text("package_hash");
}

int CUpdateApp::GetMd5(const std::string& path, std::string* out) {
  static const char* kName = "CUpdateApp::GetMd5";
  g_AppLog.Write(LOG_TRACE, "%s: strFileName = %s", kName, path.c_str());
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    g_AppLog.Write(LOG_ERROR, "%s: CreateFile error:%d!", kName, errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    g_AppLog.Write(LOG_ERROR, "%s: GetFileSize error:%d!", kName, errno);
    close(fd);
    return -1;
  }
  g_AppLog.Write(LOG_TRACE, "%s: dwFileSize = %lld!", kName, static_cast<long long>(st.st_size));
  std::vector<BYTE> digest;
  const bool ok = platform::crypto::DigestFile(fd, platform::crypto::DigestKind::Md5, &digest);
  const int err = errno;
  close(fd);
  if (!ok || digest.size() != 16) {
    g_AppLog.Write(LOG_ERROR, "%s: ReadFile error:%d!", kName, err);
    return -1;
  }
  *out = platform::crypto::HexLower(digest.data(), digest.size());
  g_AppLog.Write(LOG_TRACE, "%s: file:%s Md5 value:%s!", kName, path.c_str(), out->c_str());
  return 0;
}

int CUpdateApp::CheckMd5Result(const std::string& path) {
  std::string md5;
  if (GetMd5(path, &md5) != 0) return -1;
  if (!m_szPackageHash.empty() && platform::IEquals(md5, m_szPackageHash)) return 0;
  g_AppLog.Write(LOG_ERROR, "%s: MD5 is not the same!%s, %s", "CUpdateApp::CheckMd5Result", m_szPackageHash.c_str(),
                 md5.c_str());
  return -1;
}

std::string CUpdateApp::PackageFileName(const std::string& uri) {
  if (uri.empty() || uri.back() == '/' || uri.find("..") != std::string::npos) return std::string();
  const size_t slash = uri.rfind('/');
  std::string name = slash == std::string::npos ? uri : uri.substr(slash + 1);
  if (name.empty() || name == ".") return std::string();
  for (unsigned char c : name)
    if (c < ' ' || c == 0x7F) return std::string();
  return name;
}

namespace {

// Folder of a process's executable, ending with '/'; empty when it cannot be read.
std::string ExecutableFolder(pid_t pid) {
  const std::string path = platform::ProcessExecutablePath(pid);
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

int CUpdateApp::KillAppProcesses(const std::string& programFolder, long waitMs) {
  static const char* kName = "CUpdateApp::KillAppProcesses";
  std::vector<pid_t> pids;
  for (const char* name : {"OrvLive.exe", "OrvEncoder.exe"})
    for (pid_t pid : platform::FindProcessesByName(name))
      if (pid != getpid() && ExecutableFolder(pid) == programFolder) pids.push_back(pid);
  for (pid_t pid : pids) {
    g_AppLog.Write(LOG_TRACE, "%s: asking %s (%d) to close", kName, platform::ProcessImageName(pid).c_str(),
                   static_cast<int>(pid));
    kill(pid, SIGTERM);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  int forced = 0;
  for (pid_t pid : pids) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (platform::WaitForProcessExit(pid, static_cast<DWORD>(std::max<long long>(0, left.count())))) continue;
    g_AppLog.Write(LOG_WARNING, "%s: %d did not close, ended", kName, static_cast<int>(pid));
    platform::TerminateProcess(pid);
    platform::WaitForProcessExit(pid, 5000);
    ++forced;
  }
  return forced;
}

pid_t CUpdateApp::RunUpdate(const platform::crypto::VerifiedFile& installer) {
  static const char* kName = "CUpdateApp::RunUpdate";
  KillAppProcesses(m_szProgramFolder, m_settings.closeWaitMs);
  // The install folder is the parent of the program folder, without a trailing '/'.
  std::string folder = m_szProgramFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const size_t slash = folder.rfind('/');
  std::string installDir = slash == std::string::npos || slash == 0 ? "/" : folder.substr(0, slash);
  if (chdir(UpdateFolder().c_str()) != 0)
    g_AppLog.Write(LOG_WARNING, "%s: cannot enter %s (%d)", kName, UpdateFolder().c_str(), errno);
  int err = 0;
  const pid_t pid = installer.Spawn({m_szInstallerPath, "/S", "/D=" + installDir}, &err, true);
  if (pid < 0)
    g_AppLog.Write(LOG_ERROR, "%s: the installer %s could not start (%d)", kName, m_szInstallerPath.c_str(), err);
  else
    g_AppLog.Write(LOG_TRACE, "%s: installer %s started (%d) for %s", kName, m_szInstallerPath.c_str(),
                   static_cast<int>(pid), installDir.c_str());
  return pid;
}

BOOL CreateUpdateDirectory(const std::string& programFolder) {
  const std::string dir = programFolder + kUpdateFolderName;
  if (platform::EnsurePrivateDir(dir)) return TRUE;
  g_AppLog.Write(LOG_ERROR, "%s: %s cannot be used", "CreateUpdateDirectory", dir.c_str());
  return FALSE;
}

BOOL SetBUpdate(int nValue) {
  CSharedMemory block(kUpdateCtrlBlockName, sizeof(UPDATE_CTRL_INFO), TRUE, FALSE);
  auto* info = static_cast<UPDATE_CTRL_INFO*>(block.Create());
  if (!info) {
    g_AppLog.Write(LOG_ERROR, "%s: the update-control block cannot be opened", "SetBUpdate");
    return FALSE;
  }
  info->bUpdateFinish = nValue;
  return TRUE;
}
