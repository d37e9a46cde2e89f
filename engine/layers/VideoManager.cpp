#include "engine/layers/VideoManager.h"

#include <sys/stat.h>

#include <string>

#include "base/log/AppLog.h"
#include "platform/win/text.h"

namespace {

const LAYER_NAMES kVideoNames = {"CVideoManager", "Video", "%s, m_nWidth == 0 || m_nHeight == 0", "FrameDataThread",
                                 nullptr};

std::string FileNameOf(const VIDEOSOURCEINFO& info) { return platform::FixedWStr(info.szFileName); }

// Whether the file opens as media with a picture of some size (the layer would show nothing).
bool HasPicture(const std::string& file) {
  CFileDecoder decoder;
  if (decoder.OpenFile(file.c_str()) != 0) return false;
  VIDEO_PARAM video{};
  AUDIO_PARAM audio{};
  decoder.GetVideoAudioParam(&video, &audio);
  return video.nWidth > 0 && video.nHeight > 0;
}

}  // namespace

CVideoManager::CVideoManager(PLAYBACK_HOOKS hooks)
    : CLayerSource<VIDEOSOURCEINFO>(LAYER_VIDEO, kVideoNames, true), m_Hooks(std::move(hooks)) {}

CVideoManager::~CVideoManager() {
  StopFrameThread();
  m_pPlayback.reset();
}

int CVideoManager::CheckRecord(const VIDEOSOURCEINFO& info) {
  const std::string name = Name("SetInfo");
  if (!IsLayerTransparency(info.fAlpha)) {
    ORV_LOG(LOG_ERROR, "%s Video transprent(%.2f) is out of range.", name.c_str(), info.fAlpha);
    return -35;
  }
  const std::string file = FileNameOf(info);
  struct stat st {};
  if (file.empty() || stat(file.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    ORV_LOG(LOG_ERROR, "%s: video file is not exist. szFile=%s.", name.c_str(), file.c_str());
    return -3;
  }
  if (!HasPicture(file)) {
    ORV_LOG(LOG_ERROR, "%s: video file cannot be read. szFile=%s.", name.c_str(), file.c_str());
    return -3;
  }
  return 0;
}

void CVideoManager::OnRecordAccepted(const VIDEOSOURCEINFO& info) {
  int w = 0, h = 0;
  ClientSize(info.hLayerWnd, &w, &h);
  ORV_LOG(LOG_TRACE, "%s Layer Window:0x%x, %dx%d, szFileName:%s, fAlpha:%.2f.", Name("SetInfo").c_str(),
          info.hLayerWnd, w, h, FileNameOf(info).c_str(), info.fAlpha);
}

int CVideoManager::Start() {
  if (IsFrameThreadRunning()) return 2;
  int nRet = CheckRecordForStart();
  if (nRet < 0) return nRet;
  VIDEOSOURCEINFO info{};
  GetInfo(&info);
  m_pPlayback.reset();
  std::string path = FileNameOf(info);
  if (path.size() > 511) path.clear();
  m_pPlayback = std::make_unique<CVideoFilePlayback>(path.c_str(), m_Hooks);
  m_pPlayback->Start();
  const VIDEO_PARAM vp = m_pPlayback->GetVideoParam();
  if (vp.nWidth == 0 || vp.nHeight == 0) {
    ORV_LOG(LOG_ERROR, "%s, m_nWidth == 0 || m_nHeight == 0", Name("Start").c_str());
    return E_FAIL;
  }
  auto image = std::make_unique<CImage>();
  if (!image->Create(vp.nWidth, vp.nHeight, 24)) return E_FAIL;
  m_pVideoImage = std::move(image);
  m_nWidth = vp.nWidth;
  m_nHeight = vp.nHeight;
  return StartFrameThread() ? 0 : E_FAIL;
}

bool CVideoManager::GetSourceSize(int* pWidth, int* pHeight) {
  *pWidth = m_nWidth.load();
  *pHeight = m_nHeight.load();
  return *pWidth > 0 && *pHeight > 0;
}

void CVideoManager::ProduceFrame() {
  if (m_pVideoImage && m_pPlayback)
    m_pPlayback->GetFrame(m_pVideoImage->GetBitmapMemory(), static_cast<unsigned>(m_pVideoImage->GetBitmapSize()));
  platform::AutoLock lock(ImageLock());
  CImage* layer = CreateResizeImageWithCurLayerInfo();
  if (layer && m_pVideoImage) ResizeImage(*m_pVideoImage, *layer);
}
