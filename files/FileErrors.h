#pragma once
// Errors of the open and save commands. Their messages name the file and say
// what went wrong; the window's default handler shows them as they are.

#include "platform/Exceptions.h"

namespace qm {

// A picture file that the codecs cannot decode or encode, that cannot be
// written, or that is larger than the window handles.
class EPictureFileError : public EFileError {
public:
    using EFileError::EFileError;
};

// Settings of a description record that do not fit the loaded picture; the
// load restores the rest and names what it left out.
class EDescriptionNotRestored : public Exception {
public:
    using Exception::Exception;
};

} // namespace qm
