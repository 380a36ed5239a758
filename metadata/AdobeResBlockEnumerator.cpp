#include "metadata/AdobeResBlockEnumerator.h"

#include <algorithm>

namespace qm {

namespace {

// The smallest block: signature, type ID, name length, pad and data size.
constexpr std::int64_t MinBlockSize = 12;

// The stream up to a limit: a block that runs past the end of its section
// reads short there, as it would at the end of the stream, instead of taking
// bytes of whatever follows.
class TBoundedStream : public TStream {
public:
    TBoundedStream(TStream& base, std::int64_t limit) : FBase(base), FLimit(limit) {}

    std::size_t Read(void* buffer, std::size_t count) override
    {
        const std::int64_t left = FLimit - FBase.Position();
        if (left <= 0)
            return 0;
        if (static_cast<std::uint64_t>(left) < count)
            count = static_cast<std::size_t>(left);
        return FBase.Read(buffer, count);
    }
    std::size_t Write(const void*, std::size_t) override { throw EStreamError(); }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override
    {
        if (origin != TSeekOrigin::soEnd)
            return FBase.Seek(offset, origin);
        std::int64_t target = 0;
        if (__builtin_add_overflow(Size(), offset, &target))
            throw ESeekError();
        return FBase.Seek(target, TSeekOrigin::soBeginning);
    }
    std::int64_t Size() override { return std::min(FLimit, FBase.Size()); }
    void SetSize(std::int64_t) override { throw EStreamError(); }

private:
    TStream& FBase;
    std::int64_t FLimit;
};

} // namespace

IAdobeResBlockEnumerator::~IAdobeResBlockEnumerator() = default;

TAdobeResBlockEnumerator::TAdobeResBlockEnumerator(std::shared_ptr<TStream> stream) : FStream(std::move(stream))
{
    if (FStream)
        SetRange(FStream->Position(), FStream->Size());
}

TAdobeResBlockEnumerator::~TAdobeResBlockEnumerator() = default;

void TAdobeResBlockEnumerator::SetRange(std::int64_t from, std::int64_t tooFar)
{
    FNextPos = from;
    FPosTooFar = tooFar;
}

bool TAdobeResBlockEnumerator::MoveNext()
{
    FCurrent.reset();
    if (FStream && FPosTooFar - FNextPos >= MinBlockSize) {
        FStream->SetPosition(FNextPos);
        TBoundedStream section(*FStream, FPosTooFar);
        auto block = std::make_shared<TAdobeBlock>(section);
        FNextPos = block->LoadedCleanly() ? FStream->Position() : FPosTooFar;
        FCurrent = std::move(block);
        return true;
    }
    FStream.reset();
    return false;
}

} // namespace qm
