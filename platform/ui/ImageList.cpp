/*
 * Keeps pictures in the order added and finds one in two steps, index to name and name to picture.
 */
#include "platform/ui/ImageList.h"

namespace qm {

TImageList::TImageList(QObject* parent) : QObject(parent) {}

void TImageList::Add(const QString& name, const QIcon& picture)
{
    entries_.push_back(Entry{name, picture});
}

QString TImageList::Name(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    return entries_[std::size_t(index)].name;
}

QIcon TImageList::Picture(int index) const
{
    const QString name = Name(index);
    // The first entry with the name wins; an empty name matches nothing.
    for (const Entry& e : entries_)
        if (!name.isEmpty() && e.name == name)
            return e.picture;
    return {};
}

} // namespace qm
