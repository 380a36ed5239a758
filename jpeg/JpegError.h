#pragma once
// The one error of the kept-blocks JPEG library: a picture that cannot be read,
// kept or written, with the reason in its message. One of the project's own
// errors, so that a caller catches every failure of a save in one family.

#include "platform/Exceptions.h"

namespace qm::jpeg {

class EJpegError : public Exception
{
public:
    using Exception::Exception;
};

} // namespace qm::jpeg
