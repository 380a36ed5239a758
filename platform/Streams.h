#pragma once
// Byte streams: the one abstraction through which the metadata engine reads
// and writes pictures, whether they sit in memory or in a file. Positions and
// sizes are 64-bit so that pictures above 4 GB are addressable; a single
// transfer is bounded by std::size_t.

#include "platform/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qm {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// A seek or resize to a position that cannot exist (negative, or beyond what
// a 64-bit position or the address space can hold).
class ESeekError : public EStreamErrorBase {
public:
    ESeekError() : EStreamErrorBase("Stream seek error") {}
};

class TStream {
public:
    TStream() = default;
    virtual ~TStream();
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Reads up to count bytes; answers how many arrived (0 at the end).
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    // Writes count bytes and answers count, or raises: EStreamError for a
    // stream that does not allow changes, EWriteError when the device refuses.
    virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
    // Answers the new position. Seeking past the end is allowed (a later read
    // gets nothing); a resulting negative position raises ESeekError.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

    std::int64_t Position();
    void SetPosition(std::int64_t pos);
    virtual std::int64_t Size();
    // Grows or cuts the stream; the position is kept unless it lies beyond
    // the new end, in which case it moves to the end.
    virtual void SetSize(std::int64_t size) = 0;
    // Bytes from the position to the end; 0 when the position is past the end.
    std::int64_t Remaining();

    // Reads exactly count bytes or raises EReadError (the bytes that did
    // arrive stay consumed).
    void ReadBuffer(void* buffer, std::size_t count);
    // Writes exactly count bytes or raises.
    void WriteBuffer(const void* buffer, std::size_t count);
    // Copies count bytes from source's position onwards, or, when count is 0
    // or less, the whole of source from its start. Raises EReadError when
    // source runs short. Answers the number of bytes copied.
    virtual std::int64_t CopyFrom(TStream& source, std::int64_t count);

    // Chunk size of copies between streams that are not both in memory.
    static constexpr std::size_t CopyChunkSize = 0x100000;

protected:
    // Streams are not copied; memory streams may be moved.
    TStream(TStream&&) noexcept = default;
    TStream& operator=(TStream&&) noexcept = default;
};

// A stream over one block of memory; the subclasses decide who owns it and
// whether it may change.
class TCustomMemoryStream : public TStream {
public:
    std::size_t Read(void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override;

    const std::uint8_t* Memory() const { return FMemory; }

protected:
    TCustomMemoryStream() = default;
    // The moved-from stream is left empty.
    TCustomMemoryStream(TCustomMemoryStream&& other) noexcept;
    TCustomMemoryStream& operator=(TCustomMemoryStream&& other) noexcept;

    void SetPointer(const std::uint8_t* memory, std::size_t size);
    std::size_t MemorySize() const { return FSize; }
    std::int64_t FPosition = 0;

private:
    const std::uint8_t* FMemory = nullptr;
    std::size_t FSize = 0;
};

// A growable stream over memory it owns.
class TMemoryStream : public TCustomMemoryStream {
public:
    TMemoryStream() = default;
    ~TMemoryStream() override;
    // Takes the buffer over; the moved-from stream is left empty.
    TMemoryStream(TMemoryStream&& other) noexcept;
    TMemoryStream& operator=(TMemoryStream&& other) noexcept;

    std::size_t Write(const void* buffer, std::size_t count) override;
    // New bytes are zero.
    void SetSize(std::int64_t size) override;
    // Reads straight into the buffer, without an intermediate copy.
    std::int64_t CopyFrom(TStream& source, std::int64_t count) override;

    using TCustomMemoryStream::Memory;
    std::uint8_t* Memory() { return FBuffer.get(); }
    // Drops every byte and rewinds.
    void Clear();

protected:
    // Every change of the buffer passes here first; raises to refuse it.
    virtual void CheckChangeAllowed() {}

private:
    // Makes room for at least size bytes, keeping the content.
    void Reserve(std::size_t size);
    void GrowTo(std::size_t size);

    std::unique_ptr<std::uint8_t[]> FBuffer;
    std::size_t FCapacity = 0;
};

// The buffer of a metadata block: a memory stream that its creator can lock
// against changes (writes and resizes then raise EStreamError).
class TDataStream : public TMemoryStream {
public:
    void DisableChanges(bool disable) { FChangesDisabled = disable; }
    bool ChangesDisabled() const { return FChangesDisabled; }

protected:
    void CheckChangeAllowed() override;

private:
    bool FChangesDisabled = false;
};

// A read-only stream over memory that someone else owns, for handing
// existing bytes to a reader without copying them. The memory must outlive
// the stream (or the next ChangeMemory).
class TUserMemoryStream : public TCustomMemoryStream {
public:
    TUserMemoryStream(const void* memory, std::size_t size);

    // Points the stream at other memory and rewinds it.
    void ChangeMemory(const void* memory, std::size_t size);

    std::size_t Write(const void* buffer, std::size_t count) override;
    void SetSize(std::int64_t size) override;
};

// A stream handed to a reader that takes std::shared_ptr, without giving it
// away: the caller keeps the stream alive while the reader uses it.
std::shared_ptr<TStream> BorrowStream(TStream& stream);

// Something that can write itself into a stream and read itself back.
class IStreamPersist {
public:
    virtual ~IStreamPersist();
    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
};

} // namespace qm
