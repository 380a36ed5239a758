// One step of a bar drag on a 24-megapixel picture (6000 x 4000): the pointer
// move with its relayout, against composing the bitmap alone.

#include "app/Unit1.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Shape.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <memory>

namespace {

std::unique_ptr<qm::TForm1> MakeWindow()
{
    auto form = std::make_unique<qm::TForm1>();
    QImage photo(6000, 4000, QImage::Format_ARGB32_Premultiplied);
    photo.fill(0xFF336699);
    form->FOriginalBitmap = photo;
    form->ImageResized(form->Image);
    return form;
}

void DragStep(benchmark::State& state)
{
    const auto form = MakeWindow();
    QPointF pointer = form->mapToGlobal(QPointF(320, 464));
    form->SetScreenPointerSource([&pointer] { return pointer; });
    form->PickEdge(form->Edge2);
    form->FormMouseDown(form->Edge2, Qt::LeftButton, Qt::LeftButton, 320, 464);
    int step = 0;
    for (auto _ : state) {
        // Up and down by a few units, as a hand does.
        pointer = form->mapToGlobal(QPointF(320, 464 - (step++ % 8)));
        form->FormMouseMove(form->Image, Qt::LeftButton, 320, 0);
    }
    state.counters["pixels"] = double(form->FOriginalBitmap.width()) * form->FOriginalBitmap.height();
}
BENCHMARK(DragStep)->Unit(benchmark::kMillisecond);

void ComposeOnly(benchmark::State& state)
{
    const auto form = MakeWindow();
    for (auto _ : state)
        form->ComposeBarImage(0);
}
BENCHMARK(ComposeOnly)->Unit(benchmark::kMillisecond);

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
