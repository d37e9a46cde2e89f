// The updater's model: the update check against the update service, the package checks and
// the hand-over to the installer.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/crypto/signature.h"
#include "platform/win/types.h"

constexpr int32_t UPDATE_TYPE_MANUAL = 1;
constexpr int32_t UPDATE_TYPE_AUTO = 2;
constexpr int32_t UPDATE_TYPE_FORCED = 3;  // update_type of a forced update

constexpr const char* kUpdateMutexName = "OrvLive Update Mutex";
constexpr const char* kUpdateFolderName = "Update";
constexpr size_t kPackageUriMax = 499;
constexpr size_t kReleaseNotesMax = 2047;
constexpr size_t kRequestPathMax = 1023;

// Settings of the updater, from "OrvLiveUp.ini" in the program folder ([Update]).
struct UpdateSettings {
  std::string publisher;             // Publisher: the expected signer of the installer
  long requestTimeoutMs = 30000;     // RequestTimeoutMs: the update check, per host
  long stallTimeoutMs = 30000;       // StallTimeoutMs: less than 1 KiB of the package in this long
  long closeWaitMs = 10000;          // CloseWaitMs: how long our programs get to close
  uint64_t maxPackageBytes = 1ull << 30;  // MaxPackageMB
  UpdateSettings();
  // Missing file or keys keep the defaults; time-outs are kept within sane bounds.
  static UpdateSettings Load(const std::string& file);
};

class CUpdateApp {
 public:
  CUpdateApp();

  // Resets the result fields (ret and update_type -1, texts empty).
  void Reset();

  // GetUpdateInfo, and ParseUpdateInfo when it succeeded.
  void CheckUpdate(int32_t updateType);
  // Reads the user's values and OrvLive's version, asks the update hosts in order. TRUE when
  // one answered JSON with "ret"; FALSE without a request when the version cannot be read.
  BOOL GetUpdateInfo();
  void ParseUpdateInfo();

  // MD5 of a file as lower-case hex into *out: 0, or -1 with the failing step logged.
  int GetMd5(const std::string& path, std::string* out);
  // 0 only when the file's MD5 was computed and equals the non-empty package hash (any case).
  int CheckMd5Result(const std::string& path);

  // The package's file name, the text after the last '/' of the address; empty when the
  // address is refused (no name, ends with '/', holds "..").
  static std::string PackageFileName(const std::string& uri);
  // Asks our main program and encoder to close, ends what is left, and starts the verified
  // installer in a session of its own with "/S" and "/D=<parent of the program folder>".
  // The installer's pid, or -1.
  pid_t RunUpdate(const platform::crypto::VerifiedFile& installer);
  // Processes of this user named "OrvLive" or "OrvEncoder" run from programFolder: SIGTERM,
  // a wait of at most waitMs, then ended. How many had to be ended by force.
  static int KillAppProcesses(const std::string& programFolder, long waitMs);

  // The request path for the current values (exposed for tests).
  std::string RequestPath(const std::string& appVer, const std::string& buildVer) const;

  // Values.
  int32_t m_nUpdateType = UPDATE_TYPE_AUTO;
  std::string m_szResponse;
  int32_t m_nRet = -1;
  int32_t m_nUpdateTypeAnswer = -1;  // update_type of the answer
  std::string m_szPackageUri;
  std::string m_szVersion;
  std::string m_szPackageHash;
  std::u16string m_szReleaseNotes;
  std::string m_szInstallerPath;
  std::string m_szMiv;
  std::string m_szGuid;

  // Where it lives and what it asks (tests point these elsewhere).
  std::string m_szProgramFolder;  // ends with '/'
  std::vector<std::string> m_hosts;  // "host:port", primary then backup
  std::string m_szInfoHost;          // "host:port" of the release-information page
  UpdateSettings m_settings;

  std::string UpdateFolder() const { return m_szProgramFolder + kUpdateFolderName + "/"; }
};

// The process's one updater object.
extern CUpdateApp g_UpdateApp;

// Makes "Update/" in the program folder (0700, ours, not a link). FALSE when it cannot be had.
BOOL CreateUpdateDirectory(const std::string& programFolder);
// Writes nValue into the update-control block (opened, or created when absent).
BOOL SetBUpdate(int nValue);
