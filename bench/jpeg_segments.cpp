// The APP1 walk over large JPEG streams, from memory and from a file, next to
// the floors it should approach: one copy of the bytes in memory, and one
// read of the file.
//
// Two pictures, both made here:
//  - "metadata": 24 MB of APP1 segments of the largest size, interleaved with
//    APP2 segments the walk must skip, then a short scan. Every APP1 byte is
//    wanted, so the walk has to read most of the file.
//  - "photo": a few small segments, then 24 MB of entropy-coded data, which
//    the walk must never touch.

#include "metadata/JpegHeaderParser.h"
#include "metadata/JpegWriter.h"
#include "platform/Files.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace qm;

constexpr std::size_t Megabyte = 1 << 20;
constexpr std::size_t PictureSize = 24 * Megabyte;

struct TPicture {
    TMemoryStream Bytes;
    std::unique_ptr<TTemporaryFile> File;
    std::int64_t WantedBytes = 0;
};

void AddScan(TMemoryStream& out, std::size_t size)
{
    const std::uint8_t sos[] = {1, 1, 0, 0, 0x3F, 0};
    WriteSegment(out, jmSOS, sos, sizeof sos);
    std::vector<std::uint8_t> data(size, 0x5A);
    out.WriteBuffer(data.data(), data.size());
    const std::uint8_t eoi[] = {0xFF, jmEOI};
    out.WriteBuffer(eoi, sizeof eoi);
}

void SaveToFile(TPicture& picture)
{
    picture.File = std::make_unique<TTemporaryFile>();
    picture.File->Stream().WriteBuffer(picture.Bytes.Memory(), static_cast<std::size_t>(picture.Bytes.Size()));
    picture.File->Stream().Flush();
}

TPicture& MetadataPicture()
{
    static TPicture picture = [] {
        TPicture p;
        WriteJPEGStart(p.Bytes);
        std::vector<std::uint8_t> data(MaxJPEGSegmentDataSize, 0x41);
        std::memcpy(data.data(), "Exif\0\0MM\0\x2A", 10);
        for (int i = 0; p.Bytes.Size() < static_cast<std::int64_t>(PictureSize); ++i) {
            WriteSegment(p.Bytes, i % 4 == 3 ? std::uint8_t{0xE2} : jmAPP1, data.data(), data.size());
            if (i % 4 != 3)
                p.WantedBytes += static_cast<std::int64_t>(data.size());
        }
        AddScan(p.Bytes, Megabyte);
        SaveToFile(p);
        return p;
    }();
    return picture;
}

TPicture& PhotoPicture()
{
    static TPicture picture = [] {
        TPicture p;
        WriteJPEGStart(p.Bytes);
        const std::uint8_t app0[14] = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
        WriteSegment(p.Bytes, jmAPP0, app0, sizeof app0);
        std::vector<std::uint8_t> exif(20000, 0x45);
        WriteSegment(p.Bytes, jmAPP1, exif.data(), exif.size());
        p.WantedBytes = static_cast<std::int64_t>(exif.size());
        std::vector<std::uint8_t> tables(500, 0x10);
        WriteSegment(p.Bytes, 0xDB, tables.data(), tables.size());
        WriteSegment(p.Bytes, 0xC4, tables.data(), tables.size());
        AddScan(p.Bytes, PictureSize);
        SaveToFile(p);
        return p;
    }();
    return picture;
}

TPicture& PictureFor(const benchmark::State& state)
{
    return state.range(0) == 0 ? MetadataPicture() : PhotoPicture();
}

std::int64_t WalkApp1(TStream& stream)
{
    std::int64_t bytes = 0;
    for (const auto& segment : Enumerate(ParseJPEGSegments(stream, jmsMetadata)))
        bytes += segment->Data().Size();
    return bytes;
}

void BM_WalkApp1FromMemory(benchmark::State& state)
{
    TPicture& picture = PictureFor(state);
    TUserMemoryStream stream(picture.Bytes.Memory(), static_cast<std::size_t>(picture.Bytes.Size()));
    for (auto _ : state) {
        stream.SetPosition(0);
        const std::int64_t bytes = WalkApp1(stream);
        if (bytes != picture.WantedBytes)
            state.SkipWithError("wrong APP1 byte count");
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * picture.Bytes.Size());
    state.SetLabel(state.range(0) == 0 ? "metadata" : "photo");
}

void BM_WalkApp1FromFile(benchmark::State& state)
{
    TPicture& picture = PictureFor(state);
    for (auto _ : state) {
        TFileStream stream(picture.File->Path(), TFileStream::TFileMode::fmOpenReadDenyWrite);
        const std::int64_t bytes = WalkApp1(stream);
        if (bytes != picture.WantedBytes)
            state.SkipWithError("wrong APP1 byte count");
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * picture.Bytes.Size());
    state.SetLabel(state.range(0) == 0 ? "metadata" : "photo");
}

// The floor for the file walk: open the file and read all of it once.
void BM_ReadFileOnce(benchmark::State& state)
{
    TPicture& picture = PictureFor(state);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(picture.Bytes.Size()));
    for (auto _ : state) {
        TFileStream stream(picture.File->Path(), TFileStream::TFileMode::fmOpenReadDenyWrite);
        stream.ReadBuffer(buffer.data(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * picture.Bytes.Size());
    state.SetLabel(state.range(0) == 0 ? "metadata" : "photo");
}

// The floor for the memory walk: copy all of the bytes once.
void BM_CopyMemoryOnce(benchmark::State& state)
{
    TPicture& picture = PictureFor(state);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(picture.Bytes.Size()));
    for (auto _ : state) {
        std::memcpy(buffer.data(), picture.Bytes.Memory(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * picture.Bytes.Size());
    state.SetLabel(state.range(0) == 0 ? "metadata" : "photo");
}

BENCHMARK(BM_WalkApp1FromMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyMemoryOnce)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkApp1FromFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFileOnce)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
