// A 12-megapixel photo encoded anew as HEIC and as AVIF, as a save does
// when it keeps no tiles of the source, against Debian's heif-enc with its
// default settings coding the same picture from a PNG. Wall times, since
// heif-enc runs as a child process; counters: the file's size and its PSNR
// against the photo (99: identical).
//
//   bench_heif_encode [benchmark options]
//   Argument: 0 HEIC (HEVC), 1 AVIF (AV1).

#include "PhotoLike.h"
#include "common/Psnr.h"
#include "files/HeifCodec.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

const QImage& Photo()
{
    static const QImage photo = qm::bench::PhotoLike(4032, 3024);
    return photo;
}

QString OutName(const benchmark::State& state)
{
    return state.range(0) ? QStringLiteral("photo.avif") : QStringLiteral("photo.heic");
}

void Measure(benchmark::State& state, const QByteArray& file)
{
    const qm::TFileBytes bytes(file.begin(), file.end());
    state.counters["bytes"] = double(bytes.size());
    state.counters["psnr"] = qm::test::Psnr(qm::DecodeHeif(bytes, OutName(state)), Photo());
}

void EncodeHeif(benchmark::State& state)
{
    QByteArray saved;
    for (auto _ : state)
        saved = qm::EncodeHeif(Photo(), OutName(state), {});
    Measure(state, saved);
}
BENCHMARK(EncodeHeif)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void HeifEnc(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("photo.png"));
    const QString out = dir.filePath(OutName(state));
    if (!Photo().save(png))
        state.SkipWithError("cannot write the PNG");
    const QByteArray command = QStringLiteral("heif-enc -o '%1' '%2' >/dev/null").arg(out, png).toLocal8Bit();
    for (auto _ : state)
        if (std::system(command.constData()) != 0)
            state.SkipWithError("heif-enc failed");
    QFile file(out);
    if (file.open(QIODevice::ReadOnly))
        Measure(state, file.readAll());
}
BENCHMARK(HeifEnc)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
