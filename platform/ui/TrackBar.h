#pragma once
// A horizontal track bar whose value is a float within [Min, Max]. The user
// moves it in whole steps; code may set any value in range. Changed is
// reported only when the value really changes.

#include <QWidget>

class QSlider;

namespace qm {

class TTrackBar : public QWidget {
    Q_OBJECT

public:
    explicit TTrackBar(QWidget* parent);

    float Min() const { return min_; }
    float Max() const { return max_; }
    float Value() const { return value_; }

    // Sets the range, keeping the value inside it; reports no change.
    void SetRange(float min, float max);
    // Keeps the value within the range; a value that is not a number is
    // ignored. Reports Changed when the kept value differs from the old one.
    void SetValue(float value);

    QSlider* Slider() const { return slider_; }

signals:
    void Changed();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void ShowValue();

    QSlider* slider_;
    float min_ = 0;
    float max_ = 10;
    float value_ = 0;
};

} // namespace qm
