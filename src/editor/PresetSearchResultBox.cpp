// The result box: its shared skin record, drawing, mouse tests and drag.
#include "editor/PresetSearchResultBox.h"

#include "core/KelConfiguration.h"
#include "core/KelDBContext.h"
#include "editor/PresetRemoval.h"
#include "editor/PresetSearchResultsDataSource.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/GuiQueue.h"
#include "plugin/PresetBrowserEvents.h"

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/Logger.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace VSTGUI;
using Vantor::PresetSearchResultLook;
using Vantor::PresetSearchResultTextProperties;

namespace {

using Reader = PresetSearchResultLook::Reader;

// Draws one row of the search results and turns mouse input on it into requests. Drawing and
// presses work from readRow, which copies the row under the context's lock, and from shared skin
// records, where a failed build becomes a false or null result. Mouse moves leave overPrice and
// hoveredStar for the next draw, while a press works out its star afresh. Glow ticks only mark the
// box dirty, and renames reach it through the GUI queue, so the row is read again on the GUI
// thread.
constexpr Poco::UInt32 firstLocalId = 0x80000000u;

// Set after a record failed to build and was logged; cleared once the
// records build again, so that a later failure is logged too.
std::atomic<bool> skinFailureLogged{false};

// The stars' outer radius.
constexpr double starRadius = 5.0;

// The ten corners of a star of outer radius 5 around (0, 5), clockwise from the top.
std::array<CPoint, 10> starPoints(double innerRadius)
{
    // Even corners lie on the outer radius and odd ones on the inner, 36 degrees apart. With inner
    // radius 2, corner 0 is (0, 0), corner 1 about (1.18, 3.38) and corner 5 is (0, 7); y grows
    // downwards.
    std::array<CPoint, 10> points;
    const double degree = std::acos(-1.0) / 180.0;
    for (int k = 0; k < 10; ++k) {
        const double radius = k % 2 == 0 ? starRadius : innerRadius;
        points[static_cast<size_t>(k)] =
            CPoint(radius * std::sin(36.0 * k * degree), starRadius - radius * std::cos(36.0 * k * degree));
    }
    return points;
}

// Local ids have the top bit set: 0x7fffffff is not local, 0x80000000 is.
bool isLocal(Poco::UInt32 presetId) { return presetId >= firstLocalId; }

} // namespace

const char* const PresetSearchResultBox::helpText =
    "Click to load this preset. Double-click to open the plugin editor. Assign the preset to a bank slot with "
    "drag/drop.";

// ---- Shared record ---------------------------------------------------------------

PresetSearchResultBox::GlobalProperties::GlobalProperties()
{
    // The destructor does not run for a constructor that throws.
    try {
        // The pointers start as null, so if one of these reads throws, release gives back just
        // what was already read.
        detailsFont = Reader::readFont<Vantor::VARIANT_NONE>("detailsFont");
        buyItFont = Reader::readFont<Vantor::VARIANT_NONE>("buyItFont");
        infoMessageFont = Reader::readFont<Vantor::VARIANT_NONE>("infoMessage.font");
        titleArea = Reader::readRect("title");
        synthArea = Reader::readRect("synthTxt");
        priceArea = Reader::readRect("priceTxt");
        infoMessageArea = Reader::readRect("infoMessage");
        localBackground = Reader::readBitmap<Vantor::VARIANT_NONE>("backgroundBitmap.local");
        localHoverBackground = Reader::readBitmap<Vantor::VARIANT_NONE>("backgroundBitmap.local.hover");
        mineBackground = Reader::readBitmap<Vantor::VARIANT_NONE>("backgroundBitmap.mine");
        mineHoverBackground = Reader::readBitmap<Vantor::VARIANT_NONE>("backgroundBitmap.mine.hover");
        const CRect stars = Reader::readRect("starRatings");
        // The width in single precision; each edge one more width to the right.
        const float width = static_cast<float>(stars.right - stars.left) * 0.2f;
        // For a stars rectangle from 100 to 150 the width is 10 and the areas run 100 to 110, 110
        // to 120 and so on, neighbours sharing an edge.
        CCoord left = stars.left;
        for (CRect& area : starAreas) {
            area = CRect(left, stars.top, left + width, stars.bottom);
            left += width;
        }
    } catch (...) {
        release();
        // Passed on so that records can report the failure and the box draws nothing.
        throw;
    }
    // The smaller inner radius of ratedStar gives it sharper points; drawStars picks it for the
    // user's own rating.
    outlineStar = starPoints(2.0);
    ratedStar = starPoints(1.5);
}

PresetSearchResultBox::GlobalProperties::~GlobalProperties()
{
    release();
}

void PresetSearchResultBox::GlobalProperties::release()
{
    for (CBaseObject* object : std::initializer_list<CBaseObject*>{
             detailsFont, buyItFont, infoMessageFont, localBackground, localHoverBackground, mineBackground,
             mineHoverBackground})
        if (object)
            object->forget();
    // Nulled so that a second call would not give the same references back twice.
    detailsFont = buyItFont = infoMessageFont = nullptr;
    localBackground = localHoverBackground = mineBackground = mineHoverBackground = nullptr;
}

bool PresetSearchResultBox::records(const PresetSearchResultTextProperties*& selected,
                                    const PresetSearchResultTextProperties*& plain, const GlobalProperties*& look)
{
    try {
        // A failure partway leaves the earlier outputs already set, so callers must go by the
        // return value and not by the pointers.
        selected = PresetSearchResultLook::Text<Vantor::VARIANT_SELECTED>::get();
        plain = PresetSearchResultLook::Text<Vantor::VARIANT_NONE>::get();
        look = GlobalProperties::get();
        skinFailureLogged = false;
        return true;
    } catch (const Poco::Exception& e) {
        // exchange returns the previous state, so in a run of failures only the first is logged,
        // even though every draw tries again.
        if (!skinFailureLogged.exchange(true))
            Poco::Logger::get("Kel").error("*** PresetSearchResultBox: the skin has no usable result box: " +
                                           e.displayText());
        return false;
    }
}

const PresetSearchResultBox::GlobalProperties* PresetSearchResultBox::global()
{
    const PresetSearchResultTextProperties* selected = nullptr;
    const PresetSearchResultTextProperties* plain = nullptr;
    const GlobalProperties* look = nullptr;
    // The text records are required as well, although only look is returned, so the mouse is
    // ignored in the same cases in which draw shows nothing.
    return records(selected, plain, look) ? look : nullptr;
}

// ---- Box -------------------------------------------------------------------------

PresetSearchResultBox::PresetSearchResultBox(const CRect& size, CControlListener* listener,
                                             PresetSearchResultsDataSource* source, int32_t row)
    : PresetSearchResultLook::Box(size, listener, row), source(source), row(row)
{
    step = 0.1f;
    // The event is static and outlives the box, so the destructor must take this delegate out
    // again.
    KelEventHub::presetRenameRequested += Poco::delegate(this, &PresetSearchResultBox::onPresetRenameRequested);
}

PresetSearchResultBox::~PresetSearchResultBox()
{
    // Unsubscribing comes before the discard, or a rename arriving in between could queue a lambda
    // holding a destroyed box. The glow may stop last because glowChanged queues nothing.
    KelEventHub::presetRenameRequested -= Poco::delegate(this, &PresetSearchResultBox::onPresetRenameRequested);
    Vantor::gui::GuiQueue::instance().discard(static_cast<const void*>(this));
    if (active.load())
        stopGlowing();
}

bool PresetSearchResultBox::isTypeOf(IdStringPtr className) const
{
    // strcmp must not be given null; a null name goes on to the base class.
    return (className && std::strcmp(className, "PresetSearchResultBox") == 0) || PresetSearchResultLook::Box::isTypeOf(className);
}

bool PresetSearchResultBox::readRow(KelDBBase::PresetResult& result, Poco::UInt32& currentId) const
{
    KelDBContext* context = source->getContext();
    // One lock covers the copy and the current id, so no refresh can replace the results between
    // the bounds check and the copy.
    Poco::Mutex::ScopedLock guard(context->lock);
    const auto& results = context->searchResults.results;
    // With three results, row 3 is already beyond the end. The outputs are then left untouched.
    if (row < 0 || static_cast<size_t>(row) >= results.size())
        return false;
    result = results[static_cast<size_t>(row)];
    currentId = context->currentPresetId.load();
    return true;
}

bool PresetSearchResultBox::inArea(const CRect& area, const CPoint& where) const
{
    CRect moved(area);
    // Skin areas are relative to the box: with the box at left 10, an area from 5 to 25 covers 15
    // to 35, and both 15 and 35 count as inside.
    moved.offset(getViewSize().left, getViewSize().top);
    return where.x >= moved.left && where.x <= moved.right && where.y >= moved.top && where.y <= moved.bottom;
}

int PresetSearchResultBox::starAt(const GlobalProperties& look, const CPoint& where) const
{
    for (int k = 0; k < 5; ++k)
        if (inArea(look.starAreas[static_cast<size_t>(k)], where))
            return k;
    return -1;
}

CBitmapEx* PresetSearchResultBox::backgroundFor(const KelDBBase::PresetResult& result, bool hover)
{
    if (isLocal(result.itemId) || result.mine) {
        const GlobalProperties* look = global();
        if (!look)
            return nullptr;
        // The local test comes first, so a preset that is both local and mine gets the local
        // background.
        if (isLocal(result.itemId))
            return hover ? look->localHoverBackground : look->localBackground;
        return hover ? look->mineHoverBackground : look->mineBackground;
    }
    if (hover)
        return Properties<Vantor::VARIANT_HOVER>::get()->backgroundBitmap;
    return Properties<Vantor::VARIANT_NONE>::get()->backgroundBitmap;
}

CBitmapEx* PresetSearchResultBox::getBackgroundBitmap()
{
    KelDBBase::PresetResult result;
    Poco::UInt32 currentId = 0;
    if (!readRow(result, currentId))
        return nullptr;
    return backgroundFor(result, hovered);
}

void PresetSearchResultBox::draw(CDrawContext* context)
{
    KelDBBase::PresetResult result;
    Poco::UInt32 currentId = 0;
    const PresetSearchResultTextProperties* selectedText = nullptr;
    const PresetSearchResultTextProperties* plainText = nullptr;
    const GlobalProperties* look = nullptr;
    if (!readRow(result, currentId) || !records(selectedText, plainText, look)) {
        // With nothing to show, the glow is stopped and the dirty flag cleared, so that an empty
        // row does not keep asking to be redrawn.
        setGlowing(false);
        setDirty(false);
        return;
    }
    const bool current = result.itemId == currentId;
    // drawStars reads value to know whether this row is the current preset, so it must be set
    // before that call.
    value = current ? 1.f : 0.f;
    const PresetSearchResultTextProperties& text = current ? *selectedText : *plainText;
    const CRect& box = getViewSize();
    const auto place = [&box](const CRect& area) {
        CRect moved(area);
        moved.offset(box.left, box.top);
        return moved;
    };

    // Background: a marked row looks hovered.
    drawBitmapFrame(context, backgroundFor(result, hovered || source->isMarked(result.itemId)));

    context->setFont(text.font);
    context->setFontColor(text.foregroundColor);
    context->drawString(result.name.c_str(), place(look->titleArea), kLeftText, true);

    context->setFont(look->detailsFont);
    context->setFontColor(text.synthForegroundColor);
    context->drawString(result.synthName.c_str(), place(look->synthArea), kLeftText, true);

    // An upload wins over a download when both would apply. Any message takes the place of the
    // stars.
    const char* message = nullptr;
    if (result.uploadingId != 0)
        message = "uploading...";
    else if (result.status == 3)
        message = "downloading";
    if (message) {
        CColor color = text.infoMessageForegroundColor;
        // The text fades with the glow level: level 0 gives alpha 255, 0.25 gives 191 and 1 gives
        // 0.
        color.alpha = static_cast<uint8_t>(std::trunc((1.f - level.load()) * 255.f));
        // Keeps the ticks coming; each one marks the box dirty through glowChanged, and the next
        // draw uses the new level.
        setGlowing(true);
        context->setFont(look->infoMessageFont);
        context->setFontColor(color);
        context->drawString(message, place(look->infoMessageArea), kRightText, true);
    } else {
        setGlowing(false);
        drawStars(context, result, text, *look);
    }

    context->setFont(look->detailsFont);
    // Left empty, it draws nothing, as for a tagged preset with pricing policy 0.
    char price[32] = "";
    if (result.pricingPolicy == 0) {
        if (result.untagged)
            std::strcpy(price, "*");
    } else if (!result.paymentKey.empty()) {
        std::strcpy(price, "Bought");
    } else if (overPrice && current && !result.mine) {
        // The order of the cases matters: a bought preset keeps "Bought" under the pointer, and
        // the offer needs the current row, the pointer over the price and a preset that is not
        // mine. Otherwise the amount is shown, 250 as "250c".
        std::strcpy(price, "Buy it");
        context->setFont(look->buyItFont);
    } else {
        std::snprintf(price, sizeof(price), "%dc", static_cast<int>(result.price));
    }
    if (price[0]) {
        context->setFontColor(text.priceForegroundColor);
        context->drawString(price, place(look->priceArea), kRightText, true);
    }
    setDirty(false);
}

void PresetSearchResultBox::drawStars(CDrawContext* context, const KelDBBase::PresetResult& result,
                                      const PresetSearchResultTextProperties& text, const GlobalProperties& look)
{
    // A local rating of 0 means not rated by the user, and the server's rating is shown instead.
    const bool rated = result.localRating != 0.f;
    const float rating = rated ? result.localRating : result.serverRating;
    // Adding a half before truncating rounds to the nearest star: 3.4 gives 3 and 3.5 gives 4.
    const int count = static_cast<int>(std::trunc(rating + 0.5f));
    const bool current = value == 1.f;
    // Unrated rows stay free of stars, except the current one, whose stars can be clicked to rate
    // it.
    if (count <= 0 && !current)
        return;
    context->setLineWidth(1);
    context->setDrawMode(kAntiAliasing);
    const std::array<CPoint, 10>& shape = rated ? look.ratedStar : look.outlineStar;
    for (int k = 0; k < 5; ++k) {
        CColor color = k < count ? text.starRatingsOnColor : text.starRatingsOffColor;
        if (current && hoveredStar == k)
            color = text.starRatingsEnteredColor;
        context->setFillColor(color);
        context->setFrameColor(color);
        // Each star stands in the middle of its click area.
        const CRect& area = look.starAreas[static_cast<size_t>(k)];
        const CCoord x = getViewSize().left + (area.left + area.right) / 2;
        // The shape's centre is at y 5, so the radius is taken off: an area from 20 to 40 has its
        // middle at 30, and the shape is placed from 25.
        const CCoord y = getViewSize().top + (area.top + area.bottom) / 2 - starRadius;
        std::vector<CPoint> points;
        points.reserve(shape.size());
        for (const CPoint& point : shape)
            points.emplace_back(point.x + x, point.y + y);
        // The user's own rating is drawn filled, the server's as outlines.
        context->drawPolygon(points, rated ? kDrawFilledAndStroked : kDrawStroked);
    }
    // The draw mode belongs to the shared context, and the price text is drawn after this.
    context->setDrawMode(kAliasing);
}

void PresetSearchResultBox::glowChanged()
{
    setDirty(true);
}

void PresetSearchResultBox::onHoverChanged()
{
    // Once the pointer has left, no move over this box would clear these, and the offer or star
    // colour would stay.
    if (!hovered && (overPrice || hoveredStar != -1)) {
        overPrice = false;
        hoveredStar = -1;
    }
    invalid();
    // Null withdraws the help text when the pointer leaves.
    source->getEvents()->helpTextChanged.notify(this, hovered ? helpText : nullptr);
}

void PresetSearchResultBox::select(Poco::UInt32 presetId)
{
    // Kept in a local because the notification may take the box out of its frame, and the cursor
    // must still be restored on that frame.
    CFrame* frame = getFrame();
    if (frame)
        frame->setCursor(kCursorWait);
    const unsigned int id = presetId;
    // notify runs its handlers before it returns, so the wait cursor lasts as long as they take.
    source->getEvents()->presetSelectRequested.notify(this, id);
    if (frame)
        frame->setCursor(kCursorDefault);
}

void PresetSearchResultBox::remove(Poco::UInt32 presetId)
{
    removePresetAfterQuestion(this, presetId);
}

CMouseEventResult PresetSearchResultBox::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    KelDBBase::PresetResult result;
    Poco::UInt32 currentId = 0;
    if (!readRow(result, currentId))
        return kMouseEventNotHandled;
    // A row in any status but 1, such as a downloading one with 3, swallows the press without
    // acting.
    if (result.status != 1)
        return kMouseEventHandled;
    const GlobalProperties* look = global();
    if (!look)
        return kMouseEventHandled;
    // A handler below may take the list's boxes away (a load that refreshes the results).
    SharedPointerScope hold(static_cast<CView*>(this));
    // Remembered from this press, because the row may hold another preset by the time
    // getDragBoxInfo or getDragData is asked.
    pressedId = result.itemId;
    dragName = result.name;
    handleMouseDown(where, buttons);
    const Poco::UInt32 id = result.itemId;
    PresetBrowserEvents* events = source->getEvents();
    // The modifier cases are tested before the double click, so a double click with Ctrl and the
    // left button changes the mark and does not open the editor.
    if ((buttons & kControl) && (buttons & kLButton)) {
        source->setMarked(id, !source->isMarked(id));
        setDirty(true);
    } else if ((buttons & kShift) && (buttons & kLButton)) {
        const long selectedRow = row;
        // The event carries the row, not the preset id, as a range is counted in list positions.
        events->resultRangeSelectRequested.notify(this, selectedRow);
    } else if ((buttons & kShift) && (buttons & kRButton)) {
        // The press is ended here because the return value below declines the mouse-up event, and
        // remove opens a modal box.
        handleMouseUp(where, buttons);
        if (isLocal(id))
            remove(id);
        else if (!KelConfiguration::instance()->server.getDesignerKey().empty())
            KelEventHub::presetRecallRequested.notify(this, id);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    } else if (buttons & kDoubleClick) {
        // The preset must be loaded before its editor is toggled; loading the current one again is
        // skipped.
        if (id != currentId)
            select(id);
        const unsigned int toggled = id;
        events->pluginEditorToggleRequested.notify(this, toggled);
    } else if (id == currentId) {
        // The star under the pointer, as the hover shows it: the first whose
        // area holds the point (two areas share their common edge).
        const int n = starAt(*look, where) + 1;
        // starAt returns 0 to 4 or -1, so n is 1 to 5, or 0 beside the stars. Clicking the third
        // star gives 3 and sends nothing if the rating is 3 already. Only a press on the current
        // row gets here, so the first press on another row selects it even if it lands on a star.
        if (n > 0 && result.localRating != static_cast<float>(n)) {
            KelEventHub::RatingRequest rating(id, static_cast<Poco::Int32>(result.localRating), n);
            KelEventHub::presetRatingRequested.notify(this, rating);
        }
    } else {
        select(id);
    }
    return kMouseEventHandled;
}

CMouseEventResult PresetSearchResultBox::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    if (const GlobalProperties* look = global()) {
        const bool over = inArea(look->priceArea, where);
        // A redraw is asked for only when the state changes, not at every move.
        if (over != overPrice) {
            overPrice = over;
            invalid();
        }
        const int star = starAt(*look, where);
        if (star != hoveredStar) {
            hoveredStar = star;
            invalid();
        }
    }
    // Passed on even without a usable skin record, so the move handling does not depend on the
    // look.
    return handleMouseMoved(where, buttons);
}

CMouseEventResult PresetSearchResultBox::onMouseUp(CPoint& where, const CButtonState& buttons)
{
    return handleMouseUp(where, buttons);
}

void PresetSearchResultBox::getDragBoxInfo(CRect& rect, const char*& text)
{
    rect = getViewSize();
    // The pointer is into dragName and holds only until the next press assigns a new name.
    text = dragName.c_str();
}

uint32_t PresetSearchResultBox::getDragData()
{
    return pressedId;
}

bool PresetSearchResultBox::isMarked() const
{
    KelDBBase::PresetResult result;
    Poco::UInt32 currentId = 0;
    return readRow(result, currentId) && source->isMarked(result.itemId);
}

void PresetSearchResultBox::onPresetRenameRequested(const void*, const KelEventHub::IdAndName& rename)
{
    // Copied out now, since the event's argument may be gone when a queued lambda runs.
    const Poco::UInt32 id = std::get<0>(rename);
    Vantor::gui::GuiQueue::instance().runOrPost(
        [this, id] {
            KelDBBase::PresetResult result;
            Poco::UInt32 currentId = 0;
            // The row is read when the lambda runs, not when the event came, because a refresh may
            // have put another preset there meanwhile.
            if (readRow(result, currentId) && result.itemId == id)
                setDirty(true);
        },
        static_cast<const void*>(this));
}
