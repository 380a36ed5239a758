#include "app/Album.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace qm {
namespace {

// The extensions of the formats that the window opens and saves.
const QStringList kPicturePatterns = {QStringLiteral("*.jpg"),  QStringLiteral("*.jpeg"), QStringLiteral("*.png"),
                                      QStringLiteral("*.bmp"),  QStringLiteral("*.heic"), QStringLiteral("*.heif"),
                                      QStringLiteral("*.hif"),  QStringLiteral("*.avif"), QStringLiteral("*.webp"),
                                      QStringLiteral("*.tif"),  QStringLiteral("*.tiff")};

// Runs of digits compare by their value, everything else letter by letter
// with case aside: the order does not hang on the locale the program runs in.
int CompareNames(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const qsizetype si = i, sj = j;
            while (i < a.size() && a[i].isDigit())
                ++i;
            while (j < b.size() && b[j].isDigit())
                ++j;
            // Leading zeros aside, the longer run is the larger number.
            const QStringView da = QStringView(a).sliced(si, i - si), db = QStringView(b).sliced(sj, j - sj);
            const auto trimmed = [](QStringView d) {
                qsizetype z = 0;
                while (z + 1 < d.size() && d[z] == QLatin1Char('0'))
                    ++z;
                return d.sliced(z);
            };
            const QStringView na = trimmed(da), nb = trimmed(db);
            if (na.size() != nb.size())
                return na.size() < nb.size() ? -1 : 1;
            if (const int c = na.compare(nb); c != 0)
                return c;
            continue;
        }
        const QChar ca = a[i].toCaseFolded(), cb = b[j].toCaseFolded();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Names that differ only in case or zeros ("a.jpg", "A.jpg") keep a
    // fixed order.
    return a.compare(b);
}

bool Before(const QString& a, const QString& b)
{
    return CompareNames(a, b) < 0;
}

} // namespace

QStringList AlbumPictures(const QString& folder)
{
    const QDir dir(folder);
    // Hidden files stay out, as a file manager leaves them out; the patterns
    // take IMG_1.JPG as well.
    QStringList names = dir.entryList(kPicturePatterns, QDir::Files | QDir::Readable);
    std::sort(names.begin(), names.end(), Before);
    QStringList paths;
    for (const QString& name : names)
        paths << dir.absoluteFilePath(name);
    return paths;
}

std::optional<TAlbumPlace> AlbumPlaceOf(const QString& file)
{
    const QFileInfo info(file);
    const QStringList pictures = AlbumPictures(info.absolutePath());
    const qsizetype at = pictures.indexOf(info.absoluteFilePath());
    if (at < 0)
        return std::nullopt;
    return TAlbumPlace{int(at) + 1, int(pictures.size())};
}

std::optional<QString> AlbumNeighbour(const QString& file, int step)
{
    const QFileInfo info(file);
    const QStringList pictures = AlbumPictures(info.absolutePath());
    const QString self = info.absoluteFilePath();
    // The first picture that does not come before the file: the file itself
    // when it is there.
    const auto from = std::partition_point(pictures.begin(), pictures.end(), [&](const QString& p) {
        return Before(QFileInfo(p).fileName(), info.fileName());
    });
    const bool present = from != pictures.end() && *from == self;
    const qsizetype base = from - pictures.begin();
    // Missing, the file stands between base - 1 and base.
    const qsizetype target = step > 0 ? base + step - (present ? 0 : 1) : base + step;
    if (step == 0 || target < 0 || target >= pictures.size())
        return std::nullopt;
    return pictures[target];
}

} // namespace qm
