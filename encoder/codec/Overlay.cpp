#include "encoder/codec/Overlay.h"

#include <algorithm>
#include <chrono>

#include "encoder/common/ModuleLog.h"
#include "platform/win/funcname.h"
#include "platform/win/profile.h"

bool OVERLAY_PICTURE::Read(FILE* file) {
  if (!file) return false;
  if (fread(yuv.data(), 1, yuv.size(), file) != yuv.size()) return false;
  return fread(alpha.data(), 1, alpha.size(), file) == alpha.size();
}

bool PlaceOverlay(OVERLAY_PICTURE* o, int pw, int ph) {
  // A size from a settings file can be anything: one that cannot lie inside the picture is
  // refused before any sum with it (which could overflow) and before anything is allocated.
  if (o->width <= 0 || o->height <= 0 || o->width >= pw || o->height >= ph) return false;
  if (o->x < 0) o->x = 0;
  if (o->y < 0) o->y = 0;
  if (int64_t(o->x) + o->width >= pw) o->x = pw - o->width - 1;
  if (int64_t(o->y) + o->height >= ph) o->y = ph - o->height - 1;
  return o->width > 0 && o->height > 0 && o->x >= 0 && o->y >= 0 && o->x + o->width <= pw &&
         o->y + o->height <= ph;
}

void BlendOverlay(const YUV_PLANES& pic, const OVERLAY_PICTURE& o, float maxWeight) {
  const float scale = maxWeight / 255.0f;
  const int w = o.width, h = o.height;
  for (int r = 0; r < h; ++r) {
    uint8_t* dst = pic.data[0] + size_t(o.y + r) * pic.linesize[0] + o.x;
    const uint8_t* src = o.yuv.data() + size_t(r) * w;
    const uint8_t* a = o.alpha.data() + size_t(r) * w;
    for (int c = 0; c < w; ++c) {
      float k = a[c] * scale;
      dst[c] = static_cast<uint8_t>(dst[c] * (1 - k) + src[c] * k);
    }
  }
  const int cw = w / 2, ch = h / 2;
  for (int p = 1; p < 3; ++p) {
    const uint8_t* plane = o.yuv.data() + size_t(w) * h + size_t(p - 1) * cw * ch;
    for (int r = 0; r < ch; ++r) {
      uint8_t* dst = pic.data[p] + size_t(o.y / 2 + r) * pic.linesize[p] + o.x / 2;
      const uint8_t* src = plane + size_t(r) * cw;
      const uint8_t* a = o.alpha.data() + size_t(2 * r) * w;
      for (int c = 0; c < cw; ++c) {
        float k = a[2 * c] * scale;
        dst[c] = static_cast<uint8_t>(dst[c] * (1 - k) + src[c] * k);
      }
    }
  }
}

CAdvList::CAdvList(CModuleLog* log) : m_log(log) {
  m_clock = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
}

CAdvList::~CAdvList() { Free(); }

void CAdvList::Free() {
  for (ADV_INFO& a : m_list)
    if (a.pFile) fclose(a.pFile);
  m_list.clear();
}

int CAdvList::Count() {
  return static_cast<int>(m_list.size());
}

int CAdvList::Load(const std::string& advFolder, int pw, int ph) {
  Free();
  int count = platform::ProfileInt(advFolder + "AdvTotal.ini", "Total", "Count", 0);
  count = std::clamp(count, 0, kMaxAdv);
  m_list.resize(count);
  for (int i = 0; i < count; ++i) {
    ADV_INFO& a = m_list[i];
    std::string dir = advFolder + std::to_string(i) + "/";
    std::string ini = dir + "Adv.ini";
    a.szName = platform::ProfileString(ini, "Setting", "Name", "");
    a.nAdvType = platform::ProfileInt(ini, "Setting", "AdvType", 0);
    a.nDisplayMode = platform::ProfileInt(ini, "Setting", "DisplayMode", 0);
    a.nBeginTime = platform::ProfileInt(ini, "Setting", "BeginTime", 0);
    a.nReappearDur = platform::ProfileInt(ini, "Setting", "ReappearDur", 0);
    a.nStaticDisplayTime = platform::ProfileInt(ini, "Setting", "StaticDisplayTime", 0);
    a.nDynamicDisplayCount = platform::ProfileInt(ini, "Setting", "DynamicDisplayCount", 0);
    std::string file = platform::ProfileString(ini, "Setting", "AdvFile", "");
    bool ok = false;
    if (!file.empty() && file.find('/') == std::string::npos && file != "..") {
      a.szFile = dir + file;
      a.pFile = fopen(a.szFile.c_str(), "rb");
      if (!a.pFile && m_log) m_log->Write(LOG_ERROR, "%s ... _wfopen fail!\r\n", ORV_FUNCTION);
      a.pic.x = platform::ProfileInt(ini, "Setting", "AdvX", 0);
      a.pic.y = platform::ProfileInt(ini, "Setting", "AdvY", 0);
      a.pic.width = platform::ProfileInt(ini, "Setting", "AdvW", 0);
      a.pic.height = platform::ProfileInt(ini, "Setting", "AdvH", 0);
      if (a.pFile) {
        if (!PlaceOverlay(&a.pic, pw, ph)) {
          if (m_log) m_log->Write(LOG_ERROR, "%s ...m_AdvInfo.pAdvLogo->x < 0 || m_AdvInfo.pAdvLogo->y < 0!\r\n", ORV_FUNCTION);
        } else {
          a.pic.Allocate();
          ok = true;
        }
      }
    }
    if (!ok) {
      if (m_log) m_log->Write(LOG_ERROR, "%s ... InitAdvInfo (%d) fail!\r\n", ORV_FUNCTION, i);
      if (a.pFile) fclose(a.pFile);
      a.pFile = nullptr;
    }
    a.bEnable = ok;
  }
  m_llSwitchOn = m_clock();
  return count;
}

void CAdvList::ClearTimes(ADV_INFO& a) {
  a.llStart = -1;
  a.nLoop = 0;
  a.llHidden = -1;
}

void CAdvList::SwitchAllOff() {
  for (ADV_INFO& a : m_list) {
    ClearTimes(a);
    a.bEnable = false;
  }
}

int CAdvList::EnableItem(int index, bool enable) {
  if (index < 0 || index >= static_cast<int>(m_list.size())) return -1;
  ADV_INFO& a = m_list[index];
  a.bEnable = enable && a.pFile;
  if (!enable) ClearTimes(a);
  return 0;
}

bool CAdvList::Enabled(int index) {
  return index >= 0 && index < static_cast<int>(m_list.size()) && m_list[index].bEnable;
}

bool CAdvList::Due(ADV_INFO& a, int64_t now) {
  if (a.nDisplayMode != 0) return true;
  if (now - m_llSwitchOn < int64_t(a.nBeginTime) * 1000) return false;
  bool due;
  if (a.nAdvType == 0) {
    if (a.llStart < 0) a.llStart = now;
    due = (now - a.llStart) <= int64_t(a.nStaticDisplayTime) * 1000;
  } else {
    if (a.nLoop == 0) a.nLoop = 1;
    due = a.nLoop <= a.nDynamicDisplayCount;
  }
  if (!due && a.nReappearDur > 0 && a.llHidden < 0) a.llHidden = now;
  return due;
}

bool CAdvList::DrawOne(ADV_INFO& a, const YUV_PLANES& pic) {
  int c = fgetc(a.pFile);
  if (c == EOF) {
    rewind(a.pFile);
    if (a.nAdvType != 0) {
      ++a.nLoop;
      if (a.nDisplayMode == 0 && a.nLoop > a.nDynamicDisplayCount) {
        if (a.nReappearDur > 0 && a.llHidden < 0) a.llHidden = m_clock();
        return false;
      }
    }
  } else {
    ungetc(c, a.pFile);
  }
  if (!a.pic.Read(a.pFile)) return false;
  BlendOverlay(pic, a.pic, 1.0f);
  return true;
}

int CAdvList::Draw(const YUV_PLANES& pic) {
  int drawn = 0;
  const int64_t now = m_clock();
  for (ADV_INFO& a : m_list) {
    if (!a.bEnable) continue;
    if (Due(a, now) && DrawOne(a, pic)) ++drawn;
    if (a.nDisplayMode == 0 && a.nReappearDur > 0 && a.llHidden >= 0 &&
        now - a.llHidden > int64_t(a.nReappearDur) * 1000)
      ClearTimes(a);
  }
  return drawn;
}
