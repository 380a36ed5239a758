// Reads the description record out of arbitrary packet text, converts every
// setting, then writes a record into the same tree and serialises it.

#include "description/Record.h"
#include "platform/XmlDocument.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    qm::xml::Document document;
    if (!document.TryLoadFromXML(text))
        return 0;

    std::string caption = "caption & <more>\r\nline -amp;";
    if (const qm::xml::NodePtr description = qm::FindDescriptionElement(document.DocumentNode())) {
        try {
            if (auto read = qm::ReadCaption(description))
                caption = std::move(*read);
            if (const auto items = qm::ReadSettingsItems(description)) {
                for (const std::string_view key : {qm::kKeyPosition, qm::kKeyOriginalHeight, qm::kKeyTextAlign})
                    (void)qm::ReadIntegerSetting(*items, key);
                for (const std::string_view separator : {".", ","}) {
                    (void)qm::ReadBarRatio(*items, separator);
                    (void)qm::ReadTrackBarSetting(*items, qm::kKeyScale, separator);
                    (void)qm::ReadTrackBarSetting(*items, qm::kKeyMargins, separator);
                }
            }
        } catch (const qm::xml::EXmlError&) {
        }
    }

    try {
        qm::WriteDescriptionRecord(document.DocumentNode(), caption, qm::DescriptionSettings{}, ",");
    } catch (const qm::xml::EXmlError&) {
    }
    (void)document.XML();
    return 0;
}
