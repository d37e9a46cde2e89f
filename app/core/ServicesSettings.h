// The hosts, ports and addresses of the platform's services, read from "Services.ini" in the
// program folder. Every part of the program asks this one object.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/types.h"

// A service host and the port to reach it on.
struct ServiceEndpoint {
  std::string host;       // bare name or address, without a port
  WORD port = 80;         // the port written in the host, else the section's Port, else the default
  bool portInHost = false;
  // "host:port", the form that reaches the port whatever the caller's default port.
  std::string HostPort() const { return host + ":" + std::to_string(port); }
  // The host as the settings wrote it: with its port only when the port was written there.
  std::string HostAsWritten() const { return portInHost ? HostPort() : host; }
};

class CServicesSettings {
 public:
  // Built-in defaults; Load reads a file over them.
  CServicesSettings();

  // The program's instance, read from <program folder>/Services.ini on first use.
  static CServicesSettings& Instance();

  // Reads the file. A missing file keeps every default (false, with a log line); a bad value
  // (a host with a scheme, a path or a bad port, a URL that is not http/https, a port outside
  // 1..65535, an upload server that is no IPv4 address) keeps that key's default, with a log
  // line naming section and key.
  bool Load(const std::string& path);
  const std::string& Path() const { return m_path; }

  // Hosts: [Config] Host/BackupHost, [Auth] Host/BackupHost/ThirdHost, [Tips] Host/BackupHost,
  // [WebApi] Host/GameListHost, [Snapshot] Host, [Room] OnlineHost/MsgHost/ItemHost,
  // [Update] Host/BackupHost/InfoHost, [Web] VideoSiteHost/LiveManageHost/ForumHost.
  // Unknown names give an empty host.
  ServiceEndpoint Host(const char* section, const char* key) const;
  // URLs: [SignOn] Url, [Installer] SettingsUrl/SetupUrl, [Report] Url (empty: not set),
  // [Web] AudioHelpUrl (the microphone help page), SignUpUrl (the streamer sign-up page),
  // LevelHelpUrl (the help page on account levels).
  std::string Url(const char* section, const char* key) const;
  // [WebApi] SignKey / RoomSignKey. Secrets: never logged.
  std::string Key(const char* name) const;
  // [Upload]: the server list in file order, the default server, the two TCP ports.
  std::vector<std::string> UploadServers() const;
  std::string UploadServer() const;
  WORD SpeedTestPort() const;
  WORD CheckPort() const;
  // [Games] Watch: executable names of the games whose start minimises the main window, in
  // file order (';' between them; a name is a prefix of the executable's name, any case).
  std::vector<std::string> GameWatchList() const;

  // "name:port" split; false when the port part is not a number in 1..65535 or the name is
  // empty or holds characters that no host name has (scheme, path, user, white space).
  static bool ParseHost(const std::string& text, std::string* host, WORD* port, bool* hasPort);

 private:
  struct Entry {
    std::string section, key, value;
  };
  const std::string* Find(const char* section, const char* key) const;

  mutable std::mutex m_lock;
  std::vector<Entry> m_values;
  std::string m_path;
};
