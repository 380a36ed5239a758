#pragma once
// Errors of the XMP packet and its model of schemas and properties.

#include "platform/Exceptions.h"

#include <string>

namespace qm {

// Text handed to the packet that is not well-formed XML or holds no rdf:RDF
// element where a packet has one.
class EInvalidXMPPacket : public Exception {
public:
    EInvalidXMPPacket() : Exception("XMP packet is not valid") {}
};

// A call the model cannot carry out on the schema or property it was made on.
class EInvalidXMPOperation : public Exception {
public:
    using Exception::Exception;
};

// An index outside a list of schemas, properties or members.
class EXMPListIndexError : public Exception {
public:
    explicit EXMPListIndexError(long long index)
        : Exception("List index out of bounds (" + std::to_string(index) + ")")
    {
    }
};

} // namespace qm
