// One step of a bar drag, the pointer move with its relayout and the repaint
// of the whole window, on a phone-sized picture (1600 x 1200) and a
// 24-megapixel one (6000 x 4000, with the bar below and above), against composing the 24-megapixel picture
// with its bar at full resolution, as saving it does.

#include "app/Unit1.h"
#include "description/BarGeometry.h"
#include "platform/paint/ComposedBitmap.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Shape.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <memory>
#include <random>

namespace {

// A photo-like picture: smooth light with fine grain, so that smoothing has
// real work to do.
QImage MakePhoto(int width, int height)
{
    QImage photo(width, height, QImage::Format_RGB32);
    std::minstd_rand grain(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int n = int(grain() % 32);
            line[x] = qRgb((x * 200 / width + n) & 255, (y * 200 / height + n) & 255, (128 + n) & 255);
        }
    }
    return photo;
}

std::unique_ptr<qm::TForm1> MakeWindow(int width, int height, int place)
{
    auto form = std::make_unique<qm::TForm1>();
    form->FDocument.OriginalPicture = MakePhoto(width, height);
    form->show();
    form->SetBarPlace(*qm::BarPositionFromStored(place));
    return form;
}

// Arguments: picture width and height, bar place (0 below, 1 above). With the
// bar above, almost every step puts the picture at a fractional row.
void DragStep(benchmark::State& state)
{
    const auto form = MakeWindow(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    qm::TRectangleShape* edge = state.range(2) == 0 ? form->Edge2 : form->Edge6;
    const QPointF start(320, double(form->Rectangle1->Y() + edge->Y() + 3));
    QPointF pointer = form->mapToGlobal(start);
    form->SetScreenPointerSource([&pointer] { return pointer; });
    form->PickEdge(edge);
    form->FormMouseDown(edge, Qt::LeftButton, Qt::LeftButton, float(start.x()), float(start.y()));
    benchmark::DoNotOptimize(form->grab()); // the first paint makes the view's cache
    int step = 0;
    for (auto _ : state) {
        // Up and down by a few units, as a hand does.
        pointer = form->mapToGlobal(start - QPointF(0, step++ % 8));
        form->FormMouseMove(form->Image, Qt::LeftButton, 320, 0);
        QPixmap shown = form->grab();
        benchmark::DoNotOptimize(shown);
    }
    const QImage& picture = form->FDocument.OriginalPicture;
    state.counters["pixels"] = double(picture.width()) * picture.height();
}
BENCHMARK(DragStep)
    ->Args({1600, 1200, 0})
    ->Args({6000, 4000, 0})
    ->Args({6000, 4000, 1})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// The reference: the picture with its bar composed at full resolution as a
// relayout used to do it on every pointer move (a new bitmap, filled white,
// the picture painted on it).
void ComposeFullResolution(benchmark::State& state)
{
    const QImage photo = MakePhoto(int(state.range(0)), int(state.range(1)));
    const float bar = qm::BarHeight(photo.height(), 0.2f);
    const int rows = qm::ComposedHeight(photo.width(), photo.height(), bar);
    for (auto _ : state) {
        QImage composed(photo.width(), rows, QImage::Format_ARGB32_Premultiplied);
        composed.fill(Qt::white);
        QPainter p(&composed);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QPointF(0, 0), photo);
        p.end();
        benchmark::DoNotOptimize(composed);
    }
}
BENCHMARK(ComposeFullResolution)->Args({6000, 4000})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// What saving now does to make the same full-resolution pixels.
void ComposedPixels(benchmark::State& state)
{
    const QImage photo = MakePhoto(int(state.range(0)), int(state.range(1)));
    const float bar = qm::BarHeight(photo.height(), 0.2f);
    const qm::TComposedBitmap composed(photo, 0, qm::ComposedHeight(photo.width(), photo.height(), bar));
    for (auto _ : state) {
        QImage pixels = composed.Pixels();
        benchmark::DoNotOptimize(pixels);
    }
}
BENCHMARK(ComposedPixels)->Args({6000, 4000})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
