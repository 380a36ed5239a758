/*
 * Codes a photo once with a restart marker after every iMCU row, then builds new JPEGs by copying
 * those rows' bytes. A restart resets the DC prediction and begins on a whole byte, so a row's
 * bytes can follow any other row. TCodedRows::Code makes the coding and records where each row
 * lies; WriteWithCodedRows picks rows from it, encodes only those beside the photo, and joins
 * everything under the photo's header with a new height and fresh restart numbers.
 */
#include "jpeg/JpegCodedRows.h"

#include "jpeg/JpegWriteDetail.h"

#include <algorithm>
#include <string>

namespace qm::jpeg {

namespace {

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kSof0 = 0xC0, kSof1 = 0xC1, kSof2 = 0xC2;
constexpr std::uint8_t kRst0 = 0xD0, kRst7 = 0xD7;
constexpr std::uint8_t kEoi = 0xD9, kSos = 0xDA;
// The frame header's height: after the marker, its length and the sample
// precision (ISO/IEC 10918-1, B.2.2).
constexpr std::size_t kSofHeightOffset = 5;

// Offsets into one JPEG: Sof is at the 0xFF of the frame header's marker, HeaderEnd is the first
// coded byte after the SOS segment, and each row is a half-open range [begin, end) without the
// marker that follows it.
struct TSplit
{
    std::size_t Sof = 0;
    std::size_t HeaderEnd = 0;
    std::vector<std::pair<std::size_t, std::size_t>> Rows;
};

std::size_t Be16(const std::vector<std::uint8_t>& data, std::size_t at)
{
    return std::size_t(data[at]) << 8 | data[at + 1];
}

// A JPEG as our writers make it, with restarts after every row: SOI, marker
// segments up to SOS, then the rows' coded bytes with RSTn between them
// (a 0xFF of the data is followed by a stuffed 0x00), then EOI.
TSplit SplitAtRestarts(const std::vector<std::uint8_t>& jpeg, std::size_t rows)
{
    const auto fail = [] { throw EJpegError("The coded rows are not laid out as written"); };
    TSplit split;
    std::size_t at = 2;
    bool frame = false;
    for (;;) {
        // Four bytes must be there for the marker and its length. The length counts its own two
        // bytes, so less than 2 is malformed, and the next segment starts at at + 2 + length.
        if (at + 4 > jpeg.size() || jpeg[at] != kMarker)
            fail();
        const std::uint8_t marker = jpeg[at + 1];
        const std::size_t length = Be16(jpeg, at + 2);
        if (length < 2 || at + 2 + length > jpeg.size())
            fail();
        if (marker == kSof0 || marker == kSof1 || marker == kSof2) {
            split.Sof = at;
            frame = true;
        }
        // Done before leaving the loop, so that after SOS at stands on the first coded byte.
        at += 2 + length;
        if (marker == kSos)
            break;
    }
    if (!frame)
        fail();
    split.HeaderEnd = at;
    std::size_t start = at;
    bool ended = false;
    for (std::size_t i = at; i + 1 < jpeg.size() && !ended; ++i) {
        if (jpeg[i] != kMarker)
            continue;
        const std::uint8_t next = jpeg[i + 1];
        if (next == 0x00) {
            // Steps over the stuffed zero, as the pair is one data byte and no boundary.
            ++i;
        } else if (next >= kRst0 && next <= kRst7) {
            split.Rows.emplace_back(start, i);
            start = i + 2;
            ++i;
        } else if (next == kEoi) {
            split.Rows.emplace_back(start, i);
            ended = true;
        } else {
            // Another marker here, such as a second SOS, would mean the bytes are not one scan of
            // rows.
            fail();
        }
    }
    // The number of intervals must match exactly, since callers take the index of a range as the
    // iMCU row's number.
    if (!ended || split.Rows.size() != rows)
        fail();
    return split;
}

} // namespace

std::shared_ptr<const TCodedRows> TCodedRows::Code(const TJpegBlocks& photo, const std::atomic<bool>* stop)
{
    std::shared_ptr<TCodedRows> coded(new TCodedRows());
    coded->FWidth = photo.Width();
    coded->FHeight = photo.Height();
    coded->FIMcuHeight = photo.IMcuHeight();
    // The whole photo is kept and no pixel source is given, so every row comes from its blocks.
    coded->FCoded = detail::WriteKeptBlocks(photo, 0, photo.Height(), TPixelRows{photo.Width(), photo.Height(), {}},
                                            0, detail::ERestarts::EveryRow, stop);
    // A single component sampled taller than wide has several restart
    // intervals to an iMCU row: the split refuses it.
    const int iMcuRows = (coded->FHeight + coded->FIMcuHeight - 1) / coded->FIMcuHeight;
    // The row count above is rounded up: 100 pixel rows at 16 to an iMCU give 115 / 16 = 7, the
    // last one partly filled.
    TSplit split = SplitAtRestarts(coded->FCoded, std::size_t(iMcuRows));
    coded->FSof = split.Sof;
    coded->FHeaderEnd = split.HeaderEnd;
    coded->FRows = std::move(split.Rows);
    return coded;
}

std::vector<std::uint8_t> WriteWithCodedRows(const TCodedRows& photo, int photoTop, int photoRows,
                                             const TPixelRows& output, int photoTopInOutput)
{
    const int height = photo.FIMcuHeight;
    detail::CheckPlacement(photo.FWidth, photo.FHeight, height, photoTop, photoRows, output, photoTopInOutput);
    // The frame header holds the height in two bytes.
    if (output.Height > 65535)
        throw EJpegError("A JPEG is at most 65535 rows high");

    // The rows' tables, sampling and colour space, read from the coding
    // itself.
    const TJpegBlocks layout = TJpegBlocks::Stream(photo.FCoded.data(), photo.FCoded.size());
    // One entry for each iMCU row of the output: the photo's row to copy, or a negative number
    // where pixels must be encoded.
    const std::vector<int> from = detail::PhotoRowOfEachOutputRow(height, photoTop, photoRows, output.Height,
                                                                  photoTopInOutput);
    const int iMcuRows = int(from.size());
    using TRowBytes = std::pair<const std::uint8_t*, std::size_t>;
    std::vector<TRowBytes> rows(from.size(), TRowBytes{nullptr, 0});
    // Owns the encoded bytes that rows points into until they are joined. When this vector grows,
    // the inner vectors are moved and their buffers stay where they are, so the pointers hold.
    std::vector<std::vector<std::uint8_t>> runs;
    for (int r = 0; r < iMcuRows;) {
        if (from[std::size_t(r)] >= 0) {
            const auto& [begin, end] = photo.FRows[std::size_t(from[std::size_t(r)])];
            rows[std::size_t(r++)] = {photo.FCoded.data() + begin, end - begin};
            continue;
        }
        if (!output.Row)
            throw EJpegError("The picture has no pixels for the rows beside the photo");
        // Neighbouring rows without a photo row are encoded in one go: for -1, -1, 0, 1 the first
        // run covers rows 0 and 1.
        int end = r;
        while (end < iMcuRows && from[std::size_t(end)] < 0)
            ++end;
        // Only the photo's header is written, so these rows must be coded with its tables and
        // sampling. The last row is cut at the picture's end: rows 5 to 7 of 16 pixels in a height
        // of 100 are pixel rows 80 to 100.
        runs.push_back(detail::EncodeLikePhoto(layout, output, r * height, std::min(end * height, output.Height),
                                               detail::ERestarts::EveryRow));
        const std::vector<std::uint8_t>& run = runs.back();
        const TSplit split = SplitAtRestarts(run, std::size_t(end - r));
        for (int i = r; i < end; ++i) {
            const auto& [begin, stop] = split.Rows[std::size_t(i - r)];
            rows[std::size_t(i)] = {run.data() + begin, stop - begin};
        }
        r = end;
    }

    // Two bytes for EOI and two for a marker with each row; the first row has none, so this is
    // slightly more than needed.
    std::size_t size = photo.FHeaderEnd + 2;
    for (const auto& row : rows)
        size += row.second + 2;
    std::vector<std::uint8_t> written;
    written.reserve(size);
    written.insert(written.end(), photo.FCoded.begin(), photo.FCoded.begin() + std::ptrdiff_t(photo.FHeaderEnd));
    // The copied header still states the photo's height. It is stored high byte first: 1000
    // becomes 0x03, 0xE8.
    written[photo.FSof + kSofHeightOffset] = std::uint8_t(output.Height >> 8);
    written[photo.FSof + kSofHeightOffset + 1] = std::uint8_t(output.Height & 0xFF);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            written.push_back(kMarker);
            // Restart numbers must run in order through the new file, whatever they were in the
            // photo's coding: row 1 is preceded by RST0, row 8 by RST7 and row 9 by RST0 again.
            written.push_back(std::uint8_t(kRst0 + (i - 1) % 8));
        }
        written.insert(written.end(), rows[i].first, rows[i].first + rows[i].second);
    }
    written.push_back(kMarker);
    written.push_back(kEoi);
    return written;
}

std::vector<std::uint8_t> CropCodedRows(const TCodedRows& photo, int top, int rows)
{
    // The output is exactly as high as the crop and has no pixel source, so a row that the photo
    // cannot supply ends in an error.
    return WriteWithCodedRows(photo, top, rows, TPixelRows{photo.Width(), rows, {}}, 0);
}

} // namespace qm::jpeg
