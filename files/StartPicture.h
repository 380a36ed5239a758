#pragma once
// The picture the window shows before any file is opened: a folder with a
// camera in front of it on a transparent background, drawn in code.

#include <QImage>

namespace qm {

inline constexpr int kStartPictureWidth = 1600;
inline constexpr int kStartPictureHeight = 1200;

// 1600 x 1200 pixels with an alpha channel, scale 1.
QImage MakeStartPicture();

} // namespace qm
