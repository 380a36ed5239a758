#pragma once
// A small button that shows an image of an image list by index, carries an
// integer tag, a hint (its tool tip) and a text, and may stay pressed: a
// toggle whose pressed state flips on each press before the click is reported.

#include <QToolButton>

namespace qm {

class TImageList;

class TSpeedButton : public QToolButton {
    Q_OBJECT

public:
    explicit TSpeedButton(QWidget* parent);

    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }

    void SetImages(TImageList* images);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index);

    QString Hint() const { return toolTip(); }
    void SetHint(const QString& hint) { setToolTip(hint); }

    bool StaysPressed() const { return isCheckable(); }
    void SetStaysPressed(bool stays) { setCheckable(stays); }
    bool IsPressed() const { return isChecked(); }
    void SetIsPressed(bool pressed) { setChecked(pressed); }

private:
    TImageList* images_ = nullptr;
    int imageIndex_ = -1;
    int tag_ = 0;
};

} // namespace qm
