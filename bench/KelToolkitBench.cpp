// Drawing and view-tree costs of the widget toolkit, off-screen:
//   - a full redraw of a 1001 x 700 frame of 377 boxes with a name each,
//   - the redraw after one box changes (a hovered box),
//   - the redraw after two boxes at opposite corners change,
//   - building and clearing a scrolling list of N boxes through its data source,
//   - one wheel step in a list of 10,000 boxes, redraw included.
// Built with the project (-DKEL_BUILD_BENCH=ON, best in a Release tree); run by
// hand: kel_toolkit_bench [--benchmark_filter=...].
#include "core/KelConfiguration.h"
#include "platform/gui/CDrawContext.h"
#include "platform/gui/CFontDesc.h"
#include "platform/gui/CFrame.h"
#include "toolkit/IScrollingBoxesListDisplayer.h"

#include <Poco/File.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace VSTGUI;

namespace {

constexpr int kFrameWidth = 1001;
constexpr int kFrameHeight = 700;
constexpr int kColumns = 13;
constexpr int kRows = 29;   // 13 x 29 = 377 boxes

std::string nameOf(int index)
{
    static const char* const words[] = {"Warm Pad", "Deep Bass", "Glass Bell", "Bright Lead", "Soft Keys"};
    return std::string(words[index % 5]) + " " + std::to_string(index);
}

// A filled, framed box with a centred name, as the preset lists draw them.
class NameBox : public CView {
public:
    NameBox(const CRect& size, std::string name) : CView(size), name(std::move(name)) {}
    void draw(CDrawContext* context) override
    {
        context->setFillColor(CColor(40, 44, 52));
        context->setFrameColor(CColor(90, 96, 110));
        context->setLineWidth(1);
        context->drawRect(getViewSize(), kDrawFilledAndStroked);
        context->setFont(font());
        context->setFontColor(kWhiteCColor);
        context->drawString(name.c_str(), getViewSize(), kCenterText, true);
        setDirty(false);
    }
    static CFontDesc* font()
    {
        static CFontDesc* shared = new CFontDesc("DejaVu Sans", 11);
        return shared;
    }
    std::string name;
};

// An open off-screen frame of 377 boxes in a grid.
struct BoxFrame {
    BoxFrame()
    {
        frame = new CFrame(CRect(0, 0, kFrameWidth, kFrameHeight));
        frame->setBackgroundColor(CColor(20, 20, 24));
        const double w = double(kFrameWidth) / kColumns;
        const double h = double(kFrameHeight) / kRows;
        for (int i = 0; i < kColumns * kRows; ++i) {
            int column = i % kColumns;
            int row = i / kColumns;
            CRect r(int(column * w), int(row * h), int((column + 1) * w), int((row + 1) * h));
            auto* box = new NameBox(r, nameOf(i));
            boxes.push_back(box);
            frame->addView(box);
        }
        frame->open(nullptr, kOffscreen);
        frame->idle();
    }
    ~BoxFrame() { frame->close(); }
    CFrame* frame;
    std::vector<CView*> boxes;
};

void BM_FullRedraw(benchmark::State& state)
{
    BoxFrame f;
    for (auto _ : state) {
        f.frame->invalid();
        f.frame->idle();
    }
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMicrosecond);

void BM_HoveredBox(benchmark::State& state)
{
    BoxFrame f;
    CView* box = f.boxes[190];
    for (auto _ : state) {
        box->invalid();
        f.frame->idle();
    }
}
BENCHMARK(BM_HoveredBox)->Unit(benchmark::kMicrosecond);

void BM_TwoFarApartBoxes(benchmark::State& state)
{
    BoxFrame f;
    CView* first = f.boxes.front();
    CView* last = f.boxes.back();
    for (auto _ : state) {
        first->invalid();
        last->invalid();
        f.frame->idle();
    }
}
BENCHMARK(BM_TwoFarApartBoxes)->Unit(benchmark::kMicrosecond);

// ---- Scrolling lists over a data source of names.

class Names : public Vantor::DataSource<std::string> {
public:
    int32_t getCount() override { return count; }
    void getItem(int32_t index, std::string& item) override { item = nameOf(index); }
    void resize(int32_t newCount)
    {
        count = newCount;
        int unused = 0;
        countChanged.notify(this, unused);
    }
    int32_t count = 0;
};

class NameList : public Vantor::IScrollingBoxesListDisplayer {
public:
    NameList(const CRect& size, Names* source) : IScrollingBoxesListDisplayer(size, nullptr, 4, 12, source) {}
    void getControlSize(CRect& size) override { size = CRect(0, 0, 120, 24); }
    CView* createControl(const CRect& rect, CControlListener*, int32_t, Vantor::IAbstractDataSource* source,
                         int32_t index) override
    {
        std::string name;
        static_cast<Names*>(source)->getItem(index, name);
        return new NameBox(rect, name);
    }
};

// The skin keys a list needs, in a folder of the bench's own.
struct ListSkin {
    ListSkin()
    {
        char pattern[] = "/tmp/kel-bench-skin.XXXXXX";
        if (!::mkdtemp(pattern))
            std::abort();
        folder = std::string(pattern) + "/";
        std::ofstream(folder + "skin.properties")
            << "scrollbarFrameColor = #101010\nscrollbarBackgroundColor = #202020\nscrollbarColor = #303030\n";
        std::ofstream(folder + "colors.properties");
        skinFolder = folder;
    }
    ~ListSkin() { Poco::File(folder).remove(true); }
    std::string folder;
};

struct ListFrame {
    ListFrame()
    {
        frame = new CFrame(CRect(0, 0, kFrameWidth, kFrameHeight));
        frame->open(nullptr, kOffscreen);
        list = new NameList(CRect(10, 10, 10 + 4 * 120 + 12, 610), &names);
        frame->addView(list);
        frame->idle();
    }
    ~ListFrame() { frame->close(); }
    ListSkin skin;
    Names names;
    CFrame* frame;
    NameList* list;
};

void BM_BuildList(benchmark::State& state)
{
    ListFrame f;
    for (auto _ : state) {
        f.names.resize(static_cast<int32_t>(state.range(0)));
        state.PauseTiming();
        state.counters["boxes"] = f.list->getBoxCount();
        f.names.resize(0);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildList)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ClearList(benchmark::State& state)
{
    ListFrame f;
    for (auto _ : state) {
        state.PauseTiming();
        f.names.resize(static_cast<int32_t>(state.range(0)));
        state.ResumeTiming();
        f.names.resize(0);
    }
}
BENCHMARK(BM_ClearList)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_WheelStep(benchmark::State& state)
{
    ListFrame f;
    f.names.resize(10000);
    f.frame->idle();
    CPoint where(100, 100);
    float distance = -1;
    int steps = 0;
    for (auto _ : state) {
        // Down a hundred steps, then up again, so that every step scrolls.
        if (++steps % 100 == 0)
            distance = -distance;
        f.frame->onWheel(where, distance, 0);
        f.frame->idle();
    }
}
BENCHMARK(BM_WheelStep)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
