/*
 * Turns XML text into a node tree by feeding it to expat in chunks and building nodes from the
 * events. ParseDocument registers small C callbacks that pass each event to one TreeBuilder, which
 * appends nodes to the innermost open element. Text is collected until the next markup event, and
 * namespace declarations come into force at a start tag and are undone at its end tag. The first
 * rule broken is recorded and stops expat, and ParseDocument then returns that error in place of
 * the tree.
 */
#include "platform/XmlParser.h"

#include "platform/XmlDocument.h"
#include "platform/XmlNames.h"

#include <expat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qm::xml {

// Receives expat's events and grows the tree. Expat is used without its own
// namespace processing so that declarations stay attributes in their written
// order; namespace well-formedness is checked here instead.
class TreeBuilder {
public:
    // The document node sits at the bottom of open_ and is never popped by a matching end tag, so
    // open_.back() exists even outside the top level element.
    explicit TreeBuilder(XML_Parser parser) : parser_(parser), document_(Node::Create(NodeType::Document, "#document"))
    {
        open_.push_back(document_);
    }

    // Meant to be called once, at the end, since it leaves document_ null.
    NodePtr TakeDocument() { return std::move(document_); }
    const std::optional<EParseError>& Error() const noexcept { return error_; }

    void StartElement(const XML_Char* name, const XML_Char** attributes);
    void EndElement();
    // Expat may deliver one run of text in several calls, for example at a chunk border, so the
    // pieces are joined here and made into a node later.
    void Characters(std::string_view data) { (inCData_ ? cdata_ : text_).append(data); }
    void StartCData();
    void EndCData();
    void Comment(const XML_Char* data);
    void ProcessingInstruction(const XML_Char* target, const XML_Char* data);
    // With no document type declaration a text cannot define entities of its own; the predefined
    // ones and character references still work.
    void RefuseDoctype() { Fail("a document type declaration is not allowed"); }

private:
    // One declaration in scope: the prefix it binds ("" for the default
    // namespace) and the namespace it had before, restored on the end tag.
    struct Binding {
        std::string prefix;
        // Empty when the prefix was not bound at all, which differs from being bound to "" by
        // xmlns="".
        std::optional<std::string> previous;
    };

    // Records the first error and stops expat, which may still deliver an
    // event or two; every handler ignores events after an error.
    void Fail(std::string reason);
    void FlushText();
    void Append(NodePtr node) { open_.back()->AppendChild(std::move(node)); }
    bool Declare(const Attribute& attribute, std::vector<Binding>& bindings);
    std::optional<std::string> Resolve(std::string_view prefix) const;

    XML_Parser parser_;
    NodePtr document_;
    // The path from the document node down to the current element; new nodes go under the last
    // entry.
    std::vector<NodePtr> open_;
    // One entry for each open element, even one that declares nothing, so that EndElement can pop
    // without asking.
    std::vector<std::vector<Binding>> scopes_;
    // Holds just the innermost binding of each prefix; the outer ones wait in scopes_. The prefix
    // xml is never entered, as Resolve answers it directly.
    std::unordered_map<std::string, std::string> inScope_;
    std::string text_;
    std::string cdata_;
    bool inCData_ = false;
    std::optional<EParseError> error_;
};

void TreeBuilder::Fail(std::string reason)
{
    if (error_)
        return;
    // Expat counts lines from 1 but columns from 0, hence the added 1.
    error_.emplace(std::move(reason), static_cast<std::size_t>(XML_GetCurrentLineNumber(parser_)),
                   static_cast<std::size_t>(XML_GetCurrentColumnNumber(parser_)) + 1);
    // XML_FALSE ends the parse for good instead of pausing it. XML_Parse then reports failure,
    // which sends ParseDocument to look at error_.
    XML_StopParser(parser_, XML_FALSE);
}

// Text between two markup events becomes one node unless it is white space
// only; mixed-content indentation is thereby dropped, meaningful text kept.
void TreeBuilder::FlushText()
{
    if (text_.empty())
        return;
    // In "<a> <b/> x </a>" the first space is dropped, while " x " is kept with its spaces. The
    // node goes to the innermost open element, so callers flush before they change open_.
    if (!IsXmlWhitespace(text_))
        Append(Node::Create(NodeType::Text, "#text", {}, std::move(text_)));
    // Needed in both cases: white space must not run into the next text, and a moved-from string
    // has no guaranteed content.
    text_.clear();
}

// An empty prefix asks for the default namespace. No result means undeclared, and the caller
// decides whether that is an error.
std::optional<std::string> TreeBuilder::Resolve(std::string_view prefix) const
{
    if (prefix == kXmlPrefix)
        return std::string(kXmlNamespace);
    const auto it = inScope_.find(std::string(prefix));
    if (it == inScope_.end())
        return std::nullopt;
    return it->second;
}

// Records a namespace declaration, refusing those that the Namespaces in XML
// recommendation forbids. Returns false after reporting the error.
bool TreeBuilder::Declare(const Attribute& attribute, std::vector<Binding>& bindings)
{
    // A plain "xmlns" has no prefix and binds ""; "xmlns:dc" binds its local name, "dc".
    const bool isDefault = attribute.Prefix.empty();
    const std::string prefix = isDefault ? std::string() : attribute.LocalName;
    const std::string& uri = attribute.Value;
    if (!isDefault && uri.empty()) {
        Fail("the namespace prefix \"" + prefix + "\" is bound to an empty name");
        return false;
    }
    // A default declaration may not name the xml namespace. For a prefix, being xml and naming
    // that namespace must go together, so either one alone is refused.
    const bool reserved = prefix == kXmlnsPrefix || uri == kXmlnsNamespace ||
                          (isDefault ? uri == kXmlNamespace : (prefix == kXmlPrefix) != (uri == kXmlNamespace));
    if (reserved) {
        Fail("the declaration \"" + attribute.QualifiedName + "\" binds a reserved prefix or namespace");
        return false;
    }
    if (prefix == kXmlPrefix)
        return true; // Declaring xml to its own namespace is allowed and changes nothing.
    std::optional<std::string> previous;
    if (const auto it = inScope_.find(prefix); it != inScope_.end())
        previous = it->second;
    // If an outer tag bound p to "urn:a" and this one binds it to "urn:b", "urn:a" is saved here
    // and "urn:b" applies until this element ends. Expat refuses a repeated attribute name, so a
    // prefix is saved at most once for each tag.
    bindings.push_back(Binding{prefix, std::move(previous)});
    inScope_[prefix] = uri;
    return true;
}

void TreeBuilder::StartElement(const XML_Char* name, const XML_Char** attributes)
{
    if (error_)
        return;
    FlushText();
    // The document node is counted in open_, so the size equals the level of the element about to
    // open. With a limit of 3, a fourth level sees size 4 and fails.
    if (open_.size() > kMaxDepth) {
        Fail("elements are nested more than " + std::to_string(kMaxDepth) + " levels deep");
        return;
    }
    const std::string_view qualifiedName(name);
    // Expat accepts colons anywhere when its namespace processing is off, so "a:b:c", ":a" and
    // "a:" have to be caught here.
    if (std::count(qualifiedName.begin(), qualifiedName.end(), ':') > 1 || qualifiedName.front() == ':' ||
        qualifiedName.back() == ':') {
        Fail("\"" + std::string(qualifiedName) + "\" is not a qualified name");
        return;
    }

    std::vector<Attribute> list;
    // Expat passes names and values alternately and ends the array with a null pointer.
    for (const XML_Char** a = attributes; *a; a += 2) {
        const std::string_view attributeName(a[0]);
        if (std::count(attributeName.begin(), attributeName.end(), ':') > 1 || attributeName.front() == ':' ||
            attributeName.back() == ':') {
            Fail("\"" + std::string(attributeName) + "\" is not a qualified name");
            return;
        }
        list.push_back(Attribute{std::string(attributeName), std::string(PrefixOf(attributeName)),
                                 std::string(LocalPartOf(attributeName)), {}, a[1]});
    }

    // Declarations first: they apply to the element's own name and to every
    // attribute of its start tag, wherever they stand in it.
    std::vector<Binding>& bindings = scopes_.emplace_back();
    for (Attribute& attribute : list) {
        if (attribute.Prefix == kXmlnsPrefix || attribute.QualifiedName == kXmlnsPrefix) {
            attribute.NamespaceURI = kXmlnsNamespace;
            if (!Declare(attribute, bindings))
                return;
        }
    }
    for (Attribute& attribute : list) {
        // The default namespace does not apply to attributes, so unprefixed ones stay in no
        // namespace. Declarations already received theirs above.
        if (attribute.Prefix.empty() || attribute.Prefix == kXmlnsPrefix)
            continue;
        std::optional<std::string> uri = Resolve(attribute.Prefix);
        if (!uri) {
            Fail("the prefix \"" + attribute.Prefix + "\" of attribute \"" + attribute.QualifiedName +
                 "\" is not declared");
            return;
        }
        attribute.NamespaceURI = std::move(*uri);
    }
    // Two attributes with different prefixes for one namespace are the same
    // attribute to a namespace-aware reader.
    std::vector<std::pair<std::string_view, std::string_view>> expanded;
    for (const Attribute& attribute : list) {
        if (!attribute.Prefix.empty() && attribute.Prefix != kXmlnsPrefix)
            expanded.emplace_back(attribute.NamespaceURI, attribute.LocalName);
    }
    // Sorting puts equal pairs side by side for adjacent_find. With a and b both bound to "u", a:x
    // and b:x each give ("u", "x") and are refused. The pairs are views into list, so this must
    // finish before list is moved into the element.
    std::sort(expanded.begin(), expanded.end());
    if (std::adjacent_find(expanded.begin(), expanded.end()) != expanded.end()) {
        Fail("an attribute appears twice in one start tag under different prefixes");
        return;
    }

    const std::string_view prefix = PrefixOf(qualifiedName);
    if (prefix == kXmlnsPrefix) {
        Fail("the prefix \"xmlns\" cannot name an element");
        return;
    }
    std::optional<std::string> uri = Resolve(prefix);
    if (!uri) {
        if (!prefix.empty()) {
            Fail("the prefix \"" + std::string(prefix) + "\" of element \"" + std::string(qualifiedName) +
                 "\" is not declared");
            return;
        }
        // No default namespace is in force, so an unprefixed element simply has none.
        uri.emplace();
    }

    NodePtr element = Node::Create(NodeType::Element, std::string(qualifiedName), std::move(*uri));
    element->attributes_ = std::move(list);
    // Append uses open_.back() as the parent, so it has to run before the element itself is
    // pushed.
    Append(element);
    open_.push_back(std::move(element));
}

void TreeBuilder::EndElement()
{
    if (error_)
        return;
    // Must come before the pop, as the pending text belongs to the element now closing.
    FlushText();
    // Puts back what Declare replaced; a prefix that was unbound before is erased, so that later
    // siblings cannot use it.
    for (Binding& binding : scopes_.back()) {
        if (binding.previous)
            inScope_[binding.prefix] = std::move(*binding.previous);
        else
            inScope_.erase(binding.prefix);
    }
    scopes_.pop_back();
    open_.pop_back();
}

void TreeBuilder::StartCData()
{
    if (error_)
        return;
    // Text before the section becomes a node of its own, which keeps the two in document order.
    FlushText();
    inCData_ = true;
}

void TreeBuilder::EndCData()
{
    if (error_)
        return;
    inCData_ = false;
    // Unlike plain text, a section is kept even when it is empty or holds only white space.
    Append(Node::Create(NodeType::CData, "#cdata-section", {}, std::move(cdata_)));
    cdata_.clear();
}

void TreeBuilder::Comment(const XML_Char* data)
{
    if (error_)
        return;
    // Because of this flush, "ab", a comment and "cd" become three nodes, not one text and a
    // comment.
    FlushText();
    Append(Node::Create(NodeType::Comment, "#comment", {}, data));
}

// The XML declaration does not arrive here, as expat does not report it as a processing
// instruction.
void TreeBuilder::ProcessingInstruction(const XML_Char* target, const XML_Char* data)
{
    if (error_)
        return;
    FlushText();
    // Namespaces in XML allows no colon in a target, and expat does not check this with its
    // namespace processing off.
    if (std::string_view(target).find(':') != std::string_view::npos) {
        Fail("the processing instruction target \"" + std::string(target) + "\" holds a colon");
        return;
    }
    Append(Node::Create(NodeType::ProcessingInstruction, target, {}, data));
}

namespace {

TreeBuilder& Builder(void* data)
{
    // The pointer is the one given to XML_SetUserData, which must therefore be a TreeBuilder.
    return *static_cast<TreeBuilder*>(data);
}

void XMLCALL OnStartElement(void* data, const XML_Char* name, const XML_Char** attributes)
{
    Builder(data).StartElement(name, attributes);
}

void XMLCALL OnEndElement(void* data, const XML_Char*)
{
    Builder(data).EndElement();
}

void XMLCALL OnCharacters(void* data, const XML_Char* text, int length)
{
    // Expat's text is not null-terminated, so the length has to be passed along.
    Builder(data).Characters(std::string_view(text, static_cast<std::size_t>(length)));
}

void XMLCALL OnStartCData(void* data)
{
    Builder(data).StartCData();
}

void XMLCALL OnEndCData(void* data)
{
    Builder(data).EndCData();
}

void XMLCALL OnComment(void* data, const XML_Char* text)
{
    Builder(data).Comment(text);
}

void XMLCALL OnProcessingInstruction(void* data, const XML_Char* target, const XML_Char* text)
{
    Builder(data).ProcessingInstruction(target, text);
}

void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    Builder(data).RefuseDoctype();
}

struct ParserDeleter {
    void operator()(XML_Parser parser) const noexcept { XML_ParserFree(parser); }
};

} // namespace

// Faults in the text come back as the EParseError alternative, while a failure to create the
// parser is thrown.
std::variant<NodePtr, EParseError> ParseDocument(std::string_view text)
{
    if (text.size() > kMaxTextSize)
        return EParseError("the text is larger than " + std::to_string(kMaxTextSize) + " bytes", 1, 1);
    // The text is UTF-8 whatever its XML declaration says.
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
    if (!parser)
        throw std::bad_alloc();
    // Declared after the parser it points to, so it is destroyed first.
    TreeBuilder builder(parser.get());
    // Expat would report an empty text as an error; here it gives a document node without
    // children.
    if (text.empty())
        return builder.TakeDocument();
    XML_SetUserData(parser.get(), &builder);
    XML_SetElementHandler(parser.get(), OnStartElement, OnEndElement);
    XML_SetCharacterDataHandler(parser.get(), OnCharacters);
    XML_SetCdataSectionHandler(parser.get(), OnStartCData, OnEndCData);
    XML_SetCommentHandler(parser.get(), OnComment);
    XML_SetProcessingInstructionHandler(parser.get(), OnProcessingInstruction);
    XML_SetStartDoctypeDeclHandler(parser.get(), OnDoctype);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    std::size_t offset = 0;
    do {
        const std::size_t length = std::min(kParseChunkSize, text.size() - offset);
        // The final chunk is marked so that expat also checks that the document is complete. Ten
        // bytes in chunks of 4 would go as 4, 4 and 2, with only the third marked; eight bytes
        // would mark the second.
        const bool last = offset + length == text.size();
        if (XML_Parse(parser.get(), text.data() + offset, static_cast<int>(length), last ? XML_TRUE : XML_FALSE) !=
            XML_STATUS_OK) {
            // The builder's own reason comes first, because after a stop expat would report only
            // that parsing was aborted.
            if (builder.Error())
                return *builder.Error();
            return EParseError(XML_ErrorString(XML_GetErrorCode(parser.get())),
                               static_cast<std::size_t>(XML_GetCurrentLineNumber(parser.get())),
                               static_cast<std::size_t>(XML_GetCurrentColumnNumber(parser.get())) + 1);
        }
        offset += length;
    } while (offset < text.size());
    return builder.TakeDocument();
}

} // namespace qm::xml
