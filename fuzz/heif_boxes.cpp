// Arbitrary bytes as a HEIF file: its boxes read, every item's bytes and
// every grid gathered. Errors are fine; crashes, leaks, hangs and broken
// promises are not: an item's bytes are never more than the file, a grid
// lists as many tiles as it has places, and what was read, written again,
// reads back the same.

#include "metadata/HeifBoxes.h"
#include "metadata/MetadataErrors.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qm::THeifFile file;
    try {
        file = qm::ReadHeifBoxes(data, size);
    } catch (const qm::EInvalidHeifData&) {
        return 0;
    }
    qm::THeifLayout layout;
    layout.MajorBrand = file.MajorBrand;
    layout.MinorVersion = file.MinorVersion;
    layout.CompatibleBrands = file.CompatibleBrands;
    layout.Primary = file.Primary;
    layout.References = file.References;
    for (const qm::THeifProperty& property : file.Properties)
        layout.Properties.push_back(property.Box);
    layout.Associations = file.Associations;
    // Many items may each hold the whole file; gathering them all would
    // only test the machine's memory.
    std::size_t gathered = 0;
    for (const qm::THeifItem& item : file.Items) {
        qm::THeifBytes bytes;
        try {
            if (gathered <= 16 * size)
                bytes = qm::HeifItemData(file, data, size, item.Id);
        } catch (const qm::EInvalidHeifData&) {
        }
        if (bytes.size() > size)
            std::abort();
        gathered += bytes.size();
        if (item.Type == "grid") {
            try {
                const qm::THeifGrid grid = qm::ReadHeifGrid(file, data, size, item.Id);
                if (grid.Tiles.size() != std::size_t(grid.Rows) * grid.Columns)
                    std::abort();
            } catch (const qm::EInvalidHeifData&) {
            }
        }
        layout.Items.push_back({item, bytes, item.Type == "grid"});
    }
    qm::THeifBytes written;
    try {
        written = qm::WriteHeifBoxes(layout);
    } catch (const qm::EInvalidHeifData&) {
        // Read boxes may hold what a writer refuses: ids of 0, empty
        // reference lists, associations of items that are not there.
        return 0;
    }
    const qm::THeifFile again = qm::ReadHeifBoxes(written.data(), written.size());
    if (again.Items.size() != file.Items.size() || again.References.size() != file.References.size() ||
        again.Properties.size() != file.Properties.size() || again.Primary != file.Primary)
        std::abort();
    for (std::size_t i = 0; i < file.Items.size(); ++i)
        if (again.Items[i].Type != file.Items[i].Type || again.Items[i].Name != file.Items[i].Name ||
            qm::HeifItemData(again, written.data(), written.size(), file.Items[i].Id) != layout.Items[i].Data)
            std::abort();
    return 0;
}
