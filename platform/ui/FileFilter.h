#pragma once
// File dialog settings written the way the window's layout gives them, turned
// into what Qt's file dialog takes.

#include <QString>
#include <QStringList>

namespace qm {

// "Label|pattern|Label|pattern..." to Qt name filters "Label (pattern)". A
// trailing label without a pattern is dropped.
QStringList NameFiltersFrom(const QString& filter);

// "*.jpg", ".jpg" or "jpg" to the suffix Qt appends, "jpg".
QString DefaultSuffixFrom(const QString& extension);

} // namespace qm
