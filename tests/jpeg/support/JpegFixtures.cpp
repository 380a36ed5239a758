/*
 * Draws repeatable test pictures, encodes and decodes them with libjpeg, walks the marker segments
 * of the resulting bytes, and passes JPEGs to djpeg and jpegtran as outside references. Pictures
 * are rows of four bytes per pixel with no gaps, so a row starts at y * Width * 4. A typical path
 * goes from a drawn picture through MakeJpeg to a tool run, whose output PnmRows cuts down to bare
 * pixels for comparison.
 */
#include "jpeg/support/JpegFixtures.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qm::test {

jpeg::TPixelRows TPicture::Rows() const
{
    // The callback captures this, so the picture must outlive the returned rows and must not be
    // moved or resized while they are in use.
    return {Width, Height, [this](int y) { return Bgrx.data() + std::size_t(y) * Width * 4; }};
}

TPicture DetailedPicture(int width, int height, unsigned seed)
{
    TPicture picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    // The generator depends on the seed alone, so equal arguments give equal pictures; the + 1
    // gives seed 0 a nonzero start. Unsigned arithmetic wraps by definition.
    unsigned state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.Row(y);
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            // Five bits from the upper half of the state give 0..31, shifted to -16..15.
            const int noise = int((state >> 16) & 31) - 16;
            // Cells are 7 pixels wide and 5 high, and every third diagonal is bright in red. In
            // the top row x = 0..6 is bright, 7..20 dark, and 21 bright again.
            const bool edge = ((x / 7) + (y / 5)) % 3 == 0;
            // The ramp runs from 0 at the left to 255 at the right; max keeps a one-pixel width
            // from dividing by zero.
            const int b = (x * 255) / std::max(1, width - 1);
            const int g = (y * 255) / std::max(1, height - 1);
            const int r = edge ? 230 : 40;
            row[4 * x + 0] = std::uint8_t(std::clamp(b + noise, 0, 255));
            row[4 * x + 1] = std::uint8_t(std::clamp(g - noise, 0, 255));
            row[4 * x + 2] = std::uint8_t(std::clamp(r + noise, 0, 255));
            row[4 * x + 3] = 255;
        }
    }
    return picture;
}

TPicture BarPicture(int width, int height)
{
    TPicture bar{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 255)};
    // The specks leave a quarter of the height free above and below: for height 40 they fill rows
    // 10 to 29.
    for (int y = height / 4; y < height - height / 4; ++y)
        for (int x = width / 8; x < width - width / 8; x += 3) {
            std::uint8_t* pixel = bar.Row(y) + 4 * x;
            // The remainder keeps specks at 0..89, dark against 255. The fourth byte keeps its
            // 255.
            pixel[0] = pixel[1] = pixel[2] = std::uint8_t((x * 7 + y * 13) % 90);
        }
    return bar;
}

TPicture Stacked(const TPicture& top, const TPicture& bottom)
{
    // Rows of bottom are appended as they are and its Width is not read, so both pictures must
    // have the same width.
    TPicture both{top.Width, top.Height + bottom.Height, top.Bgrx};
    both.Bgrx.insert(both.Bgrx.end(), bottom.Bgrx.begin(), bottom.Bgrx.end());
    return both;
}

std::vector<std::uint8_t> MakeJpeg(const TPicture& picture, const TJpegOptions& options)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The standard handler prints a fatal libjpeg error and exits the process, so the calls below
    // have no failure path of their own.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer, libjpeg allocates the output itself; buffer and size are final
    // only after jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(picture.Width);
    info.image_height = JDIMENSION(picture.Height);
    const bool cmyk = options.Space == JCS_CMYK;
    info.input_components = 4;
    // CMYK takes the four bytes as inks.
    info.in_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    // The defaults depend on in_color_space, set above, and overwrite the coding options, so those
    // are set afterwards.
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, options.Space);
    jpeg_set_quality(&info, options.Quality, options.ForceBaseline ? TRUE : FALSE);
    // jpeg_set_colorspace assigns sampling factors of its own, so these must come after it.
    info.comp_info[0].h_samp_factor = options.LumaH;
    info.comp_info[0].v_samp_factor = options.LumaV;
    for (int c = 1; c < info.num_components; ++c)
        info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    info.arith_code = options.Arithmetic ? TRUE : FALSE;
    info.restart_interval = unsigned(options.RestartInterval);
    info.optimize_coding = options.OptimizedTables ? TRUE : FALSE;
    if (options.Progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.Bgrx.data() + std::size_t(info.next_scanline) * picture.Width * 4);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The bytes are copied out before the buffer, which the caller of jpeg_mem_dest has to free,
    // is released.
    std::vector<std::uint8_t> jpeg(buffer, buffer + size);
    std::free(buffer);
    return jpeg;
}

TPicture DecodeJpeg(const std::vector<std::uint8_t>& jpeg)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    // Reading the header picks a default output space, so the override belongs between it and the
    // start of decompression, which also fixes the output size used below.
    info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    TPicture picture{int(info.output_width), int(info.output_height),
                     std::vector<std::uint8_t>(std::size_t(info.output_width) * info.output_height * 4)};
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = picture.Row(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return picture;
}

std::vector<int> MarkersBeforeScan(const std::vector<std::uint8_t>& jpeg)
{
    std::vector<int> markers;
    // The walk starts behind the two bytes of SOI.
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const int marker = jpeg[at + 1];
        markers.push_back(marker);
        // The scan marker itself is recorded last; entropy-coded data follows its segment, so the
        // walk cannot go on by lengths.
        if (marker == 0xDA)
            break;
        // The big-endian length counts its own two bytes but not the marker: a length of 16 moves
        // on by 18.
        at += 2 + (std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    }
    return markers;
}

std::size_t FrameOffset(const std::vector<std::uint8_t>& jpeg)
{
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        if (jpeg[at + 1] >= 0xC0 && jpeg[at + 1] <= 0xC2)
            return at;
        at += 2 + (std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    }
    throw std::runtime_error("no frame header");
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool TJudges::Available()
{
    return std::system("command -v djpeg >/dev/null && command -v jpegtran >/dev/null") == 0;
}

std::vector<std::uint8_t> TJudges::Run(const std::string& command, const std::vector<std::uint8_t>& jpeg)
{
    // The counter gives each run its own pair of file names, so earlier results in the folder are
    // not overwritten.
    const std::string stem = std::to_string(FRuns++);
    const std::filesystem::path in = FFolder / (stem + ".jpg");
    const std::filesystem::path out = FFolder / (stem + ".out");
    WriteFile(in, jpeg);
    // Quotes keep paths with spaces whole, while command stays unquoted so that the shell splits
    // its options.
    const std::string line = command + " '" + in.string() + "' > '" + out.string() + "'";
    if (std::system(line.c_str()) != 0)
        return {};
    return ReadFile(out);
}

std::vector<std::uint8_t> TJudges::Djpeg(const std::vector<std::uint8_t>& jpeg, const std::string& options)
{
    return Run("djpeg " + options, jpeg);
}

std::vector<std::uint8_t> TJudges::JpegtranCrop(const std::vector<std::uint8_t>& jpeg, int width, int height, int top)
{
    // jpegtran moves the crop corner back to an MCU boundary, so top must be a multiple of the MCU
    // height for the crop to start exactly there.
    return Jpegtran(jpeg, "-crop " + std::to_string(width) + "x" + std::to_string(height) + "+0+" + std::to_string(top));
}

std::vector<std::uint8_t> TJudges::Jpegtran(const std::vector<std::uint8_t>& jpeg, const std::string& options)
{
    return Run("jpegtran " + options, jpeg);
}

std::vector<std::uint8_t> PnmRows(const std::vector<std::uint8_t>& pnm, int width, int channels, int rows)
{
    // A binary PNM header is four blank-separated fields; the pixels follow
    // the single blank after the last.
    std::size_t at = 0;
    for (int field = 0; field < 4; ++field) {
        while (at < pnm.size() && std::isspace(pnm[at]))
            ++at;
        while (at < pnm.size() && !std::isspace(pnm[at]))
            ++at;
    }
    // For "P6\n2 1\n255\n" the loop stops at index 10, the last newline, and the pixels start at
    // 11.
    ++at;
    const std::size_t bytes = std::size_t(width) * channels * rows;
    // Extra rows are ignored; too few, or the empty result of a failed tool, throw.
    if (at + bytes > pnm.size())
        throw std::runtime_error("short PNM");
    return {pnm.begin() + std::ptrdiff_t(at), pnm.begin() + std::ptrdiff_t(at + bytes)};
}

} // namespace qm::test
