#pragma once
// Photoshop image resource blocks, as they stand in APP13 segments and in
// the image resource section of Photoshop files. Layout (big-endian):
//
//   offset   size  field
//   0        4     signature ("8BIM" for blocks this program creates)
//   4        2     type ID
//   6        1     name length n
//   7        n     name (single-byte characters)
//   7+n      0/1   zero pad when n is even (length byte + name + pad is even)
//   ...      4     data size d, signed; negative is malformed
//   ...      d     data
//   ...      0/1   zero pad when d is odd

#include "metadata/MetadataBlock.h"

#include <cstdint>
#include <string>

namespace qm {

class IAdobeResBlock : public virtual IMetadataBlock {
public:
    virtual std::string Signature() = 0;
    // Pads a shorter text with spaces, cuts a longer one, to four characters.
    virtual void SetSignature(const std::string& value) = 0;
    virtual std::uint16_t TypeID() = 0;
    virtual void SetTypeID(std::uint16_t value) = 0;
    virtual std::string Name() = 0;
    virtual void SetName(const std::string& value) = 0;
    // Bytes SaveToStream writes; always even.
    virtual std::int64_t TotalSize() = 0;
    // False when the last read stopped at a short or malformed field.
    virtual bool LoadedCleanly() = 0;
    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
};

class TAdobeBlock : public TMetadataBlock, public IAdobeResBlock, public IStreamPersist {
public:
    // An empty block: signature of four spaces, type 0, no name, no data.
    TAdobeBlock();
    // Reads one block from the stream's position (see LoadFromStream).
    explicit TAdobeBlock(TStream& stream);
    // When dataSource is given, it saves itself into the buffer.
    TAdobeBlock(const std::string& signature, std::uint16_t typeID, const std::string& name,
                IStreamPersist* dataSource = nullptr);

    std::string Signature() override { return FSignature; }
    void SetSignature(const std::string& value) override;
    std::uint16_t TypeID() override { return FTypeID; }
    void SetTypeID(std::uint16_t value) override { FTypeID = value; }
    std::string Name() override { return FName; }
    void SetName(const std::string& value) override { FName = value; }
    std::int64_t TotalSize() override;
    bool LoadedCleanly() override { return FLoadedCleanly; }

    // Never raises for malformed input: a block that ends early or claims a
    // negative size or more bytes than the stream holds is left not loaded
    // cleanly, with the stream where the failed read left it.
    void LoadFromStream(TStream& stream) override;
    // Writes the block; a name longer than 255 bytes is cut to 255. Data
    // beyond what the signed 32-bit size can express raises
    // EAdobeBlockTooLarge before anything is written.
    void SaveToStream(TStream& stream) override;

protected:
    bool HasExifID() override;
    bool HasIPTCID() override;
    bool HasXMPID() override;

private:
    void Reset();

    std::string FSignature;
    std::uint16_t FTypeID = 0;
    std::string FName;
    bool FLoadedCleanly = true;
};

} // namespace qm
