/*
 * Turns PNG bytes into stored rows with libpng, cuts a range of rows out of them and encodes rows
 * as a PNG again. Both directions work in memory: a TPngCall on the stack of DecodePng or
 * EncodePng holds the input with its read position or the output string, and the callbacks reach
 * it through libpng's pointers. An error inside libpng jumps back into Decode or Encode, which
 * return false; their caller then destroys libpng's structs and only after that throws.
 */
#include "inspector/PngPicture.h"

#include "inspector/RowBlend.h"
#include "metadata/PngChunks.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace qm::inspector {
namespace {

// libpng reports errors by calling back and jumping out (libpng manual,
// "Setting up error handling"); no C++ exception may cross its frames. The
// first message is kept for the user; warnings are not theirs to read.
struct TPngCall {
    std::string Error;
    // A view, not a copy: the bytes given to DecodePng have to live until it returns.
    std::string_view In;
    std::size_t Read = 0;
    std::string* Out = nullptr;
};

void OnError(png_structp png, png_const_charp message)
{
    auto* call = static_cast<TPngCall*>(png_get_error_ptr(png));
    if (call->Error.empty())
        call->Error = message;
    // libpng does not allow its error handler to return. The jump lands at the setjmp in Decode or
    // Encode, whichever is running.
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep data, png_size_t size)
{
    auto* call = static_cast<TPngCall*>(png_get_io_ptr(png));
    // Subtracting keeps the test from overflowing, as Read never passes the input's size. With 100
    // bytes of which 96 are read, a request for 8 fails because 8 > 4; png_error does not return,
    // so the copy below is not reached.
    if (size > call->In.size() - call->Read)
        png_error(png, "the file ends inside its picture");
    std::memcpy(data, call->In.data() + call->Read, size);
    call->Read += size;
}

void WriteBytes(png_structp png, png_bytep data, png_size_t size)
{
    static_cast<TPngCall*>(png_get_io_ptr(png))->Out->append(reinterpret_cast<const char*>(data), size);
}

void Flush(png_structp) {}

[[noreturn]] void Fail(const TPngCall& call)
{
    throw EPngPictureError(call.Error.empty() ? std::string("libpng failed") : call.Error);
}

// libpng takes the rows it writes as writable too.
std::vector<png_bytep> RowPointers(const TPngPicture& picture)
{
    std::vector<png_bytep> pointers(picture.Height);
    // The rows lie back to back, so row y starts at RowBytes * y. The pointers hold only as long
    // as Rows is not resized.
    for (std::uint32_t y = 0; y < picture.Height; ++y)
        pointers[y] = const_cast<png_bytep>(picture.Rows.data() + picture.RowBytes * y);
    return pointers;
}

// Fills picture from the stream; false after a libpng error. Only trivial
// objects are made between setjmp and a jump back to it.
bool Decode(png_structp png, png_infop info, TPngPicture& picture, std::vector<png_bytep>& pointers)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // Set before png_read_info, which is where libpng checks the sides against these limits.
    png_set_user_limits(png, kMaxPngSide, kMaxPngSide);
    png_read_info(png, info);
    png_get_IHDR(png, info, &picture.Width, &picture.Height, &picture.BitDepth, &picture.ColourType,
                 &picture.Interlace, nullptr, nullptr);
    // Widened before multiplying: in 32 bits, 65536 by 65536 would wrap to 0 and pass. The test
    // also comes before Rows is allocated.
    if (std::int64_t(picture.Width) * picture.Height > kMaxPngPixels)
        png_error(png, "the picture has more pixels than a PNG the program opens");
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &palette, &entries) == PNG_INFO_PLTE)
        picture.Palette.assign(reinterpret_cast<const std::uint8_t*>(palette),
                               reinterpret_cast<const std::uint8_t*>(palette) + 3 * entries);
    // Has to come before png_read_update_info. The passes are then merged into whole rows, while
    // Interlace keeps the type for Encode to write again.
    if (picture.Interlace != PNG_INTERLACE_NONE)
        png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Samples may be packed, so the length comes from libpng: 10 pixels take 2 bytes at 1 bit each
    // and 60 bytes as 16-bit RGB.
    picture.RowBytes = png_get_rowbytes(png, info);
    picture.Rows.resize(picture.RowBytes * picture.Height);
    // The vector belongs to DecodePng, so a jump out of png_read_image skips no destructor here.
    pointers = RowPointers(picture);
    png_read_image(png, pointers.data());
    return true;
}

bool Encode(png_structp png, png_infop info, const TPngPicture& picture, std::vector<png_bytep>& pointers)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, picture.Width, picture.Height, picture.BitDepth, picture.ColourType, picture.Interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!picture.Palette.empty())
        png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(picture.Palette.data()),
                     int(picture.Palette.size() / 3));
    png_write_info(png, info);
    if (picture.Interlace != PNG_INTERLACE_NONE)
        png_set_interlace_handling(png);
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    return true;
}

} // namespace

bool TPngPicture::Blendable() const { return ColourType != PNG_COLOR_TYPE_PALETTE && BitDepth >= 8; }

TPngPicture DecodePng(std::string_view bytes)
{
    TPngCall call;
    call.In = bytes;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &call, OnError, OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A null info means that either creation failed. The destroy call frees a png that was made
    // without its info and does nothing for a null one.
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw EPngPictureError("libpng cannot be set up");
    }
    png_set_read_fn(png, &call, ReadBytes);
    TPngPicture picture;
    std::vector<png_bytep> pointers;
    const bool decoded = Decode(png, info, picture, pointers);
    // Comes before Fail, whose exception would otherwise leak the structs. The message survives,
    // since OnError copied it into call.
    png_destroy_read_struct(&png, &info, nullptr);
    if (!decoded)
        Fail(call);
    return picture;
}

TPngPicture CutRows(const TPngPicture& picture, float top, std::uint32_t rows)
{
    TPngPicture cut = picture;
    cut.Height = rows;
    // A top of 12.25 gives first 12 and fraction 0.25: the first row cut is three quarters of row
    // 12 and one quarter of row 13.
    const auto first = std::size_t(top);
    const float fraction = top - float(first);
    const std::size_t size = picture.RowBytes * rows;
    const std::uint8_t* from = picture.Rows.data() + picture.RowBytes * first;
    cut.Rows.assign(from, from + size);
    if (fraction == 0)
        return cut;
    // The last row has none below it within the picture when the photo
    // ends the file; it stays as it is.
    const std::size_t blended = std::min(size, picture.Rows.size() - picture.RowBytes * (first + 1));
    // Of 20 rows, a cut of 5 from 15.5 starts at row 15 and has 4 rows with one below: rows 15 to
    // 18 are blended, row 19 is kept. Both pointers read the source, not cut, so a row already
    // blended does not feed into the next.
    const std::uint8_t* below = from + picture.RowBytes;
    if (picture.BitDepth == 16) {
        // PNG stores 16-bit samples high byte first, and they must be blended whole. Halfway
        // between 0x00FF and 0x0101 lies 0x0100; blending the bytes apart would give 0x0180.
        for (std::size_t i = 0; i + 1 < blended; i += 2) {
            const std::uint32_t sample = BlendSample(std::uint32_t(from[i]) << 8 | from[i + 1],
                                                     std::uint32_t(below[i]) << 8 | below[i + 1], fraction);
            cut.Rows[i] = std::uint8_t(sample >> 8);
            cut.Rows[i + 1] = std::uint8_t(sample);
        }
    } else {
        for (std::size_t i = 0; i < blended; ++i)
            cut.Rows[i] = std::uint8_t(BlendSample(from[i], below[i], fraction));
    }
    return cut;
}

std::string EncodePng(const TPngPicture& picture)
{
    std::string out;
    TPngCall call;
    call.Out = &out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &call, OnError, OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw EPngPictureError("libpng cannot be set up");
    }
    png_set_write_fn(png, &call, WriteBytes, Flush);
    std::vector<png_bytep> pointers = RowPointers(picture);
    const bool encoded = Encode(png, info, picture, pointers);
    png_destroy_write_struct(&png, &info);
    if (!encoded)
        Fail(call);
    return out;
}

} // namespace qm::inspector
