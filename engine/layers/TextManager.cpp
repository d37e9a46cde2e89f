#include "engine/layers/TextManager.h"

#include "base/log/AppLog.h"
#include "platform/win/text.h"

namespace {

// No source picture: the picture rectangle is the whole layer, not rounded.
const LAYER_NAMES kTextNames{"CTextManager", "Text", nullptr, "DataThread", nullptr};


}  // namespace

CTextManager::CTextManager() : CLayerSource<TEXTSOURCEINFO>(LAYER_TEXT, kTextNames, false) {}

CTextManager::~CTextManager() { StopFrameThread(); }

int CTextManager::CheckRecord(const TEXTSOURCEINFO& info) {
  if (!info.szText[0] || !info.szTextStyle[0] || info.dwTextSize == 0) {
    ORV_LOG(LOG_ERROR, "%s: Invalid text information. szText=%s, szTextStyle=%s, dwTextSize=%d.",
            Name("SetInfo").c_str(), platform::FixedWStr(info.szText).c_str(), platform::FixedWStr(info.szTextStyle).c_str(),
            static_cast<int>(info.dwTextSize));
    return -36;
  }
  return 0;
}

void CTextManager::OnRecordAccepted(const TEXTSOURCEINFO& info) {
  int w = 0, h = 0;
  ClientSize(info.hLayerWnd, &w, &h);
  ORV_LOG(LOG_TRACE,
          "%s Layer Window:0x%x, %dx%d. TextContent:%s, TextStyle:%s, TextSize:%d, TextColor:%d, bBold:%d, "
          "bItalic:%d, bUnderline:%d, bStay:%d, dwStayTime:%d.",
          Name("SetInfo").c_str(), info.hLayerWnd, w, h, platform::FixedWStr(info.szText).c_str(), platform::FixedWStr(info.szTextStyle).c_str(),
          static_cast<int>(info.dwTextSize), static_cast<int>(info.dwTextColor), info.bBold, info.bItalic,
          info.bUnderline, info.bStay, static_cast<int>(info.dwStayTime));
}

int CTextManager::Start() {
  if (IsFrameThreadRunning()) return 2;
  const int nCheck = CheckRecordForStart("%s: Text information has not been initialized.");
  if (nCheck < 0) return nCheck;
  return StartFrameThread() ? 0 : -1;
}

bool CTextManager::GetSourceSize(int*, int*) { return false; }

void CTextManager::ProduceFrame() { UpdateRenderEncodePosSize(); }
