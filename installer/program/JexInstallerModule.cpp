#include "installer/program/JexInstallerModule.h"

#include <chrono>
#include <climits>
#include <thread>

#include "installer/program/JexInstallDealer.h"
#include "installer/program/JexInstallerIds.h"
#include "platform/win/module.h"
#include "platform/win/registry.h"
#include "platform/win/text.h"

namespace jex {

namespace {

std::string ClassKey() { return "CLSID\\" + platform::GuidToString(CLSID_JexInstallDealer); }
std::string AppIdText() { return platform::GuidToString(APPID_JexInstaller); }

}  // namespace

bool IsValidProductName(const std::u16string& product) {
  if (product.empty()) return false;
  for (char16_t c : product) {
    bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
              c == u'.' || c == u'-';
    if (!ok) return false;
  }
  return true;
}

LONG TextToLong(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool neg = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
  long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > static_cast<long long>(INT32_MAX) + 1) break;
  }
  if (neg) v = -v;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<LONG>(v);
}

HRESULT RegisterServer(const std::string& modulePath) {
  platform::RegistryEdit reg;
  if (!reg.Open(platform::HKEY_CLASSES_ROOT)) return E_ACCESSDENIED;
  const std::string appId = AppIdText();
  const std::string clsid = platform::GuidToString(CLSID_JexInstallDealer);
  // The AppID.
  reg.SetString("AppID\\" + appId, "", kAppName);
  reg.SetString(std::string("AppID\\") + kAppExe, "AppID", appId);
  // The class, its ProgIDs.
  reg.SetString(kProgId, "", kClassDescription);
  reg.SetString(std::string(kProgId) + "\\CLSID", "", clsid);
  reg.SetString(kVersionIndependentProgId, "", kClassDescription);
  reg.SetString(std::string(kVersionIndependentProgId) + "\\CLSID", "", clsid);
  reg.SetString(std::string(kVersionIndependentProgId) + "\\CurVer", "", kProgId);
  reg.DeleteTree(ClassKey());  // rewritten whole
  reg.SetString(ClassKey(), "", kClassDescription);
  reg.SetString(ClassKey(), "AppID", appId);
  reg.SetString(ClassKey() + "\\ProgID", "", kProgId);
  reg.SetString(ClassKey() + "\\VersionIndependentProgID", "", kVersionIndependentProgId);
  reg.CreateKey(ClassKey() + "\\Programmable");
  reg.SetString(ClassKey() + "\\LocalServer32", "", modulePath);
  reg.SetString(ClassKey() + "\\TypeLib", "", platform::GuidToString(LIBID_JexInstallerLib));
  return reg.Commit() ? S_OK : E_ACCESSDENIED;
}

HRESULT UnregisterServer() {
  platform::RegistryEdit reg;
  if (!reg.Open(platform::HKEY_CLASSES_ROOT)) return E_ACCESSDENIED;
  // The class first, then the AppID; the keys "CLSID" and "AppID" themselves stay.
  reg.DeleteTree(kProgId);
  reg.DeleteTree(kVersionIndependentProgId);
  reg.DeleteTree(ClassKey());
  reg.DeleteTree("AppID\\" + AppIdText());
  reg.DeleteTree(std::string("AppID\\") + kAppExe);
  return reg.Commit() ? S_OK : E_ACCESSDENIED;
}

bool CJexInstallerModule::ParseCommandLine(const std::vector<std::string>& args, HRESULT* pnRetCode) {
  *pnRetCode = S_OK;
  std::vector<bool> consumed(args.size(), false);
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    const std::string& a = args[i];
    if (platform::IEquals(a, "-product")) {
      m_strProduct = platform::Utf8ToUtf16(args[i + 1]);
    } else if (platform::IEquals(a, "-icon")) {
      std::string icon = args[i + 1];
      if (!icon.empty() && icon.back() == '"') icon.pop_back();
      if (!icon.empty() && icon.front() == '"') icon.erase(0, 1);
      m_strIcon = platform::Utf8ToUtf16(icon);
    } else if (platform::IEquals(a, "-sleep")) {
      m_nSleep = TextToLong(args[i + 1]);
    } else {
      continue;
    }
    consumed[++i] = true;
  }
  // Switches after '-' or '/'; the values taken above (paths, names) are not switches.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (consumed[i] || a.size() < 2 || (a[0] != '-' && a[0] != '/')) continue;
    std::string token = a.substr(1);
    if (platform::IEquals(token, "UnregServer")) {
      *pnRetCode = UnregisterServer();
      return false;
    }
    if (platform::IEquals(token, "RegServer")) {
      *pnRetCode = RegisterServer(platform::GetExecutablePath());
      return false;
    }
  }
  return true;
}

int CJexInstallerModule::Run(RunEnvironment& env) {
  if (!IsValidProductName(m_strProduct)) return 1;
  if (m_nSleep > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(m_nSleep < kMaxSleepMs ? m_nSleep : kMaxSleepMs));

  auto* dealer = new CJexInstallDealer(env.tray, env.worker, env.post);
  ComPtr<IJexInstallDealer> pDealer;
  if (FAILED(dealer->QueryInterface(IID_IJexInstallDealer, pDealer.ReleaseAndGetVoid()))) {
    delete dealer;
    return 1;
  }
  BSTR product = SysAllocStringLen(m_strProduct.data(), static_cast<UINT>(m_strProduct.size()));
  BSTR icon = m_strIcon.empty() ? nullptr : SysAllocStringLen(m_strIcon.data(), static_cast<UINT>(m_strIcon.size()));
  HRESULT hr = pDealer->Install(product, icon);
  SysFreeString(product);
  SysFreeString(icon);
  int code = FAILED(hr) ? 1 : env.messageLoop();
  dealer->Close();
  return code;
}

}  // namespace jex
