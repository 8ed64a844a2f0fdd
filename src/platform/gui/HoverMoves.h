// The mark of a view that follows the pointer inside it (a part under the
// pointer lit up): besides the moves of a press it takes, it is given the
// moves of the pointer over it while no button is held. The frame hands
// them to the innermost such view under the pointer, in its parent's
// coordinates, as it hands it onMouseMoved; other views never see them.
#pragma once

namespace Vantor {
namespace gui {

class HoverMoves {
public:
    virtual ~HoverMoves() = default;
};

} // namespace gui
} // namespace Vantor
