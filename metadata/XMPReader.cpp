#include "metadata/XMPReader.h"

#include "metadata/FormatConstants.h"
#include "metadata/StreamIO.h"
#include "metadata/XMPErrors.h"
#include "metadata/XMPNamespaces.h"
#include "metadata/XMPPacket.h"
#include "metadata/XMPSourceNode.h"
#include "platform/AsciiCase.h"

#include <algorithm>

namespace qm {

namespace {

std::string_view TrimBlanksAndControls(std::string_view text)
{
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Every byte from the position to the end. The buffer grows with the bytes
// that arrive, not with the size the stream announces; a stream that ends
// early raises EReadError.
std::string ReadRest(TStream& stream)
{
    auto remaining = stream.Remaining();
    std::string buffer;
    while (remaining > 0) {
        const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(remaining, TStream::CopyChunkSize));
        const auto start = buffer.size();
        buffer.resize(start + chunk);
        stream.ReadBuffer(buffer.data() + start, chunk);
        remaining -= static_cast<std::int64_t>(chunk);
    }
    return buffer;
}

bool IsDescription(const xml::Node& node)
{
    return node.Type() == xml::NodeType::Element && node.NamespaceURI() == ns::kRdf &&
           EqualsIgnoringAsciiCase(node.NodeName(), "rdf:Description");
}

} // namespace

const xml::Node* FindRDFNode(const xml::Document& document)
{
    for (const auto& node : document.DocumentNode()->ChildNodes()) {
        if (node->Type() != xml::NodeType::Element)
            continue;
        const auto localName = node->LocalName();
        if (localName == "RDF")
            return node.get();
        if (localName == "xmpmeta" || localName == "xapmeta") {
            for (const auto& child : node->ChildNodes())
                if (child->Type() == xml::NodeType::Element && child->NodeName() == "rdf:RDF")
                    return child.get();
            return nullptr;
        }
    }
    return nullptr;
}

bool IsNamespaceDeclaration(const xml::Attribute& attribute)
{
    return attribute.Prefix == xml::kXmlnsPrefix || attribute.NamespaceURI == xml::kXmlnsNamespace;
}

void CutXMLPrefixedElement(std::string& text)
{
    const auto start = text.find("<xml:");
    if (start == std::string::npos)
        return;
    const auto closingTag = text.find("</xml:", start);
    if (closingTag == std::string::npos)
        return;
    const auto end = text.find('>', closingTag);
    text.erase(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

bool TXMPPacket::TryLoadFromStream(TStream& stream)
{
    // A JPEG segment's XMP signature is skipped when it is there whole.
    MatchSignature(stream, XMPSignature, false);
    // Refused unread: the parse below would refuse it anyway, after the
    // whole text had been held in memory.
    const std::int64_t size = stream.Remaining();
    if (size > static_cast<std::int64_t>(xml::kMaxTextSize))
        throw EXMPPacketTooLarge(size, static_cast<long long>(xml::kMaxTextSize));

    std::string buffer = ReadRest(stream);
    std::replace(buffer.begin(), buffer.end(), '\0', ' ');

    std::string_view text = TrimBlanksAndControls(buffer);
    std::string withoutXMLElement;
    if (text.find("<xml:") != std::string_view::npos) {
        withoutXMLElement = text;
        CutXMLPrefixedElement(withoutXMLElement);
        text = withoutXMLElement;
    }

    xml::Document document;
    if (!document.TryLoadFromXML(text))
        return false;
    const auto* rdf = FindRDFNode(document);
    if (!rdf)
        return false;

    // The new content is built aside and taken over in one go, so that
    // nothing changes when building it fails.
    TXMPSchemaList schemas;
    std::string about;
    for (const auto& description : rdf->ChildNodes()) {
        if (!IsDescription(*description))
            continue;
        if (about.empty()) {
            about = description->GetAttributeNS(ns::kRdf, "about");
            if (about.empty())
                about = description->GetAttribute("about");
        }
        for (const auto& attribute : description->Attributes()) {
            if (IsNamespaceDeclaration(attribute) || attribute.NamespaceURI.empty() ||
                attribute.NamespaceURI == ns::kRdf)
                continue;
            schemas.FindOrAdd(this, attribute.NamespaceURI).LoadProperty(TXMPSourceNode(attribute));
        }
        for (const auto& child : description->ChildNodes()) {
            if (child->Type() != xml::NodeType::Element || child->NamespaceURI().empty())
                continue;
            schemas.FindOrAdd(this, child->NamespaceURI()).LoadProperty(TXMPSourceNode(*child));
        }
    }

    // Text that opens with the xpacket instruction is kept as it came (a file
    // then receives exactly that text); anything else as the parsed document.
    std::string rawXML;
    if (buffer.size() > XMPPacketStart.size() && buffer.starts_with(XMPPacketStart))
        rawXML = std::move(buffer);
    else
        rawXML = document.XML();

    ClearContents(true);
    FRawXMLCache = std::move(rawXML);
    FSchemas.Swap(schemas);
    FAboutAttributeValue = std::move(about);
    Changed(false);
    return true;
}

} // namespace qm
