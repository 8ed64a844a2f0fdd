// Kel's editor: the tag lists, the new-tag buttons and the tag icons, and
// the tag lists' expanded flags in the settings.
#include "editor/PresetBrowserVstiEditor.h"

#include "core/KelVstiConfiguration.h"
#include "editor/NewUserTagButton.h"
#include "editor/PresetBrowserContextListDisplayer.h"
#include "editor/TagIcons.h"
#include "plugin/PresetBrowserVsti.h"
#include "skin/NamedObject.h"

#include <Poco/Exception.h>
#include <Poco/Logger.h>

#include <string>

// Fills the editor with its tag lists, new-tag buttons and tag icons, and carries the lists'
// expanded flags between the data sources and the configuration. Each widget takes its skin
// settings under the name given here and joins editorFrame, so plugin and both frames must exist
// before a create method runs. Flags are stored by storeListFlags from the sources' current state
// and looked up by listExpanded under the same kind of key, where a list without a stored flag
// counts as collapsed.
bool PresetBrowserVstiEditor::listExpanded(const char* list)
{
    const auto& flags = KelVstiConfiguration::instance()->expandedLists;
    const auto found = flags.find(list);
    return found != flags.end() && found->second;
}

void PresetBrowserVstiEditor::storeListFlags()
{
    // These keys belong to the settings and differ from the skin names: "Instrument" is the list
    // the skin calls Categories, "Synth" the one it calls Plugins.
    const std::pair<const char*, const ContextResultsDataSource*> lists[] = {
        {"Instrument", &instrumentSource}, {"Synth", &synthSource}, {"Author", &authorSource},
        {"Bank", &bankSource},             {"User", &userSource},   {"Timbre", &timbreSource},
    };
    // Called from the destructor: a configuration that cannot be had costs the flags only.
    try {
        KelVstiConfiguration* settings = KelVstiConfiguration::instance();
        for (const auto& list : lists)
            settings->attributeListExpanded(list.first) = list.second->expanded;
    } catch (const Poco::Exception& e) {
        Poco::Logger::get("Kel").error("*** PresetBrowserVstiEditor::storeListFlags: " + e.displayText());
    }
}

void PresetBrowserVstiEditor::createContextLists()
{
    // Each skin name is tied to the source whose expanded flag storeListFlags later saves.
    const std::pair<const char*, ContextResultsDataSource*> lists[] = {
        {"ContextSearchResultList.Categories", &instrumentSource},
        {"ContextSearchResultList.Plugins", &synthSource},
        {"ContextSearchResultList.Authors", &authorSource},
        {"ContextSearchResultList.Banks", &bankSource},
        {"ContextSearchResultList.Timbres", &timbreSource},
        {"ContextSearchResultList.User-Defined", &userSource},
    };
    for (const auto& list : lists) {
        const int32_t scrollbarWidth = Vantor::SkinReader::readInt(list.first, "scrollbarWidth");
        editorFrame->addView(new PresetBrowserContextListDisplayer(list.first, frame, 1, scrollbarWidth, list.second));
    }

    // Five of the six lists have a button; the Plugins list has none. The number goes to the
    // button unchanged.
    const std::pair<const char*, Poco::UInt32> buttons[] = {
        {"NewUserTagButton.Categories", 1}, {"NewUserTagButton.Timbres", 5},  {"NewUserTagButton.Banks", 4},
        {"NewUserTagButton.User-Defined", 10000}, {"NewUserTagButton.Authors", 3},
    };
    for (const auto& button : buttons)
        editorFrame->addView(new NewUserTagButton(skinRect(button.first), button.second, &plugin->events));
}

void PresetBrowserVstiEditor::createTagIcons()
{
    editorFrame->addView(new TrashIcon(skinRect("TrashIcon"), &plugin->events, plugin->context));
    editorFrame->addView(new FavoritesIcon(skinRect("FavoritesIcon"), &plugin->events, plugin->context));
}

void PresetBrowserVstiEditor::createShopCartIcon()
{
    editorFrame->addView(new ShopCartIcon(skinRect("ShopCartIcon"), &plugin->events, plugin->context));
}
