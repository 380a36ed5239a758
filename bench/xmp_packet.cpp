// Reading a packet into the model and writing the model out again, for
// packets from 25 KB to 800 KB: the time per byte should stay flat (the
// schema list is a search tree, nothing walks a list per property).

#include "metadata/XMPPacket.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace qm;

// A packet of about `size` bytes in the shapes that files carry: simple
// properties as attributes and elements, bags, language alternatives and a
// history of structures, spread over several namespaces.
std::string MakePacket(std::size_t size)
{
    std::string text = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                       "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
    for (int block = 0; text.size() < size; ++block) {
        const std::string n = std::to_string(block);
        text += "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
                " xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\""
                " xmlns:stEvt=\"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#\""
                " xmlns:c" + n + "=\"urn:custom:" + n + "\" c" + n + ":Label=\"label &amp; more " + n + "\">\n"
                "<dc:format>image/jpeg</dc:format>\n"
                "<dc:subject" + n + "><rdf:Bag>";
        for (int i = 0; i < 8; ++i)
            text += "<rdf:li>keyword " + std::to_string(i) + "</rdf:li>";
        text += "</rdf:Bag></dc:subject" + n + ">\n"
                "<dc:title" + n + "><rdf:Alt><rdf:li xml:lang=\"x-default\">Title " + n +
                "</rdf:li><rdf:li xml:lang=\"de\">Titel</rdf:li></rdf:Alt></dc:title" + n + ">\n"
                "<xmpMM:History" + n + "><rdf:Seq>";
        for (int i = 0; i < 4; ++i)
            text += "<rdf:li stEvt:action=\"saved\" stEvt:instanceID=\"xmp.iid:" + n + "-" + std::to_string(i) +
                    "\" stEvt:when=\"2022-11-28T19:51:50+02:00\" stEvt:changed=\"/\"/>";
        text += "</rdf:Seq></xmpMM:History" + n + ">\n"
                "<c" + n + ":Nested rdf:parseType=\"Resource\"><c" + n + ":Inner>value</c" + n + ":Inner></c" + n +
                ":Nested>\n"
                "</rdf:Description>\n";
    }
    text += "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    return text;
}

void BM_ReadAndWritePacket(benchmark::State& state)
{
    const std::string text = MakePacket(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        TXMPPacket packet;
        packet.SetRawXML(text);
        packet.ResetRawXMLCache();
        benchmark::DoNotOptimize(packet.RawXML().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.SetComplexityN(static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadAndWritePacket)->DenseRange(25 << 10, 100 << 10, 25 << 10)->Arg(200 << 10)->Arg(400 << 10)
    ->Arg(800 << 10)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// The model alone, written from a packet read once.
void BM_WriteModel(benchmark::State& state)
{
    TXMPPacket packet;
    packet.SetRawXML(MakePacket(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        packet.ResetRawXMLCache();
        benchmark::DoNotOptimize(packet.RawXML().data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WriteModel)->DenseRange(25 << 10, 100 << 10, 25 << 10)->Arg(200 << 10)->Arg(400 << 10)
    ->Arg(800 << 10)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
