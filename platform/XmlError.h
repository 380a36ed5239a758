#pragma once
// Errors of the XML document layer.

#include "platform/Exceptions.h"

#include <cstddef>
#include <string>

namespace qm::xml {

// A tree operation the document refuses: reading the text of an element with
// mixed content, a second top-level element, a name or text that XML cannot
// hold, an inactive document.
class EXmlError : public Exception {
public:
    using Exception::Exception;
};

// Text that is not a well-formed, namespace-well-formed XML document. The
// message names the line and column; the parts are kept for callers that
// format their own.
class EParseError : public EXmlError {
public:
    EParseError(std::string reason, std::size_t line, std::size_t column);

    const std::string& Reason() const noexcept { return reason_; }
    std::size_t Line() const noexcept { return line_; }     // 1-based
    std::size_t Column() const noexcept { return column_; } // 1-based, in bytes

private:
    std::string reason_;
    std::size_t line_;
    std::size_t column_;
};

} // namespace qm::xml
