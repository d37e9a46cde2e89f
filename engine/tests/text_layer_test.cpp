// The text layer: its record checks and start code with their log lines, and its thread that
// maps the whole layer window (not rounded, no keep-ratio flag) into encoded pixels.
#include <gtest/gtest.h>

#include "engine/layers/TextManager.h"
#include "engine/tests/support/CompositorEnv.h"

using namespace enginetest;

namespace {

class TextLayerTest : public testing::Test {
 protected:
  void SetUp() override {
    OpenTestLog();
    SetSettings(4, 1);  // 30 fps, 640 x 360 over a 640-wide preview
  }
  TestSurface bg{RECT{100, 100, 740, 460}};
  TestSurface layer{RECT{110, 120, 431, 161}};  // 321 x 41
};

TEST_F(TextLayerTest, RecordChecks) {
  CTextManager l;
  EXPECT_EQ(l.GetLayerWnd(), 0u);
  EXPECT_TRUE(LogHas("CTextManager::GetLayerWnd: Text Information has not been initialized."));
  EXPECT_EQ(l.Start(), -34);
  EXPECT_TRUE(LogHas("CTextManager::Start: Text information has not been initialized."));
  struct Case {
    const char* name;
    std::u16string text, font;
    DWORD size;
    int result;
    const char* line;
  } cases[] = {
      {"empty text", u"", u"DejaVu Sans", 20, -36,
       "CTextManager::SetInfo: Invalid text information. szText=, szTextStyle=DejaVu Sans, dwTextSize=20."},
      {"empty font name", u"Hallo", u"", 20, -36, "Invalid text information. szText=Hallo, szTextStyle=, dwTextSize=20."},
      {"size 0", u"直播 Live", u"WenQuanYi Micro Hei", 0, -36,
       "Invalid text information. szText=直播 Live, szTextStyle=WenQuanYi Micro Hei, dwTextSize=0."},
      {"a valid record", u"直播 Live", u"DejaVu Sans", 20, 0,
       "TextContent:直播 Live, TextStyle:DejaVu Sans, TextSize:20, TextColor:255, bBold:1, bItalic:1, bUnderline:1, "
       "bStay:1, dwStayTime:5."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TEXTSOURCEINFO r = TextRecord(bg.Hwnd(), layer.Hwnd(), c.text, c.font, c.size, 0x0000FF);
    r.bBold = r.bItalic = r.bUnderline = r.bStay = 1;
    r.dwStayTime = 5;
    EXPECT_EQ(l.SetInfo(&r), c.result);
    EXPECT_TRUE(LogHas(c.line)) << c.line;
  }
  EXPECT_EQ(l.GetLayerWnd(), layer.Hwnd());
  EXPECT_FALSE(l.HasKeepRatio());
}

TEST_F(TextLayerTest, TheThreadMapsTheWholeLayerWindow) {
  CTextManager l;
  TEXTSOURCEINFO r = TextRecord(bg.Hwnd(), layer.Hwnd(), u"Quilsta", u"DejaVu Sans", 20, 0x0000FF);
  ASSERT_EQ(l.SetInfo(&r), 0);
  ASSERT_EQ(l.Start(), 0);
  EXPECT_EQ(l.Start(), 2);
  // Not rounded to a multiple of 4 or an even height; the frame one pixel wider.
  ASSERT_TRUE(WaitFor([&] {
    const LAYER_POSITIONS p = l.GetPositions();
    return p.nPicLeft == 10 && p.nPicTop == 20 && p.nPicWidth == 321 && p.nPicHeight == 41 && p.nFrameLeft == 9 &&
           p.nFrameTop == 19 && p.nFrameWidth == 322 && p.nFrameHeight == 42;
  }));
  l.SetKeepRatio(0);
  EXPECT_EQ(l.GetKeepRatio(), 1) << "a text layer has no keep-ratio flag";
  layer.Move(RECT{100, 100, 200, 300});
  EXPECT_TRUE(WaitFor([&] { return l.GetPositions().nPicHeight == 200; }));
  EXPECT_TRUE(LogHas("CTextManager::DataThread Start."));
}

}  // namespace
