#pragma once
// A list of button images: an index names an image, the name finds the picture.

#include <QIcon>
#include <QObject>
#include <QString>

#include <vector>

namespace qm {

class TImageList : public QObject {
    Q_OBJECT

public:
    explicit TImageList(QObject* parent);

    // Appends an image under its name; its index is the count before.
    void Add(const QString& name, const QIcon& picture);

    int Count() const { return int(entries_.size()); }
    // The name at an index, empty outside the list.
    QString Name(int index) const;
    // The picture of the name at an index, null outside the list.
    QIcon Picture(int index) const;

private:
    struct Entry {
        QString name;
        QIcon picture;
    };
    std::vector<Entry> entries_;
};

} // namespace qm
