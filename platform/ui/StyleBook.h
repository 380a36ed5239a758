/*
 * Maps names to memo styles: adding a name again replaces its style, and a lookup returns a copy,
 * or nullopt for a name never added, without creating an entry as operator[] would.
 */
#pragma once
// Named styles of a window's controls.

#include "platform/ui/Memo.h"

#include <QObject>
#include <QString>

#include <map>
#include <optional>

namespace qm {

class TStyleBook : public QObject {
    Q_OBJECT

public:
    explicit TStyleBook(QObject* parent) : QObject(parent) {}

    void AddMemoStyle(const QString& name, const TMemoStyle& style) { memoStyles_[name] = style; }
    std::optional<TMemoStyle> MemoStyle(const QString& name) const
    {
        const auto it = memoStyles_.find(name);
        if (it == memoStyles_.end())
            return std::nullopt;
        return it->second;
    }

private:
    std::map<QString, TMemoStyle> memoStyles_;
};

} // namespace qm
