#pragma once
// A node of an XML document tree (see platform/XmlDocument.h).
//
// Nodes are shared: a parent holds its children, a child only refers back to
// its parent, so a node that the caller keeps stays valid after its document
// is gone (it then has no parent). Every walk over the tree, freeing included,
// is iterative, so a deep tree cannot exhaust the stack.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qm::xml {

// The numbers are the DOM's node type codes.
enum class NodeType {
    Element = 1,
    Text = 3,
    CData = 4,
    ProcessingInstruction = 7,
    Comment = 8,
    Document = 9,
};

// One attribute as written in the start tag, namespace declarations included
// ("xmlns" and "xmlns:p" have the prefix "xmlns" or the local name "xmlns" and
// the namespace kXmlnsNamespace). An unprefixed attribute is in no namespace.
struct Attribute {
    std::string QualifiedName;
    std::string Prefix;
    std::string LocalName;
    std::string NamespaceURI;
    std::string Value;
};

class Node;
using NodePtr = std::shared_ptr<Node>;

class Node : public std::enable_shared_from_this<Node> {
    struct PassKey {
        explicit PassKey() = default;
    };

public:
    // Only the document layer creates nodes; use Document, AddChild or the
    // parser.
    Node(PassKey, NodeType type, std::string name, std::string namespaceURI, std::string value);
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    NodeType Type() const noexcept { return type_; }

    // The qualified name of an element ("rdf:Description"), the target of a
    // processing instruction, or "#text", "#cdata-section", "#comment",
    // "#document".
    const std::string& NodeName() const noexcept { return name_; }
    // Element names split at their colon; other nodes have no prefix and
    // their node name as local name.
    std::string_view Prefix() const noexcept;
    std::string_view LocalName() const noexcept;
    // The namespace of an element, resolved when it was parsed or added;
    // empty when it has none and for other nodes.
    const std::string& NamespaceURI() const noexcept { return namespaceURI_; }
    // The text of a text, character-data or comment node, the data of a
    // processing instruction; empty for elements and the document node.
    const std::string& NodeValue() const noexcept { return value_; }

    const std::vector<NodePtr>& ChildNodes() const noexcept { return children_; }
    bool HasChildNodes() const noexcept { return !children_.empty(); }
    // The parent, or null for the document node and for a node whose
    // document is gone.
    NodePtr ParentNode() const { return parent_.lock(); }

    // Attributes in document order, then in the order they were added.
    const std::vector<Attribute>& Attributes() const noexcept { return attributes_; }
    // By qualified name as written ("xmlns:dc", "rdf:about"); null or empty
    // text when the element has no such attribute.
    const Attribute* FindAttribute(std::string_view qualifiedName) const noexcept;
    std::string GetAttribute(std::string_view qualifiedName) const;
    bool HasAttribute(std::string_view qualifiedName) const noexcept { return FindAttribute(qualifiedName) != nullptr; }
    // By namespace and local name.
    const Attribute* FindAttributeNS(std::string_view namespaceURI, std::string_view localName) const noexcept;
    std::string GetAttributeNS(std::string_view namespaceURI, std::string_view localName) const;

    // Adds the attribute or replaces the value of the one with this qualified
    // name. "xmlns:p" declares the prefix p for the elements added below this
    // one from now on. A prefixed name takes the namespace declared for its
    // prefix here or on an ancestor, or none. Raises EXmlError on anything but
    // an element, for a name that is not a qualified XML name, for a value
    // with characters XML cannot hold, and for a declaration XML forbids
    // (an empty namespace for a prefix, a binding of "xmlns" or of "xml" to
    // another namespace).
    void SetAttribute(std::string_view qualifiedName, std::string_view value);
    // Takes the attribute of this qualified name away; nothing when there
    // is none.
    void RemoveAttribute(std::string_view qualifiedName);

    // An element's text: the value of its only child when that is a text or
    // character-data node, empty text when it has no children. Anything else
    // raises EXmlError "Element "<name>" does not contain a single text node".
    // On other nodes, their value.
    std::string Text() const;
    // Makes the element hold one text node with this value (adding it to a
    // childless element); same error as Text() for other content, EXmlError
    // for characters XML cannot hold.
    void SetText(std::string_view text);
    // True for an element whose only child is a text or character-data node.
    bool IsTextElement() const noexcept;

    // Appends a new element as the last child of this element or document
    // node and returns it. A prefixed name takes the namespace of the nearest
    // "xmlns:<prefix>" attribute on this node or an ancestor, or none when
    // there is no such declaration. An unprefixed name takes this node's
    // prefix and namespace (so under "rdf:Bag" the name "li" becomes
    // "rdf:li"); under the document node it stays unprefixed and in no
    // namespace. No attribute is added. Raises EXmlError for a name that is
    // not a qualified XML name, for a second element under the document
    // node, and on text, comment and processing-instruction nodes.
    NodePtr AddChild(std::string_view qualifiedName);

    // Takes a child out of this node, with everything below it; a node that
    // is not a child of this one is left where it is.
    void RemoveChild(const NodePtr& child);

    // The namespace bound to a prefix ("" for the default namespace) on this
    // node or its ancestors: "xml" is always bound; empty when none is.
    std::string LookupNamespaceURI(std::string_view prefix) const;

private:
    friend class TreeBuilder;
    friend class Document;
    static NodePtr Create(NodeType type, std::string name, std::string namespaceURI = {}, std::string value = {});
    void AppendChild(NodePtr child);

    NodeType type_;
    std::string name_;
    std::string namespaceURI_;
    std::string value_;
    std::vector<NodePtr> children_;
    std::vector<Attribute> attributes_;
    std::weak_ptr<Node> parent_;
};

} // namespace qm::xml
