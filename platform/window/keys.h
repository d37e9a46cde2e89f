// Keys: the one table between X key symbols and Windows virtual-key codes (shared by the
// hotkey library and the hotkey settings box), and a watcher of global key presses through
// XInput2 raw key events. The watcher never grabs a key: the focused window still receives it.
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/win/types.h"

namespace platform {

// Virtual-key codes used by our programs.
constexpr UINT VK_BACK = 8, VK_TAB = 9, VK_RETURN = 13, VK_SHIFT = 16, VK_CONTROL = 17, VK_MENU = 18,
               VK_PAUSE = 19, VK_CAPITAL = 20, VK_ESCAPE = 27, VK_SPACE = 32, VK_PRIOR = 33, VK_NEXT = 34,
               VK_END = 35, VK_HOME = 36, VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40,
               VK_SNAPSHOT = 44, VK_INSERT = 45, VK_DELETE = 46, VK_NUMPAD0 = 96, VK_MULTIPLY = 106,
               VK_ADD = 107, VK_SUBTRACT = 109, VK_DECIMAL = 110, VK_DIVIDE = 111, VK_F1 = 112, VK_F7 = 118,
               VK_F8 = 119, VK_F9 = 120, VK_F10 = 121, VK_F11 = 122, VK_F12 = 123, VK_F24 = 135,
               VK_NUMLOCK = 144, VK_SCROLL = 145;

// Modifier flags of a hotkey value (its high 16 bits), as the hotkey box stores them.
constexpr UINT HOTKEYF_SHIFT = 0x01;
constexpr UINT HOTKEYF_CONTROL = 0x02;
constexpr UINT HOTKEYF_ALT = 0x04;

// Hotkey value: virtual-key code in the low 16 bits, modifier flags in the high 16 bits.
constexpr int MakeHotKey(UINT vk, UINT modifiers = 0) { return static_cast<int>((modifiers << 16) | (vk & 0xFFFF)); }
constexpr UINT HotKeyCode(int hotKey) { return static_cast<UINT>(hotKey) & 0xFFFF; }
constexpr UINT HotKeyModifiers(int hotKey) { return static_cast<UINT>(hotKey) >> 16; }

// Virtual-key code of an X key symbol (letters and digits by their upper-case character, the
// function, cursor, editing, keypad and punctuation keys by their Windows codes); 0 for a key
// that has none.
UINT VirtualKeyFromKeysym(unsigned long keysym);
// The X key symbol of a virtual-key code (letters lower case); 0 for none.
unsigned long KeysymFromVirtualKey(UINT vk);
// Modifier flag (HOTKEYF_*) of a modifier key's virtual-key code or key symbol, else 0.
UINT ModifierOfKeysym(unsigned long keysym);
// The level-0 key symbol of an X key code on the display (what the watcher reads); 0 when
// there is no display or the code has none.
unsigned long KeysymOfKeycode(unsigned keycode);
// Display name of a virtual-key code ("F9", "A", "KP_Add", "semicolon"); empty for none.
std::string KeyNameOfVirtualKey(UINT vk);

// Watches key presses of every keyboard on the display on a thread of its own, with its own
// X connection. The callback runs on that thread once per press of a key (auto-repeat and
// presses of modifier keys are not reported) with the key's virtual-key code and the
// modifiers (HOTKEYF_*) held at that moment.
class GlobalKeyWatcher {
 public:
  using Callback = std::function<void(UINT vk, UINT modifiers)>;

  GlobalKeyWatcher() = default;
  ~GlobalKeyWatcher() { Stop(); }
  GlobalKeyWatcher(const GlobalKeyWatcher&) = delete;
  GlobalKeyWatcher& operator=(const GlobalKeyWatcher&) = delete;

  // false when no display or no XInput 2 is available, or the watch already runs.
  bool Start(Callback callback);
  // Ends the watch; the thread has ended when it returns.
  void Stop();
  bool Running() const { return m_thread.joinable(); }

 private:
  void Run(void* display, int xiOpcode, Callback callback);

  std::thread m_thread;
  int m_wakeFd = -1;
};

}  // namespace platform
