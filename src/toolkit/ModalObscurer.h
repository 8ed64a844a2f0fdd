// The veil behind a modal panel: a control covering the frame, filled with
// the skin colour "ModalBackground.color", so that the rest of the window
// looks disabled while the panel is open. It takes no mouse events.
//
// Its record is process-wide and built at its first drawing; a skin without
// the key makes that drawing throw Poco::NotFoundException. GUI thread only.
#pragma once

#include "platform/gui/CControl.h"
#include "skin/NamedObject.h"
#include "skin/SkinRecord.h"

namespace Vantor {

extern const char ModalObscurerClassName[];   // "ModalBackground"

class ModalObscurer : public VSTGUI::CControl, public NamedObject<ModalObscurerClassName> {
public:
    struct Properties : SkinRecord<Properties> {
        Properties();
        VSTGUI::CColor color = VSTGUI::kWhiteCColor;
    };

    explicit ModalObscurer(const VSTGUI::CRect& size) : CControl(size, nullptr, 0, nullptr) {}
    ModalObscurer(const ModalObscurer& other) = default;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    VSTGUI::CBaseObject* newCopy() const override { return new ModalObscurer(*this); }
    void draw(VSTGUI::CDrawContext* context) override;
};

} // namespace Vantor
