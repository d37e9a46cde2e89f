// The picture layer (type 5): one image file, loaded once by Start, fitted to the layer's place
// and blended by the compositor with the layer's transparency (and the picture's own alpha
// channel, premultiplied, when it has one).
#pragma once
#include <memory>

#include "engine/layers/LayerBase.h"

class CPictureManager : public CLayerSource<PICTURESOURCEINFO> {
 public:
  CPictureManager();
  ~CPictureManager() override;

  // -34 without a record; -1 when the file is not a picture (the layer then draws nothing);
  // else 0.
  int Start() override;
  // Fits the picture into the layer image and makes the layer image when it is missing or
  // has another size; the picture is scaled only then. Call with the image lock held.
  CImage* CreateResizeImageWithCurLayerInfo() override;
  // Copies (same size) or scales source into target, then premultiplies a 32-bit target by
  // its alpha. -7 for a NULL, empty or mismatched pair; -1 when scaling fails; 0.
  int ResizePicture(const CImage* pSource, CImage* pTarget);

  // The loaded picture's size and depth (0 without one).
  void GetSourceImageInfo(int* pWidth, int* pHeight, int* pBPP);

 protected:
  int CheckRecord(const PICTURESOURCEINFO& info) override;
  void OnRecordAccepted(const PICTURESOURCEINFO& info) override;
  bool GetSourceSize(int* pWidth, int* pHeight) override;
  int LayerImageBPP() override;
  void ProduceFrame() override;

 private:
  // Written only by Start, before the frame thread runs.
  std::unique_ptr<CImage> m_pSourceImage;
  std::atomic<int> m_nSourceBPP{0};
  // The size the layer image was last filled at (0: not filled).
  int m_nFilledWidth = 0;
  int m_nFilledHeight = 0;
};
