// The key table between X key symbols and virtual-key codes.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "platform/window/keys.h"

using namespace platform;

TEST(KeyTable, KeysOfTheHotkeysMapToTheirVirtualKeyCodes) {
  struct Case {
    unsigned long keysym;
    UINT vk;
  };
  const Case cases[] = {
      {XK_F9, 120},     {XK_F8, 119},      {XK_F10, 121},  {XK_F1, 112},    {XK_F24, 135},
      {XK_Left, 37},    {XK_Up, 38},       {XK_Right, 39}, {XK_Down, 40},   {XK_Delete, 46},
      {XK_Insert, 45},  {XK_Home, 36},     {XK_End, 35},   {XK_Prior, 33},  {XK_Next, 34},
      {XK_a, 'A'},      {XK_Z, 'Z'},       {XK_0, '0'},    {XK_9, '9'},     {XK_space, 32},
      {XK_Return, 13},  {XK_Escape, 27},   {XK_Tab, 9},    {XK_BackSpace, 8}, {XK_KP_0, 96},
      {XK_KP_9, 105},   {XK_KP_Add, 107},  {XK_Print, 44}, {XK_minus, 189}, {XK_Shift_R, 16},
      {XK_Control_L, 17}, {XK_Alt_L, 18},  {XK_KP_Left, 37},
  };
  for (const Case& c : cases) EXPECT_EQ(VirtualKeyFromKeysym(c.keysym), c.vk) << std::hex << c.keysym;
  // Keys without a code.
  EXPECT_EQ(VirtualKeyFromKeysym(XK_F25), 0u);
  EXPECT_EQ(VirtualKeyFromKeysym(XK_eacute), 0u);
  EXPECT_EQ(VirtualKeyFromKeysym(0), 0u);
}

TEST(KeyTable, EveryCodeGoesBackToAKeyWithTheSameCode) {
  int mapped = 0;
  for (UINT vk = 1; vk < 256; ++vk) {
    const unsigned long sym = KeysymFromVirtualKey(vk);
    if (!sym) continue;
    ++mapped;
    EXPECT_EQ(VirtualKeyFromKeysym(sym), vk) << vk;
  }
  EXPECT_GT(mapped, 100);
  EXPECT_EQ(KeysymFromVirtualKey(VK_F9), static_cast<unsigned long>(XK_F9));
  EXPECT_EQ(KeysymFromVirtualKey(VK_DELETE), static_cast<unsigned long>(XK_Delete));
  EXPECT_EQ(KeysymFromVirtualKey('Q'), static_cast<unsigned long>(XK_q));
}

TEST(KeyTable, HotKeyValuesCarryModifiersInTheHighWord) {
  EXPECT_EQ(MakeHotKey(VK_F9), 120);
  const int ctrlShiftS = MakeHotKey('S', HOTKEYF_CONTROL | HOTKEYF_SHIFT);
  EXPECT_EQ(ctrlShiftS, 0x00030053);
  EXPECT_EQ(HotKeyCode(ctrlShiftS), static_cast<UINT>('S'));
  EXPECT_EQ(HotKeyModifiers(ctrlShiftS), HOTKEYF_CONTROL | HOTKEYF_SHIFT);
  EXPECT_EQ(ModifierOfKeysym(XK_Control_R), HOTKEYF_CONTROL);
  EXPECT_EQ(ModifierOfKeysym(XK_Shift_L), HOTKEYF_SHIFT);
  EXPECT_EQ(ModifierOfKeysym(XK_Alt_R), HOTKEYF_ALT);
  EXPECT_EQ(ModifierOfKeysym(XK_F9), 0u);
}
