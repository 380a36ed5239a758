/*
 * Words the notes on what a save dropped and why it encoded the photo anew.
 */
#include "files/SaveNotes.h"

#include "files/HeifCodec.h"

#include <QFileInfo>

namespace qm {

std::string DroppedNote(const std::vector<std::string>& dropped, const QString& fileName)
{
    std::string note = "saved as ." + QFileInfo(fileName).suffix().toLower().toStdString() + " without ";
    // Commas separate the phrases, with "and" before the last: a, b, c becomes "a, b and c".
    for (std::size_t i = 0; i < dropped.size(); ++i)
        note += (i == 0 ? "" : i + 1 == dropped.size() ? " and " : ", ") + dropped[i];
    return note;
}

std::string EncodedAnewNote(const std::string& why, const QString& fileName)
{
    return std::string("the photo was encoded anew, its ") + (IsHeifName(fileName) ? "tiles" : "blocks") +
           " could not be kept: " + why;
}

} // namespace qm
