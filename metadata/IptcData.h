#pragma once
// The container's IPTC object, as far as the container needs it: it holds
// IPTC-IIM bytes found in a file, unparsed, and writes them back as they are.
// Reading the datasets themselves belongs to the tag model and is not done.

#include "metadata/MetadataBlock.h"

#include <memory>

namespace qm {

class TIPTCData : public IStreamPersistEx {
public:
    // The block whose data are the IPTC datasets; nothing is parsed.
    const std::shared_ptr<IMetadataBlock>& DataToLazyLoad() const { return FDataToLazyLoad; }
    void SetDataToLazyLoad(std::shared_ptr<IMetadataBlock> block) { FDataToLazyLoad = std::move(block); }

    // Takes every byte from the stream's position to its end.
    void LoadFromStream(TStream& stream) override;
    // Writes the held bytes unchanged; nothing when there are none.
    void SaveToStream(TStream& stream) override;
    bool Empty() override;
    void Clear() { FDataToLazyLoad.reset(); }

private:
    std::shared_ptr<IMetadataBlock> FDataToLazyLoad;
};

} // namespace qm
