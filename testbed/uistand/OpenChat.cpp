// `OrvUiStand chat <room>`: the room chat window over the stand's engine; the chat-lock hotkey
// (index 9 from libTamkey, F10) locks and unlocks it.
#include <chrono>
#include <memory>

#include "app/core/ServicesSettings.h"
#include "app/ui/chat/ChatWnd.h"
#include "outside/tamkey/Tamkey.h"
#include "outside/yx/geometry.h"
#include "outside/yx/surface.h"
#include "platform/win/module.h"
#include "platform/win/text.h"
#include "testbed/uistand/UiStand.h"

namespace {

std::unique_ptr<CChatWnd> g_chat;

// The hotkey library watches the keyboard for the stand's message window (the engine does it
// once a scene starts; the chat alone has none).
void WatchHotKeys(HWND msgWnd) {
  void* lib = platform::LoadLibraryAbs(platform::GetProgramFolder() + "libTamkey.so");
  if (!lib) return;
  auto setMsgWnd = reinterpret_cast<void (*)(HWND)>(platform::GetProcAddress(lib, "SetMsgWnd"));
  auto install = reinterpret_cast<BOOL (*)(int)>(platform::GetProcAddress(lib, "InstallHook"));
  if (setMsgWnd && install) {
    setMsgWnd(msgWnd);
    install(0);
  }
}

const bool registered = [] {
  uistand::RegisterWindow("chat", [](uistand::Context& c) {
    const std::string room = c.args.size() > 1 ? c.args[1] : "";
    g_chat = std::make_unique<CChatWnd>(c.host.Admin());
    g_chat->SetRoomID(platform::Utf8ToUtf16(room));
    g_chat->SetAppendObserver([](const std::u16string& text, size_t entries) {
      yx::PrintUiLine("chat " + std::to_string(entries) + " " + platform::Utf16ToUtf8(text));
    });
    g_chat->SetStatusObserver([](const std::u16string& online, const std::u16string& upload) {
      yx::PrintUiLine("chatstatus " + platform::Utf16ToUtf8(online) + " " + platform::Utf16ToUtf8(upload));
    });
    g_chat->Create();
    WatchHotKeys(c.host.MsgWnd());
    // The stand's message window: its hotkey lines as before, and the lock for index 9.
    if (yx::HostWindow* msg = c.host.MsgWindow())
      msg->SetHandler([](UINT m, WPARAM wParam, LPARAM) -> LRESULT {
        if (m != WM_MAINWND_HOTKEY) return 0;
        yx::PrintUiLine("hotkey " + std::to_string(wParam));
        if (wParam == TAMKEY_INDEX_CHATLOCK && g_chat) g_chat->ToggleLock();
        return 0;
      });
    return uistand::kModeless;
  });
  // Closing the chat ends its fetching first, a request in flight included.
  uistand::OnPhase(uistand::Phase::Closing, [](uistand::Context&) {
    if (!g_chat) return;
    const auto start = std::chrono::steady_clock::now();
    g_chat.reset();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    yx::PrintUiLine("chat closed " + std::to_string(ms.count()));
  });
  return true;
}();

}  // namespace
