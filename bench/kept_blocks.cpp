// Saving a 24-megapixel quality-90 4:2:0 photo with a bar of a fifth of its
// height below it, keeping the photo's blocks, next to the floor of rewriting
// those blocks: `jpegtran -copy all` of the same photo, run as a process in
// the same iterations (it reads and writes the file, as a save does), with
// the ratios printed. The lossy way, encoding every pixel, is shown beside.
//
// The photo has the standard Huffman tables, as cameras write them. The
// window walks its coded data once, on a second thread while it decodes the
// picture (WalkOnce), and each save copies the data (StreamAndWrite, which
// walks it too, is what the batch does once per photo); a photo whose data
// cannot be copied has its blocks coded once (CodeRows), and each save
// copies those coded rows (WriteWithCodedRows). WriteWithKeptBlocks starts
// from blocks read whole.

#include "jpeg/JpegCodedRows.h"
#include "jpeg/JpegOrientation.h"
#include "jpeg/JpegWrite.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

// Smooth shading with grain and edges: about the entropy of a photo (9 MB at
// quality 90, as a camera's 24 megapixels are).
struct TPhotoRows
{
    std::vector<std::uint8_t> Row = std::vector<std::uint8_t>(kWidth * 4);
    unsigned State = 1;

    const std::uint8_t* Make(int y)
    {
        for (int x = 0; x < kWidth; ++x) {
            State = State * 1103515245u + 12345u;
            const int grain = int((State >> 16) & 31) - 16;
            const int edge = ((x / 37) + (y / 23)) % 4 == 0 ? 60 : 0;
            Row[4 * x + 0] = Clamped(x * 200 / kWidth + grain + int((State >> 8) & 15) - 8 + edge);
            Row[4 * x + 1] = Clamped(y * 200 / kHeight + grain + int((State >> 24) & 15) - 8);
            Row[4 * x + 2] = Clamped(120 + grain - edge);
            Row[4 * x + 3] = 255;
        }
        return Row.data();
    }

    static std::uint8_t Clamped(int value) { return std::uint8_t(std::clamp(value, 0, 255)); }
};

struct TJob
{
    std::vector<std::uint8_t> Photo;
    std::filesystem::path Folder;
    std::vector<std::uint8_t> WhiteRow = std::vector<std::uint8_t>(kWidth * 4, 255);

    TJob()
    {
        auto rows = std::make_shared<TPhotoRows>();
        const std::vector<std::uint8_t> optimized =
            EncodePixels(TPixelRows{kWidth, kHeight, [rows](int y) { return rows->Make(y); }}, 90, ESampling::S420);
        // Blocks read whole are written again with the standard tables.
        Photo = CropRows(TJpegBlocks::Read(optimized.data(), optimized.size()), 0, kHeight);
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

void StreamAndWrite(benchmark::State& state)
{
    for (auto _ : state) {
        const TJpegBlocks blocks = TJpegBlocks::Stream(Job().Photo.data(), Job().Photo.size());
        benchmark::DoNotOptimize(qm::jpeg::WriteWithKeptBlocks(blocks, 0, kHeight, Job().Captioned(), 0));
    }
}
BENCHMARK(StreamAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void WalkOnce(benchmark::State& state)
{
    for (auto _ : state) {
        const TJpegBlocks blocks = TJpegBlocks::Stream(Job().Photo.data(), Job().Photo.size());
        if (!CannotAlwaysCopy(blocks).empty())
            state.SkipWithError("the photo's coded data cannot be copied");
    }
}
BENCHMARK(WalkOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

void CodeRows(benchmark::State& state)
{
    for (auto _ : state) {
        const TJpegBlocks blocks = TJpegBlocks::Stream(Job().Photo.data(), Job().Photo.size());
        benchmark::DoNotOptimize(TCodedRows::Code(blocks));
    }
}
BENCHMARK(CodeRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void WriteWithCodedRows(benchmark::State& state)
{
    const TJpegBlocks blocks = TJpegBlocks::Stream(Job().Photo.data(), Job().Photo.size());
    const std::shared_ptr<const TCodedRows> coded = TCodedRows::Code(blocks);
    for (auto _ : state)
        benchmark::DoNotOptimize(qm::jpeg::WriteWithCodedRows(*coded, 0, kHeight, Job().Captioned(), 0));
}
BENCHMARK(WriteWithCodedRows)->Unit(benchmark::kMillisecond)->UseRealTime();

double Seconds(const timeval& time)
{
    return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}

double ChildCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

double OwnCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Side by side in each iteration: the window's save from the rows coded at
// the open to the file on disk, then jpegtran's. Processor time is counted
// beside the wall time, since a shared machine's wall time is mostly
// waiting.
void SaveAgainstJpegtran(benchmark::State& state)
{
    const TJpegBlocks blocks = TJpegBlocks::Stream(Job().Photo.data(), Job().Photo.size());
    const std::shared_ptr<const TCodedRows> coded = TCodedRows::Code(blocks);
    const std::filesystem::path ours = Job().Folder / "ours.jpg";
    const std::string command = "jpegtran -copy all '" + (Job().Folder / "photo.jpg").string() + "' > '" +
                                (Job().Folder / "jpegtran.jpg").string() + "'";
    double oursWall = 0, oursCpu = 0, theirsWall = 0, theirsCpu = 0;
    for (auto _ : state) {
        double wall = WallSeconds(), cpu = OwnCpuSeconds();
        const std::vector<std::uint8_t> saved = qm::jpeg::WriteWithCodedRows(*coded, 0, kHeight, Job().Captioned(), 0);
        std::ofstream(ours, std::ios::binary).write(reinterpret_cast<const char*>(saved.data()), std::streamsize(saved.size()));
        oursWall += WallSeconds() - wall;
        oursCpu += OwnCpuSeconds() - cpu;
        wall = WallSeconds();
        cpu = ChildCpuSeconds();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("jpegtran failed");
        theirsWall += WallSeconds() - wall;
        theirsCpu += ChildCpuSeconds() - cpu;
    }
    const double runs = double(state.iterations());
    state.counters["ours_ms"] = oursWall * 1e3 / runs;
    state.counters["ours_cpu_ms"] = oursCpu * 1e3 / runs;
    state.counters["jpegtran_ms"] = theirsWall * 1e3 / runs;
    state.counters["jpegtran_cpu_ms"] = theirsCpu * 1e3 / runs;
    state.counters["wall_ratio"] = oursWall / theirsWall;
    state.counters["cpu_ratio"] = oursCpu / theirsCpu;
}
BENCHMARK(SaveAgainstJpegtran)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A camera photo taken upright on its side: its blocks turned a quarter.
void TurnUprightQuarter(benchmark::State& state)
{
    const TJpegBlocks blocks = TJpegBlocks::Read(Job().Photo.data(), Job().Photo.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(TurnUpright(blocks, 6));
}
BENCHMARK(TurnUprightQuarter)->Unit(benchmark::kMillisecond)->UseRealTime();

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
