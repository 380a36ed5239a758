/*
 * Assembles an XMP packet line by line into one string and hands it out as a view. The text is
 * built on the first call of BuiltInPacketTemplate and shared by the calls after it. Its elements
 * follow the nesting in which the record keeps the caption and settings, so a save can fill them
 * in instead of creating them.
 */
#include "description/Template.h"

#include "description/Namespaces.h"

#include <string>

namespace qm {
namespace {

std::string BuildTemplate()
{
    const std::string rdf(ns::kRdf);
    std::string t;
    t += "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
    t += "<x:xmpmeta xmlns:x=\"" + std::string(ns::kXmpMeta) +
         "\" x:xmptk=\"Adobe XMP Core 9.0-c000 79.171c27fab, 2022/08/16-22:35:41        \">\n";
    t += "\t<rdf:RDF xmlns:rdf=\"" + rdf + "\">\n";
    // The attribute pieces each begin with a space and only the last ends in a line feed, which
    // keeps the tag on one line.
    t += "\t\t<rdf:Description rdf:about=\"\""
         " xmlns:xmpMM=\"" + std::string(ns::kXmpMediaManagement) + "\""
         " xmlns:stEvt=\"" + std::string(ns::kResourceEvent) + "\""
         " xmlns:dc=\"" + std::string(ns::kDublinCore) + "\""
         " xmlns:photoshop=\"" + std::string(ns::kPhotoshop) + "\""
         " xmlns:xmp=\"" + std::string(ns::kXmpBasic) + "\""
         " xmpMM:DocumentID=\"AF085B3DC1D443BAAC7C5ED11B459A50\""
         " xmpMM:InstanceID=\"xmp.iid:bc546792-c5a4-4847-95a2-2ef6298c239f\""
         " xmpMM:OriginalDocumentID=\"AF085B3DC1D443BAAC7C5ED11B459A50\""
         " dc:format=\"image/jpeg\""
         " photoshop:ColorMode=\"3\""
         " photoshop:AuthorsPosition=\"Moorwatch\""
         " xmp:CreateDate=\"2022-06-06T07:17+03:00\""
         " xmp:MetadataDate=\"2022-11-28T19:57:21+02:00\""
         " xmp:ModifyDate=\"2022-11-28T19:57:21+02:00\">\n";
    t += "\t\t\t<xmpMM:History>\n";
    t += "\t\t\t\t<rdf:Seq>\n";
    t += "\t\t\t\t\t<rdf:li stEvt:action=\"saved\""
         " stEvt:instanceID=\"xmp.iid:99d2a543-3199-4d61-892f-21738da4ec3c\""
         " stEvt:when=\"2022-11-28T19:51:50+02:00\""
         " stEvt:softwareAgent=\"Corvell Quillpage v2.0.0b\""
         " stEvt:changed=\"/\"/>\n";
    t += "\t\t\t\t</rdf:Seq>\n";
    t += "\t\t\t</xmpMM:History>\n";
    t += "\t\t\t<dc:description>\n";
    t += "\t\t\t\t<rdf:Alt>\n";
    t += "\t\t\t\t\t<rdf:li xml:lang=\"x-default\"/>\n";
    t += "\t\t\t\t</rdf:Alt>\n";
    t += "\t\t\t</dc:description>\n";
    t += "\t\t\t<dc:subject>\n";
    t += "\t\t\t\t<rdf:Bag>\n";
    // Updating by key, as UpdateBagItems does, finds "pos=" and "textalign=" and overwrites them
    // in place. A search for "originalheight=" does not match "height=", as the item's text must
    // contain the whole key.
    for (const char* item : {"pos=", "height=", "textalign=", "fontsize="})
        t += std::string("\t\t\t\t\t<rdf:li>") + item + "</rdf:li>\n";
    t += "\t\t\t\t</rdf:Bag>\n";
    t += "\t\t\t</dc:subject>\n";
    t += "\t\t</rdf:Description>\n";
    t += "\t</rdf:RDF>\n";
    t += "</x:xmpmeta>\n";
    t += "<?xpacket end=\"w\"?>\n";
    return t;
}

} // namespace

std::string_view BuiltInPacketTemplate()
{
    // Static because the returned view points into this string: a plain local would be gone before
    // the caller reads it.
    static const std::string text = BuildTemplate();
    return text;
}

} // namespace qm
