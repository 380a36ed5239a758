#include "platform/paint/ImageMemory.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qm {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;

} // namespace

// Only whole huge pages inside the block are marked; the hint changes no
// contents and is ignored where it does not apply.
void AdviseHugePages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + std::uintptr_t(size)) & ~(kHugePage - 1);
    if (first < last)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

QImage NewLargeImage(QSize size, QImage::Format format)
{
    QImage image(size, format);
    if (!image.isNull() && image.sizeInBytes() >= qsizetype(kHugePage))
        AdviseHugePages(image.bits(), std::size_t(image.sizeInBytes()));
    return image;
}

} // namespace qm
