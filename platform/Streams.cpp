/*
 * Builds position, size and exact transfers for every stream from the virtual Read, Write and
 * Seek, then implements the streams that live in memory. A memory stream reads through a pointer
 * and a size; the growable one also owns a buffer and a capacity, and hands each new block or
 * length to SetPointer so that reads see it. Its position may lie past the end, where reads give
 * nothing and a write fills the gap with zeros.
 */
#include "platform/Streams.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace qm {

namespace {

// base + offset, refusing results that are negative or overflow.
std::int64_t CheckedTarget(std::int64_t base, std::int64_t offset)
{
    std::int64_t target = 0;
    // The builtin reports overflow instead of running into undefined signed arithmetic: 10 + -11
    // is refused as negative, 10 + -10 gives the valid position 0.
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        throw ESeekError();
    return target;
}

// A 64-bit size as an in-memory size, refusing what the address space
// cannot hold.
std::size_t ToMemorySize(std::int64_t size)
{
    // With a 32-bit size_t the ceiling is 2^31 - 1 bytes; with 64 bits it equals the largest
    // std::int64_t, so only negative sizes fail.
    if (size < 0 || static_cast<std::uint64_t>(size) > std::numeric_limits<std::size_t>::max() / 2)
        throw ESeekError();
    return static_cast<std::size_t>(size);
}

// Reads until count bytes arrived or the source has no more; answers how
// many arrived. Read itself may answer short (a pipe, a signal).
std::size_t ReadAll(TStream& stream, std::uint8_t* buffer, std::size_t count)
{
    std::size_t got = 0;
    while (got < count) {
        const std::size_t n = stream.Read(buffer + got, count - got);
        // Zero means the end; without this exit a short source would loop forever.
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

} // namespace

TStream::~TStream() = default;
IStreamPersist::~IStreamPersist() = default;

std::int64_t TStream::Position()
{
    return Seek(0, TSeekOrigin::soCurrent);
}

void TStream::SetPosition(std::int64_t pos)
{
    Seek(pos, TSeekOrigin::soBeginning);
}

std::int64_t TStream::Size()
{
    // Measuring moves the shared position to the end and back, so the stream must be able to seek.
    const std::int64_t saved = Position();
    const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
    SetPosition(saved);
    return size;
}

std::int64_t TStream::Remaining()
{
    const std::int64_t position = Position();
    const std::int64_t size = Size();
    return position < size ? size - position : 0;
}

void TStream::ReadBuffer(void* buffer, std::size_t count)
{
    if (ReadAll(*this, static_cast<std::uint8_t*>(buffer), count) != count)
        throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, std::size_t count)
{
    if (count != 0 && Write(buffer, count) != count)
        throw EWriteError("the stream accepted fewer bytes than were given");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count)
{
    if (count <= 0) {
        // Size puts the position back where it found it, so rewinding first leaves the source at
        // 0, ready for the copy.
        source.SetPosition(0);
        count = source.Size();
    }
    if (auto* memory = dynamic_cast<TCustomMemoryStream*>(&source)) {
        // Straight from the source's buffer: no intermediate copy.
        const std::int64_t position = memory->Position();
        // Checked before anything is written, so a short memory source leaves the target
        // untouched; the chunk loop below may already have written earlier chunks when it raises.
        if (count > memory->Remaining())
            throw EReadError();
        const auto bytes = static_cast<std::size_t>(count);
        WriteBuffer(memory->Memory() + position, bytes);
        memory->Seek(count, TSeekOrigin::soCurrent);
        return count;
    }
    // A copy of 2.5 MiB goes as 1, 1 and 0.5 MiB; a smaller one allocates only its own size.
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::int64_t>(count, CopyChunkSize)));
    for (std::int64_t left = count; left > 0;) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, CopyChunkSize));
        source.ReadBuffer(chunk.data(), n);
        WriteBuffer(chunk.data(), n);
        left -= static_cast<std::int64_t>(n);
    }
    return count;
}

std::shared_ptr<TStream> BorrowStream(TStream& stream)
{
    // Aliasing an empty owner gives a pointer without a control block: no copy of it ever deletes
    // the stream.
    return std::shared_ptr<TStream>(std::shared_ptr<TStream>(), &stream);
}

// --- TCustomMemoryStream ---------------------------------------------------

std::size_t TCustomMemoryStream::Read(void* buffer, std::size_t count)
{
    // Also guards the subtraction below, which would wrap around for a position past the end.
    if (FPosition < 0 || static_cast<std::uint64_t>(FPosition) >= FSize || count == 0)
        return 0;
    const auto position = static_cast<std::size_t>(FPosition);
    const std::size_t n = std::min(count, FSize - position);
    std::memcpy(buffer, FMemory + position, n);
    FPosition += static_cast<std::int64_t>(n);
    return n;
}

std::int64_t TCustomMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    switch (origin) {
    // CheckedTarget raises before the assignment, so a refused seek keeps the old position. With
    // 10 bytes, -3 from the end gives 7.
    case TSeekOrigin::soBeginning: FPosition = CheckedTarget(0, offset); break;
    case TSeekOrigin::soCurrent: FPosition = CheckedTarget(FPosition, offset); break;
    case TSeekOrigin::soEnd: FPosition = CheckedTarget(static_cast<std::int64_t>(FSize), offset); break;
    }
    return FPosition;
}

std::int64_t TCustomMemoryStream::Size()
{
    return static_cast<std::int64_t>(FSize);
}

TCustomMemoryStream::TCustomMemoryStream(TCustomMemoryStream&& other) noexcept
    : FPosition(other.FPosition), FMemory(other.FMemory), FSize(other.FSize)
{
    other.SetPointer(nullptr, 0);
    other.FPosition = 0;
}

TCustomMemoryStream& TCustomMemoryStream::operator=(TCustomMemoryStream&& other) noexcept
{
    if (this != &other) {
        FPosition = other.FPosition;
        SetPointer(other.FMemory, other.FSize);
        other.SetPointer(nullptr, 0);
        other.FPosition = 0;
    }
    return *this;
}

void TCustomMemoryStream::SetPointer(const std::uint8_t* memory, std::size_t size)
{
    FMemory = memory;
    FSize = size;
}

// --- TMemoryStream ---------------------------------------------------------

TMemoryStream::~TMemoryStream() = default;

// The base takes only its own part of other, so FBuffer is still there to move afterwards. The
// block itself stays put, which keeps the base's pointer valid.
TMemoryStream::TMemoryStream(TMemoryStream&& other) noexcept
    : TCustomMemoryStream(std::move(other)), FBuffer(std::move(other.FBuffer)), FCapacity(other.FCapacity)
{
    other.FCapacity = 0;
}

TMemoryStream& TMemoryStream::operator=(TMemoryStream&& other) noexcept
{
    if (this != &other) {
        TCustomMemoryStream::operator=(std::move(other));
        FBuffer = std::move(other.FBuffer);
        FCapacity = other.FCapacity;
        // A capacity left behind would make Reserve skip the allocation on the emptied stream, and
        // the next write would go to a null buffer.
        other.FCapacity = 0;
    }
    return *this;
}

void TMemoryStream::Reserve(std::size_t size)
{
    if (size <= FCapacity)
        return;
    // Grow geometrically so that a run of small writes stays linear.
    std::size_t capacity = std::max<std::size_t>(size, FCapacity + FCapacity / 2);
    capacity = std::max<std::size_t>(capacity, 64);
    // The new block is uninitialised, so callers must zero or fill whatever they expose beyond the
    // old content. Pointers taken earlier from Memory() die when the old block is freed.
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    if (MemorySize() != 0)
        std::memcpy(buffer.get(), FBuffer.get(), MemorySize());
    FBuffer = std::move(buffer);
    FCapacity = capacity;
    SetPointer(FBuffer.get(), MemorySize());
}

void TMemoryStream::GrowTo(std::size_t size)
{
    const std::size_t old = MemorySize();
    Reserve(size);
    // Zeroing is needed even when the capacity sufficed: after a cut from 10 bytes to 4, the old
    // bytes 4 to 9 are still in the buffer.
    if (size > old)
        std::memset(FBuffer.get() + old, 0, size - old);
    SetPointer(FBuffer.get(), size);
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count)
{
    CheckChangeAllowed();
    if (count == 0)
        return 0;
    const std::size_t position = ToMemorySize(FPosition);
    const std::size_t end = ToMemorySize(CheckedTarget(FPosition, static_cast<std::int64_t>(count)));
    // Writing 4 bytes at position 8 of a 5-byte stream grows it to 12; bytes 5 to 7 stay zero as
    // the gap.
    if (end > MemorySize())
        GrowTo(end);
    std::memcpy(FBuffer.get() + position, buffer, count);
    FPosition = static_cast<std::int64_t>(end);
    return count;
}

void TMemoryStream::SetSize(std::int64_t size)
{
    CheckChangeAllowed();
    const std::size_t newSize = ToMemorySize(size);
    // A cut keeps the capacity, so growing again within it needs no allocation.
    if (newSize > MemorySize())
        GrowTo(newSize);
    else
        SetPointer(FBuffer.get(), newSize);
    if (FPosition > size)
        FPosition = size;
}

std::int64_t TMemoryStream::CopyFrom(TStream& source, std::int64_t count)
{
    CheckChangeAllowed();
    if (count <= 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    if (count == 0)
        return 0;
    // A claimed count is checked against what the source holds before any
    // room is made for it; below a chunk, room is cheap enough to make
    // before the bytes arrive, which spares a size query per copy.
    if (count > static_cast<std::int64_t>(CopyChunkSize) && count > source.Remaining())
        throw EReadError();
    const std::size_t position = ToMemorySize(FPosition);
    const std::size_t end = ToMemorySize(CheckedTarget(FPosition, count));
    const std::size_t oldSize = MemorySize();
    // Room first, so that the source can read straight into the buffer; the
    // new bytes only count as content once they have all arrived.
    Reserve(end);
    if (position > oldSize)
        std::memset(FBuffer.get() + oldSize, 0, position - oldSize);
    const auto bytes = static_cast<std::size_t>(count);
    // On a short read size and position stay as they were, but bytes already read have overwritten
    // any old content in their range.
    if (ReadAll(source, FBuffer.get() + position, bytes) != bytes)
        throw EReadError();
    // Overwriting the middle must not cut the tail: 10 bytes at position 20 of 100 end at 30, and
    // the size stays 100.
    SetPointer(FBuffer.get(), std::max(end, oldSize));
    FPosition = static_cast<std::int64_t>(end);
    return count;
}

void TMemoryStream::Clear()
{
    CheckChangeAllowed();
    // Unlike SetSize(0), this gives the memory back.
    FBuffer.reset();
    FCapacity = 0;
    SetPointer(nullptr, 0);
    FPosition = 0;
}

// --- TDataStream -----------------------------------------------------------

void TDataStream::CheckChangeAllowed()
{
    // Write asks before looking at its count, so even an empty Write raises while locked.
    if (FChangesDisabled)
        throw EStreamError();
}

// --- TUserMemoryStream -----------------------------------------------------

TUserMemoryStream::TUserMemoryStream(const void* memory, std::size_t size)
{
    ChangeMemory(memory, size);
}

void TUserMemoryStream::ChangeMemory(const void* memory, std::size_t size)
{
    SetPointer(static_cast<const std::uint8_t*>(memory), size);
    FPosition = 0;
}

std::size_t TUserMemoryStream::Write(const void*, std::size_t)
{
    throw EStreamError();
}

void TUserMemoryStream::SetSize(std::int64_t)
{
    throw EStreamError();
}

} // namespace qm
