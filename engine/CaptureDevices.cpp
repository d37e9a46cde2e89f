// Capture-device enumeration and device checks.
#include "engine/CaptureDevices.h"

#include <cstring>

#include "base/graph/GraphHelpers.h"
#include "base/log/AppLog.h"
#include "engine/OrvLiveAdmin.h"
#include "platform/audio/capture_checks.h"
#include "platform/com/com.h"
#include "platform/media/system/system.h"
#include "platform/win/text.h"

const WCHAR g_szSkipDevices[kSkipDeviceCount][kSkipDeviceChars] = {
    u"VHScrCap",           u"XSplitBroadcaster",    u"YY伴侣",
    u"e2eSoft VCam (WDM)", u"ASUS Virtual Camera", u"Corel Camera Plug-in",
    u"CorelScreenCapture"};

namespace {

// The check format of a DirectSound microphone: PCM, 2 channels, 44,100 Hz, 16 bits, 5 s.
constexpr uint32_t kCheckRate = 44100;
constexpr uint8_t kCheckChannels = 2;
constexpr uint32_t kCheckBufferBytes = 882000;

char16_t FoldCase(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }


int EnumDevices(REFCLSID category, int kind, CAPTUREDEVICEINFO list[kMaxCaptureDevices]) {
  ComPtr<ICreateDevEnum> devEnum;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              devEnum.ReleaseAndGetVoid())) ||
      !devEnum)
    return -1;
  ComPtr<IEnumMoniker> monikers;
  if (devEnum->CreateClassEnumerator(category, &monikers, 0) != S_OK || !monikers) return -1;
  int count = 0;
  IMoniker* m = nullptr;
  ULONG got = 0;
  while (count < kMaxCaptureDevices && monikers->Next(1, &m, &got) == S_OK && got == 1) {
    ComPtr<IMoniker> moniker = ComPtr<IMoniker>::Attach(m);
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReleaseAndGetVoid())) || !bag) continue;
    std::u16string name = ReadPropertyText(bag, u"FriendlyName");
    if (name.empty()) name = ReadPropertyText(bag, u"Description");
    if (name.empty()) continue;
    CAPTUREDEVICEINFO& d = list[count];
    d = CAPTUREDEVICEINFO{};
    d.bValid = kind;
    platform::WStrCopy(d.szFriendlyName, 256, name);
    std::u16string clsid = ReadPropertyText(bag, u"CLSID");
    if (!clsid.empty()) platform::GuidFromString(platform::Utf16ToUtf8(clsid), &d.clsid);
    LPOLESTR display = nullptr;
    if (SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &display)) && display) {
      platform::WStrCopy(d.szDisplayName, 512, display);
      CoTaskMemFree(display);
    }
    ++count;
  }
  return count;
}

// Checks each device of `found` and appends the usable ones to out; the number appended.
int AppendCheckedDevices(const char* enumName, const CAPTUREDEVICEINFO* found, int n, int nMicCaptureMode,
                         CAPTUREDEVICEINFO* out) {
  static const char* kFunc = "COrvLiveAdmin::GetAudioVideoCaptureDevice";
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const std::string name = platform::FixedWStr(found[i].szFriendlyName, 256);
    ORV_LOG(LOG_TRACE, "%s %s: %s", kFunc, enumName, name.c_str());
    if (IsSkippedCaptureDevice(found[i].szFriendlyName) || CheckCaptureDevice(&found[i], nMicCaptureMode) != 0) {
      ORV_LOG(LOG_TRACE, "%s CaptureDevice(%s) is not acceptable.", kFunc, name.c_str());
      continue;
    }
    out[count++] = found[i];
    ORV_LOG(LOG_TRACE, "%s CheckCaptureDevice(%s) OK.", kFunc, name.c_str());
  }
  return count;
}

}  // namespace

bool IsSkippedCaptureDevice(const WCHAR* szFriendlyName) {
  if (!szFriendlyName) return false;
  std::u16string_view name(szFriendlyName, platform::WStrLen(szFriendlyName, 256));
  for (const auto& skip : g_szSkipDevices) {
    std::u16string_view s(skip, platform::WStrLen(skip, kSkipDeviceChars));
    if (s.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < s.size() && same; ++i) same = FoldCase(s[i]) == FoldCase(name[i]);
    if (same) return true;
  }
  return false;
}

int EnumVideoDevices(CAPTUREDEVICEINFO list[kMaxCaptureDevices]) {
  return EnumDevices(CLSID_VideoInputDeviceCategory, CAPTURE_DEVICE_VIDEO, list);
}

int EnumAudioDevices(CAPTUREDEVICEINFO list[kMaxCaptureDevices]) {
  return EnumDevices(CLSID_AudioInputDeviceCategory, CAPTURE_DEVICE_AUDIO, list);
}

BOOL DSoundEnumCallback(const GUID* pGuid, const char* pszDescription, const char* pszModule, void* pContext) {
  auto* list = static_cast<DSOUNDDEVICELIST*>(pContext);
  if (!pGuid || !list || list->nCount >= kMaxCaptureDevices) return TRUE;
  CAPTUREDEVICEINFO& d = list->Device[list->nCount];
  d = CAPTUREDEVICEINFO{};
  d.bValid = CAPTURE_DEVICE_AUDIO;
  std::u16string text = platform::Utf8ToUtf16(pszDescription ? pszDescription : "");
  platform::WStrCopy(d.szFriendlyName, 256, text);
  platform::WStrCopy(d.szDisplayName, 512, text);
  d.clsid = *pGuid;
  ++list->nCount;
  return TRUE;
}

bool EnumDSoundDevices(DSOUNDDEVICELIST* pList) {
  std::vector<platform::audio::CaptureEndpoint> endpoints;
  if (!platform::audio::EnumerateCaptureEndpoints(&endpoints)) return false;
  for (const auto& e : endpoints)
    if (!DSoundEnumCallback(e.hasGuid ? &e.guid : nullptr, e.description.c_str(), e.module.c_str(), pList)) break;
  return true;
}

int CheckCaptureDevice(const CAPTUREDEVICEINFO* pDevice, int nMicCaptureMode) {
  if (!pDevice) return ORVADMIN_E_NOTAVAILABLE;
  if (pDevice->bValid == CAPTURE_DEVICE_VIDEO) {
    IBaseFilter* f = FindVideoCaptureDevice(pDevice->szFriendlyName, pDevice->szDisplayName);
    if (!f) return ORVADMIN_E_NOCAMERA;
    f->Release();
    return ORVADMIN_OK;
  }
  if (pDevice->bValid == CAPTURE_DEVICE_AUDIO) {
    if (nMicCaptureMode == 0) return CheckDSoundDevice(&pDevice->clsid);
    IBaseFilter* f = FindAudioCaptureDevice(pDevice->szFriendlyName, pDevice->szDisplayName);
    if (!f) return ORVADMIN_E_NOMICROPHONE;
    f->Release();
    return ORVADMIN_OK;
  }
  return ORVADMIN_E_NOTAVAILABLE;
}

int CheckDSoundDevice(const GUID* pGuid) {
  if (!pGuid) return ORVADMIN_E_INVALIDARG;
  std::vector<platform::audio::CaptureEndpoint> endpoints;
  platform::audio::EnumerateCaptureEndpoints(&endpoints);
  const platform::audio::CaptureEndpoint* found = nullptr;
  for (const auto& e : endpoints)
    if (e.hasGuid && e.guid == *pGuid) {
      found = &e;
      break;
    }
  if (!found) return ORVADMIN_E_NOMICROPHONE;
  switch (platform::audio::CheckSourceCapture(found->name, kCheckRate, kCheckChannels, kCheckBufferBytes)) {
    case platform::audio::CaptureCheck::Ok:
      return ORVADMIN_OK;
    case platform::audio::CaptureCheck::FormatRefused:
      return -38;
    default:
      ORV_LOG(LOG_ERROR, "%s, DirectSoundCaptureCreate fail.", "COrvLiveAdmin::CheckDSoundDevice");
      return ORVADMIN_E_NOMICROPHONE;
  }
}

int CheckAudioSpeaker() {
  switch (platform::audio::CheckDefaultSinkLoopback()) {
    case platform::audio::CaptureCheck::Ok:
      return ORVADMIN_OK;
    case platform::audio::CaptureCheck::NoDevice:
      return ORVADMIN_E_NOPLAYBACK;
    case platform::audio::CaptureCheck::FormatRefused:
      return -40;
    default:
      return ORVADMIN_E_NOTAVAILABLE;
  }
}

int COrvLiveAdmin::GetAudioVideoCaptureDevice(CAPTUREDEVICELIST* pList) {
  return ListCaptureDevices(pList, m_nMicCaptureMode);
}

int ListCaptureDevices(CAPTUREDEVICELIST* pList, int nMicCaptureMode) {
  if (!pList) return ORVADMIN_E_INVALIDARG;
  std::memset(pList, 0, sizeof *pList);
  std::vector<CAPTUREDEVICEINFO> found(kMaxCaptureDevices);
  int n = EnumVideoDevices(found.data());
  if (n > 0) pList->nVideoCount = AppendCheckedDevices("EnumVideoDevices", found.data(), n, nMicCaptureMode, pList->VideoDevice);
  if (nMicCaptureMode == 0) {
    auto ds = std::make_unique<DSOUNDDEVICELIST>();
    ds->nCount = 0;
    EnumDSoundDevices(ds.get());
    for (int i = 0; i < ds->nCount; ++i) pList->AudioDevice[i] = ds->Device[i];
    pList->nAudioCount = ds->nCount;
  } else {
    n = EnumAudioDevices(found.data());
    if (n > 0)
      pList->nAudioCount = AppendCheckedDevices("EnumAudioDevices", found.data(), n, nMicCaptureMode, pList->AudioDevice);
  }
  return ORVADMIN_OK;
}
