// The text layer (type 4): one line of text in a font, size, colour and style. It has no
// picture of its own: its thread keeps the layer's place up to date and the compositor draws
// the text into the composed frame every frame (CSourceManager::DrawTextLayer).
#pragma once
#include "engine/layers/LayerBase.h"

class CTextManager : public CLayerSource<TEXTSOURCEINFO> {
 public:
  CTextManager();
  ~CTextManager() override;

  // -34 without a record; 2 when the thread runs already; else 0.
  int Start() override;

 protected:
  int CheckRecord(const TEXTSOURCEINFO& info) override;
  void OnRecordAccepted(const TEXTSOURCEINFO& info) override;
  bool GetSourceSize(int* pWidth, int* pHeight) override;
  void ProduceFrame() override;
};
