#pragma once
// Search and update operations on an XML tree that name elements by their
// qualified name as written ("rdf:Description"), never by namespace, and
// compare names ignoring the case of ASCII letters. None of them catches the
// document layer's errors: an element whose text is read while it holds more
// than one text node stops the operation with xml::EXmlError. Start, parent
// and bag nodes must not be null.

#include "description/ItemList.h"
#include "platform/XmlNode.h"

#include <memory>
#include <string_view>

namespace qm {

// The first descendant of `start` in document order (depth first, pre-order)
// whose node name matches, of any node kind; `start` itself is never
// compared. Null when none matches.
xml::NodePtr FindNodeDeep(const xml::NodePtr& start, std::string_view name);

// The element texts of the direct children of `parent` whose node name
// matches, in order; null when no child matches (never an empty list).
std::unique_ptr<TItemList> CollectChildValues(const xml::NodePtr& parent, std::string_view name);

// Follows a path of names joined by ">" from `start` (the document node or an
// element), taking at each level the first child that matches; from the first
// name not found on, appends a new element per remaining name. There is no
// backtracking into later siblings of the same name. Returns the node for the
// last name.
xml::NodePtr FindOrCreatePath(const xml::NodePtr& start, std::string_view path);

// Writes each item into the first child of `bag` named `itemElementName`
// whose text, lowered, contains the item's name followed by "=" (the name as
// the list holds it, not lowered), or into a new such element appended to the
// bag. The element text becomes the whole item. Elements added for one item
// are seen by the items after it.
void UpdateBagItems(const xml::NodePtr& bag, std::string_view itemElementName, const TItemList& items);

} // namespace qm
