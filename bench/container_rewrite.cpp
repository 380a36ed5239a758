// The metadata container on a large JPEG: loading reads the metadata
// segments only, and a rewrite copies the picture data once, so both should
// run at memory or disk speed whatever the picture size.
//
// "--print-template" writes the packet the editor saves (the built-in
// template with a caption record) to standard output instead, for
// bench/write_xmp.sh.

#include "description/Record.h"
#include "description/Template.h"
#include "metadata/ExifData.h"
#include "platform/XmlDocument.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace qm;

std::string CaptionedTemplate()
{
    xml::Document document;
    document.LoadFromXML(BuiltInPacketTemplate());
    DescriptionSettings settings;
    settings.OriginalHeight = 3000;
    WriteDescriptionRecord(document.DocumentNode(), "A benchmark caption\r\non two lines", settings, {});
    return document.XML();
}

void Segment(std::vector<std::uint8_t>& out, std::uint8_t marker, const std::string& data)
{
    const std::size_t length = data.size() + 2;
    out.insert(out.end(), {0xFF, marker, std::uint8_t(length >> 8), std::uint8_t(length)});
    out.insert(out.end(), data.begin(), data.end());
}

// SOI, APP0, an Exif and an XMP segment, tables, and pictureBytes of
// entropy-coded data without markers, then EOI.
std::vector<std::uint8_t> LargeJpeg(std::size_t pictureBytes)
{
    std::vector<std::uint8_t> jpeg{0xFF, 0xD8};
    Segment(jpeg, 0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
    Segment(jpeg, 0xE1, std::string("Exif\0\0MM\0\x2A\0\0\0\x08\0\0\0\0\0\0", 20));
    Segment(jpeg, 0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + CaptionedTemplate());
    Segment(jpeg, 0xDB, std::string(65, '\1'));
    Segment(jpeg, 0xC0, std::string("\x08\x0B\xB8\x0F\xA0\x01\x01\x11\x00", 9));
    Segment(jpeg, 0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6));
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < pictureBytes; ++i) {
        state = state * 1103515245u + 12345u;
        jpeg.push_back(static_cast<std::uint8_t>((state >> 16) % 255)); // never 0xFF
    }
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

void BM_LoadLargeJpeg(benchmark::State& state)
{
    const auto jpeg = LargeJpeg(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        TUserMemoryStream stream(jpeg.data(), jpeg.size());
        TExifData container;
        container.LoadFromGraphic(stream);
        benchmark::DoNotOptimize(container.XMPPacket().RawXML().size());
    }
}
BENCHMARK(BM_LoadLargeJpeg)->Arg(1 << 20)->Arg(12 << 20)->Unit(benchmark::kMicrosecond);

void BM_RewriteInMemory(benchmark::State& state)
{
    const auto jpeg = LargeJpeg(static_cast<std::size_t>(state.range(0)));
    const std::string packet = CaptionedTemplate();
    for (auto _ : state) {
        TMemoryStream stream;
        stream.WriteBuffer(jpeg.data(), jpeg.size());
        TExifData container;
        container.XMPPacket().SetRawXML(packet);
        container.SaveToGraphic(stream);
        benchmark::DoNotOptimize(stream.Memory());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * jpeg.size()));
}
// Below the limit through memory, above it through a temporary file.
BENCHMARK(BM_RewriteInMemory)->Arg(1 << 20)->Arg(12 << 20)->Arg(20 << 20)->Unit(benchmark::kMillisecond);

void BM_RewriteFile(benchmark::State& state)
{
    const auto jpeg = LargeJpeg(static_cast<std::size_t>(state.range(0)));
    const std::string packet = CaptionedTemplate();
    const auto path = std::filesystem::temp_directory_path() / ("qm-bench-" + std::to_string(::getpid()) + ".jpg");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                static_cast<std::streamsize>(jpeg.size()));
    for (auto _ : state) {
        TExifData container;
        container.XMPPacket().SetRawXML(packet);
        container.SaveToGraphic(path.string());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * jpeg.size()));
    std::filesystem::remove(path);
}
BENCHMARK(BM_RewriteFile)->Arg(12 << 20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--print-template") == 0) {
        const std::string packet = CaptionedTemplate();
        std::fwrite(packet.data(), 1, packet.size(), stdout);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
