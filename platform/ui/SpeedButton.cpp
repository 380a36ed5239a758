#include "platform/ui/SpeedButton.h"

#include "platform/ui/ImageList.h"

namespace qm {

TSpeedButton::TSpeedButton(QWidget* parent) : QToolButton(parent)
{
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAutoRaise(true);
    setIconSize(QSize(16, 16));
    setFocusPolicy(Qt::NoFocus);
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
