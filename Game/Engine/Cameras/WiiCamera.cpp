#include "Engine/Cameras/WiiCamera.h"

// The processor looks down -z: depth and w take view z negated.
void WiiCamera::GetWiiGPUProjectionMatrix(Matrix4x4* pOut) const
{
    GetProjectionMatrix(pOut);
    pOut->matrix[2][2] = -m_NearClipPlane / m_FarClipPlane;
    pOut->matrix[3][2] = -pOut->matrix[3][2];
}
