// Rich texts and progress bars: runs inserted as written (never markup), images, removal from a
// stack panel, the progress kind from a layout class.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProgressBar>
#include <QVBoxLayout>

#include "outside/yx/yx.h"
#include "outside/yx/yx_internal.h"

namespace {

void Flush() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

TEST(YxRichText, RunsAreInsertedAsWrittenInAStackPanel) {
  QWidget top;
  auto* panel = new yx::YxStackPanel(&top);
  panel->setProperty(yx::kKindProperty, static_cast<int>(yx::Kind::StackPanel));
  ComPtr<IYxElement> panelElem = ComPtr<IYxElement>::Attach(Util::Yx::ElementFromWidget(panel));
  ComPtr<IYxRichText> text;
  ASSERT_EQ(Util::Yx::CreateRichText(panelElem.Get(), &text), S_OK);
  ASSERT_TRUE(text);
  text->SetFont(u"宋体", 9);
  text->AddText(u"  <b>x</b>：", 0xFF28659C);
  text->AddText(u"&amp; <img src=\"/etc/passwd\">", 0xFFAAAAAA);
  const QString gif = QDir::temp().filePath("yx_rich_face.gif");
  QImage face(12, 12, QImage::Format_RGB32);
  face.fill(Qt::yellow);
  ASSERT_TRUE(face.save(gif, "GIF") || face.save(gif, "PNG"));
  EXPECT_TRUE(text->AddImage(gif.toStdU16String()));
  EXPECT_FALSE(text->AddImage(u"/no/such/face.gif"));
  ASSERT_EQ(text->GetRunCount(), 3);
  YxRichRun run;
  ASSERT_TRUE(text->GetRun(0, &run));
  EXPECT_FALSE(run.bImage);
  EXPECT_EQ(run.text, u"  <b>x</b>：");
  EXPECT_EQ(run.argb, 0xFF28659Cu);
  ASSERT_TRUE(text->GetRun(2, &run));
  EXPECT_TRUE(run.bImage);
  EXPECT_FALSE(text->GetRun(3, &run));
  auto* w = qobject_cast<yx::YxRichText*>(text->Widget());
  ASSERT_NE(w, nullptr);
  // The document holds the texts literally and one image object.
  EXPECT_EQ(w->PlainText(), QString::fromUtf8("  <b>x</b>：&amp; <img src=\"/etc/passwd\">") + QChar(0xFFFC));
  EXPECT_EQ(panel->layout()->count(), 1);
  EXPECT_GT(w->heightForWidth(200), 0);

  ComPtr<IYxRichText> second;
  ASSERT_EQ(Util::Yx::CreateRichText(panelElem.Get(), &second), S_OK);
  EXPECT_EQ(panel->layout()->indexOf(second->Widget()), 1);
  Util::Yx::DestroyElement(text.Get());
  EXPECT_EQ(panel->layout()->count(), 1);
  Flush();
  EXPECT_EQ(text->Widget(), nullptr);
  text->ClearRuns();  // a gone element does nothing
  second->ClearRuns();
  EXPECT_EQ(second->GetRunCount(), 0);
  QFile::remove(gif);
}

TEST(YxRichText, NewEntriesGoBeforeATrailingStretch) {
  QWidget panel;
  auto* box = new QVBoxLayout(&panel);
  box->addStretch(1);
  ComPtr<IYxElement> elem = ComPtr<IYxElement>::Attach(Util::Yx::ElementFromWidget(&panel));
  ComPtr<IYxRichText> a, b;
  ASSERT_EQ(Util::Yx::CreateRichText(elem.Get(), &a), S_OK);
  ASSERT_EQ(Util::Yx::CreateRichText(elem.Get(), &b), S_OK);
  EXPECT_EQ(box->indexOf(a->Widget()), 0);
  EXPECT_EQ(box->indexOf(b->Widget()), 1);
  EXPECT_NE(box->itemAt(2)->spacerItem(), nullptr);
  EXPECT_EQ(Util::Yx::CreateRichText(nullptr, &a), E_INVALIDARG);
}

TEST(YxProgress, ProgressBarIsItsOwnKind) {
  QWidget top;
  auto* bar = new QProgressBar(&top);
  bar->setProperty(yx::kKindProperty, static_cast<int>(yx::KindOfClass("QProgressBar", false)));
  ComPtr<IYxElement> e = ComPtr<IYxElement>::Attach(Util::Yx::ElementFromWidget(bar));
  ComPtr<IYxProgress> p;
  ASSERT_EQ(e.As(IID_IYxProgress, &p), S_OK);
  ComPtr<IYxButton> notButton;
  EXPECT_NE(e.As(IID_IYxButton, &notButton), S_OK);
  p->SetRange(0, 200);
  p->SetPos(150);
  int lo = -1, hi = -1;
  p->GetRange(&lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 200);
  EXPECT_EQ(p->GetPos(), 150);
  EXPECT_EQ(bar->value(), 150);
}

}  // namespace
