// The live platform's web API as the main program speaks it: the start and end of a normal
// broadcast, the prepared end-of-broadcast address in the live-status block, the room page,
// title changes, snapshot uploads and the platform's game list. Every request is signed with
// a key of Services.ini ([WebApi] SignKey, RoomSignKey; never logged).
//
// The main window holds one object; its calls block until the platform answers (each request
// has connect and total time-outs), so they run off the UI thread. The fields are locked: the
// snapshot thread and the UI thread may call at once. Log lines name the main window's
// operations, as the program's log always has.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "app/core/AppBlocks.h"
#include "app/core/ServicesSettings.h"
#include "app/core/TebProtocol.h"
#include "outside/brisk/KrString.h"
#include "platform/win/types.h"

// One entry of the platform's game list, in answer order.
struct TEBGAMEINFO {
  int GameId = 0;
  CKrStringW GameName;
};

// Total time-out of the snapshot upload (the other requests: TebProtocol.h).
constexpr long kTebUploadTimeoutMs = 30000;
// Attempts on answers that cannot be read or are no JSON (a transport failure ends at once).
constexpr int kTebRequestAttempts = 4;
// The game list and its cache file have a smaller cap than other answers.
constexpr size_t kTebGameListCap = 8191;
// The snapshot file read for an upload is at most this large.
constexpr size_t kTebSnapshotFileCap = 16u << 20;

// "%XX" of one byte, upper-case hexadecimal.
CKrStringW UrlEncodeByte(int byte);
// Percent-encoding of a parameter value: '%' and the unsafe and control characters become
// codes, every character outside ASCII the codes of its UTF-8 bytes; letters and digits stay;
// the reserved characters ($&+,./:;=?@-_!*()') stay unless bEncodeReserved.
CKrStringW UrlEncode(CKrStringW value, BOOL bEncodeReserved);
// A live title as the platform takes it: encoded, then '+' as "%252B" and '&' as "%26".
CKrStringW EncodeLiveTitle(const CKrStringW& title);
// The request signature: fields joined with "|||", the key last, lower-cased, UTF-8, MD5 as 32
// lower-case hexadecimal digits.
std::string TebSign(const std::vector<CKrStringW>& fields, const std::string& key);

class CTebWebApi {
 public:
  // Hosts and keys from the services settings; the network-configuration sequence replaces the
  // hosts later. Files (Temp/temp, TebGameInfo.txt) in the program folder.
  explicit CTebWebApi(const CServicesSettings& settings = CServicesSettings::Instance());

  // ---- inputs from the main window ----
  // Account number and stream id, both written "%u".
  void SetUser(DWORD dwAccount, DWORD dwStreamID);
  // At most 511 characters are kept.
  void SetLiveTitle(const CKrStringW& title);
  // The platform game id, -1 when none was chosen.
  void SetGameId(int gameId);
  // The live-status block's view (null: the program runs without it).
  void SetLiveStatusView(LIVE_STATUS_INFO* view);
  // Hosts: "name" or "name:port"; a bad one is refused (FALSE, logged) and the old one kept.
  BOOL SetHouseDomain(const std::string& host);
  BOOL SetGameListDomain(const std::string& host);
  // The snapshot server: an IPv4 address in dotted text and a port.
  BOOL SetImageSnatServer(const std::string& address, WORD port);
  // Folder of Temp/temp and TebGameInfo.txt, ending with '/' (default: the program folder).
  void SetFileDir(const std::string& dir);

  // ---- state ----
  int GetLiveInfoSynced() const;
  CKrStringW GetUsrRoomID() const;
  std::vector<TEBGAMEINFO> GetGameList() const;

  // ---- requests ----
  // Announces a start (TRUE) or an end (FALSE): 1 when the platform accepted, else 0 with
  // *pErr -2 (not sent), -3 (Flag "-1": no room) or 0. A start while the last one is confirmed
  // sends nothing and gives 1. A start writes status 0 and the end address into the
  // live-status block before it is sent; a confirmed end writes -1 and clears the address.
  int PostLiveInfoToTeb(BOOL bLiving, int* pErr);
  // The end-of-broadcast address; always 1.
  int MakeLiveStopUrl(CKrStringW& url);
  // The user's room page (http or https only): 1 with url set, 0 with url empty.
  int GetTebRoomUrlByMiv(CKrStringW& url);
  // Sends the current title: 1 accepted, 0 otherwise with *pErr as above.
  int PostLiveTitleToTeb(int* pErr);
  // Uploads Temp/temp: 1 when the server answered "0".
  int PostImageSnatToTeb();
  // Fetches, caches and parses the game list: 1 when it is not empty.
  int GetTebGameList();
  // Fills the list from a JSON array: 1 when not empty.
  int ParseTebGameInfoList(const char* json);
  // Parses the cached file; always 0.
  int ReadTebGameList();

 private:
  struct User {
    CKrStringW account, streamId, title;
    int gameId = -1;
    std::string houseHost;
  };
  User Snapshot() const;
  CKrStringW StatusUrl(const User& u, BOOL bLiving, bool withGame) const;
  CKrStringW StopUrl(const User& u) const;
  CKrStringW StopUrlThatFits(const User& u) const;
  void StoreStopUrl(const CKrStringW& url);
  void ClearLiveStatus();
  std::string GameCachePath() const;

  mutable std::mutex m_lock;
  std::string m_signKey, m_roomKey;
  std::string m_houseHost, m_gameListHost, m_snatAddress;
  WORD m_snatPort = 91;
  std::string m_fileDir;
  CKrStringW m_account, m_streamId, m_title;
  int m_gameId = -1;
  int m_bLiveInfoSynced = 0;
  CKrStringW m_szUsrRoomID;
  LIVE_STATUS_INFO* m_pLiveStatus = nullptr;
  std::vector<TEBGAMEINFO> m_gameList;
};
