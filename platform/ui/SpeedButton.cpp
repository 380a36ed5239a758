/*
 * Sets up a small tool button and keeps what it shows in step with its settings: the tool tip
 * follows hint and keys, the icon follows list and index.
 */
#include "platform/ui/SpeedButton.h"

#include "platform/ui/ImageList.h"

#include <QShortcut>

namespace qm {

TSpeedButton::TSpeedButton(QWidget* parent) : QToolButton(parent)
{
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAutoRaise(true);
    setIconSize(QSize(16, 16));
    setFocusPolicy(Qt::TabFocus);
    // Opaque, so that a status bar's size grip below does not show through.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
}

void TSpeedButton::SetHint(const QString& hint)
{
    hint_ = hint;
    setAccessibleName(hint);
    ShowHint();
}

void TSpeedButton::SetShortcut(const QKeySequence& keys)
{
    keys_ = keys;
    // Made once and then only given new keys, so activated stays connected a single time and one
    // key press gives one click.
    if (shortcut_ == nullptr) {
        shortcut_ = new QShortcut(this);
        connect(shortcut_, &QShortcut::activated, this, &QAbstractButton::click);
    }
    shortcut_->setKey(keys);
    ShowHint();
}

void TSpeedButton::ShowHint()
{
    setToolTip(keys_.isEmpty() ? hint_
                               : hint_ + QStringLiteral(" (") + keys_.toString(QKeySequence::NativeText) +
                                     QLatin1Char(')'));
}

void TSpeedButton::SetImages(TImageList* images)
{
    images_ = images;
    // Looks the kept index up again, so list and index may be set in either order.
    SetImageIndex(imageIndex_);
}

void TSpeedButton::SetImageIndex(int index)
{
    imageIndex_ = index;
    setIcon(images_ ? images_->Picture(index) : QIcon());
}

} // namespace qm
