// Usage reports: one REPORT_INFO per event, handed as a line of twelve comma-separated fields
// to the report library (libNefReport.so).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win/types.h"

// Engine records of the detail texts (engine/AdminRecords.h).
struct SERVERSPEEDINFO;
struct LIVERECORDSETTING;

struct REPORT_INFO {
  char szLocalIp[16];     // first IPv4 address of the machine, dotted
  uint64_t nAccount;      // account number of the logged-in user, 0 before any login
  char szKind[256];       // "live"
  char szApp[128];        // "OrvLive"
  int32_t nCode;          // event code (REPORT_*)
  int32_t nAppId;         // 2097
  uint64_t nSequence;     // number of the event within this run, from 0
  char szText1[1024];     // empty
  char szText2[1024];     // detail text, UTF-8, at most 1023 bytes
  char szMachineId[1024]; // machine identifier text
  char szVersion[1024];   // program version, four numbers joined by '.'
  char szText5[1024];     // empty
};
static_assert(sizeof(REPORT_INFO) == 5544);
static_assert(offsetof(REPORT_INFO, nAccount) == 16 && offsetof(REPORT_INFO, szKind) == 24);
static_assert(offsetof(REPORT_INFO, nCode) == 408 && offsetof(REPORT_INFO, nSequence) == 416);
static_assert(offsetof(REPORT_INFO, szText2) == 1448 && offsetof(REPORT_INFO, szText5) == 4520);

// Event codes.
enum : int32_t {
  REPORT_START_HARDWARE = 200,       // FormatHardwareInfo text
  REPORT_START_UPLOAD_SERVER = 201,  // FormatUploadServerReport
  REPORT_START_SETTINGS = 202,       // FormatSettingsReport
  REPORT_APP_STARTED = 300,
  REPORT_LOGIN_BUTTON = 301,
  REPORT_LIVE_AUTH = 302,            // the authorisation's outcome text
  REPORT_ADD_GAME = 400,
  REPORT_DESKTOP_REGION = 401,
  REPORT_INSERT_TEXT = 402,
  REPORT_INSERT_PICTURE = 403,
  REPORT_INSERT_VIDEO = 404,
  REPORT_INSERT_CAMERA = 405,
  REPORT_BG_VOLUME = 406,
  REPORT_MICROPHONE = 407,
  REPORT_RECORD_START = 410,
  REPORT_RECORD_STOP = 411,
  REPORT_LIVE_START = 412,
  REPORT_LIVE_STOP = 413,
  REPORT_RECORD_TAB = 414,
  REPORT_LIVE_TAB = 415,
  REPORT_TRANSFER = 416,
  REPORT_RECORD_TIME = 500,          // FormatRecordTimeReport
  REPORT_LIVE_TIME = 501,            // FormatLiveTimeReport
  REPORT_TIP_SHOWN = 601,            // FormatTipsReport
  REPORT_TIP_CLICKED = 602,
  REPORT_TIP_CLOSED = 603,
  REPORT_UPDATE_DONE = 700,          // the updater's
  REPORT_UPDATE_FAILED = 701,
  REPORT_EXCEPTION = 800,            // kReportNetworkException or kReportRoomChatFail
};

constexpr int32_t kReportAppId = 2097;
constexpr const char* kReportKind = "live";
constexpr const char* kReportApp = "OrvLive";
// The format handed to the report library with the twelve fields in record order.
constexpr const char* kReportFormat = "%s,%llu,%s,%s,%d,%d,%llu,%s,%s,%s,%s,%s";
constexpr const char* kReportNetworkException = "Network exception, nValue == 0.";
constexpr const char* kReportRoomChatFail = "OpenRoomChatWnd fail!m_szUsrRoomID is not initialized";

// Process-wide values every report carries: set once at start (address, machine id text of at
// most 63 bytes, version text of at most 31), the account at each successful login.
void SetReportLocalIp(std::string_view ip);
void SetReportMachineId(std::string_view machineId);
void SetReportVersion(std::string_view version);
void SetReportAccount(uint64_t account);

// Zero-fills info, sets address, account, kind, application, application id, machine id,
// version and the next sequence number.
void InitReportInfo(REPORT_INFO* info);
// The detail text into text 2, cut at 1023 bytes between characters.
void SetReportText(REPORT_INFO* info, std::string_view text);
// Hands the record to the report library; always 0. Commas, CR, LF and '%' inside text
// fields are written as %2C, %0D, %0A and %25, so the line keeps its twelve fields.
int SendReportInfo(REPORT_INFO info);
// Init, code, detail text, send.
int SendReport(int32_t code, std::string_view text = {});

// The line the report library receives for info.
std::string FormatReportInfoLine(const REPORT_INFO& info);

// Detail texts.
std::string FormatUploadServerReport(const SERVERSPEEDINFO& server);
std::string FormatSettingsReport(const LIVERECORDSETTING& setting);
std::string FormatRecordTimeReport(int seconds);
std::string FormatLiveTimeReport(int seconds);
std::string FormatTipsReport(int tipId);
