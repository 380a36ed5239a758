#pragma once
// The error classes every layer of Quillmark raises. Errors are exceptions that
// carry a fixed, user-facing message; the editor shows that message as it is.

#include <stdexcept>
#include <string>

namespace qm {

// Base of every error Quillmark raises on purpose.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Base of the byte-stream errors.
class EStreamErrorBase : public Exception {
public:
    using Exception::Exception;
};

// A read returned fewer bytes than the format demands.
class EReadError : public EStreamErrorBase {
public:
    EReadError() : EStreamErrorBase("Stream read error") {}
};

// A write or resize of a stream that does not allow changes.
class EStreamError : public EStreamErrorBase {
public:
    EStreamError() : EStreamErrorBase("Stream is read-only") {}
};

// A write that the device refused (full disk, closed pipe); carries the reason.
class EWriteError : public EStreamErrorBase {
public:
    explicit EWriteError(const std::string& reason) : EStreamErrorBase("Stream write error: " + reason) {}
};

// A file that could not be opened, created, renamed or removed.
class EFileError : public Exception {
public:
    using Exception::Exception;
};

} // namespace qm
