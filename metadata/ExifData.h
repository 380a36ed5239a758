#pragma once
// The metadata container of one picture file: Exif tags in six sections, an
// IPTC object and an XMP packet. It reads the metadata of JPEG, Photoshop and
// TIFF files (LoadFromGraphic) and rewrites such files so that they carry the
// container's metadata (SaveToGraphic). Every other format loads as nothing
// and is refused on save before a byte is written.

#include "metadata/ExifDataRewrite.h"
#include "metadata/IptcData.h"
#include "metadata/MetadataBlock.h"
#include "metadata/TiffTags.h"
#include "metadata/XMPPacket.h"
#include "platform/Streams.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qm {

enum class TJPEGMetadataKind : std::uint8_t { mkExif = 1, mkIPTC = 2, mkXMP = 4 };

// A set of TJPEGMetadataKind.
class TJPEGMetadataKinds {
public:
    bool Contains(TJPEGMetadataKind kind) const { return (FBits & static_cast<std::uint8_t>(kind)) != 0; }
    void Include(TJPEGMetadataKind kind) { FBits = static_cast<std::uint8_t>(FBits | static_cast<std::uint8_t>(kind)); }
    bool IsEmpty() const { return FBits == 0; }
    void Clear() { FBits = 0; }

private:
    std::uint8_t FBits = 0;
};

class TCustomExifData : public IStreamPersistEx {
public:
    using TNotifyEvent = std::function<void(TCustomExifData& sender)>;

    // An empty container: no tags, no thumbnail, an empty IPTC object and an
    // empty XMP packet whose write policy is xwUpdateIfExists.
    TCustomExifData();
    ~TCustomExifData() override;
    TCustomExifData(const TCustomExifData&) = delete;
    TCustomExifData& operator=(const TCustomExifData&) = delete;

    // --- Reading picture files ---------------------------------------------
    // Opens the file for reading with writes denied to others and loads from
    // it; the file is closed again in every case. The platform's file error
    // passes out when the file cannot be opened.
    bool LoadFromGraphic(const std::string& fileName);
    // From the stream's position. True for a JPEG, Photoshop or TIFF stream;
    // false, with the container empty and no exception, for anything else.
    // Fires no OnChange and ends with Modified false, also when it raises.
    bool LoadFromGraphic(TStream& stream);
    // A picture object that can save itself; it is saved into memory first.
    bool LoadFromGraphic(IStreamPersist& graphic);

    // --- The tag model -------------------------------------------------------
    // No tag in any section and no thumbnail; ignores XMP and IPTC.
    bool Empty() override;
    // Empties the sections, drops the thumbnail and the IPTC data and, when
    // xmpPacketToo is set, clears the XMP packet.
    void Clear(bool xmpPacketToo = true);
    // Clear(false), then reads a TIFF structure from the stream's position
    // (behind an "Exif" header when there is one). EInvalidTiffData when its
    // header or first directory is broken.
    void LoadFromStream(TStream& stream) override;
    // The Exif part as a complete TIFF structure in the loaded byte order;
    // EUnwritableTiffData when it cannot be written whole.
    void SaveToStream(TStream& stream) override;

    const TExifSection& Section(TExifSectionKind kind) const { return FContent.Section(kind); }
    // Sets a tag (replacing one with the same ID) and reports the change.
    void SetTag(TExifSectionKind kind, TExifTag tag);
    bool RemoveTag(TExifSectionKind kind, std::uint16_t id);
    const std::optional<std::vector<std::uint8_t>>& Thumbnail() const { return FContent.Thumbnail; }
    TEndianness Endianness() const { return FContent.Endianness; }

    TXMPPacket& XMPPacket() { return *FXMPPacket; }
    TIPTCData& IPTCData() { return FEmbeddedIPTC; }
    TXMPWritePolicy XMPWritePolicy() const { return FXMPPacket->UpdatePolicy(); }
    void SetXMPWritePolicy(TXMPWritePolicy policy) { FXMPPacket->SetUpdatePolicy(policy); }

    // --- What the last load found --------------------------------------------
    TJPEGMetadataKinds MetadataInSource() const { return FMetadataInSource; }
    std::int64_t XMPSegmentPosition() const { return FXMPSegmentPosition; }
    std::int64_t XMPPacketSizeInSource() const { return FXMPPacketSizeInSource; }
    std::int64_t OffsetBase() const { return FOffsetBase; }

    bool EnforceASCII = true;
    bool EnsureEnumsInRange = true;

    // --- Change notification ---------------------------------------------------
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }
    TNotifyEvent OnChange;

protected:
    // A change of the tags: reported at once, or when the outermost
    // EndUpdate comes.
    void Changed();

    TTiffContent FContent;
    TIPTCData FEmbeddedIPTC;
    std::unique_ptr<TContainedXMPPacket> FXMPPacket;
    TJPEGMetadataKinds FMetadataInSource;
    std::int64_t FXMPSegmentPosition = 0;
    std::int64_t FXMPPacketSizeInSource = 0;
    std::int64_t FOffsetBase = 0;

private:
    void LoadFromJPEG(TStream& stream);
    void LoadFromPSD(TStream& stream);
    void LoadFromTiff(TStream& stream);
    // Tag 700 and tag 33723 of the first directory go to the XMP packet and
    // to the IPTC object when their bytes pass the recognition tests.
    void HandOverEmbeddedBlocks();

    int FUpdateCount = 0;
    bool FChangedWhileUpdating = false;
    bool FModified = false;
};

class TExifData : public TCustomExifData {
public:
    TExifData();

    // Rewrites the file with the container's metadata. The result goes into
    // a new file beside it, which is flushed and then renamed over the
    // original with the original's permissions: whatever fails, the original
    // keeps its bytes and no temporary file remains. A file that is not a
    // JPEG, Photoshop or TIFF file raises EUnsupportedGraphicFormat before
    // anything is written. The file must be writable (it is opened for
    // reading and writing first).
    void SaveToGraphic(const std::string& fileName);
    // A picture object: saved into memory, rewritten there, loaded back.
    void SaveToGraphic(IStreamPersist& graphic);
    // A picture in memory, rewound first and rewritten in place.
    void SaveToGraphic(TMemoryStream& inMemoryGraphic);

    // The three save methods, from in (at its position) to out.
    void SaveIntoJPEG(TStream& in, TStream& out);
    void SaveIntoPSD(TStream& in, TStream& out);
    void SaveIntoTiff(TStream& in, TStream& out);

    // Exif padding tags are left out when the tags are written.
    bool RemovePaddingTagsOnSave = true;

    void SaveToStream(TStream& stream) override;

private:
    // SaveIntoJPEG, SaveIntoPSD or SaveIntoTiff by the stream's format.
    TSaveMethod ChooseSaveMethod(TStream& stream);
    // Step 1 of the JPEG method: the Exif picture size follows the frame.
    void UpdatePictureSizeTags(TStream& in);
};

// True for a JPEG, Photoshop or TIFF start; the position is unchanged.
bool IsSupportedGraphic(TStream& stream);
// False also for a file that cannot be opened.
bool IsSupportedGraphic(const std::string& fileName);

} // namespace qm
