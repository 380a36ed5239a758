/*
 * Turns the schema list into packet text by appending to one string, so nothing is held back or
 * reordered. WriteXMPPacket opens an rdf:Description for each schema and hands its properties to
 * WriteProperties. That function and WriteProperty call each other to descend through structures
 * and arrays, with the level carrying the indentation. Namespace prefixes are chosen in
 * WrittenPrefix alone, so that declarations and element names agree.
 */
#include "metadata/XMPWriter.h"

#include "metadata/XMPNamespaces.h"
#include "platform/XmlDocument.h"
#include "metadata/XMPProperty.h"
#include "metadata/XMPSchemaList.h"

namespace qm {

namespace {

// Leaves x:xmpmeta and rdf:RDF open for the footer to close. The rdf prefix bound here serves
// every rdf: element written below.
constexpr std::string_view PacketHeader =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"OstrelExifVersion=1.5.3\">\n"
    "\t<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
constexpr std::string_view PacketFooter = "\t</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?> ";

// Stands in for a prefix that cannot be declared: an empty one (a property
// read from a default namespace), "xmlns", or "rdf" and "xml" bound to
// namespaces other than their own.
constexpr std::string_view SubstitutePrefix = "ns";

void AppendEscaped(std::string& out, std::string_view text)
{
    // plain marks the start of the text not yet copied, so ordinary characters go out in runs. For
    // "a<b" the loop appends "a" and "&lt;", and the last append adds "b".
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view entity;
        switch (text[i]) {
        case '"': entity = "&quot;"; break;
        case '&': entity = "&amp;"; break;
        case '\'': entity = "&apos;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '\r': entity = "&#xD;"; break;
        default: continue;
        }
        out.append(text, plain, i - plain).append(entity);
        plain = i + 1;
    }
    out.append(text, plain, std::string_view::npos);
}

void AppendIndent(std::string& out, int level)
{
    out.append(static_cast<std::size_t>(level), '\t');
}

// The prefix a namespace is written with: none for no namespace (which
// needs no declaration), "xml" for the XML namespace, which cannot be bound
// to any other.
std::string_view WrittenPrefix(const TXMPNamespaceInfo& info)
{
    const auto uri = info.URI();
    if (uri.empty())
        return {};
    // Decided by the URI before the model's prefix is looked at, so the XML namespace is written
    // as "xml" whatever prefix it was given.
    if (uri == xml::kXmlNamespace)
        return xml::kXmlPrefix;
    const auto prefix = info.Prefix();
    if (prefix.empty() || prefix == xml::kXmlnsPrefix || prefix == xml::kXmlPrefix ||
        (prefix == "rdf" && uri != ns::kRdf))
        return SubstitutePrefix;
    return prefix;
}

void AppendDeclaration(std::string& out, const TXMPNamespaceInfo& info)
{
    const auto prefix = WrittenPrefix(info);
    if (prefix.empty())
        return;
    out.append(" xmlns:").append(prefix).append("=\"");
    AppendEscaped(out, info.URI());
    out.push_back('"');
}

void AppendQualifiedName(std::string& out, const TXMPProperty& property)
{
    const auto prefix = WrittenPrefix(property.NamespaceInfo());
    if (!prefix.empty())
        out.append(prefix).push_back(':');
    out.append(property.Name());
}

std::string_view ContainerName(TXMPPropertyKind kind)
{
    switch (kind) {
    case TXMPPropertyKind::xpStructure: return "rdf:Description";
    case TXMPPropertyKind::xpAltArray: return "rdf:Alt";
    case TXMPPropertyKind::xpBagArray: return "rdf:Bag";
    case TXMPPropertyKind::xpSeqArray: return "rdf:Seq";
    case TXMPPropertyKind::xpSimple: break;
    }
    // WriteProperty finishes simple properties before it asks for a container, so this empty name
    // is not written.
    return {};
}

void WriteProperty(std::string& out, const TXMPProperty& property, int level)
{
    const auto* parent = property.ParentProperty();
    // Members of a structure are elements with their own names; members of any array kind become
    // rdf:li.
    const bool isItem = parent && parent->Kind() != TXMPPropertyKind::xpStructure;

    std::string declaration;
    // An rdf:li needs no declaration, as the property's own prefix does not appear in it.
    if (!isItem && !property.ParentNamespace())
        AppendDeclaration(declaration, property.NamespaceInfo());
    std::string qualifiedName;
    AppendQualifiedName(qualifiedName, property);

    AppendIndent(out, level);
    if (isItem) {
        out.append("<rdf:li");
        // In an Alt array the item's name holds its language, so it goes into xml:lang and not
        // into an element name.
        if (parent->Kind() == TXMPPropertyKind::xpAltArray) {
            out.append(" xml:lang=\"");
            AppendEscaped(out, property.Name());
            out.push_back('"');
        }
        out.push_back('>');
    }

    if (property.Kind() == TXMPPropertyKind::xpSimple) {
        if (!isItem)
            out.append("<").append(qualifiedName).append(declaration).append(">");
        // The value follows its start tag directly and the end tag follows the value, because
        // added line breaks or tabs would become part of the text.
        AppendEscaped(out, property.Value());
        out.append("</").append(isItem ? std::string_view("rdf:li") : std::string_view(qualifiedName)).append(">\n");
        return;
    }

    const auto container = ContainerName(property.Kind());
    if (isItem)
        out.push_back('\n');
    else
        out.append("<").append(qualifiedName).append(declaration).append(">\n");
    AppendIndent(out, level);
    out.append("\t<").append(container).append(">\n");
    // The container sits one tab deeper than the property and its members two: a property at level
    // 3 has its container at 4 and its members at 5. A container without members is still written,
    // as an empty pair of tags.
    WriteProperties(out, property, level + 2);
    AppendIndent(out, level);
    out.append("\t</").append(container).append(">\n");
    AppendIndent(out, level);
    out.append("</").append(isItem ? std::string_view("rdf:li") : std::string_view(qualifiedName)).append(">\n");
}

} // namespace

std::string EscapeXML(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    AppendEscaped(escaped, text);
    return escaped;
}

void WriteProperties(std::string& out, const IXMPPropertyCollection& list, int level)
{
    auto properties = list.GetEnumerator();
    while (properties.MoveNext())
        WriteProperty(out, properties.Current(), level);
}

void WriteXMPPacket(std::string& out, std::string_view aboutValue, const TXMPSchemaList& schemas)
{
    out.append(PacketHeader);
    for (int i = 0; i < schemas.Count(); ++i) {
        const auto& schema = schemas.At(i);
        out.append("\t\t<rdf:Description rdf:about=\"");
        AppendEscaped(out, aboutValue);
        out.push_back('"');
        // Declared on the rdf:Description, the schema's prefix is in scope for everything inside
        // it.
        AppendDeclaration(out, schema.NamespaceInfo());
        out.append(">\n");
        // Level 3 is one tab deeper than the rdf:Description, which is written with two.
        WriteProperties(out, schema, 3);
        out.append("\t\t</rdf:Description>\n");
    }
    out.append(PacketFooter);
}

} // namespace qm
