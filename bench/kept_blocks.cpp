// Saving a 24-megapixel quality-90 4:2:0 photo with a bar of a fifth of its
// height below it, keeping the photo's blocks, next to the floor of rewriting
// those blocks: `jpegtran -copy all` of the same photo, timed here by wall
// clock around the process (it reads and writes the file, as a save does).
// The lossy way, encoding every pixel, is shown beside them.
//
// WriteWithKeptBlocks starts from blocks already read (the window reads them
// when it opens the photo); ReadAndWrite includes that read.

#include "jpeg/JpegWrite.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qm::jpeg;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kBarRows = kHeight / 5;

// Smooth shading with texture and edges: about the entropy of a photo.
struct TPhotoRows
{
    std::vector<std::uint8_t> Row = std::vector<std::uint8_t>(kWidth * 4);
    unsigned State = 1;

    const std::uint8_t* Make(int y)
    {
        for (int x = 0; x < kWidth; ++x) {
            State = State * 1103515245u + 12345u;
            const int noise = int((State >> 16) & 15) - 8;
            const int edge = ((x / 37) + (y / 23)) % 4 == 0 ? 60 : 0;
            Row[4 * x + 0] = std::uint8_t(std::clamp(x * 200 / kWidth + noise + edge, 0, 255));
            Row[4 * x + 1] = std::uint8_t(std::clamp(y * 200 / kHeight + noise, 0, 255));
            Row[4 * x + 2] = std::uint8_t(std::clamp(120 + noise - edge, 0, 255));
            Row[4 * x + 3] = 255;
        }
        return Row.data();
    }
};

struct TJob
{
    std::vector<std::uint8_t> Photo;
    std::filesystem::path Folder;
    std::vector<std::uint8_t> WhiteRow = std::vector<std::uint8_t>(kWidth * 4, 255);

    TJob()
    {
        auto rows = std::make_shared<TPhotoRows>();
        Photo = EncodePixels(TPixelRows{kWidth, kHeight, [rows](int y) { return rows->Make(y); }}, 90,
                             ESampling::S420);
        Folder = std::filesystem::temp_directory_path() / ("qm-bench-kept-" + std::to_string(::getpid()));
        std::filesystem::create_directories(Folder);
        std::ofstream(Folder / "photo.jpg", std::ios::binary)
            .write(reinterpret_cast<const char*>(Photo.data()), std::streamsize(Photo.size()));
    }
    ~TJob() { std::filesystem::remove_all(Folder); }

    // The photo's rows are never asked for: they are all kept.
    TPixelRows Captioned() const
    {
        return {kWidth, kHeight + kBarRows, [this](int) { return WhiteRow.data(); }};
    }
};

TJob& Job()
{
    static TJob job;
    return job;
}

void WriteWithKeptBlocks(benchmark::State& state)
{
    const TJpegBlocks blocks = TJpegBlocks::Read(Job().Photo.data(), Job().Photo.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(qm::jpeg::WriteWithKeptBlocks(blocks, 0, kHeight, Job().Captioned(), 0));
}
BENCHMARK(WriteWithKeptBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReadAndWrite(benchmark::State& state)
{
    for (auto _ : state) {
        const TJpegBlocks blocks = TJpegBlocks::Read(Job().Photo.data(), Job().Photo.size());
        benchmark::DoNotOptimize(qm::jpeg::WriteWithKeptBlocks(blocks, 0, kHeight, Job().Captioned(), 0));
    }
}
BENCHMARK(ReadAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void JpegtranCopyAll(benchmark::State& state)
{
    const std::string command = "jpegtran -copy all '" + (Job().Folder / "photo.jpg").string() + "' > '" +
                                (Job().Folder / "jpegtran.jpg").string() + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("jpegtran failed");
}
BENCHMARK(JpegtranCopyAll)->Unit(benchmark::kMillisecond)->UseRealTime();

void EncodeEveryPixel(benchmark::State& state)
{
    auto rows = std::make_shared<TPhotoRows>();
    const TPixelRows pixels{kWidth, kHeight + kBarRows, [rows](int y) { return rows->Make(y % kHeight); }};
    for (auto _ : state)
        benchmark::DoNotOptimize(EncodePixels(pixels, 90, ESampling::S420));
}
BENCHMARK(EncodeEveryPixel)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
