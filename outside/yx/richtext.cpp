// Rich text elements: coloured runs and images inserted through a text cursor (never parsed).
#include <QAbstractTextDocumentLayout>
#include <cmath>
#include <QFileInfo>
#include <QImageReader>
#include <QBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include "outside/yx/yx_internal.h"

namespace yx {

YxRichText::YxRichText(QWidget* parent) : QWidget(parent), m_doc(new QTextDocument(this)) {
  m_doc->setDocumentMargin(1);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  QSizePolicy p = sizePolicy();
  p.setHeightForWidth(true);
  setSizePolicy(p);
}

YxRichText::~YxRichText() = default;

void YxRichText::SetFont(const QString& family, int pointSize) {
  QFont f = font();
  f.setFamilies({family});
  if (pointSize > 0) f.setPointSize(pointSize);
  setFont(f);
  m_doc->setDefaultFont(f);
  Changed();
}

namespace {
DWORD ToArgb(const QColor& c) {
  return (static_cast<DWORD>(c.alpha()) << 24) | (static_cast<DWORD>(c.red()) << 16) |
         (static_cast<DWORD>(c.green()) << 8) | static_cast<DWORD>(c.blue());
}
}  // namespace

void YxRichText::AddText(const QString& text, QColor color, QColor back) {
  if (text.isEmpty()) return;
  QTextCursor c(m_doc);
  c.movePosition(QTextCursor::End);
  QTextCharFormat f;
  f.setForeground(color);
  if (back.isValid() && back.alpha() > 0) f.setBackground(back);
  c.insertText(text, f);
  YxRichRun run;
  run.text = FromQ(text);
  run.argb = ToArgb(color);
  run.back = back.isValid() ? ToArgb(back) : 0;
  m_runs.push_back(std::move(run));
  Changed();
}

bool YxRichText::AddImage(const QString& path) {
  QImageReader reader(path);
  QImage image = reader.read();  // the first frame of an animation
  if (image.isNull()) return false;
  const QUrl name(QStringLiteral("yximage:%1").arg(++m_images));
  m_doc->addResource(QTextDocument::ImageResource, name, image);
  QTextCursor c(m_doc);
  c.movePosition(QTextCursor::End);
  QTextImageFormat f;
  f.setName(name.toString());
  f.setWidth(image.width());
  f.setHeight(image.height());
  c.insertImage(f);
  YxRichRun run;
  run.bImage = TRUE;
  run.image = FromQ(path);
  m_runs.push_back(std::move(run));
  Changed();
  return true;
}

void YxRichText::Clear() {
  m_doc->clear();
  m_runs.clear();
  Changed();
}

QString YxRichText::PlainText() const { return m_doc->toPlainText(); }

int YxRichText::heightForWidth(int w) const {
  QTextDocument* d = m_doc;
  if (d->textWidth() != w) d->setTextWidth(w);
  return static_cast<int>(std::ceil(d->size().height()));
}

QSize YxRichText::sizeHint() const {
  const int w = width() > 0 ? width() : 200;
  return {w, heightForWidth(w)};
}

void YxRichText::Changed() {
  m_doc->setTextWidth(width() > 0 ? width() : -1);
  updateGeometry();
  update();
}

void YxRichText::resizeEvent(QResizeEvent*) { m_doc->setTextWidth(width()); }

void YxRichText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QAbstractTextDocumentLayout::PaintContext ctx;
  ctx.palette = palette();
  m_doc->documentLayout()->draw(&p, ctx);
}

}  // namespace yx

namespace Util::Yx {

HRESULT CreateRichText(IYxElement* pParent, IYxRichText** ppOut) {
  if (!ppOut) return E_POINTER;
  *ppOut = nullptr;
  QWidget* parent = pParent ? pParent->Widget() : nullptr;
  if (!parent) return E_INVALIDARG;
  auto* w = new yx::YxRichText(parent);
  w->setProperty(yx::kKindProperty, static_cast<int>(yx::Kind::RichText));
  // A stack panel's entries go before its trailing stretch, if it has one.
  if (auto* box = qobject_cast<QBoxLayout*>(parent->layout())) {
    int at = box->count();
    if (at > 0 && box->itemAt(at - 1)->spacerItem()) --at;
    box->insertWidget(at, w);
  } else if (QLayout* l = parent->layout()) {
    l->addWidget(w);
  }
  w->show();
  IYxElement* e = yx::MakeElement(w);
  HRESULT hr = e->QueryInterface(IID_IYxRichText, reinterpret_cast<void**>(ppOut));
  e->Release();
  return hr;
}

void DestroyElement(IYxElement* pElement) {
  QWidget* w = pElement ? pElement->Widget() : nullptr;
  if (!w) return;
  if (QWidget* parent = w->parentWidget())
    if (QLayout* l = parent->layout()) l->removeWidget(w);
  w->hide();
  w->deleteLater();
}

}  // namespace Util::Yx
