/*
 * Keeps the exact float value here and shows it rounded on an integer slider, whose moves come
 * back through SetValue to be clamped and reported.
 */
#include "platform/ui/TrackBar.h"

#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace qm {

TTrackBar::TTrackBar(QWidget* parent) : QWidget(parent), slider_(new QSlider(Qt::Horizontal, this))
{
    // The slider takes the focus and the arrow keys for the track bar.
    slider_->setFocusPolicy(Qt::StrongFocus);
    ShowValue();
    connect(slider_, &QSlider::valueChanged, this, [this](int position) { SetValue(float(position)); });
}

void TTrackBar::SetRange(float min, float max)
{
    min_ = min;
    max_ = std::max(min, max);
    value_ = std::clamp(value_, min_, max_);
    ShowValue();
}

void TTrackBar::SetValue(float value)
{
    if (std::isnan(value))
        return;
    const float kept = std::clamp(value, min_, max_);
    if (kept == value_)
        return;
    value_ = kept;
    ShowValue();
    emit Changed();
}

void TTrackBar::ShowValue()
{
    // Unblocked, the slider's rounded position would come back through SetValue and replace the
    // value: 2.6 would become 3.
    const QSignalBlocker block(slider_);
    // Rounded inwards, so that whole steps stay in range: 0.5 to 9.5 gives 1 to 9.
    slider_->setRange(int(std::ceil(min_)), int(std::floor(max_)));
    slider_->setValue(int(std::lround(value_)));
}

void TTrackBar::resizeEvent(QResizeEvent*)
{
    slider_->setGeometry(rect());
}

} // namespace qm
