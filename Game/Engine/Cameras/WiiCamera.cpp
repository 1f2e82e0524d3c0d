#include "Engine/Cameras/WiiCamera.h"

// The processor looks down -z: depth and w take view z negated, and its depth runs from -1 at the
// near clip to 0 at the far clip. The depth scale is taken over the clip range, not the far distance
// alone, or the near plane cuts into what lies on it and the far plane falls short of the far clip.
void WiiCamera::GetWiiGPUProjectionMatrix(Matrix4x4* pOut) const
{
    GetProjectionMatrix(pOut);
    const float range = m_FarClipPlane - m_NearClipPlane;
    if (m_Mode == Mode_Perspective)
        pOut->matrix[2][2] = -m_NearClipPlane / range;
    else if (m_Mode == Mode_Orthographic)
        pOut->matrix[2][2] = -1.0f / range;
    pOut->matrix[3][2] = -pOut->matrix[3][2];
}
