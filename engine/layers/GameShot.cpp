// The game layer's screenshot and game skin.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/log/AppLog.h"
#include "engine/GameTable.h"
#include "engine/GlobalSetting.h"
#include "engine/layers/GameManager.h"
#include "engine/layers/GameRules.h"
#include "hook/Glint32.h"
#include "platform/win/debug.h"
#include "platform/win/module.h"
#include "platform/win/text.h"
#include "platform/win/time.h"

namespace {

const char* ImageExtension(int nFormat) {
  switch (nFormat) {
    case 0: return ".jpg";
    case 1: return ".png";
    case 2: return ".bmp";
    default: return "";
  }
}

// Reserves a name that no file has: the path itself, else "<stem>(2)<ext>", "(3)", ...
// The placeholder file is replaced by the saved picture. Empty when none can be made.
std::string ReserveFileName(const std::string& stem, const std::string& ext) {
  for (int n = 1; n < 1000; ++n) {
    const std::string path = n == 1 ? stem + ext : stem + "(" + std::to_string(n) + ")" + ext;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

}  // namespace

void CGameManager::SetSkinFolder(const std::string& szFolder) {
  platform::AutoLock lock(m_csSkin);
  m_szSkinFolder = szFolder;
  if (!m_szSkinFolder.empty() && m_szSkinFolder.back() != '/') m_szSkinFolder += '/';
}

void CGameManager::SetLocalTimeSource(std::function<void(SYSTEMTIME*)> fn) {
  platform::AutoLock lock(m_csGame);
  m_fnLocalTime = std::move(fn);
}

int CGameManager::SnatGameImage() {
  const std::string name = Name("SnatGameImage");
  PhotoSnat();
  GLOBALSETTING gs{};
  GetGlobalSetting(&gs);
  const std::string ext = ImageExtension(gs.SaveSetting.ImageSaveFormat);

  std::string shortName;
  GAMESOURCEINFO info{};
  if (GetInfo(&info))
    if (const GAMEINFO* game = FindGameInfo(info.szGameName))
      shortName = platform::FixedWStr(game->szShortName, std::size(game->szShortName));

  SYSTEMTIME st{};
  std::unique_ptr<CImage> copy;
  {
    // The picture is copied under the game lock and written outside it.
    platform::AutoLock lock(m_csGame);
    if (m_fnLocalTime) m_fnLocalTime(&st);
    else platform::GetLocalTime(&st);
    platform::AutoLock image(ImageLock());
    const CImage* newest = m_bNewestInLayer ? m_pLayerImage.get() : m_pGameImage.get();
    if (newest && !newest->IsNull()) {
      copy.reset(new (std::nothrow) CImage());
      if (copy && copy->Create(newest->GetWidth(), newest->GetHeight(), newest->GetBPP()))
        std::memcpy(copy->GetBitmapMemory(), newest->GetBitmapMemory(), copy->GetBitmapSize());
      else
        copy.reset();
    }
  }
  char time[64];
  std::snprintf(time, sizeof time, "-%.4d-%.2d-%.2d-%.2d-%.2d-%.2d", st.wYear, st.wMonth, st.wDay, st.wHour,
                st.wMinute, st.wSecond);
  std::string path = platform::FixedWStr(gs.SaveSetting.ImageSavePath, std::size(gs.SaveSetting.ImageSavePath)) + shortName +
                     time + ext;

  int nRet = 0;
  if (copy) {
    // Two screenshots of one second are both kept.
    const std::string reserved = ReserveFileName(path.substr(0, path.size() - ext.size()), ext);
    std::string error;
    if (reserved.empty()) {
      error = std::strerror(errno);
    } else {
      path = reserved;
      if (copy->Save(path, platform::gdi::ImageFormat::Unknown, 75, &error) != S_OK) {
        unlink(path.c_str());
        if (error.empty()) error = "no encoder for the name";
      }
    }
    if (!error.empty()) {
      ORV_LOG(LOG_ERROR, "%s Save game image fail.(%s) %s", name.c_str(), path.c_str(), error.c_str());
      nRet = -1;
    }
  }
  platform::OutputDebugString("Snat Game Image.\n");
  ORV_LOG(LOG_TRACE, "%s FilePath: %s", name.c_str(), path.c_str());
  return nRet;
}

int CGameManager::UpdateGameSkin(BOOL bUse, const WCHAR* szGameShortName, int nIndex) {
  const std::string name = Name("UpdateGameSkin");
  if (!bUse) {
    platform::AutoLock lock(m_csSkin);
    m_pSkinImage.reset();
    m_bUseSkin.store(0);
    m_nSkinIndex = -1;
    m_szSkinShortName[0] = 0;
    return 0;
  }
  if (!szGameShortName || !szGameShortName[0]) {
    ORV_LOG(LOG_ERROR, "%s, szGameShortName is null.", name.c_str());
    return -7;
  }
  platform::AutoLock lock(m_csSkin);
  m_nSkinIndex = nIndex;
  platform::WStrCopy(m_szSkinShortName, std::size(m_szSkinShortName),
                     std::u16string_view(szGameShortName, platform::WStrLen(szGameShortName, 4096)));
  m_bUseSkin.store(1);
  m_pSkinImage.reset();
  if (IsSkinlessLauncher(GameExeName())) return 0;
  return LoadSkinLocked();
}

int CGameManager::LoadSkinLocked() {
  const std::string name = Name("UpdateGameSkin");
  m_pSkinImage.reset();
  const std::string folder = m_szSkinFolder.empty() ? platform::GetProgramFolder() : m_szSkinFolder;
  char file[64];
  std::snprintf(file, sizeof file, "%dx%d.png", m_nSrcWidth.load(), m_nSrcHeight.load());
  const std::string path = folder + "GameSkin/" + platform::FixedWStr(m_szSkinShortName, std::size(m_szSkinShortName)) + "/" +
                           std::to_string(m_nSkinIndex) + "/" + file;
  std::unique_ptr<CImage> skin(new (std::nothrow) CImage());
  if (!skin || skin->Load(path) != S_OK) {
    ORV_LOG(LOG_ERROR, "%s load skin file fail.(%s)", name.c_str(), path.c_str());
    return -1;
  }
  if (skin->GetBPP() != 32) {
    ORV_LOG(LOG_ERROR, "%s, SkinFile is not 32 bit png image. (%s)", name.c_str(), path.c_str());
    return -1;
  }
  platform::gdi::PremultiplyAlpha(*skin);
  ORV_LOG(LOG_ERROR, "%s %s", name.c_str(), path.c_str());
  m_pSkinImage = std::move(skin);
  return 0;
}

void CGameManager::BlendSkinLocked() {
  if (!m_pSkinImage || !m_pGameImage) return;
  // Lower-left corner at the skin's own size; a skin larger than the game is cut at its top and right.
  const int sw = m_pSkinImage->GetWidth(), sh = m_pSkinImage->GetHeight();
  const int gw = m_pGameImage->GetWidth(), gh = m_pGameImage->GetHeight();
  const int w = std::min(sw, gw), h = std::min(sh, gh);
  if (w <= 0 || h <= 0) return;
  m_pSkinImage->AlphaBlend(*m_pGameImage, 0, gh - h, w, h, 0, sh - h);
}
