#pragma once
// A small button that shows an image of an image list by index, carries an
// integer tag, a hint (its tool tip and its name for screen readers) and a
// text, and may stay pressed: a toggle whose pressed state flips on each press
// before the click is reported. Tab reaches it and Space presses it; a
// shortcut presses it too and is shown in its tool tip.

#include <QKeySequence>
#include <QToolButton>

class QShortcut;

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

    QString Hint() const { return hint_; }
    void SetHint(const QString& hint);

    // Keys that click the button wherever the focus is in its window, at
    // once, as a click with the mouse does. (QAbstractButton's own shortcut
    // clicks later, and is replaced by every change of the text.)
    QKeySequence Shortcut() const { return keys_; }
    void SetShortcut(const QKeySequence& keys);

    bool StaysPressed() const { return isCheckable(); }
    void SetStaysPressed(bool stays) { setCheckable(stays); }
    bool IsPressed() const { return isChecked(); }
    void SetIsPressed(bool pressed) { setChecked(pressed); }

private:
    void ShowHint();

    QString hint_;
    QKeySequence keys_;
    QShortcut* shortcut_ = nullptr;
    TImageList* images_ = nullptr;
    int imageIndex_ = -1;
    int tag_ = 0;
};

} // namespace qm
