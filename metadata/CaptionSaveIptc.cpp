/*
 * Reads and rewrites the caption in the IPTC data of a Photoshop segment. A segment is parsed into
 * resource blocks, the IPTC block into datasets; the edit changes the datasets and both layers are
 * then written back, with bytes behind the last readable item carried along. Text is brought to
 * UTF-8 and declared as such before the new caption goes in, so that one declaration holds for old
 * and new text. The reading functions use the same parsers and stop at the first caption.
 * Structures that cannot be read give no result instead of an exception.
 */
#include "metadata/CaptionSaveIptc.h"

#include "metadata/AdobeBlock.h"
#include "metadata/FormatConstants.h"
#include "metadata/StreamIO.h"
#include "platform/Utf8.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace qm {
namespace {

// Photoshop's thumbnail resources (4.0 and 5.0 on).
constexpr std::uint16_t kThumbnailTypeIDs[] = {0x0409, 0x040C};

constexpr std::uint8_t kEnvelopeRecord = 1;
constexpr std::uint8_t kApplicationRecord = 2;
constexpr std::uint8_t kCodedCharacterSet = 90;
constexpr std::uint8_t kCaptionAbstract = 120;
// ISO 2022 designation of UTF-8.
const TBytes kUtf8Designation{0x1B, 0x25, 0x47};
// Application record datasets that hold numbers or pictures, not text.
constexpr std::uint8_t kBinaryApplicationDatasets[] = {0, 125, 200, 201, 202};
// A dataset size of 15 bits; the top bit announces a longer size field.
constexpr std::size_t kShortSizeLimit = 0x7FFF;
constexpr std::size_t kMaxSizeFieldBytes = 4;

// Record and number together name the field: 2:120 is the caption, 1:90 the character set.
struct TDataset {
    std::uint8_t Record;
    std::uint8_t Number;
    TBytes Value;
};

struct TIptc {
    std::vector<TDataset> Datasets;
    TBytes Trailing; // bytes behind the last dataset, often zero padding
};

// Hands each dataset in turn to take(record, number, value) until take
// says it has had enough or the datasets end; the position where they end
// (trailing bytes follow), or nothing when a dataset does not fit.
template <class TTake>
std::optional<std::size_t> WalkIptc(const TBytes& bytes, TTake&& take)
{
    // Stands at the start of a dataset on each round. A byte other than the marker ends the walk
    // normally and counts as trailing data.
    std::size_t pos = 0;
    while (pos < bytes.size() && bytes[pos] == IPTCTagMarker) {
        // Marker, record, number and two size bytes make up the shortest header.
        if (bytes.size() - pos < 5)
            return std::nullopt;
        std::size_t header = 5;
        std::uint64_t size = BigEndianUInt16(&bytes[pos + 3]);
        if (size > kShortSizeLimit) {
            // With the top bit set, the low 15 bits tell how many size bytes follow: 80 04 00 00
            // 9C 40 means four bytes holding 40000, and a header of 9 bytes in all.
            const std::size_t fieldBytes = size & kShortSizeLimit;
            if (fieldBytes == 0 || fieldBytes > kMaxSizeFieldBytes || bytes.size() - pos - header < fieldBytes)
                return std::nullopt;
            size = 0;
            for (std::size_t i = 0; i < fieldBytes; ++i)
                size = (size << 8) | bytes[pos + header + i];
            header += fieldBytes;
        }
        // The size is compared with what is left, not added to the position, so a false size
        // cannot run past the end.
        if (bytes.size() - pos - header < size)
            return std::nullopt;
        const std::uint8_t record = bytes[pos + 1], number = bytes[pos + 2];
        const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(pos + header);
        // Advanced before take is called, so a walk that is stopped early answers the position
        // behind the dataset it stopped at.
        pos += header + size;
        if (!take(record, number, TBytes(from, from + static_cast<std::ptrdiff_t>(size))))
            break;
    }
    return pos;
}

std::optional<TIptc> ParseIptc(const TBytes& bytes)
{
    TIptc iptc;
    const std::optional<std::size_t> end =
        WalkIptc(bytes, [&iptc](std::uint8_t record, std::uint8_t number, TBytes value) {
            iptc.Datasets.push_back({record, number, std::move(value)});
            return true;
        });
    // One dataset that does not fit rejects the whole block, so a damaged one is not rewritten
    // with its later datasets missing.
    if (!end)
        return std::nullopt;
    iptc.Trailing.assign(bytes.begin() + static_cast<std::ptrdiff_t>(*end), bytes.end());
    return iptc;
}

TBytes WriteIptc(const TIptc& iptc)
{
    TBytes out;
    for (const TDataset& dataset : iptc.Datasets) {
        out.insert(out.end(), {IPTCTagMarker, dataset.Record, dataset.Number});
        const std::size_t size = dataset.Value.size();
        // The form follows from the size alone: 40000 is above 0x7FFF and gets the six-byte field
        // 80 04 00 00 9C 40, while a small value that was read with a long field comes back in the
        // short form.
        if (size <= kShortSizeLimit)
            out.insert(out.end(), {std::uint8_t(size >> 8), std::uint8_t(size)});
        else
            out.insert(out.end(), {0x80, kMaxSizeFieldBytes, std::uint8_t(size >> 24), std::uint8_t(size >> 16),
                                   std::uint8_t(size >> 8), std::uint8_t(size)});
        out.insert(out.end(), dataset.Value.begin(), dataset.Value.end());
    }
    out.insert(out.end(), iptc.Trailing.begin(), iptc.Trailing.end());
    return out;
}

bool IsUtf8(const TBytes& text)
{
    // The qualified name reaches the string_view function; without it, lookup would stop at this
    // wrapper, which hides the other.
    return qm::IsUtf8(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

// Windows-1252's characters at 0x80-0x9F; the five it leaves undefined keep
// their ISO 8859-1 control codes.
constexpr std::uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Byte 0xE9 becomes C3 A9, and 0x80 maps to 0x20AC and becomes E2 82 AC. No code here exceeds 16
// bits, so three bytes are enough.
TBytes Windows1252ToUtf8(const TBytes& text)
{
    TBytes out;
    for (const std::uint8_t c : text) {
        const std::uint32_t code = c >= 0x80 && c < 0xA0 ? kWindows1252High[c - 0x80] : c;
        if (code < 0x80) {
            out.push_back(static_cast<std::uint8_t>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<std::uint8_t>(0xC0 | (code >> 6)));
            out.push_back(static_cast<std::uint8_t>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<std::uint8_t>(0xE0 | (code >> 12)));
            out.push_back(static_cast<std::uint8_t>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<std::uint8_t>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

// The caption cut to the dataset's limit without splitting a character.
TBytes CaptionValue(const std::string& caption)
{
    // Looks at the first byte that would be cut off and steps back while it continues a character.
    // If the limit falls before the AC of E2 82 AC, the size goes back to where E2 stands and the
    // whole character is left out. A caption within the limit skips the loop.
    std::size_t size = std::min(caption.size(), IptcCaptionMaxSize);
    while (size < caption.size() && size > 0 && (static_cast<std::uint8_t>(caption[size]) & 0xC0) == 0x80)
        --size;
    return TBytes(caption.begin(), caption.begin() + static_cast<std::ptrdiff_t>(size));
}

// Datasets of other records are not treated as text, so DeclareUtf8 leaves their bytes alone.
bool IsTextDataset(const TDataset& dataset)
{
    return dataset.Record == kApplicationRecord &&
           std::find(std::begin(kBinaryApplicationDatasets), std::end(kBinaryApplicationDatasets), dataset.Number) ==
               std::end(kBinaryApplicationDatasets);
}

// Inserts the dataset ahead of the first one of a later record, or of a
// higher number in its record.
void InsertInOrder(std::vector<TDataset>& datasets, TDataset dataset)
{
    // Datasets of the same number are passed over, so the new one lands behind them; with nothing
    // higher it goes to the end. A 2:120 thus stands behind a 2:105 and ahead of a 2:122.
    const auto at = std::find_if(datasets.begin(), datasets.end(), [&](const TDataset& other) {
        return other.Record > dataset.Record || (other.Record == dataset.Record && other.Number > dataset.Number);
    });
    datasets.insert(at, std::move(dataset));
}

void DeclareUtf8(TIptc& iptc)
{
    const auto charset = std::find_if(iptc.Datasets.begin(), iptc.Datasets.end(), [](const TDataset& dataset) {
        return dataset.Record == kEnvelopeRecord && dataset.Number == kCodedCharacterSet;
    });
    // Text that is already declared as UTF-8 must not be converted again.
    if (charset != iptc.Datasets.end() && charset->Value == kUtf8Designation)
        return;
    // Text from before the declaration: what is not UTF-8 already was
    // written in Latin-1, which readers take as its Windows-1252 superset.
    for (TDataset& dataset : iptc.Datasets)
        if (IsTextDataset(dataset) && !IsUtf8(dataset.Value))
            dataset.Value = Windows1252ToUtf8(dataset.Value);
    // The conversion above changes only values, so the iterator still holds; an insertion could
    // invalidate it and therefore comes last.
    if (charset != iptc.Datasets.end())
        charset->Value = kUtf8Designation;
    else
        InsertInOrder(iptc.Datasets, {kEnvelopeRecord, kCodedCharacterSet, kUtf8Designation});
}

// Takes its datasets by value, so the caller can build a second version from the same parsed data.
// Each old caption is erased, also when there are several, and without a new one none is left.
TBytes EditIptc(TIptc iptc, const std::optional<std::string>& caption)
{
    DeclareUtf8(iptc);
    std::erase_if(iptc.Datasets, [](const TDataset& dataset) {
        return dataset.Record == kApplicationRecord && dataset.Number == kCaptionAbstract;
    });
    if (caption)
        InsertInOrder(iptc.Datasets, {kApplicationRecord, kCaptionAbstract, CaptionValue(*caption)});
    return WriteIptc(iptc);
}

TBytes BlockData(IAdobeResBlock& block)
{
    const std::uint8_t* memory = block.Data().Memory();
    return TBytes(memory, memory + block.Data().Size());
}

void SetBlockData(IAdobeResBlock& block, const TBytes& bytes)
{
    block.Data().Clear();
    block.Data().WriteBuffer(bytes.data(), bytes.size());
}

// The blocks are shared, so a change made through the pointer FindBlock returns is written out
// with the segment. A HeaderSize of 0 means that no known signature was found.
struct TPhotoshopSegment {
    std::size_t HeaderSize;
    std::vector<std::shared_ptr<IAdobeResBlock>> Blocks;
    TBytes Trailing; // from the first block that cannot be read on
};

std::optional<TPhotoshopSegment> ParsePhotoshopSegment(const TBytes& data)
{
    TPhotoshopSegment segment{0, {}, {}};
    for (const std::string_view header : {PhotoshopHeader3, PhotoshopHeader25})
        if (data.size() >= MinPhotoshopSegmentSize && std::memcmp(data.data(), header.data(), header.size()) == 0)
            segment.HeaderSize = header.size();
    if (segment.HeaderSize == 0)
        return std::nullopt;
    TUserMemoryStream stream(data.data(), data.size());
    std::int64_t pos = static_cast<std::int64_t>(segment.HeaderSize);
    stream.Seek(pos, TSeekOrigin::soBeginning);
    while (stream.Size() - pos >= 12) {
        auto block = std::make_shared<TAdobeBlock>(stream);
        if (!block->LoadedCleanly())
            break;
        segment.Blocks.push_back(block);
        // Moves on only after a block has loaded cleanly, so Trailing begins with the first byte
        // of the block that failed.
        pos = stream.Position();
    }
    segment.Trailing.assign(data.begin() + pos, data.end());
    return segment;
}

// Needs the same data the segment was parsed from, because the signature is copied from its front.
TBytes WritePhotoshopSegment(const TBytes& data, const TPhotoshopSegment& segment)
{
    TMemoryStream out;
    out.WriteBuffer(data.data(), segment.HeaderSize);
    for (const auto& block : segment.Blocks)
        block->SaveToStream(out);
    out.WriteBuffer(segment.Trailing.data(), segment.Trailing.size());
    return TBytes(out.Memory(), out.Memory() + out.Size());
}

std::shared_ptr<IAdobeResBlock> FindBlock(const TPhotoshopSegment& segment, std::uint16_t typeID)
{
    for (const auto& block : segment.Blocks)
        if (block->TypeID() == typeID)
            return block;
    return nullptr;
}

} // namespace

TBytes Md5Digest(const TBytes& bytes)
{
    // OpenSSL writes the digest into a buffer sized for its longest one and reports the real
    // length, 16 bytes for MD5, to which the result is then cut.
    TBytes digest(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 digest could not be computed");
    digest.resize(size);
    return digest;
}

// Gives nothing when the data has no Photoshop signature, when its IPTC block cannot be parsed, or
// when the result exceeds maxSize even without the caption. A segment without an IPTC block gets
// no caption added; it only loses its thumbnails.
std::optional<TIptcCaptionResult> EditPhotoshopSegmentForCaption(const TBytes& data,
                                                                 const std::optional<std::string>& caption,
                                                                 std::size_t maxSize)
{
    auto segment = ParsePhotoshopSegment(data);
    if (!segment)
        return std::nullopt;
    std::erase_if(segment->Blocks, [](const auto& block) {
        return std::find(std::begin(kThumbnailTypeIDs), std::end(kThumbnailTypeIDs), block->TypeID()) !=
               std::end(kThumbnailTypeIDs);
    });
    const auto iptcBlock = FindBlock(*segment, AdobeIPTCTypeID);
    std::optional<TIptc> iptc;
    if (iptcBlock) {
        iptc = ParseIptc(BlockData(*iptcBlock));
        if (!iptc)
            return std::nullopt;
    }
    const auto digestBlock = FindBlock(*segment, AdobeIPTCDigestTypeID);
    // May run twice: the parsed datasets stay untouched, and each run replaces the contents of the
    // shared blocks.
    const auto build = [&](const std::optional<std::string>& text) {
        if (iptc) {
            const TBytes edited = EditIptc(*iptc, text);
            SetBlockData(*iptcBlock, edited);
            // The digest covers the IPTC bytes as written, so it has to follow each edit; readers
            // that compare the two would otherwise take the IPTC for changed by another program.
            // None is added where the photo had none.
            if (digestBlock)
                SetBlockData(*digestBlock, Md5Digest(edited));
        }
        return WritePhotoshopSegment(data, *segment);
    };
    TIptcCaptionResult result{build(caption), false};
    // Without an IPTC block the caption was never put in, so leaving it out could not make the
    // segment smaller.
    if (result.Data.size() > maxSize && caption && iptc)
        result = {build(std::nullopt), true};
    if (result.Data.size() > maxSize)
        return std::nullopt;
    return result;
}

std::optional<std::string> IptcCaptionAbstract(const TBytes& iim)
{
    std::optional<std::string> caption;
    // The walk's own result is not used, so a caption found ahead of a damaged dataset still
    // counts.
    WalkIptc(iim, [&caption](std::uint8_t record, std::uint8_t number, const TBytes& value) {
        if (record != kApplicationRecord || number != kCaptionAbstract)
            return true;
        caption = TextAsUtf8(value);
        return false;
    });
    return caption;
}

std::optional<std::string> PhotoshopSegmentCaption(const TBytes& data)
{
    const auto segment = ParsePhotoshopSegment(data);
    const auto iptcBlock = segment ? FindBlock(*segment, AdobeIPTCTypeID) : nullptr;
    return iptcBlock ? IptcCaptionAbstract(BlockData(*iptcBlock)) : std::nullopt;
}

std::string TextAsUtf8(const TBytes& text)
{
    // UTF-8 is tried first, since almost any bytes can be read as Windows-1252. Plain ASCII passes
    // the test and stays as it is, while a lone E9 followed by a letter fails it and is converted.
    const TBytes utf8 = IsUtf8(text) ? text : Windows1252ToUtf8(text);
    return std::string(utf8.begin(), utf8.end());
}

} // namespace qm
