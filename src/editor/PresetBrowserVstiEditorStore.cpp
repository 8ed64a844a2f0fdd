// Kel's editor: the store panel and the about panel.
#include "editor/PresetBrowserVstiEditor.h"

#include "editor/BuyBox.h"
#include "editor/InfoPanel.h"
#include "editor/PurchaseRunner.h"
#include "platform/vst/VstAbi.h"
#include "plugin/PresetBrowserVsti.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// text cut to at most limit bytes and, when the cut fell inside a UTF-8
// sequence, before that sequence.
std::string cutAtCharacter(const char* text, std::size_t limit)
{
    std::string cut(text, strnlen(text, limit));
    std::size_t lead = cut.size();
    while (lead > 0 && cut.size() - lead < 3 && (static_cast<unsigned char>(cut[lead - 1]) & 0xC0) == 0x80)
        --lead;
    if (lead == 0)
        return cut;
    const auto first = static_cast<unsigned char>(cut[lead - 1]);
    const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    if (cut.size() - (lead - 1) < length)
        cut.resize(lead - 1);
    return cut;
}

} // namespace

void PresetBrowserVstiEditor::createBuyBox()
{
    if (!purchases)
        purchases = std::make_shared<PurchaseRunner>();
    editorFrame->addView(new BuyBox(skinRect("BuyBox"), getResultsSource(), purchases.get()));
}

void PresetBrowserVstiEditor::createInfoPanel()
{
    // Read into more room than a host may fill, whatever it writes or leaves
    // unterminated, then cut to the product string's length.
    char product[4 * kVstMaxProductStrLen] = {};
    plugin->getHostProductString(product);
    product[sizeof(product) - 1] = 0;
    hostLine = cutAtCharacter(product, kVstMaxProductStrLen) + " " +
               std::to_string(static_cast<long long>(plugin->getHostVendorVersion())) + "\n";
    hostLines[0] = hostLine.c_str();
    hostLines[1] = nullptr;
    infoPanel = new InfoPanel(frame, &plugin->events, hostLines);
}
