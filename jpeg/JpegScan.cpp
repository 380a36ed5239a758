/*
 * Reads a JPEG's segments up to its scan, accepts only Huffman-coded sequential pictures with all
 * components in one scan, and then finds where each MCU row lies in the coded data. ReadScanHeader
 * comes first and fills the header that WalkScan and DecodeMcu rely on for tables, sampling and
 * MCU counts. WalkScan decodes the whole scan without keeping coefficients, to learn each row's
 * position and DC predictors. DecodeMcu can then start at a known position and produce one MCU's
 * blocks. A header that is refused gives a reason as text, while damaged scan data raises
 * EJpegError.
 */
#include "jpeg/JpegScan.h"

#include "jpeg/JpegBlockCoder.h"
#include "jpeg/JpegError.h"

#include <algorithm>

namespace qm::jpeg::detail {

namespace {

constexpr std::uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kDqt = 0xDB, kDnl = 0xDC, kDri = 0xDD;
constexpr std::uint8_t kDht = 0xC4, kDac = 0xCC, kSof0 = 0xC0, kSof1 = 0xC1, kSof2 = 0xC2;
constexpr std::uint8_t kRst0 = 0xD0;
constexpr std::uint8_t kApp0 = 0xE0, kApp15 = 0xEF, kCom = 0xFE;

int Be16(const std::uint8_t* at)
{
    return at[0] << 8 | at[1];
}

std::string FrameKind(std::uint8_t marker)
{
    switch (marker) {
    case kSof2:
        return "progressive coding";
    case 0xC9:
    case 0xCA:
        return "arithmetic coding";
    default:
        return "lossless or hierarchical coding";
    }
}

// One segment may hold several tables, each of 1 byte for kind and slot, 16 counts and then its
// symbols. A later table for the same slot replaces the earlier one.
std::string ReadTables(const std::uint8_t* body, std::size_t length, TScanHeader& header)
{
    std::size_t at = 0;
    while (at < length) {
        if (at + 17 > length)
            return "a Huffman table segment cut short";
        const int kind = body[at] >> 4, slot = body[at] & 15;
        // Also keeps the slot within the header's arrays of tables.
        if (kind > 1 || slot > 3)
            return "a Huffman table in no slot of a baseline or extended scan";
        std::uint8_t counts[16];
        int total = 0;
        for (int i = 0; i < 16; ++i)
            total += counts[i] = body[at + 1 + std::size_t(i)];
        if (at + 17 + std::size_t(total) > length)
            return "a Huffman table segment cut short";
        THuffmanTable& table = kind == 0 ? header.Dc[std::size_t(slot)] : header.Ac[std::size_t(slot)];
        std::string bad = table.Define(counts, body + at + 17, total);
        if (!bad.empty())
            return bad;
        at += 17 + std::size_t(total);
    }
    return {};
}

std::string ReadFrame(const std::uint8_t* body, std::size_t length, TScanHeader& header)
{
    if (length < 6)
        return "a frame header cut short";
    if (body[0] != 8)
        return std::to_string(body[0]) + "-bit samples";
    header.Height = Be16(body + 1);
    header.Width = Be16(body + 3);
    const int count = body[5];
    // A width of 0 is refused with the same reason.
    if (header.Height == 0 || header.Width == 0)
        return "a picture whose height is given after its data";
    // At most 4 components pass, which keeps the index into the four DC predictors in range later.
    // Each takes 3 bytes after the first 6, so three components need a body of exactly 15.
    if (count < 1 || count > 4 || length != 6 + 3 * std::size_t(count))
        return "a frame of " + std::to_string(count) + " components";
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* c = body + 6 + 3 * i;
        TScanComponent component;
        component.Id = c[0];
        component.H = c[1] >> 4;
        component.V = c[1] & 15;
        if (component.H < 1 || component.H > 4 || component.V < 1 || component.V > 4)
            return "sampling factors outside 1 to 4";
        header.Components.push_back(component);
    }
    return {};
}

std::string ReadScan(const std::uint8_t* body, std::size_t length, TScanHeader& header)
{
    if (header.Components.empty())
        return "a scan before its frame header";
    // The body is the count, 2 bytes for each component and 3 closing bytes. The test for an empty
    // body comes first because the count is read from it.
    if (length < 1 || length != 4 + 2 * std::size_t(body[0]))
        return "a scan header cut short";
    const std::size_t count = body[0];
    if (count != header.Components.size())
        return "a scan that does not hold every component (several scans)";
    for (std::size_t i = 0; i < count; ++i) {
        TScanComponent& component = header.Components[i];
        // The same order in frame and scan lets one index serve for a component's sampling, tables
        // and predictor.
        if (body[1 + 2 * i] != component.Id)
            return "a scan whose components are not in the frame's order";
        component.DcTable = body[2 + 2 * i] >> 4;
        component.AcTable = body[2 + 2 * i] & 15;
        // Tables count only if they were defined before this point, so a scan is never decoded
        // with an empty one.
        if (component.DcTable > 3 || component.AcTable > 3 || !header.Dc[std::size_t(component.DcTable)].Defined() ||
            !header.Ac[std::size_t(component.AcTable)].Defined())
            return "a scan naming a Huffman table the file does not define";
    }
    const std::uint8_t* spectral = body + 1 + 2 * count;
    if (spectral[0] != 0 || spectral[1] != 63 || spectral[2] != 0)
        return "a scan of part of the coefficients";
    int hMax = 1, vMax = 1, blocks = 0;
    for (const TScanComponent& component : header.Components) {
        hMax = std::max(hMax, component.H);
        vMax = std::max(vMax, component.V);
        blocks += component.H * component.V;
    }
    if (count == 1) {
        // A scan of one component codes its blocks one by one, whatever its
        // sampling factors say (A.2.2); the rows are kept only as 8 x 8.
        if (hMax != 1 || vMax != 1)
            return "a grey picture with sampling factors " + std::to_string(hMax) + "x" + std::to_string(vMax);
    } else if (blocks > 10) {
        return "more than 10 blocks in an MCU";
    }
    // Rounded up to whole MCUs: 1000 x 750 with a largest sampling of 2x2 gives 1015 / 16 = 63
    // MCUs across and 765 / 16 = 47 rows.
    header.McusPerRow = (header.Width + 8 * hMax - 1) / (8 * hMax);
    header.McuRows = (header.Height + 8 * vMax - 1) / (8 * vMax);
    // For 4:2:0 this is 4 + 1 + 1 = 6, so DecodeMcu fills 384 coefficients.
    header.BlocksPerMcu = blocks;
    return {};
}

[[noreturn]] void Damaged(const std::string& what)
{
    throw EJpegError("The picture's data is damaged: " + what);
}

// Reads one MCU; Store writes its blocks.
template <bool Store>
void Mcu(TBitReader& reader, const TScanHeader& header, std::array<int, 4>& predictors, std::int16_t* blocks,
         long mcu)
{
    for (std::size_t c = 0; c < header.Components.size(); ++c) {
        const TScanComponent& component = header.Components[c];
        const THuffmanTable& dc = header.Dc[std::size_t(component.DcTable)];
        const THuffmanTable& ac = header.Ac[std::size_t(component.AcTable)];
        // The H x V blocks of a component follow each other and share its one DC predictor, each
        // block being coded as a difference from the one before.
        for (int b = component.H * component.V; b > 0; --b) {
            const EBlockDamage damage = DecodeBlock<Store>(reader, dc, ac, predictors[c], blocks);
            if (damage == EBlockDamage::BadCode)
                Damaged("a code no Huffman table holds in MCU " + std::to_string(mcu));
            if (damage == EBlockDamage::BeyondBaseline)
                Damaged("values beyond what a baseline JPEG can store in MCU " + std::to_string(mcu));
            // Without Store the pointer may be null, as WalkScan passes it, and is never moved.
            if constexpr (Store)
                blocks += 64;
        }
    }
    // Asked once for the whole MCU, after its blocks, so an MCU that ran past the data is refused
    // before its position or predictors are used.
    if (reader.Overrun())
        Damaged("the data ends, or a marker comes, inside MCU " + std::to_string(mcu));
}

} // namespace

std::string ReadScanHeader(const std::uint8_t* data, std::size_t size, TScanHeader& header)
{
    // Starts afresh, so components and tables of an earlier call do not mix with this one's.
    header = TScanHeader();
    if (size < 4 || data[0] != 0xFF || data[1] != kSoi)
        return "no JPEG start";
    std::size_t at = 2;
    bool frame = false;
    for (;;) {
        // Stray bytes and fill bytes before a marker are let be, as readers do.
        while (at < size && data[at] != 0xFF)
            ++at;
        // Stops at the last 0xFF of a run, so that the byte after it is the marker's code: for FF
        // FF C4, at moves to the second FF.
        while (at + 1 < size && data[at + 1] == 0xFF)
            ++at;
        if (at + 4 > size)
            return "the file ends before its scan";
        const std::uint8_t marker = data[at + 1];
        // These codes carry no length, so the two bytes after them must not be read as one.
        if (marker == kEoi || marker == kSoi || (marker >= kRst0 && marker < kRst0 + 8) || marker == 0x00)
            return "a stray marker before the scan";
        const std::size_t length = std::size_t(Be16(data + at + 2));
        // The length counts its own two bytes but not the marker's. A restart interval segment at
        // 2 with length 4 has its body at 6 and ends at 8.
        if (length < 2 || at + 2 + length > size)
            return "a segment that runs past the file's end";
        const std::uint8_t* body = data + at + 4;
        const std::size_t bodyLength = length - 2;
        const TSegment segment{at, at + 2 + length};
        std::string refused;
        if (marker == kDqt) {
            // Quantization tables are only noted by position, together with the Huffman segments
            // and in file order; their contents are not read here.
            header.Tables.push_back(segment);
        } else if (marker == kDht) {
            header.Tables.push_back(segment);
            refused = ReadTables(body, bodyLength, header);
        } else if (marker == kSof0 || marker == kSof1) {
            // A second frame would add its components to the first one's.
            if (frame)
                return "two frame headers";
            frame = true;
            header.Frame = segment;
            refused = ReadFrame(body, bodyLength, header);
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != kDac) {
            // Reached only after the Huffman table and the two accepted frame markers, which lie
            // in the same range of codes, have been handled.
            return FrameKind(marker);
        } else if (marker == kDri) {
            if (bodyLength != 2)
                return "a restart interval segment of the wrong length";
            // A later segment replaces an earlier one, and 0 means that the scan has no restart
            // markers.
            header.RestartInterval = Be16(body);
        } else if (marker == kDnl) {
            return "a height given after the data";
        } else if (marker == kSos) {
            // The coded data starts right after this segment, so the header ends here whether the
            // scan is accepted or not. DataBegin is set only when it is.
            refused = ReadScan(body, bodyLength, header);
            if (refused.empty())
                header.DataBegin = segment.End;
            return refused;
        } else if (!(marker >= kApp0 && marker <= kApp15) && marker != kCom && marker != kDac) {
            return "an unknown marker before the scan";
        }
        if (!refused.empty())
            return refused;
        at = segment.End;
    }
}

std::vector<TRowBoundary> WalkScan(const std::uint8_t* data, std::size_t size, const TScanHeader& header)
{
    // One entry more than there are rows: entry i closes row i - 1 and opens row i, and the last
    // one closes the scan.
    std::vector<TRowBoundary> rows(std::size_t(header.McuRows) + 1);
    TBitReader reader(data, size, {header.DataBegin, 0});
    std::array<int, 4> predictors{};
    const long interval = header.RestartInterval;
    long mcu = 0;
    rows[0].End = rows[0].Start = {header.DataBegin, 0};
    for (int row = 0; row < header.McuRows; ++row) {
        for (int x = 0; x < header.McusPerRow; ++x, ++mcu) {
            const bool rowStart = x == 0 && row > 0;
            if (rowStart) {
                // Taken before a restart marker is looked for, so End is where the row above
                // stops. Without a marker the new row starts at the same place, which may lie
                // inside a byte.
                rows[std::size_t(row)].End = rows[std::size_t(row)].Start = reader.Position();
                rows[std::size_t(row)].Predictors = predictors;
            }
            if (interval > 0 && mcu > 0 && mcu % interval == 0) {
                // The markers count from 0 to 7 and round again. With an interval of 100, MCU 100
                // expects RST0, MCU 800 RST7 and MCU 900 RST0 again.
                const int expected = kRst0 + int((mcu / interval - 1) % 8);
                const int found = reader.NextMarker();
                if (found != expected)
                    Damaged("no restart marker RST" + std::to_string(expected - kRst0) + " before MCU " +
                            std::to_string(mcu));
                // Coding starts again from zero after a restart. The row's stored Predictors keep
                // the values from before the marker, so Restarted has to be looked at along with
                // them.
                predictors = {};
                if (rowStart) {
                    // Moves Start past the marker, while End stays before it. A restart within a
                    // row changes no boundary.
                    rows[std::size_t(row)].Start = reader.Position();
                    rows[std::size_t(row)].Restarted = true;
                }
            }
            // Decoded only to move the reader and the predictors on; no coefficients are stored.
            Mcu<false>(reader, header, predictors, nullptr, mcu);
        }
    }
    TRowBoundary& last = rows.back();
    last.End = last.Start = reader.Position();
    // The predictors after the last MCU, which rows coded below the photo would have to continue
    // from.
    last.Predictors = predictors;
    // libjpeg reads on to the end-of-image marker and refuses stray data on
    // the way, or another scan; whatever else may lie there, the photo is
    // left to it.
    const int after = reader.NextMarker();
    if (after == kSos)
        Damaged("another scan follows the first");
    if (after != kEoi)
        Damaged("the scan is not followed by the end of the picture");
    return rows;
}

// The predictors must be those that hold at the given position, as WalkScan records them for a
// row's start, or zero after a restart. They are updated and the position after the MCU is
// returned, so calls can be chained along a row. Restart markers are not looked for, so a caller
// has to step over them. The buffer needs room for BlocksPerMcu x 64 values.
TBitPosition DecodeMcu(const std::uint8_t* data, std::size_t size, const TScanHeader& header, TBitPosition at,
                       std::array<int, 4>& predictors, std::int16_t* blocks)
{
    // Cleared first, so that coefficients the decoder does not write read as zero and nothing of
    // the previous MCU remains.
    std::fill(blocks, blocks + std::size_t(header.BlocksPerMcu) * 64, std::int16_t(0));
    TBitReader reader(data, size, at);
    Mcu<true>(reader, header, predictors, blocks, -1);
    return reader.Position();
}

} // namespace qm::jpeg::detail
