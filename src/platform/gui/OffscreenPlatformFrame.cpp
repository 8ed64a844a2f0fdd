// The platform side of frames that only draw into their back buffer.
#include "PlatformFrame.h"

namespace Vantor {
namespace gui {

namespace {

class OffscreenPlatformFrame : public PlatformFrame {
public:
    void present(VSTGUI::COffscreenContext&, const std::vector<VSTGUI::CRect>&) override {}
    void processEvents() override {}
    void setCursor(VSTGUI::CCursorType) override {}
    void setSize(int, int) override {}
    unsigned long getWindowId() const override { return 0; }
};

} // namespace

std::unique_ptr<PlatformFrame> createOffscreenPlatformFrame()
{
    return std::make_unique<OffscreenPlatformFrame>();
}

} // namespace gui
} // namespace Vantor
