/*
 * Owns one node tree, replaces it only once a parse has succeeded, and gives it back as text or as
 * its top-level element.
 */
#include "platform/XmlDocument.h"

#include "platform/XmlParser.h"

namespace qm::xml {

Document::Document() : root_(Node::Create(NodeType::Document, "#document")) {}

void Document::LoadFromXML(std::string_view text)
{
    std::optional<EParseError> error;
    if (!TryLoadFromXML(text, &error))
        throw *error;
}

bool Document::TryLoadFromXML(std::string_view text, std::optional<EParseError>* error)
{
    auto result = ParseDocument(text);
    // The result holds either an error or the new root; leaving here keeps root_, and so the
    // previous tree, untouched.
    if (auto* failure = std::get_if<EParseError>(&result)) {
        if (error)
            *error = std::move(*failure);
        return false;
    }
    root_ = std::get<NodePtr>(std::move(result));
    return true;
}

std::string Document::XML() const
{
    return Serialize(*root_);
}

NodePtr Document::DocumentElement() const
{
    for (const NodePtr& child : root_->ChildNodes()) {
        if (child->Type() == NodeType::Element)
            return child;
    }
    return nullptr;
}

} // namespace qm::xml
