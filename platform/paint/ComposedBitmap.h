#pragma once
// A bitmap made of a picture on white: the picture drawn at a row offset
// (possibly fractional) into an opaque white bitmap of the picture's width.
//
// It is kept as its parts, so that laying it out and showing it costs no more
// than the picture itself; its full-resolution pixels are made only where
// they are needed (saving, reading pixels back).

#include <QImage>
#include <QSize>

namespace qm {

class TComposedBitmap {
public:
    TComposedBitmap() = default;
    // `picture` drawn from row `top` into a white bitmap of `rows` rows.
    TComposedBitmap(QImage picture, float top, int rows);

    bool IsNull() const { return picture_.isNull(); }
    QSize Size() const { return {picture_.width(), rows_}; }

    // Opaque white, the picture blended over it at its offset with smoothing,
    // so that its transparent pixels come out white.
    QImage Pixels() const;
    // Rows [first, end) of Pixels(), made alone: a save that needs only the
    // bar's rows never makes the others.
    QImage Rows(int first, int end) const;

    // True when the picture starts on a whole row; its rows are then the
    // picture's own rows, and Band() gives exactly the pixels of Pixels().
    bool OnWholeRows() const;

    // The rows of Pixels() that are not plain white, with one white row more
    // on each side where the bitmap has one: rows [*firstRow, *firstRow +
    // height) of Pixels(). Everything outside them is white. Only when
    // OnWholeRows().
    QImage Band(int* firstRow) const;

    // The same picture from the nearest whole row: what the view shows
    // while a bar of fractional height is dragged, at most half a row off.
    TComposedBitmap OnNearestRows() const;

    // Identifies what Band() gives: equal keys, equal bands. A band does not
    // depend on where it lies, so that moving the picture by whole rows (a
    // drag with the bar above) keeps it.
    struct BandKey {
        qint64 picture = 0;
        int pictureTop = 0; // the picture's first row in the band
        int rows = 0;
        bool operator==(const BandKey&) const = default;
    };
    BandKey KeyOfBand() const;
    // The row of Pixels() where Band() begins.
    int FirstRowOfBand() const;

private:
    // Fills `target` with white and draws the picture at `top` rows into it.
    void Paint(QImage& target, float top) const;

    QImage picture_;
    float top_ = 0;
    int rows_ = 0;
};

} // namespace qm
