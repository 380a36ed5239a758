// Parses arbitrary text; whatever parses must serialise to text that parses
// to the same tree and serialises identically again.

#include "platform/XmlDocument.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Kinds, names, namespaces, values and attributes in document order.
std::string Dump(const qm::xml::Node& root)
{
    std::string out;
    std::vector<const qm::xml::Node*> pending{&root};
    while (!pending.empty()) {
        const qm::xml::Node* node = pending.back();
        pending.pop_back();
        out += std::to_string(static_cast<int>(node->Type())) + '|' + node->NodeName() + '|' +
               node->NamespaceURI() + '|' + node->NodeValue() + '|';
        for (const qm::xml::Attribute& a : node->Attributes())
            out += a.QualifiedName + '{' + a.NamespaceURI + "}=" + a.Value + '|';
        out += std::to_string(node->ChildNodes().size()) + '\n';
        for (auto it = node->ChildNodes().rbegin(); it != node->ChildNodes().rend(); ++it)
            pending.push_back(it->get());
    }
    return out;
}

// Reads every element's text the way the record's readers do.
void ReadAllTexts(const qm::xml::Node& root)
{
    std::vector<const qm::xml::Node*> pending{&root};
    while (!pending.empty()) {
        const qm::xml::Node* node = pending.back();
        pending.pop_back();
        try {
            (void)node->Text();
        } catch (const qm::xml::EXmlError&) {
        }
        for (const auto& child : node->ChildNodes())
            pending.push_back(child.get());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    qm::xml::Document first;
    if (!first.TryLoadFromXML(text))
        return 0;
    ReadAllTexts(*first.DocumentNode());

    const std::string written = first.XML();
    qm::xml::Document second;
    if (!second.TryLoadFromXML(written))
        std::abort(); // The serialiser wrote text its own parser refuses.
    if (Dump(*first.DocumentNode()) != Dump(*second.DocumentNode()))
        std::abort(); // The round trip changed the tree.
    if (second.XML() != written)
        std::abort(); // Writing is not stable.
    return 0;
}
