// Fitting a caption into its bar, as every save does at full resolution and
// the text box does whenever its text or size changes: a short caption that
// fits at once, and one of 2000 characters that must be wrapped and shrunk,
// in a 30000 x 1000 panorama's bar and in a 640 x 480 picture's, whose bar is
// the size of the text box in a window at its design size.

#include "platform/paint/CaptionPainter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QStringList>

namespace {

QString Caption(bool long_)
{
    if (!long_)
        return QStringLiteral("Harbour at dawn");
    QString text;
    while (text.size() < 2000)
        text += QStringLiteral("the harbour at dawn with boats and gulls over grey water ");
    return text;
}

// Arguments: 2000 characters (1) or a few words (0), picture width and height.
void FitCaption(benchmark::State& state)
{
    const int w = int(state.range(1)), h = int(state.range(2));
    const qm::TCaptionLayout layout{QSize(w, h), QRectF(0, h, w, h * 0.2), Caption(state.range(0) != 0), 1, 2, 0};
    QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        benchmark::DoNotOptimize(qm::FitCaption(layout, device));
}
BENCHMARK(FitCaption)
    ->Args({0, 30000, 1000})
    ->Args({1, 30000, 1000})
    ->Args({1, 640, 480})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
