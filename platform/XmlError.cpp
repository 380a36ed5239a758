/*
 * Composes the parse error's message; the base is initialised first, so it copies reason before
 * reason_ takes it.
 */
#include "platform/XmlError.h"

namespace qm::xml {

EParseError::EParseError(std::string reason, std::size_t line, std::size_t column)
    : EXmlError("XML parse error at line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
                reason),
      reason_(std::move(reason)), line_(line), column_(column)
{
}

} // namespace qm::xml
