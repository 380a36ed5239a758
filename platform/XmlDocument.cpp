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

void DocumentComponent::SetXML(std::string text)
{
    SetActive(false);
    text_ = std::move(text);
}

std::string DocumentComponent::XML() const
{
    return active_ ? document_.XML() : text_;
}

void DocumentComponent::SetActive(bool active)
{
    if (active == active_)
        return;
    if (active) {
        Document parsed;
        parsed.LoadFromXML(text_);
        document_ = std::move(parsed);
    } else {
        document_ = Document();
    }
    active_ = active;
}

const NodePtr& DocumentComponent::DocumentNode() const
{
    if (!active_)
        throw EXmlError("The XML document is not active");
    return document_.DocumentNode();
}

Document& DocumentComponent::GetDocument()
{
    if (!active_)
        throw EXmlError("The XML document is not active");
    return document_;
}

} // namespace qm::xml
