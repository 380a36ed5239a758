#pragma once
// The XML document layer: parse UTF-8 text into a node tree, walk and edit the
// tree, serialise it back to UTF-8 text.
//
// Parsing is strict. The text must be a well-formed XML 1.0 document that is
// also namespace-well-formed (every prefix declared, no prefix undeclared,
// qualified names with at most one colon); a document type declaration is
// refused outright, so no entity is ever expanded and nothing outside the
// text is fetched. Elements nested deeper than kMaxDepth are refused, and so
// is a text longer than kMaxTextSize, before any of it is parsed.
//
// What the tree keeps: under the document node the top-level comments,
// processing instructions ("xpacket" among them) and the root element, in
// order (the XML declaration is not a node); under elements, elements, text,
// character-data sections, comments and processing instructions in document
// order. Adjacent character data (with its references resolved) forms one
// text node; a text node that holds only spaces, tabs, line feeds and
// carriage returns is dropped, whatever xml:space says. Attributes keep the
// order and names of the start tag, namespace declarations among them.
//
// Serialising writes UTF-8 without an XML declaration: each top-level node on
// its own line; an element whose children are all elements, comments or
// processing instructions has each child on its own line, indented by one tab
// per level below the root element; an element that holds text is written on
// one line with nothing added to its content; an element without children as
// an empty-element tag. Attributes are written in order with double quotes.
// Text escapes "&", "<" and ">"; attribute values escape "&", "<" and '"' and
// write tab, line feed and carriage return as character references, as text
// writes a carriage return, so parsing the output gives the same tree.

#include "platform/XmlConstants.h"
#include "platform/XmlError.h"
#include "platform/XmlNode.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qm::xml {

class Document {
public:
    // An empty document: a document node without children.
    Document();
    Document(Document&&) noexcept = default;
    Document& operator=(Document&&) noexcept = default;

    // Replaces the tree by the one parsed from the text; empty text gives an
    // empty document. Raises EParseError and keeps the previous tree when
    // the text is not acceptable.
    void LoadFromXML(std::string_view text);
    // The same without raising: true when the tree now holds the text; false
    // keeps the previous tree and puts the parse error into error when given.
    bool TryLoadFromXML(std::string_view text, std::optional<EParseError>* error = nullptr);

    // The tree as UTF-8 text (layout above); empty for an empty document.
    std::string XML() const;

    const NodePtr& DocumentNode() const noexcept { return root_; }
    // The top-level element, or null.
    NodePtr DocumentElement() const;

private:
    NodePtr root_;
};

// Serialises a subtree: a document node as Document::XML() does, any other
// node as it would appear there at the top level.
std::string Serialize(const Node& node);

} // namespace qm::xml
