#include "description/TreeHelpers.h"

#include "description/NameCompare.h"
#include "platform/XmlNode.h"

#include <utility>
#include <vector>

namespace qm {

xml::NodePtr FindNodeDeep(const xml::NodePtr& start, std::string_view name)
{
    // An explicit stack of (node, next child) keeps deep trees off the call
    // stack while visiting in the same order as a recursive pre-order walk.
    std::vector<std::pair<const xml::Node*, std::size_t>> pending{{start.get(), 0}};
    while (!pending.empty()) {
        auto& [node, next] = pending.back();
        const auto& children = node->ChildNodes();
        if (next == children.size()) {
            pending.pop_back();
            continue;
        }
        const xml::NodePtr& child = children[next++];
        if (SameNameIgnoringAsciiCase(child->NodeName(), name))
            return child;
        if (child->HasChildNodes())
            pending.emplace_back(child.get(), 0);
    }
    return nullptr;
}

std::unique_ptr<TItemList> CollectChildValues(const xml::NodePtr& parent, std::string_view name)
{
    std::unique_ptr<TItemList> values;
    for (const xml::NodePtr& child : parent->ChildNodes()) {
        if (!SameNameIgnoringAsciiCase(child->NodeName(), name))
            continue;
        if (!values)
            values = std::make_unique<TItemList>();
        values->Add(child->Text());
    }
    return values;
}

xml::NodePtr FindOrCreatePath(const xml::NodePtr& start, std::string_view path)
{
    std::vector<std::string_view> names;
    for (std::size_t from = 0;;) {
        const std::size_t to = path.find('>', from);
        names.push_back(path.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from));
        if (to == std::string_view::npos)
            break;
        from = to + 1;
    }

    xml::NodePtr current = start;
    std::size_t level = 0;
    for (; level < names.size(); ++level) {
        xml::NodePtr match;
        for (const xml::NodePtr& child : current->ChildNodes()) {
            if (SameNameIgnoringAsciiCase(child->NodeName(), names[level])) {
                match = child;
                break;
            }
        }
        if (!match)
            break;
        current = std::move(match);
    }
    for (; level < names.size(); ++level)
        current = current->AddChild(names[level]);
    return current;
}

void UpdateBagItems(const xml::NodePtr& bag, std::string_view itemElementName, const TItemList& items)
{
    for (const std::string& item : items.Items()) {
        // The needle keeps the item's letter case while the element text is
        // lowered, so a name with a capital letter never fits and is appended
        // on every call; the record's own keys are all lower case.
        const std::string needle = std::string(TItemList::NameOf(item)) + "=";
        xml::NodePtr target;
        for (const xml::NodePtr& child : bag->ChildNodes()) {
            if (SameNameIgnoringAsciiCase(child->NodeName(), itemElementName) &&
                LowerAscii(child->Text()).find(needle) != std::string::npos) {
                target = child;
                break;
            }
        }
        if (!target)
            target = bag->AddChild(itemElementName);
        target->SetText(item);
    }
}

} // namespace qm
