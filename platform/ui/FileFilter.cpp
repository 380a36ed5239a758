/*
 * Rewrites file dialog settings by splitting and trimming strings.
 */
#include "platform/ui/FileFilter.h"

namespace qm {

QStringList NameFiltersFrom(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Steps over label and pattern together: "JPEG|*.jpg|All" has three parts, so only i = 0 runs
    // and gives "JPEG (*.jpg)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')');
    return filters;
}

QString DefaultSuffixFrom(const QString& extension)
{
    QString suffix = extension;
    while (suffix.startsWith(QLatin1Char('*')) || suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    return suffix;
}

} // namespace qm
