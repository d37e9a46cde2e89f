// The hotkey box: it stores what the hotkey library compares, the virtual-key code of the X key
// pressed (its level-0 symbol, so Shift+1 is '1' with Shift) and the modifiers held.
#include <QKeyEvent>

#include "outside/yx/yx_internal.h"
#include "platform/window/keys.h"

namespace yx {

UINT VirtualKeyOfEvent(const QKeyEvent* ke) {
  if (!ke) return 0;
  unsigned long sym = ke->nativeScanCode() ? platform::KeysymOfKeycode(ke->nativeScanCode()) : 0;
  // Platforms without X key codes (offscreen) hand over the key symbol alone.
  if (!sym) sym = ke->nativeVirtualKey();
  return platform::VirtualKeyFromKeysym(sym);
}

UINT ModifiersOfEvent(const QKeyEvent* ke) {
  UINT m = 0;
  if (!ke) return m;
  if (ke->modifiers() & Qt::ShiftModifier) m |= platform::HOTKEYF_SHIFT;
  if (ke->modifiers() & Qt::ControlModifier) m |= platform::HOTKEYF_CONTROL;
  if (ke->modifiers() & Qt::AltModifier) m |= platform::HOTKEYF_ALT;
  return m;
}

YxHotKeyBox::YxHotKeyBox(QWidget* parent) : QLineEdit(parent) {
  setReadOnly(true);
  setFocusPolicy(Qt::StrongFocus);
  setContextMenuPolicy(Qt::NoContextMenu);
}

void YxHotKeyBox::SetValue(UINT vk, UINT modifiers) {
  m_vk = vk & 0xFFFF;
  m_modifiers = m_vk ? modifiers & 0x7 : 0;
  QString text;
  if (m_vk) {
    if (m_modifiers & platform::HOTKEYF_CONTROL) text += QStringLiteral("Ctrl+");
    if (m_modifiers & platform::HOTKEYF_SHIFT) text += QStringLiteral("Shift+");
    if (m_modifiers & platform::HOTKEYF_ALT) text += QStringLiteral("Alt+");
    std::string name = platform::KeyNameOfVirtualKey(m_vk);
    text += name.empty() ? QStringLiteral("0x%1").arg(m_vk, 0, 16) : QString::fromStdString(name);
  }
  setText(text);
}

bool YxHotKeyBox::event(QEvent* ev) {
  // Tab is a key like any other here, not a focus move.
  if (ev->type() == QEvent::KeyPress) {
    keyPressEvent(static_cast<QKeyEvent*>(ev));
    return true;
  }
  return QLineEdit::event(ev);
}

void YxHotKeyBox::keyPressEvent(QKeyEvent* ke) {
  ke->accept();
  if (ke->isAutoRepeat()) return;
  const UINT vk = VirtualKeyOfEvent(ke);
  // A modifier alone, or a key without a code, sets nothing (the watcher reports none).
  if (!vk || platform::ModifierOfKeysym(platform::KeysymFromVirtualKey(vk))) return;
  SetValue(vk, ModifiersOfEvent(ke));
  emit HotKeyChanged(m_vk, m_modifiers);
}

}  // namespace yx
