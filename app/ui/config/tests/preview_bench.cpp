// Camera preview at 30 fps: UI-thread CPU per shown frame of the device page's preview window
// (frames presented to its surface from another thread, as the engine does), against a bare
// widget that paints a picture of the same size at the same rate, in the same binary.
// Prints both and their ratio; never fails.
#include <time.h>

#include <QApplication>
#include <QEventLoop>
#include <QFrame>
#include <QPainter>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/ui/common/UtilYx.h"
#include "app/ui/config/ConfigPages.h"
#include "outside/yx/surface.h"
#include "platform/window/surface.h"

namespace {

constexpr int kWidth = 320, kHeight = 240, kFps = 30, kSeconds = 4;

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The bare widget: a picture copied in and painted, scaled to the widget, on each tick.
class BareWidget : public QWidget {
 public:
  BareWidget() : m_img(kWidth, kHeight, QImage::Format_RGB888) {}
  void NextFrame(int n) {
    m_img.fill(QColor(n & 0xFF, 0x5A, 0x5A));
    update();
  }
  int painted = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(rect(), m_img);
    ++painted;
  }

 private:
  QImage m_img;
};

struct Result {
  double cpuMs = 0;
  int frames = 0;
};

// Runs the event loop for the measuring time while `tick` feeds a frame 30 times a second.
Result Measure(const std::function<void(int)>& tick, const std::function<int()>& shown) {
  QEventLoop warm;
  QTimer::singleShot(300, &warm, &QEventLoop::quit);
  warm.exec();
  const int shownBefore = shown();
  const double cpu0 = ThreadCpuMs();
  QEventLoop loop;
  QTimer frames;
  frames.setTimerType(Qt::PreciseTimer);
  int n = 0;
  QObject::connect(&frames, &QTimer::timeout, [&] { tick(n++); });
  frames.start(1000 / kFps);
  QTimer::singleShot(kSeconds * 1000, &loop, &QEventLoop::quit);
  loop.exec();
  frames.stop();
  return Result{ThreadCpuMs() - cpu0, shown() - shownBefore};
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const char* bin = std::getenv("ORV_BIN_DIR");
  Util::Yx::SetDefaultResPath(QString::fromUtf8(bin ? bin : "build/bin").toStdU16String() + u"/res/");

  // The preview window inside a frame, frames presented from a thread of their own.
  auto* frame = new QFrame;
  frame->resize(kWidth, kHeight);
  frame->show();
  ComPtr<IYxElement> e = ComPtr<IYxElement>::Attach(Util::Yx::ElementFromWidget(frame));
  ComPtr<IYxFrame> f;
  e.As(IID_IYxFrame, &f);
  CDevicePreviewWnd preview;
  if (!f || !preview.Create(f.Get())) {
    std::fprintf(stderr, "preview window not built (ORV_BIN_DIR?)\n");
    return 1;
  }
  yx::SurfaceBinding* binding = yx::SurfaceBinding::Of(preview.GetWnd()->Widget());
  platform::SurfaceInfo info;
  platform::GetSurfaceInfo(preview.GetHWND(), &info);
  std::vector<BYTE> px(static_cast<size_t>(kWidth) * kHeight * 3, 0x5A);
  std::atomic<int> pending{-1};
  std::atomic<bool> stop{false};
  std::thread presenter([&] {
    int last = -1;
    while (!stop) {
      const int n = pending.load();
      if (n != last) {
        last = n;
        std::fill(px.begin(), px.end(), static_cast<BYTE>(n & 0xFF));
        platform::ImageView v;
        v.bits = px.data();
        v.width = kWidth;
        v.height = kHeight;
        info.frameSink(v);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const Result surface = Measure([&](int n) { pending = n; },
                                 [&] { return binding ? static_cast<int>(binding->FramesTaken() - binding->FramesDropped()) : 0; });
  stop = true;
  presenter.join();
  frame->hide();

  auto* bare = new BareWidget;
  bare->resize(kWidth, kHeight);
  bare->show();
  const Result plain = Measure([&](int n) { bare->NextFrame(n); }, [&] { return bare->painted; });
  bare->hide();

  const double perSurface = surface.frames ? surface.cpuMs / surface.frames : 0;
  const double perBare = plain.frames ? plain.cpuMs / plain.frames : 0;
  std::printf("preview window: %d frames in %d s, UI-thread CPU %.3f ms/frame\n", surface.frames, kSeconds, perSurface);
  std::printf("bare widget:    %d frames in %d s, UI-thread CPU %.3f ms/frame\n", plain.frames, kSeconds, perBare);
  std::printf("ratio preview/bare: %.2f\n", perBare > 0 ? perSurface / perBare : 0.0);
  delete bare;
  delete frame;
  return 0;
}
