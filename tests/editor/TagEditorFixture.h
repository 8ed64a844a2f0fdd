// The editor over EditorHome for the tag lists and icons: a Kel instance
// built in this process over the home's 45 tagged presets and the default
// skin, its editor opened off-screen, with a fake GUI clock and recorded message boxes, and helpers
// to find the tag lists and icons, read their rows and press them through
// the frame as the mouse would.
#pragma once

#include "EditorFixture.h"
#include "GuiFixtures.h"
#include "editor/ContextResultsDataSource.h"
#include "editor/PresetBrowserContextListDisplayer.h"
#include "editor/PresetBrowserVstiEditor.h"
#include "platform/os/DialogService.h"
#include "plugin/PresetBrowserVsti.h"
#include "support/EditorHome.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class TagEditorTest : public testing::Test, protected EditorServices {
protected:
    void SetUp() override;
    void TearDown() override;

    // Extra rows for the home before the instance is created.
    virtual void prepareHome(EditorHome&) {}

    // A new instance over the same home (the old one closed first).
    void newInstance();
    bool openEditor();
    void closeEditor();
    void idle(int times = 1);
    VSTGUI::CFrame* frame() const { return editor->getFrame(); }
    // Draws what is due and saves the frame's image under name.
    void render(const std::string& name);

    // The frame's top-level views of type T, in stacking order.
    template <class T>
    std::vector<T*> views() const
    {
        std::vector<T*> found;
        for (int32_t i = 0; i < frame()->getNbViews(); ++i)
            if (T* view = dynamic_cast<T*>(frame()->getView(i)))
                found.push_back(view);
        return found;
    }
    template <class T>
    T* view() const
    {
        const std::vector<T*> found = views<T>();
        return found.empty() ? nullptr : found.front();
    }
    // The tag list of an attribute type.
    PresetBrowserContextListDisplayer* list(Poco::UInt32 typeId) const;
    ContextResultsDataSource* source(Poco::UInt32 typeId) const;
    // The row showing tag in the list of typeId, -1 when none does.
    int row(Poco::UInt32 typeId, Poco::UInt32 tag) const;
    ContextResultsDataSource::Item item(Poco::UInt32 typeId, int row) const;
    // The ids of the list's rows, in order.
    std::vector<Poco::UInt32> tags(Poco::UInt32 typeId) const;
    VSTGUI::CView* box(Poco::UInt32 typeId, Poco::UInt32 tag) const;

    // A press and a release at the middle of view (a list's row scrolled
    // into view first), through the frame, then the pointer away to the
    // frame's corner.
    void press(VSTGUI::CView* view, int32_t buttons);
    // The point press presses view at (its row scrolled into view first).
    VSTGUI::CPoint shownAt(VSTGUI::CView* view);
    // A press and a release at where, then the pointer away.
    void pressAt(VSTGUI::CPoint where, int32_t buttons);
    // The rectangle of view in frame coordinates.
    static VSTGUI::CRect inFrame(const VSTGUI::CView* view);
    static VSTGUI::CPoint centre(const VSTGUI::CRect& rect)
    {
        return VSTGUI::CPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    }
    // The width of text in font.
    static VSTGUI::CCoord textWidth(const std::string& text, VSTGUI::CFontDesc* font);
    // The pixels of rect drawn within distance of colour.
    int ink(const VSTGUI::CRect& rect, const VSTGUI::CColor& colour, int distance = 24) const;

    // The query's required and excluded tags.
    std::vector<Poco::UInt32> requiredTags() const;
    std::vector<Poco::UInt32> excludedTags() const;
    // Makes preset the browse context's current one and runs the search.
    void makeCurrent(Poco::UInt32 presetId);

    std::unique_ptr<EditorHome> home;
    RecordingHost host;
    AEffect* effect = nullptr;
    PresetBrowserVsti* kel = nullptr;
    PresetBrowserVstiEditor* editor = nullptr;
    int parentWindow = 0;

};
