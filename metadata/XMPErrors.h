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

protected:
    explicit EInvalidXMPPacket(const std::string& message) : Exception(message) {}
};

// Packet text longer than the XML layer parses (xml::kMaxTextSize); refused
// before any of it is read.
class EXMPPacketTooLarge : public EInvalidXMPPacket {
public:
    EXMPPacketTooLarge(long long size, long long limit)
        : EInvalidXMPPacket("XMP packet is too large: " + std::to_string(size) + " bytes, at most " +
                            std::to_string(limit) + " are read")
    {
    }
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
