#include "app/ui/insert/InsertDlgBase.h"

#include <algorithm>

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QPointer>
#include <QRegularExpression>
#include <QWidget>

#include "app/ui/scene/DisplayChildWnd.h"
#include "outside/brisk/KrAssert.h"

namespace {
const char16_t* const kSliderTextures[] = {
    u"platformres:insert\\slide-bkg.png",      u"platformres:insert\\slider-progress.png",
    u"platformres:insert\\slider-default.png", u"platformres:insert\\slider-hover.png",
    u"platformres:insert\\slider-active.png",  u"platformres:insert\\slider-default.png"};
}  // namespace

CInsertDlgBase::CInsertDlgBase(IMainWndHost& host, const char16_t* layoutId, const char16_t* sourceName, int line)
    : m_host(host), m_layoutId(layoutId), m_sourceName(sourceName), m_nLine(line) {}

CInsertDlgBase::~CInsertDlgBase() {
  if (m_host.GetOpenInsertDlg() == this) m_host.SetOpenInsertDlg(nullptr);
  m_elements.clear();
  if (m_pWnd && !m_bEnded) {
    m_bEnded = TRUE;
    m_pWnd->Close(0);
  }
}

BOOL CInsertDlgBase::Create(int x, int y) {
  IYxWin* win = nullptr;
  UtilYx::CreateWinFromXtml(m_layoutId.c_str(), &win, m_host.MainYxWin());
  if (!win) {
    KrAssert(u"m_pWnd", m_sourceName.c_str(), m_nLine);
    delete this;
    return FALSE;
  }
  m_pWnd = ComPtr<IYxWin>::Attach(win);
  m_hWnd = m_pWnd->GetHWND();
  // Every way the window ends (OK, cancel, close box, owner) comes through here.
  m_pWnd->Subscribe(YxEvent::RootMessage, [this](IYxElement*, YxEventArgs& a) {
    if (a.msg == WM_DESTROY) OnWindowEnded();
  });
  Bind();
  Place(x, y);
  m_host.SetOpenInsertDlg(this);
  m_pWnd->Run(0);
  Place(x, y);  // the frame is known once shown
  return TRUE;
}

void CInsertDlgBase::Place(int x, int y) {
  QWidget* w = m_pWnd->Widget();
  LONG cx = 0, cy = 0;
  m_pWnd->GetSize(&cx, &cy);
  // The whole window, frame included, ends 3 pixels above the anchor. Until the window manager
  // has framed it, its frame is taken to be the main window's.
  if (w) {
    int frame = w->frameGeometry().height() - w->height();
    const QWidget* owner = w->parentWidget() ? w->parentWidget()->window() : nullptr;
    if (frame <= 0 && owner) frame = owner->frameGeometry().height() - owner->height();
    if (frame > 0) cy += qRound(frame * w->devicePixelRatioF());
  }
  m_pWnd->SetPos(x, y - cy - 3);
}

void CInsertDlgBase::CloseDlg() { Finish(2); }

void CInsertDlgBase::Finish(int result) {
  if (m_bEnded || !m_pWnd) return;
  m_nResult = result;
  m_pWnd->Close(result);
}

void CInsertDlgBase::OnWindowEnded() {
  if (m_bEnded) return;
  m_bEnded = TRUE;
  if (m_host.GetOpenInsertDlg() == this) m_host.SetOpenInsertDlg(nullptr);
  if (m_onEnded) m_onEnded(m_nResult);
  if (m_nNested > 0)
    m_bDeletePending = TRUE;  // a system dialog of ours is still running: deleted when it returns
  else
    DeleteLater();
}

void CInsertDlgBase::DeleteLater() {
  QMetaObject::invokeMethod(qApp, [this] { delete this; }, Qt::QueuedConnection);
}

void CInsertDlgBase::OnEvent(IYxElement* e, UINT id, std::function<void(YxEventArgs&)> fn) {
  if (!e) return;
  e->Subscribe(id, [this, fn = std::move(fn)](IYxElement*, YxEventArgs& a) {
    if (!m_bEnded) fn(a);
  });
}

void CInsertDlgBase::OnClick(IYxElement* e, std::function<void()> fn) {
  OnEvent(e, YxEvent::Click, [fn = std::move(fn)](YxEventArgs&) { fn(); });
}

void CInsertDlgBase::SetupSlider() {
  m_pPercent = Element<IYxText>(u"percent");
  IYxFrame* frame = Element<IYxFrame>(u"AlphaFrame");
  if (!frame) return;
  const char16_t* const* t = kSliderTextures;
  m_slider.SetTextures(frame, t[0], t[1], nullptr, t[2], t[3], t[4], t[5]);
  m_slider.SetName(u"AlphaSliderBar");
  m_slider.SetTotalProgress(100);
  const std::u16string start = frame->GetAttribute("progress");
  if (!start.empty()) m_slider.SetProgress(QString::fromStdU16String(start).toInt());
  auto show = [this](LONG value) {
    if (m_pPercent) m_pPercent->SetText(QString::asprintf("%d%%", static_cast<int>(value)).toStdU16String());
  };
  show(m_slider.GetProgress());
  OnEvent(frame, SliderEvent::ProgressByMouse, [this, show](YxEventArgs&) { show(m_slider.GetProgress()); });
}

double CInsertDlgBase::SliderAlpha() const { return m_slider.GetProgress() / 100.0; }

QStringList CInsertDlgBase::QtNameFilters(std::u16string_view windowsFilter) {
  QStringList out;
  const QStringList parts = QString::fromUtf16(windowsFilter.data(), windowsFilter.size()).split(QChar(0));
  auto patternsOf = [](const QString& list) {
    return list.split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts);
  };
  for (qsizetype i = 0; i + 1 < parts.size() && !parts[i].isEmpty(); i += 2) {
    const QStringList patterns = patternsOf(parts[i + 1]);
    if (patterns.isEmpty()) continue;
    // A description that names its patterns in parentheses of its own shows them once: Qt adds
    // the list it reads them from (the last parentheses, separated by blanks).
    QString description = parts[i].trimmed();
    const qsizetype open = description.lastIndexOf(QLatin1Char('('));
    if (open >= 0 && description.endsWith(QLatin1Char(')'))) {
      const QStringList named = patternsOf(description.mid(open + 1, description.size() - open - 2));
      const bool allPatterns = !named.isEmpty() && std::all_of(named.begin(), named.end(), [](const QString& p) {
        return p.contains(QLatin1Char('*')) || p.contains(QLatin1Char('?'));
      });
      if (allPatterns) description = description.left(open).trimmed();
    }
    out << (description.isEmpty() ? QString() : description + QLatin1Char(' ')) + QLatin1Char('(') +
               patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return out;
}

void CInsertDlgBase::Browse(IYxEdit* target, std::u16string_view filter) {
  if (!target) return;
  ++m_nNested;
  QPointer<QFileDialog> fd = new QFileDialog(m_pWnd->Widget());
  fd->setObjectName("InsertFileDialog");
  fd->setOption(QFileDialog::DontUseNativeDialog);
  fd->setFileMode(QFileDialog::ExistingFile);
  fd->setAcceptMode(QFileDialog::AcceptOpen);
  fd->setNameFilters(QtNameFilters(filter));
  fd->setWindowModality(Qt::WindowModal);
  const int ok = fd->exec();
  QString chosen;
  if (fd && ok == QDialog::Accepted && !fd->selectedFiles().isEmpty()) chosen = fd->selectedFiles().first();
  delete fd.data();
  --m_nNested;
  if (m_bDeletePending) {
    DeleteLater();
    return;
  }
  if (!chosen.isEmpty() && !m_bEnded) target->SetText(chosen.toStdU16String());
}

BOOL CInsertDlgBase::ChooseColor(IYxButton* button, DWORD* color) {
  if (!button || !color) return FALSE;
  button->Enable(FALSE);
  ++m_nNested;
  QPointer<QColorDialog> cd = new QColorDialog(QColor(0x80, 0x80, 0x80), m_pWnd->Widget());
  cd->setObjectName("InsertColorDialog");
  cd->setOption(QColorDialog::DontUseNativeDialog);
  cd->setWindowModality(Qt::WindowModal);
  const int ok = cd->exec();
  QColor c;
  if (cd && ok == QDialog::Accepted) c = cd->selectedColor();
  delete cd.data();
  --m_nNested;
  if (m_bDeletePending) {
    DeleteLater();
    return FALSE;
  }
  BOOL chosen = FALSE;
  if (c.isValid() && !m_bEnded) {
    *color = static_cast<DWORD>(c.red()) | (static_cast<DWORD>(c.green()) << 8) | (static_cast<DWORD>(c.blue()) << 16);
    PaintSwatch(button, *color);
    chosen = TRUE;
  }
  button->Enable(TRUE);
  return chosen;
}

void CInsertDlgBase::PaintSwatch(IYxButton* button, DWORD color) {
  QWidget* w = button ? button->Widget() : nullptr;
  if (!w) return;
  const QColor c(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
  // Over the skin's button picture, which would hide the colour.
  w->setStyleSheet(QStringLiteral("border-image: none; background-color: %1; border: 1px solid #808080;").arg(c.name()));
}

std::u16string CInsertDlgBase::CheckPathLength(const std::u16string& path) {
  return path.size() > kMaxLayerPath ? u"错误：文件路径过长！" : u"";
}

CDisplayChildWnd* CInsertDlgBase::NewLayer(int w, int h) { return m_host.CreateChildWnd(w, h); }
