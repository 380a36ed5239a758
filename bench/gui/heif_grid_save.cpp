// A phone's grid HEIC (4032 x 3024 in 512 x 512 tiles, as phones write
// them) captioned and saved as HEIC: keeping the photo's tile rows and
// encoding only the bar's and the seam's, against encoding the whole
// composed picture anew. Counters: the file's size and the photo area's
// PSNR against the source's decode (99: identical).
//
//   bench_heif_grid_save [benchmark options]
//   bench_heif_grid_save write OUT.heic       writes the sample grid file

#include "files/CaptionComposition.h"
#include "files/CaptionDocument.h"
#include "files/HeifCodec.h"
#include "files/HeifGridSave.h"
#include "common/Psnr.h"
#include "files/support/HeifGridFiles.h"
#include "PhotoLike.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>

#include <cstring>
#include <memory>

namespace {

qm::THeifBytes Sample()
{
    qm::test::TGridSample sample;
    sample.Picture = qm::bench::PhotoLike(4032, 3024);
    sample.TileWidth = sample.TileHeight = 512;
    sample.Xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    sample.Thumbnail = true;
    return qm::test::MakeGridHeic(sample);
}

const qm::THeifBytes& Source()
{
    static const qm::THeifBytes source = Sample();
    return source;
}

// Argument: 1 keeps the tiles, 0 encodes the picture anew.
void SaveGridHeic(benchmark::State& state)
{
    const bool keep = state.range(0) != 0;
    const auto bytes = std::make_shared<const qm::TFileBytes>(Source());
    qm::TCaptionDocument document = qm::OpenCaptionDocument(bytes, QStringLiteral("phone.heic"), qm::EBlocksAhead::Leave);
    document.Caption = "Harbour at dawn";
    document.Settings.BarRatio = 0.1f;
    const qm::THeifMetadata metadata = qm::HeifMetadataOf(*bytes, QStringLiteral("phone.heic"));
    QByteArray saved;
    for (auto _ : state) {
        const QImage composed = qm::WholeComposition(document).convertToFormat(QImage::Format_RGB32);
        if (keep) {
            const qm::THeifKeptTiles kept =
                qm::EncodeHeifKeepingTiles(*bytes, 0, composed, 0, document.OriginalPicture.height(), metadata);
            if (kept.Heif.isEmpty())
                state.SkipWithError(kept.NotKept.c_str());
            saved = kept.Heif;
        } else {
            saved = qm::EncodeHeif(composed, QStringLiteral("out.heic"), metadata);
        }
    }
    const qm::TFileBytes out(saved.begin(), saved.end());
    const QImage decoded = qm::DecodeHeif(out, QStringLiteral("out.heic"));
    state.counters["bytes"] = double(out.size());
    state.counters["photo_psnr"] =
        qm::test::Psnr(decoded.copy(document.OriginalPicture.rect()), document.OriginalPicture);
}
BENCHMARK(SaveGridHeic)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "write") == 0) {
        QFile out(QString::fromLocal8Bit(argv[2]));
        const qm::THeifBytes& bytes = Source();
        return out.open(QIODevice::WriteOnly) &&
                       out.write(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())) ==
                           qsizetype(bytes.size())
                   ? 0
                   : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
