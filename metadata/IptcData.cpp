/*
 * Carries IPTC bytes from load to save as one block, treating a missing block and one without data
 * alike.
 */
#include "metadata/IptcData.h"

namespace qm {

void TIPTCData::LoadFromStream(TStream& stream)
{
    FDataToLazyLoad = std::make_shared<TMetadataBlock>(stream, stream.Remaining());
}

void TIPTCData::SaveToStream(TStream& stream)
{
    if (!FDataToLazyLoad)
        return;
    TDataStream& data = FDataToLazyLoad->Data();
    // A count of 0 copies everything.
    if (data.Size() > 0)
        stream.CopyFrom(data, 0);
}

bool TIPTCData::Empty()
{
    return !FDataToLazyLoad || FDataToLazyLoad->Data().Size() == 0;
}

} // namespace qm
