#pragma once
// The one error of the kept-blocks JPEG library: a picture that cannot be read,
// kept or written, with the reason in its message.

#include <stdexcept>

namespace qm::jpeg {

class EJpegError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace qm::jpeg
