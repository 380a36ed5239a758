#pragma once
// Builds a node tree from text with expat (see platform/XmlDocument.h for what
// is accepted and what the tree keeps).

#include "platform/XmlError.h"
#include "platform/XmlNode.h"

#include <string_view>
#include <variant>

namespace qm::xml {

// The document node of the parsed tree, or the reason the text was refused.
// Nothing of a refused text survives the call.
std::variant<NodePtr, EParseError> ParseDocument(std::string_view text);

} // namespace qm::xml
