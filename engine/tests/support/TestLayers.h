// Layers for tests: one class per layer type number, implementing the common layer contract
// with a generated source picture, so that the source control manager and the compositor can
// be tested without real capture. A factory hands them out and keeps what the tests look at.
#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/layers/LayerBase.h"
#include "engine/layers/LayerFactory.h"

namespace enginetest {

// How the layers of one type behave.
struct TestLayerConfig {
  int nCreateResult = 0;   // CreateLayer result: 0, or -8 (out of memory), -1
  int nSetInfoResult = 0;  // the type's own check after the common ones (0 accepts)
  bool bStartFails = false;  // Start returns -1 and starts no frame thread
  bool bStuck = false;       // the frame thread never reaches the geometry (never acknowledges a pause)
  int nDestroyDelayMs = 0;   // the destructor takes this long before it stops the frame thread
  int nSrcWidth = 640;       // generated source picture (0 x 0: none)
  int nSrcHeight = 360;
  COLORREF color = 0x0000FF;  // its colour
  int nBPP = 24;              // 32: a picture layer with an alpha channel
  BYTE alpha = 255;           // its alpha (32 bits; color is then taken as premultiplied)
  std::u16string szExeName = u"demo_game";  // the game layer's executable name
};

// Shared by all layers of one factory: counters the tests read.
struct TestLayerStats {
  std::atomic<int> nAlive{0};
  std::atomic<int> nDestroyed{0};
  std::atomic<int> nSnat{0};
  std::mutex lock;
  // "skin <bUse> <name> <index>", "destroying <class>", "destroy <class>"
  std::vector<std::string> events;
  void Event(const std::string& e) {
    std::lock_guard<std::mutex> l(lock);
    events.push_back(e);
  }
  bool Has(const std::string& e) {
    std::lock_guard<std::mutex> l(lock);
    for (auto& x : events)
      if (x == e) return true;
    return false;
  }
};

// The common parts of every test layer, on top of the layer type's record.
template <class TBase>
class CTestLayerT : public TBase {
 public:
  CTestLayerT(int nType, const LAYER_NAMES& names, bool bKeepRatio, const TestLayerConfig& cfg,
              std::shared_ptr<TestLayerStats> stats);
  ~CTestLayerT() override;

  int Start() override;
  // Replaces the generated source picture (frame thread picks it up at its next frame).
  void SetSourceSize(int nWidth, int nHeight);
  const TestLayerConfig& Config() const { return m_cfg; }

 protected:
  // A layer with a destroy delay keeps its thread until the delay is over (its tests watch that).
  void StopFrameThreadUnlessDelayed() {
    if (m_cfg.nDestroyDelayMs <= 0) this->StopFrameThread();
  }

 public:

 protected:
  int CheckRecord(const typename TBase::Record&) override { return m_cfg.nSetInfoResult; }
  bool GetSourceSize(int* pWidth, int* pHeight) override;
  int LayerImageBPP() override { return m_cfg.nBPP; }
  void ProduceFrame() override;

  TestLayerConfig m_cfg;
  std::shared_ptr<TestLayerStats> m_stats;
  std::mutex m_srcLock;
  std::unique_ptr<CImage> m_pSource;
};

// The most-derived classes stop the frame thread first: the thread calls virtual functions, so it
// must be gone before any destructor of the chain changes the object's type.
class CTestGameLayer : public CTestLayerT<CGameLayerBase> {
 public:
  CTestGameLayer(const TestLayerConfig& cfg, std::shared_ptr<TestLayerStats> stats);
  ~CTestGameLayer() override { StopFrameThreadUnlessDelayed(); }
  int SnatGameImage() override;
  int UpdateGameSkin(BOOL bUse, const WCHAR* szGameShortName, int nIndex) override;
  std::u16string GetGameExeName() override { return m_cfg.szExeName; }
};

template <int nType>
class CTestLayer : public CTestLayerT<CLayerSource<typename LayerRecordOf<nType>::type>> {
 public:
  CTestLayer(const TestLayerConfig& cfg, std::shared_ptr<TestLayerStats> stats);
  ~CTestLayer() override { this->StopFrameThreadUnlessDelayed(); }
};

class CTestLayerFactory : public ILayerFactory {
 public:
  CTestLayerFactory() : stats(std::make_shared<TestLayerStats>()) {}
  int CreateLayer(int nType, std::unique_ptr<CLayerBase>* ppLayer) override;

  std::map<int, TestLayerConfig> config;  // by type number; a missing type gets the defaults
  std::shared_ptr<TestLayerStats> stats;
  std::atomic<int> nCreated{0};
};

// Class name of the test layer of a type ("CTestRegionLayer").
const char* TestLayerClass(int nType);

}  // namespace enginetest
