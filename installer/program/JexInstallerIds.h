// Identifiers and texts of JexInstaller.
#pragma once
#include "platform/com/com.h"

namespace jex {

// {EE2B79FC-1226-4B1E-B2B6-9D6807EB1B6F}
inline constexpr IID IID_IJexInstallDealer =
    MakeGuid(0xEE2B79FC, 0x1226, 0x4B1E, 0xB2, 0xB6, 0x9D, 0x68, 0x07, 0xEB, 0x1B, 0x6F);
// {82CB6200-6F94-478B-9907-694C3B33264F}
inline constexpr CLSID CLSID_JexInstallDealer =
    MakeGuid(0x82CB6200, 0x6F94, 0x478B, 0x99, 0x07, 0x69, 0x4C, 0x3B, 0x33, 0x26, 0x4F);
// {CF7B7E0D-861C-4044-AA47-73E374241551}
inline constexpr GUID LIBID_JexInstallerLib =
    MakeGuid(0xCF7B7E0D, 0x861C, 0x4044, 0xAA, 0x47, 0x73, 0xE3, 0x74, 0x24, 0x15, 0x51);
// {509454E1-7747-4D7F-BD0B-0E258F3AFAEF}
inline constexpr GUID APPID_JexInstaller =
    MakeGuid(0x509454E1, 0x7747, 0x4D7F, 0xBD, 0x0B, 0x0E, 0x25, 0x8F, 0x3A, 0xFA, 0xEF);

inline constexpr const char* kProgId = "JexInstaller.JexInstallDealer.1";
inline constexpr const char* kVersionIndependentProgId = "JexInstaller.JexInstallDealer";
inline constexpr const char* kClassDescription = "JexInstallDealer Class";
inline constexpr const char* kAppName = "JexInstaller";
inline constexpr const char* kAppExe = "JexInstaller.EXE";
inline constexpr const char* kInstanceMutex = "JexInstallerInstance";

// Dispatch ids of IJexInstallDealer.
inline constexpr DISPID DISPID_DownloadCallBack = 0;
inline constexpr DISPID DISPID_Install = 1;

// Texts of the notification area.
inline constexpr const char16_t* kTipPrefix = u"Halvern视频";
inline constexpr const char16_t* kBalloonTitle = u"Halvern视频下载器";
inline constexpr const char16_t* kInstallStartText = u"正在下载Halvern视频";
// Parameters the setup is run with.
inline constexpr const char16_t* kSetupParams = u" /S /owner JexInstaller";

}  // namespace jex
