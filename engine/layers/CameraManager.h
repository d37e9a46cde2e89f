// The camera layer (type 6): the picture of the shared camera capture object, scaled to the
// layer's place in the encoded frame. Every started layer counts itself as a user of the
// capture object and follows the device that the object holds.
#pragma once
#include <atomic>
#include <memory>

#include "engine/layers/LayerBase.h"

class CCameraManager : public CLayerSource<CAMERASOURCEINFO> {
 public:
  CCameraManager();
  ~CCameraManager() override;

  // 0 started, 2 already started, -34 no record yet, -1 the capture could not be started.
  int Start() override;

  // Size of the pictures that the capture object delivers, as the layer last took it.
  int CaptureWidth() const { return m_nCapWidth.load(); }
  int CaptureHeight() const { return m_nCapHeight.load(); }

 protected:
  int CheckRecord(const CAMERASOURCEINFO& info) override;
  void OnRecordAccepted(const CAMERASOURCEINFO& info) override;
  bool GetSourceSize(int* pWidth, int* pHeight) override;
  void ProduceFrame() override;

 private:
  // Adopts the device of the capture object when it is another than the record's.
  void CheckAndUpdateCameraSource();
  // The newest camera picture into the camera image, under the capture lock.
  void CopyData();
  // A black camera image of the capture size (null when the size is 0).
  void ReplaceCameraImage();

  std::unique_ptr<CImage> m_pCameraImage;  // frame thread only (Start before it runs)
  std::atomic<int> m_nCapWidth{0};
  std::atomic<int> m_nCapHeight{0};
  bool m_bCounted = false;  // Start succeeded: one user of the capture object
  int m_nFramesWithoutCapture = 0;  // frame thread: frames in a row without a capture object
};
