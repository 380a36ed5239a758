#pragma once
// Pictures of a camera's size are tens of megabytes. Touching fresh memory
// page by page costs the kernel one fault per 4 KiB, which on a photo adds up
// to more than decoding it; memory handed to the kernel as eligible for huge
// pages faults once per 2 MiB instead.

#include <QImage>
#include <QSize>

#include <cstddef>

namespace qm {

// An uninitialised image like QImage(size, format), its pixel memory marked
// for transparent huge pages where the system has them. Null when there is
// no memory for it.
QImage NewLargeImage(QSize size, QImage::Format format);

// Marks the whole huge pages of a block not touched yet (a vector's
// reserved capacity) for transparent huge pages; a hint that changes no
// contents.
void AdviseHugePages(void* data, std::size_t size);

} // namespace qm
