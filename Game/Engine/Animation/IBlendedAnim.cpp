/*
 * Default delta frame writers for pose sources that do not override them: both only assert and
 * change nothing.
 */
#include "Engine/Animation/IBlendedAnim.h"

#include "Engine/Core/Debug.h"

namespace AnimTreeNodes
{
void IBlendedAnim::ClearDeltaFrame()
{
    VX_ASSERT(FALSE, "Function is not implemented, this was probably used incorrectly");
}

void IBlendedAnim::SetDeltaFrame(const hkQsTransform*)
{
    VX_ASSERT(FALSE, "Function is not implemented, this was probably used incorrectly");
}
} // namespace AnimTreeNodes
