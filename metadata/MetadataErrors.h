#pragma once
// The metadata container's errors. Each carries a fixed message that the
// editor shows as it is.

#include "platform/Exceptions.h"

namespace qm {

// Base of every error the metadata container raises about a picture's bytes.
class EOstrelExifException : public Exception {
public:
    using Exception::Exception;
};

class EInvalidJPEGHeader : public EOstrelExifException {
public:
    EInvalidJPEGHeader() : EOstrelExifException("JPEG header is not valid") {}
};

class EUnsupportedGraphicFormat : public EOstrelExifException {
public:
    EUnsupportedGraphicFormat() : EOstrelExifException("Unsupported graphic format") {}
};

class EInvalidPSDHeader : public EOstrelExifException {
public:
    EInvalidPSDHeader() : EOstrelExifException("Photoshop (PSD) file header is not valid") {}
};

class EInvalidTiffData : public EOstrelExifException {
public:
    EInvalidTiffData() : EOstrelExifException("Invalid TIFF data") {}
};

// A segment whose length field is 0 or 1, smaller than the field itself.
class EInvalidJPEGSegmentLength : public EOstrelExifException {
public:
    EInvalidJPEGSegmentLength() : EOstrelExifException("JPEG segment length is not valid") {}
};

// Data that a single segment's 16-bit length field cannot express; refused
// before anything is written.
class EJPEGSegmentTooLarge : public EOstrelExifException {
public:
    EJPEGSegmentTooLarge() : EOstrelExifException("Data too large for one JPEG segment (at most 65533 bytes)") {}
};

// Data that a resource block's signed 32-bit size field cannot express.
class EAdobeBlockTooLarge : public EOstrelExifException {
public:
    EAdobeBlockTooLarge() : EOstrelExifException("Data too large for one Photoshop resource block") {}
};

// A HEIF file whose boxes libheif cannot read; the message is libheif's.
class EInvalidHeifData : public EOstrelExifException {
public:
    using EOstrelExifException::EOstrelExifException;
};

// A picture the HEIF or WebP library cannot encode; the message says why.
class EPictureCodingError : public EOstrelExifException {
public:
    using EOstrelExifException::EOstrelExifException;
};

} // namespace qm
