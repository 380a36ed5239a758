#pragma once
// The pictures of a folder as an album: those the window opens, in the order
// of their names as a file manager lists them (IMG_2 before IMG_10, letter
// case aside).

#include <QString>
#include <QStringList>

#include <optional>

namespace qm {

// The folder's pictures by name, as absolute paths.
QStringList AlbumPictures(const QString& folder);

// Where a picture stands in its folder's album, counted from 1.
struct TAlbumPlace {
    int Number = 0;
    int Count = 0;
};
// Nothing for a file that is not one of its folder's pictures.
std::optional<TAlbumPlace> AlbumPlaceOf(const QString& file);

// The picture `step` places after `file` (before it for a negative step) in
// its folder's album; nothing past either end. A file no longer there counts
// from where its name would stand.
std::optional<QString> AlbumNeighbour(const QString& file, int step);

} // namespace qm
