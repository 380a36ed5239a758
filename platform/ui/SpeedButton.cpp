#include "platform/ui/SpeedButton.h"

#include "platform/ui/ImageList.h"

namespace qm {

TSpeedButton::TSpeedButton(QWidget* parent) : QToolButton(parent)
{
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAutoRaise(true);
    setIconSize(QSize(16, 16));
    setFocusPolicy(Qt::NoFocus);
    // Opaque, so that a status bar's size grip below does not show through.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
}

void TSpeedButton::SetImages(TImageList* images)
{
    images_ = images;
    SetImageIndex(imageIndex_);
}

void TSpeedButton::SetImageIndex(int index)
{
    imageIndex_ = index;
    setIcon(images_ ? images_->Picture(index) : QIcon());
}

} // namespace qm
