#pragma once
// A PNG's pixels as stored (ISO/IEC 15948): decoded and encoded with libpng
// at their own bit depth and colour type, for a restore that gives back
// the photo of a captioned PNG in the form it had.

#include "platform/Exceptions.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm::inspector {

// A PNG that libpng cannot decode or encode; the message is libpng's or
// says which limit the picture passes.
class EPngPictureError : public Exception {
public:
    using Exception::Exception;
};

struct TPngPicture {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    int BitDepth = 0;
    int ColourType = 0;
    int Interlace = 0;
    std::vector<std::uint8_t> Palette; // PLTE's entries, three bytes each
    std::size_t RowBytes = 0;
    std::vector<std::uint8_t> Rows; // Height rows of RowBytes, as stored (no interlace)

    // Whether a row can be blended with the next sample by sample: not for
    // palette indices nor for samples packed several to a byte.
    bool Blendable() const;
};

// Every pixel of the PNG; refuses one larger than the program opens.
TPngPicture DecodePng(std::string_view png);

// Rows top to top + rows of the picture, a fractional top blended; the
// caller has checked that the rows lie within it, and that a fractional
// top is Blendable.
TPngPicture CutRows(const TPngPicture& picture, float top, std::uint32_t rows);

// A PNG file of the picture alone: IHDR, PLTE when it has a palette, IDAT
// and IEND.
std::string EncodePng(const TPngPicture& picture);

} // namespace qm::inspector
