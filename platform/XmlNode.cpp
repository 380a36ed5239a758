/*
 * Holds an XML tree in which parents own their children through shared pointers and children point
 * back weakly, and lets callers read and edit it. Lookups scan a node's own attribute list, while
 * namespace lookup climbs the parent links to the nearest declaration. The editing methods check
 * their input before they change anything, so a refused edit leaves the tree as it was. A
 * namespace is resolved once, when an element or attribute is added, so a declaration must be set
 * before the names that use its prefix.
 */
#include "platform/XmlNode.h"

#include "platform/XmlDocument.h"
#include "platform/XmlError.h"
#include "platform/XmlNames.h"

#include <algorithm>

namespace qm::xml {
namespace {

std::string Quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

} // namespace

Node::Node(PassKey, NodeType type, std::string name, std::string namespaceURI, std::string value)
    : type_(type), name_(std::move(name)), namespaceURI_(std::move(namespaceURI)), value_(std::move(value))
{
}

// Frees the subtree without recursion: each child that is about to die hands
// its own children to the work list first, so no destructor below this one
// has children left to free.
Node::~Node()
{
    std::vector<NodePtr> pending = std::move(children_);
    while (!pending.empty()) {
        NodePtr node = std::move(pending.back());
        pending.pop_back();
        // A higher count means somebody else still holds this node, so its subtree must stay
        // whole. With root > a > b and a caller holding a, freeing root pops a with a count of 2
        // and leaves b under it.
        if (node.use_count() == 1) {
            for (NodePtr& child : node->children_)
                pending.push_back(std::move(child));
            node->children_.clear();
        }
    }
}

// The constructor has to be public for make_shared, so the private PassKey is what keeps outsiders
// from calling it. Being owned by a shared_ptr from the start is also what makes weak_from_this
// and shared_from_this work in the methods below.
NodePtr Node::Create(NodeType type, std::string name, std::string namespaceURI, std::string value)
{
    return std::make_shared<Node>(PassKey{}, type, std::move(name), std::move(namespaceURI), std::move(value));
}

// The child must not be null and must have no other parent: nothing here takes it out of an
// earlier child list.
void Node::AppendChild(NodePtr child)
{
    child->parent_ = weak_from_this();
    children_.push_back(std::move(child));
}

void Node::RemoveChild(const NodePtr& child)
{
    // Compares pointers, so only this very node matches, not one with equal content.
    const auto found = std::find(children_.begin(), children_.end(), child);
    if (found == children_.end())
        return;
    (*found)->parent_.reset();
    // Comes after the parent link is cleared, because erasing may drop the last reference. If the
    // argument refers into children_ itself, it no longer names the removed node after this.
    children_.erase(found);
}

std::string_view Node::Prefix() const noexcept
{
    // The view points into name_, so it must not outlive the node.
    return type_ == NodeType::Element ? PrefixOf(name_) : std::string_view();
}

std::string_view Node::LocalName() const noexcept
{
    return type_ == NodeType::Element ? LocalPartOf(name_) : std::string_view(name_);
}

// The pointer leads into attributes_, so adding or removing an attribute can leave it dangling.
const Attribute* Node::FindAttribute(std::string_view qualifiedName) const noexcept
{
    const auto it = std::find_if(attributes_.begin(), attributes_.end(),
                                 [&](const Attribute& a) { return a.QualifiedName == qualifiedName; });
    return it == attributes_.end() ? nullptr : &*it;
}

// A missing attribute and one with an empty value give the same result; use FindAttribute to tell
// them apart.
std::string Node::GetAttribute(std::string_view qualifiedName) const
{
    const Attribute* attribute = FindAttribute(qualifiedName);
    return attribute ? attribute->Value : std::string();
}

// Matches the stored namespace, so the prefix chosen in the text does not matter. An empty
// namespace with "id" finds a plain id attribute.
const Attribute* Node::FindAttributeNS(std::string_view namespaceURI, std::string_view localName) const noexcept
{
    const auto it = std::find_if(attributes_.begin(), attributes_.end(), [&](const Attribute& a) {
        return a.NamespaceURI == namespaceURI && a.LocalName == localName;
    });
    return it == attributes_.end() ? nullptr : &*it;
}

std::string Node::GetAttributeNS(std::string_view namespaceURI, std::string_view localName) const
{
    const Attribute* attribute = FindAttributeNS(namespaceURI, localName);
    return attribute ? attribute->Value : std::string();
}

std::string Node::LookupNamespaceURI(std::string_view prefix) const
{
    if (prefix == kXmlPrefix)
        return std::string(kXmlNamespace);
    if (prefix == kXmlnsPrefix)
        return std::string(kXmlnsNamespace);
    // The name of the attribute to look for: prefix "dc" gives "xmlns:dc", an empty prefix gives
    // "xmlns" alone.
    std::string declaration(kXmlnsPrefix);
    if (!prefix.empty())
        declaration.append(":").append(prefix);
    // Starts at this node and climbs, so the nearest declaration wins. A declaration with an empty
    // value also ends the climb, which is how xmlns="" cancels an outer default namespace. Each
    // step holds a shared pointer, so the node being read stays alive.
    for (NodePtr node = std::const_pointer_cast<Node>(shared_from_this()); node; node = node->ParentNode()) {
        if (const Attribute* attribute = node->FindAttribute(declaration))
            return attribute->Value;
    }
    return {};
}

// Removing a declaration does not alter namespaces already stored on elements and attributes.
void Node::RemoveAttribute(std::string_view qualifiedName)
{
    std::erase_if(attributes_, [&](const Attribute& a) { return a.QualifiedName == qualifiedName; });
}

void Node::SetAttribute(std::string_view qualifiedName, std::string_view value)
{
    if (type_ != NodeType::Element)
        throw EXmlError("Attributes can only be set on an element");
    if (!IsQualifiedName(qualifiedName))
        throw EXmlError(Quoted(qualifiedName) + " is not a valid attribute name");
    if (!IsXmlText(value))
        throw EXmlError("The value of attribute " + Quoted(qualifiedName) + " holds characters XML cannot hold");

    const std::string_view prefix = PrefixOf(qualifiedName);
    const std::string_view local = LocalPartOf(qualifiedName);
    std::string namespaceURI;
    if (prefix == kXmlnsPrefix) {
        if (value.empty())
            throw EXmlError("The namespace prefix " + Quoted(local) + " cannot be bound to an empty name");
        // The last test is true when just one side holds: binding xml to another namespace fails,
        // and so does binding another prefix to the xml namespace, while xml with its own
        // namespace passes.
        if (local == kXmlnsPrefix || value == kXmlnsNamespace || (local == kXmlPrefix) != (value == kXmlNamespace))
            throw EXmlError("The declaration " + Quoted(qualifiedName) + " binds a reserved prefix or namespace");
        namespaceURI = kXmlnsNamespace;
    } else if (prefix.empty() && local == kXmlnsPrefix) {
        // An empty value is allowed here, unlike for a prefix: it means that unprefixed elements
        // have no namespace.
        if (value == kXmlnsNamespace || value == kXmlNamespace)
            throw EXmlError("The default namespace cannot be a reserved namespace");
        namespaceURI = kXmlnsNamespace;
    } else if (!prefix.empty()) {
        namespaceURI = LookupNamespaceURI(prefix);
    }

    if (auto it = std::find_if(attributes_.begin(), attributes_.end(),
                               [&](const Attribute& a) { return a.QualifiedName == qualifiedName; });
        it != attributes_.end()) {
        // The attribute keeps its position and stored namespace; only the value changes.
        it->Value = value;
        return;
    }
    attributes_.push_back(Attribute{std::string(qualifiedName), std::string(prefix), std::string(local),
                                    std::move(namespaceURI), std::string(value)});
}

// False for an element with no children, so Text and SetText deal with that case first. A comment
// beside the text makes two children and also gives false.
bool Node::IsTextElement() const noexcept
{
    return type_ == NodeType::Element && children_.size() == 1 &&
           (children_.front()->type_ == NodeType::Text || children_.front()->type_ == NodeType::CData);
}

std::string Node::Text() const
{
    if (type_ != NodeType::Element && type_ != NodeType::Document)
        return value_;
    if (children_.empty())
        return {};
    // A document node that has children ends here too, since IsTextElement accepts only elements.
    if (!IsTextElement())
        throw EXmlError("Element " + Quoted(name_) + " does not contain a single text node");
    return children_.front()->value_;
}

void Node::SetText(std::string_view text)
{
    if (!IsXmlText(text))
        throw EXmlError("The text for " + Quoted(name_) + " holds characters XML cannot hold");
    if (type_ == NodeType::Text) {
        value_ = text;
        return;
    }
    if (type_ != NodeType::Element)
        throw EXmlError("Only elements and text nodes hold text");
    if (children_.empty()) {
        AppendChild(Create(NodeType::Text, "#text", {}, std::string(text)));
        return;
    }
    if (!IsTextElement())
        throw EXmlError("Element " + Quoted(name_) + " does not contain a single text node");
    // A reference to the slot in children_, so that assigning to it below swaps the node in place.
    NodePtr& child = children_.front();
    // A character-data section cannot hold its own end marker, and a carriage
    // return written inside one would come back as a line feed; such text
    // goes into a plain text node instead.
    if (child->type_ == NodeType::CData &&
        (text.find("]]>") != std::string_view::npos || text.find('\r') != std::string_view::npos)) {
        NodePtr replacement = Create(NodeType::Text, "#text", {}, std::string(text));
        // AppendChild would add a second child, so the parent link is set by hand here.
        replacement->parent_ = weak_from_this();
        child = std::move(replacement);
        return;
    }
    // The node itself stays, so a character-data section remains one and pointers to it see the
    // new text.
    child->value_ = text;
}

NodePtr Node::AddChild(std::string_view qualifiedName)
{
    if (type_ != NodeType::Element && type_ != NodeType::Document)
        throw EXmlError("Only elements and the document node can hold elements");
    if (!IsQualifiedName(qualifiedName) || PrefixOf(qualifiedName) == kXmlnsPrefix)
        throw EXmlError(Quoted(qualifiedName) + " is not a valid element name");
    // Comments and processing instructions beside the top level element do not count.
    if (type_ == NodeType::Document &&
        std::any_of(children_.begin(), children_.end(),
                    [](const NodePtr& child) { return child->type_ == NodeType::Element; }))
        throw EXmlError("Only one top level element is allowed in an XML document");

    std::string name(qualifiedName);
    std::string namespaceURI;
    if (!PrefixOf(qualifiedName).empty()) {
        namespaceURI = LookupNamespaceURI(PrefixOf(qualifiedName));
    } else if (type_ == NodeType::Element) {
        if (!Prefix().empty())
            name = std::string(Prefix()) + ":" + name;
        // Copied from this node and not looked up, so the child agrees with its parent's stored
        // namespace.
        namespaceURI = namespaceURI_;
    }
    NodePtr child = Create(NodeType::Element, std::move(name), std::move(namespaceURI));
    AppendChild(child);
    return child;
}

} // namespace qm::xml
