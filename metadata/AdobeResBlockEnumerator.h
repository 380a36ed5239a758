#pragma once
// Enumerating consecutive Photoshop image resource blocks in a stream, from
// its position to its end. The enumeration ends when fewer bytes are left
// than the smallest block takes (12: no name, no data), or after a block
// that did not load cleanly (which is still handed out).

#include "metadata/AdobeBlock.h"

#include <cstdint>
#include <memory>

namespace qm {

class IAdobeResBlockEnumerator {
public:
    virtual ~IAdobeResBlockEnumerator();
    virtual std::shared_ptr<IAdobeResBlock> Current() = 0;
    virtual bool MoveNext() = 0;
};

class TAdobeResBlockEnumerator : public IAdobeResBlockEnumerator {
public:
    // Enumerates from the stream's position to its end; without a stream the
    // enumeration is empty. The enumerator lets go of the stream once
    // MoveNext answers false (a borrowed one, see BorrowStream, is not
    // freed).
    explicit TAdobeResBlockEnumerator(std::shared_ptr<TStream> stream = nullptr);
    ~TAdobeResBlockEnumerator() override;

    std::shared_ptr<IAdobeResBlock> Current() override { return FCurrent; }
    bool MoveNext() override;

protected:
    // Restricts the enumeration to [from, tooFar).
    void SetRange(std::int64_t from, std::int64_t tooFar);
    TStream* Stream() { return FStream.get(); }

private:
    std::shared_ptr<TStream> FStream;
    std::int64_t FNextPos = 0;
    std::int64_t FPosTooFar = 0;
    std::shared_ptr<IAdobeResBlock> FCurrent;
};

} // namespace qm
