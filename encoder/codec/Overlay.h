// Logo and advertisement overlays: raw YUV 4:2:0 pictures with an alpha plane, blended
// into the encoder's picture.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

class CModuleLog;

// A planar YUV 4:2:0 picture the overlays are drawn into.
struct YUV_PLANES {
  uint8_t* data[3];
  int linesize[3];
  int width;
  int height;
};

struct OVERLAY_PICTURE {
  std::vector<uint8_t> yuv;    // width x height x 1.5
  std::vector<uint8_t> alpha;  // width x height
  int x = 0, y = 0, width = 0, height = 0;

  size_t YuvSize() const { return size_t(width) * height + 2 * size_t(width / 2) * (height / 2); }
  void Allocate() {
    yuv.assign(YuvSize(), 0);
    alpha.assign(size_t(width) * height, 0);
  }
  // Reads one picture (YUV then alpha); false at the end of the file or on a short read.
  bool Read(FILE* file);
};

// Moves the overlay into the picture; false when it still does not lie inside.
bool PlaceOverlay(OVERLAY_PICTURE* o, int pictureWidth, int pictureHeight);

// Blends with weight alpha / 255 x maxWeight.
void BlendOverlay(const YUV_PLANES& pic, const OVERLAY_PICTURE& o, float maxWeight);

constexpr float kLogoWeight = 0.6666667f;

// The advertisement list: up to 50 from "Adv/" beside the codec, each with its own timetable.
// Not locked: its owner's lock guards it (the video path's).
class CAdvList {
 public:
  static constexpr int kMaxAdv = 50;
  using Clock = std::function<int64_t()>;  // milliseconds

  explicit CAdvList(CModuleLog* log = nullptr);
  ~CAdvList();
  void SetClock(Clock clock) { m_clock = std::move(clock); }

  // Loads "AdvTotal.ini" and the subfolders of advFolder (ending with '/'); picture size
  // bounds the placement. Returns the number of advertisements in the list.
  int Load(const std::string& advFolder, int pictureWidth, int pictureHeight);
  void Free();
  int Count();
  bool Loaded() { return Count() > 0; }
  // Off: clears every timetable and switches each one off.
  void SwitchAllOff();
  // -1 for an index outside the list; 0.
  int EnableItem(int index, bool enable);
  bool Enabled(int index);
  // Due checks and drawing of one picture; returns the advertisements drawn.
  int Draw(const YUV_PLANES& pic);

 private:
  struct ADV_INFO {
    std::string szName;
    int nAdvType = 0;
    int nDisplayMode = 0;
    int nBeginTime = 0;
    int nReappearDur = 0;
    int nStaticDisplayTime = 0;
    int nDynamicDisplayCount = 0;
    std::string szFile;
    FILE* pFile = nullptr;
    OVERLAY_PICTURE pic;
    bool bEnable = false;
    int nLoop = 0;
    int64_t llStart = -1;
    int64_t llHidden = -1;
  };
  bool Due(ADV_INFO& a, int64_t now);
  bool DrawOne(ADV_INFO& a, const YUV_PLANES& pic);
  static void ClearTimes(ADV_INFO& a);

  CModuleLog* m_log;
  Clock m_clock;
  std::vector<ADV_INFO> m_list;
  int64_t m_llSwitchOn = 0;
};
