// The platform side of frames that only draw into their back buffer.
#include "PlatformFrame.h"

namespace Vantor {
namespace gui {

namespace {

// The clipboard and primary selection of off-screen frames.
std::string offeredTexts[2];

std::string& offered(VSTGUI::TextSelection which)
{
    return offeredTexts[which == VSTGUI::TextSelection::primary ? 1 : 0];
}

class OffscreenPlatformFrame : public PlatformFrame {
public:
    void present(VSTGUI::COffscreenContext&, const std::vector<VSTGUI::CRect>&) override {}
    void processEvents() override {}
    void setCursor(VSTGUI::CCursorType) override {}
    void setSize(int, int) override {}
    unsigned long getWindowId() const override { return 0; }
    void offerText(VSTGUI::TextSelection which, const std::string& text) override { offered(which) = text; }
    void requestText(VSTGUI::TextSelection which, std::function<void(const std::string&)> deliver) override
    {
        if (!offered(which).empty())
            deliver(offered(which));
    }
};

} // namespace

std::unique_ptr<PlatformFrame> createOffscreenPlatformFrame()
{
    return std::make_unique<OffscreenPlatformFrame>();
}

} // namespace gui
} // namespace Vantor
