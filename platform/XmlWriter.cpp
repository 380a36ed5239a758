#include "platform/XmlDocument.h"

#include <algorithm>
#include <vector>

namespace qm::xml {
namespace {

void AppendEscapedText(std::string& out, std::string_view text)
{
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // A literal carriage return would come back as a line feed.
        case '\r': out += "&#xD;"; break;
        default: out += c;
        }
    }
}

// Attribute values also lose literal tabs and line breaks to spaces when they
// are read, so those go out as references too.
void AppendEscapedAttribute(std::string& out, std::string_view value)
{
    for (const char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '"': out += "&quot;"; break;
        case '\r': out += "&#xD;"; break;
        case '\n': out += "&#xA;"; break;
        case '\t': out += "&#x9;"; break;
        default: out += c;
        }
    }
}

void AppendStartTag(std::string& out, const Node& element)
{
    out += '<';
    out += element.NodeName();
    for (const Attribute& attribute : element.Attributes()) {
        out += ' ';
        out += attribute.QualifiedName;
        out += "=\"";
        AppendEscapedAttribute(out, attribute.Value);
        out += '"';
    }
}

void AppendLeaf(std::string& out, const Node& node)
{
    switch (node.Type()) {
    case NodeType::Text: AppendEscapedText(out, node.NodeValue()); break;
    case NodeType::CData: out.append("<![CDATA[").append(node.NodeValue()).append("]]>"); break;
    case NodeType::Comment: out.append("<!--").append(node.NodeValue()).append("-->"); break;
    case NodeType::ProcessingInstruction:
        out.append("<?").append(node.NodeName());
        if (!node.NodeValue().empty())
            out.append(" ").append(node.NodeValue());
        out += "?>";
        break;
    case NodeType::Element:
        AppendStartTag(out, node);
        out += "/>";
        break;
    case NodeType::Document: break;
    }
}

// Indenting is safe only where the children hold no text: there the added
// white space is dropped again on reading; next to text it would join it.
bool HoldsText(const Node& element)
{
    for (const NodePtr& child : element.ChildNodes()) {
        if (child->Type() == NodeType::Text || child->Type() == NodeType::CData)
            return true;
    }
    return false;
}

void AppendIndent(std::string& out, std::size_t depth)
{
    out += '\n';
    out.append(std::min(depth, kMaxIndent), '\t');
}

// Writes a node and its subtree without recursion; `depth` is the indent of
// the node's own line.
void AppendTree(std::string& out, const Node& top, std::size_t depth)
{
    if (top.Type() != NodeType::Element || !top.HasChildNodes()) {
        AppendLeaf(out, top);
        return;
    }
    struct Frame {
        const Node* element;
        std::size_t next;
        std::size_t depth;
        bool indented;
    };
    std::vector<Frame> open;
    const auto enter = [&](const Node& element, std::size_t level, bool insideText) {
        AppendStartTag(out, element);
        out += '>';
        open.push_back(Frame{&element, 0, level, !insideText && !HoldsText(element)});
    };
    enter(top, depth, false);
    while (!open.empty()) {
        Frame& frame = open.back();
        const auto& children = frame.element->ChildNodes();
        if (frame.next < children.size()) {
            const Node& child = *children[frame.next++];
            if (frame.indented)
                AppendIndent(out, frame.depth + 1);
            if (child.Type() == NodeType::Element && child.HasChildNodes())
                enter(child, frame.depth + 1, !frame.indented);
            else
                AppendLeaf(out, child);
            continue;
        }
        if (frame.indented)
            AppendIndent(out, frame.depth);
        out.append("</").append(frame.element->NodeName()).append(">");
        open.pop_back();
    }
}

} // namespace

std::string Serialize(const Node& node)
{
    std::string out;
    if (node.Type() != NodeType::Document) {
        AppendTree(out, node, 0);
        return out;
    }
    for (const NodePtr& child : node.ChildNodes()) {
        AppendTree(out, *child, 0);
        out += '\n';
    }
    return out;
}

} // namespace qm::xml
