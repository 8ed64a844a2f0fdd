// The toolbar's added records, the online button's glow choice and the
// output level control.
#include "skin/ToolbarButtons.h"

#include "toolkit/GuiProperties.h"

#include <Poco/Exception.h>

#include <clocale>
#include <cstdio>

using namespace VSTGUI;

namespace Vantor {

// Picks the online button's glow, draws the output level control and turns a pointer position into
// a level. setTransferState stores the flags from which getGlowBitmap chooses. The level control
// reads its skin keys once, on construction; value then sets how much draw uncovers, while scaling
// acts only in levelAt.
OnlineGlowButton::Properties::Properties()
    : glowBitmapUpload(NamedObject<OnlineButtonName>::readBitmap<VARIANT_NONE>("glowBitmapUpload"))
{
}

OnlineGlowButton::Properties::~Properties()
{
    if (glowBitmapUpload)
        glowBitmapUpload->forget();
}

OnlineGlowButton::OnlineGlowButton(const CRect& size) : GlowingItem(size) {}

void OnlineGlowButton::setTransferState(bool isOnline, bool isUploading, bool isDownloading)
{
    online = isOnline;
    uploading = isUploading;
    downloading = isDownloading;
    setValue(online ? 1.f : 0.f);
    setGlowing(online && (uploading || downloading));
}

CBitmapEx* OnlineGlowButton::getGlowBitmap()
{
    if (uploading)
        return Properties::get()->glowBitmapUpload;
    if (downloading)
        return GlowingItem::getGlowBitmap();
    return nullptr;
}

namespace {

using LevelSkin = NamedObject<GlobalLevelControlName>;

// "%f" in the classic locale, so that a host's locale cannot change the
// decimal mark of the skin.
float readScaling()
{
    std::string key = SkinReader::plainKey(GlobalLevelControlName, "scaling");
    std::string text = GuiProperties::instance()->Poco::Util::AbstractConfiguration::getString(key);
    locale_t classic = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    locale_t previous = uselocale(classic);
    float value = 0.f;
    int converted = std::sscanf(text.c_str(), "%f", &value);
    // The thread gets its former locale back before classic is freed, since a locale in use must
    // not be freed, and before the throw below.
    uselocale(previous);
    freelocale(classic);
    // Text without a number gives 0 and empty text gives EOF, so both throw; trailing text passes,
    // as "1.5x" reads as 1.5.
    if (converted != 1)
        throw Poco::SyntaxException(key);
    return value;
}

} // namespace

LevelBitmapBox::LevelBitmapBox()
    : background(LevelSkin::readBitmap<VARIANT_NONE>("backgroundBitmap.background"))
{
    try {
        scaling = readScaling();
    } catch (...) {
        // The destructor does not run when the constructor throws, so the reference is given back
        // here.
        if (background)
            background->forget();
        throw;
    }
}

LevelBitmapBox::~LevelBitmapBox()
{
    if (background)
        background->forget();
}

LevelBitmapBox::LevelBitmapBox(const LevelBitmapBox& other)
    : BitmapBox(other), background(other.background), scaling(other.scaling)
{
    // Both objects forget the shared bitmap on destruction, so the copy needs its own reference.
    if (background)
        background->remember();
}

int32_t LevelBitmapBox::levelCut(float value, CCoord height)
{
    float hidden = 1.f - value;
    return static_cast<int32_t>(static_cast<double>(hidden) * height);
}

void LevelBitmapBox::draw(CDrawContext* context)
{
    const CRect& r = getViewSize();
    if (background)
        background->draw(context, r, CPoint(0, 0), 1.f);
    if (CBitmapEx* level = getBackgroundBitmap()) {
        int32_t cut = levelCut(value, r.getHeight());
        // Top edge and bitmap offset move by the same cut, so the picture stays in place: at value
        // 0.25 and height 100 the cut is 75 and only the lowest 25 rows show.
        level->draw(context, CRect(r.left, r.top + cut, r.right, r.bottom), CPoint(0, cut), 1.f);
    }
    setDirty(false);
}

float LevelBitmapBox::levelAt(CCoord y) const
{
    const CRect& r = getViewSize();
    if (r.getHeight() <= 0)
        return 0.f;
    // The height's fraction in double precision, narrowed, then scaled in
    // single precision; a pointer position that is not a number gives 0.
    const float fraction = static_cast<float>((r.bottom - y) / r.getHeight());
    const float level = fraction * scaling;
    // Negated because comparisons with NaN are false; level <= 0 would let NaN through.
    if (!(level > 0.f))
        return 0.f;
    return level > 1.f ? 1.f : level;
}

} // namespace Vantor
