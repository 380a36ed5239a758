/*
 * Puts a JPEG together from a newly encoded picture and the metadata of a source photo. The
 * encoded file is split into its application segments and the remaining bytes, while the source's
 * segments are listed, then edited, dropped or kept one by one. The XMP packet and, where needed,
 * a colour profile are inserted among the kept segments, and the remaining bytes of the new
 * picture follow them. Both public assembling functions run through Assemble and differ only in
 * what they pass to it. DescriptionCopiesOf reads from a source the captions that Assemble takes
 * as its copies.
 */
#include "metadata/CaptionSave.h"

#include "metadata/CaptionSaveExif.h"
#include "metadata/CaptionSaveIptc.h"
#include "metadata/FormatConstants.h"
#include "metadata/JpegHeaderParser.h"
#include "metadata/JpegWriter.h"
#include "metadata/MetadataErrors.h"
#include "metadata/StreamIO.h"
#include "metadata/XMPSegmentPlace.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace qm {
namespace {

constexpr std::uint8_t kAPP14 = 0xEE;
constexpr std::uint8_t kAPP15 = 0xEF;
constexpr std::uint8_t kCOM = 0xFE;

// The explicit lengths keep the closing zero byte, which is part of the signature; built from the
// bare literal, the view would end before it.
constexpr std::string_view kJfif{"JFIF\0", 5};
constexpr std::string_view kJfxx{"JFXX\0", 5};
constexpr std::string_view kMpf{"MPF\0", 4};
constexpr std::string_view kFpxr{"FPXR\0", 5};
constexpr std::string_view kAdobe{"Adobe", 5};
// JFIF APP0 up to its thumbnail size bytes; the thumbnail pixels follow.
constexpr std::size_t kJfifSize = 14;
constexpr std::size_t kJfifThumbnailSizeAt = 12;
// The room left for the TIFF structure once the Exif header has taken its share of the segment.
constexpr std::size_t kMaxExifTiff = MaxJPEGSegmentDataSize - ExifHeader.size();

struct TSegment {
    std::uint8_t Marker;
    TBytes Data;

    bool Is(std::uint8_t marker, std::string_view signature) const
    {
        // The size is compared first, so that memcmp does not read past the end of a segment
        // shorter than the signature.
        return Marker == marker && Data.size() >= signature.size() &&
               std::memcmp(Data.data(), signature.data(), signature.size()) == 0;
    }
};

TJPEGMarkers ApplicationMarkers()
{
    TJPEGMarkers markers;
    for (int marker = jmAPP0; marker <= kAPP15; ++marker)
        markers.Include(static_cast<std::uint8_t>(marker));
    // Comments count as application segments here: the source's are carried over, and the encoded
    // picture's are taken out of its remaining bytes and not written again.
    markers.Include(kCOM);
    return markers;
}

TSegment Copy(IFoundJPEGSegment& found)
{
    const std::uint8_t* memory = found.Data().Memory();
    return {found.MarkerNum(), TBytes(memory, memory + found.Data().Size())};
}

bool IsJpeg(const TBytes& bytes) { return IsJPEGData(bytes.data(), bytes.size()); }

// A JPEG's application segments, or for another source its Exif as the
// segment a JPEG would hold it in.
std::vector<TSegment> SourceSegments(const TBytes& source, const TBytes& exifTiff = {})
{
    std::vector<TSegment> segments;
    if (!IsJpeg(source)) {
        // Exif that cannot fit one segment is left out, and the list is then empty. For a JPEG
        // source exifTiff is not looked at, since its own segments hold the Exif.
        if (!exifTiff.empty() && ExifFitsJpegSegment(exifTiff)) {
            segments.push_back({jmAPP1, TBytes(ExifHeader.begin(), ExifHeader.end())});
            segments.back().Data.insert(segments.back().Data.end(), exifTiff.begin(), exifTiff.end());
        }
        return segments;
    }
    TUserMemoryStream stream(source.data(), source.size());
    for (const auto& found : Enumerate(ParseJPEGSegments(stream, ApplicationMarkers())))
        segments.push_back(Copy(*found));
    return segments;
}

// The encoded picture: its application segments apart from the rest.
struct TPicture {
    std::vector<TSegment> Application;
    TBytes Rest; // behind SOI, without the application segments
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    int Components = 0;
};

// Walks the encoded picture once, collecting its application segments and copying the stretches
// between them into Rest. The size and component count come from the first frame header long
// enough to hold them.
TPicture ReadPicture(const TBytes& bare)
{
    if (!IsJpeg(bare))
        throw EInvalidJPEGHeader();
    TJPEGMarkers markers = ApplicationMarkers();
    for (int marker = jmSOF0; marker <= 0xCF; ++marker)
        if (marker != 0xC4 && marker != 0xC8 && marker != 0xCC) // DHT, JPG, DAC
            markers.Include(static_cast<std::uint8_t>(marker));
    TPicture picture;
    TUserMemoryStream stream(bare.data(), bare.size());
    // Starts behind the two bytes of SOI, because Assemble writes a new one.
    std::size_t copied = 2;
    for (const auto& found : Enumerate(ParseJPEGSegments(stream, markers))) {
        TSegment segment = Copy(*found);
        // A frame header is only read, not cut out: copied stays where it is, so the header's
        // bytes go into Rest with the stretch around them.
        if (!ApplicationMarkers().Contains(segment.Marker)) {
            // Frame header (ISO/IEC 10918-1, B.2.2): P, Y, X, Nf.
            if (picture.Components == 0 && segment.Data.size() >= 6) {
                // Data of 08 02 58 03 20 03 gives a height of 0x0258 = 600, a width of 0x0320 =
                // 800 and 3 components.
                picture.Height = BigEndianUInt16(&segment.Data[1]);
                picture.Width = BigEndianUInt16(&segment.Data[3]);
                picture.Components = segment.Data[5];
            }
            continue;
        }
        const auto offset = static_cast<std::size_t>(found->Offset());
        // Appends what lies between the previous application segment and this one, then steps over
        // this one. An 18-byte APP0 at offset 2 appends nothing and moves copied to 20.
        picture.Rest.insert(picture.Rest.end(), bare.begin() + static_cast<std::ptrdiff_t>(copied),
                            bare.begin() + static_cast<std::ptrdiff_t>(offset));
        copied = offset + static_cast<std::size_t>(found->TotalSize());
        picture.Application.push_back(std::move(segment));
    }
    picture.Rest.insert(picture.Rest.end(), bare.begin() + static_cast<std::ptrdiff_t>(copied), bare.end());
    // Also catches a picture without a usable frame header, whose fields are still zero. A height
    // of zero, which the standard allows when a DNL marker supplies it later, is refused as well.
    if (picture.Width == 0 || picture.Height == 0 || picture.Components == 0)
        throw EInvalidJPEGHeader();
    return picture;
}

// Whether the photo's ICC profile, whose header is in its first chunk, fits
// the new picture's colour components; true when there is none.
bool IccFits(const std::vector<TSegment>& segments, int components)
{
    // The byte behind the signature is the chunk's number, counted from 1. Later chunks carry no
    // profile header and cannot be judged; if no chunk has number 1, the answer is true.
    for (const TSegment& segment : segments)
        if (segment.Marker == jmAPP2 && IsIccSegmentData(segment.Data.data(), segment.Data.size()) &&
            segment.Data[IccSegmentSignature.size()] == 1)
            return IccProfileFitsComponents(segment.Data.data() + IccChunkHeaderSize,
                                            segment.Data.size() - IccChunkHeaderSize, components);
    return true;
}

TCaptionSaveResult Assemble(const TBytes& source, const TBytes& bareJpeg, const TDescriptionCopies& copies,
                            const std::string& packetText, const TBytes& iccProfile, const TBytes& exifTiff)
{
    const TPicture picture = ReadPicture(bareJpeg);
    const std::vector<TSegment> segments = SourceSegments(source, exifTiff);
    // Decided once for the whole profile, so that its chunks are kept or dropped together.
    const bool iccFits = IccFits(segments, picture.Components);

    TCaptionSaveResult result;
    std::vector<TSegment> kept;
    bool hasIcc = false, hasJfifOrExif = false, exifEdited = false;
    for (TSegment segment : segments) {
        if (segment.Is(jmAPP0, kJfif)) {
            hasJfifOrExif = true;
            // The thumbnail shows the old picture. Its pixels are cut off and both size bytes, at
            // 12 and 13, are set to zero, or a reader would expect pixels that are no longer
            // there.
            if (segment.Data.size() > kJfifSize) {
                segment.Data.resize(kJfifSize);
                segment.Data[kJfifThumbnailSizeAt] = segment.Data[kJfifThumbnailSizeAt + 1] = 0;
            }
        } else if (segment.Is(jmAPP1, ExifHeader) && !exifEdited) {
            // Set before the edit is tried, so the Exif counts as present even when its TIFF data
            // turns out to be unreadable and is kept unedited.
            hasJfifOrExif = exifEdited = true;
            const TBytes tiff(segment.Data.begin() + ExifHeader.size(), segment.Data.end());
            try {
                auto edited = EditExifForCaption(tiff, {picture.Width, picture.Height, copies.Exif}, kMaxExifTiff);
                result.CaptionLeftOutOfExif = edited.CaptionLeftOut;
                // Cutting back to the header keeps the signature and replaces only the TIFF
                // structure behind it.
                segment.Data.resize(ExifHeader.size());
                segment.Data.insert(segment.Data.end(), edited.Tiff.begin(), edited.Tiff.end());
            } catch (const EInvalidTiffData&) {
                // A first directory no reader can find gives no orientation
                // to undo either; the segment is kept as the camera wrote it.
                result.CaptionLeftOutOfExif = true;
            }
        } else if (segment.Is(jmAPP1, XMPSignature) || segment.Is(jmAPP0, kJfxx) || segment.Is(jmAPP2, kMpf) ||
                   segment.Is(jmAPP2, kFpxr) || segment.Is(kAPP14, kAdobe)) {
            // These describe the old file. The XMP is replaced by packetText, so an empty packet
            // leaves the result without any; an MPF index points at further images that are not
            // carried over; the Adobe segment tells how the old pixels were coded, and the new
            // picture brings its own.
            continue;
        } else if (segment.Marker == jmAPP2 && IsIccSegmentData(segment.Data.data(), segment.Data.size())) {
            // Skipping leaves hasIcc false, which lets the caller's iccProfile take the place of
            // the dropped one further down.
            if (!iccFits)
                continue;
            hasIcc = true;
        } else if (segment.Marker == jmAPP13) {
            // When the edit returns nothing, the segment is kept unchanged.
            if (auto edited = EditPhotoshopSegmentForCaption(segment.Data, copies.Iptc, MaxJPEGSegmentDataSize)) {
                segment.Data = std::move(edited->Data);
                result.CaptionLeftOutOfIptc = edited->CaptionLeftOut;
            }
        }
        kept.push_back(std::move(segment));
    }

    // The new picture's own JFIF only where the photo had no header of its
    // own; its Adobe segment, which names its colour transform, always.
    for (const TSegment& segment : picture.Application) {
        // JFIF requires its APP0 directly behind SOI, hence the insertion at the front rather than
        // at the end.
        if (segment.Is(jmAPP0, kJfif) && !hasJfifOrExif)
            kept.insert(kept.begin(), segment);
        else if (segment.Is(kAPP14, kAdobe))
            kept.push_back(segment);
    }
    // One role for each kept segment, in the same order, because the index worked out from the
    // roles is used on kept. Nothing may be added to or removed from kept between here and the
    // insertion.
    std::vector<THeadSegment> roles;
    for (const TSegment& segment : kept)
        roles.push_back(segment.Marker == jmAPP0             ? THeadSegment::hsApp0
                        : segment.Is(jmAPP1, ExifHeader) ? THeadSegment::hsExif
                                                         : THeadSegment::hsOther);
    std::vector<TSegment> added;
    if (!packetText.empty()) {
        TSegment xmp{jmAPP1, TBytes(XMPSignature.begin(), XMPSignature.end())};
        xmp.Data.insert(xmp.Data.end(), packetText.begin(), packetText.end());
        added.push_back(std::move(xmp));
    }
    // The caller's profile is used only when none of the photo's own was kept, and only if it
    // suits the new picture's components.
    if (!hasIcc && !iccProfile.empty() &&
        IccProfileFitsComponents(iccProfile.data(), iccProfile.size(), picture.Components))
        for (TBytes& chunk : IccProfileSegments(iccProfile))
            added.push_back({jmAPP2, std::move(chunk)});
    // Inserted as one run, so the XMP comes first and the profile's chunks stay together in their
    // order.
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(XMPSegmentIndex(roles)), added.begin(), added.end());

    TMemoryStream out;
    WriteJPEGStart(out);
    for (const TSegment& segment : kept)
        WriteSegment(out, segment.Marker, segment.Data.data(), segment.Data.size());
    // Rest begins behind SOI, so it joins directly onto the last segment written.
    out.WriteBuffer(picture.Rest.data(), picture.Rest.size());
    result.Jpeg.assign(out.Memory(), out.Memory() + out.Size());
    return result;
}

} // namespace

// Tries the edit with no caption and a zero picture size, and throws the outcome away; only
// whether it raises matters.
bool ExifFitsJpegSegment(const TBytes& tiff)
{
    try {
        // The edit changes no size but the description's.
        EditExifForCaption(tiff, {}, kMaxExifTiff);
        return true;
    } catch (const EJPEGSegmentTooLarge&) {
        return false;
    } catch (const EInvalidTiffData&) {
        // Assemble keeps a structure it cannot read as it stands, so here its unedited size
        // decides.
        return tiff.size() <= kMaxExifTiff;
    }
}

// Takes the Exif description from the first Exif segment only, but goes on through the APP13
// segments until one yields a caption. A source that is not a JPEG gives no segments here, and so
// no copies.
TDescriptionCopies DescriptionCopiesOf(const TBytes& source)
{
    TDescriptionCopies copies;
    try {
        bool exifSeen = false;
        for (const TSegment& segment : SourceSegments(source)) {
            if (segment.Is(jmAPP1, ExifHeader) && !exifSeen) {
                exifSeen = true;
                copies.Exif = ExifImageDescription(TBytes(segment.Data.begin() + ExifHeader.size(), segment.Data.end()));
            } else if (segment.Marker == jmAPP13 && !copies.Iptc) {
                copies.Iptc = PhotoshopSegmentCaption(segment.Data);
            }
        }
    } catch (const Exception&) {
        // A damaged segment walk: what was read before it stands.
    }
    return copies;
}

TCaptionSaveResult AssembleCaptionedJpeg(const TBytes& source, const TBytes& bareJpeg, const TDescriptionCopies& copies,
                                         const std::string& packetText, const TBytes& iccProfile,
                                         const TBytes& exifTiff)
{
    return Assemble(source, bareJpeg, copies, packetText, iccProfile, exifTiff);
}

// Passes neither a profile nor Exif, so beyond the packet and the given descriptions, the metadata
// comes from the source's own segments.
TCaptionSaveResult AssembleRestoredJpeg(const TBytes& source, const TBytes& bareJpeg, const std::string& packetText,
                                        const TDescriptionCopies& own)
{
    return Assemble(source, bareJpeg, own, packetText, {}, {});
}

} // namespace qm
