#pragma once
// Metadata blocks: objects that own a byte buffer and can tell whether it
// holds Exif, IPTC or XMP. JPEG segments and Photoshop image resource blocks
// are metadata blocks. Blocks, segments, parsers and enumerators are shared
// objects, held through std::shared_ptr to their interface.

#include "platform/Streams.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>

namespace qm {

class IMetadataBlock {
public:
    virtual ~IMetadataBlock();
    // The buffer. Its position is shared by everyone who reads it.
    virtual TDataStream& Data() = 0;
    // With checkID set, each test first asks whether the block's identifier
    // (segment marker, resource type) allows the content at all.
    virtual bool IsExifBlock(bool checkID = true) = 0;
    virtual bool IsIPTCBlock(bool checkID = true) = 0;
    virtual bool IsXMPBlock(bool checkID = true) = 0;
};

// A persistable object that can also tell whether it has anything to save.
class IStreamPersistEx : public IStreamPersist {
public:
    virtual bool Empty() = 0;
};

class TMetadataBlock : public virtual IMetadataBlock {
public:
    // When dataSource is given, it saves itself into the buffer.
    explicit TMetadataBlock(IStreamPersist* dataSource = nullptr);
    // Copies bytesToRead bytes from dataSource's position when it is positive;
    // EReadError when dataSource holds fewer.
    TMetadataBlock(TStream& dataSource, std::int64_t bytesToRead);
    ~TMetadataBlock() override;

    TDataStream& Data() override { return FData; }
    bool IsExifBlock(bool checkID = true) override;
    bool IsIPTCBlock(bool checkID = true) override;
    bool IsXMPBlock(bool checkID = true) override;

protected:
    // Whether the block's identifier allows the content; all false here.
    virtual bool HasExifID();
    virtual bool HasIPTCID();
    virtual bool HasXMPID();

    TDataStream FData;
};

// True when the stream, at its position, starts with an IPTC dataset header:
// the tag marker 0x1C, a record number 1 to 9, and a complete size field.
// Of the extended size forms (top bit set) only FF FC, FF FE and FF FF are
// accepted, each followed by a further size of 4, 2 or 1 bytes. The stream
// is back at its position afterwards.
bool HasIPTCDatasetHeader(TStream& stream);

// True when the text opens as an XMP packet: after an optional byte-order
// mark, blanks and XML declaration comes the xpacket instruction, the
// x:xmpmeta element or the rdf:RDF element.
bool OpensAsXMPPacket(std::string_view text);

// Range support for the enumerators (JPEG header parser, resource block
// enumerator), which offer MoveNext() and Current():
//   for (const auto& segment : Enumerate(ParseJPEGSegments(...))) ...
template <typename TEnumerator>
class TEnumeration {
public:
    explicit TEnumeration(std::shared_ptr<TEnumerator> enumerator) : FEnumerator(std::move(enumerator)) {}

    class iterator {
    public:
        using value_type = decltype(std::declval<TEnumerator&>().Current());
        using difference_type = std::ptrdiff_t;

        iterator() = default;
        explicit iterator(TEnumerator* enumerator) : FEnumerator(enumerator) { Advance(); }
        const value_type& operator*() const { return FCurrent; }
        iterator& operator++()
        {
            Advance();
            return *this;
        }
        void operator++(int) { Advance(); }
        bool operator==(std::default_sentinel_t) const { return FEnumerator == nullptr; }

    private:
        void Advance()
        {
            if (FEnumerator && FEnumerator->MoveNext())
                FCurrent = FEnumerator->Current();
            else
                FEnumerator = nullptr;
        }
        TEnumerator* FEnumerator = nullptr;
        value_type FCurrent{};
    };

    iterator begin() { return iterator(FEnumerator.get()); }
    std::default_sentinel_t end() { return {}; }

private:
    std::shared_ptr<TEnumerator> FEnumerator;
};

template <typename TEnumerator>
TEnumeration<TEnumerator> Enumerate(std::shared_ptr<TEnumerator> enumerator)
{
    return TEnumeration<TEnumerator>(std::move(enumerator));
}

} // namespace qm
