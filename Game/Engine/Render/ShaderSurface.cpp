/*
 * Supplies the base answer for the six vertex array getters: each goes through one helper that
 * sets both results to null, so a caller never reads a stale pointer.
 */
#include "Engine/Render/ShaderSurface.h"

namespace
{
// Writes through both pointers without a test, so callers must pass two valid addresses.
void NoArray(const ShaderSurface::VertexDesc** ppDesc, const void** ppData)
{
    *ppDesc = nullptr;
    *ppData = nullptr;
}
} // namespace

void ShaderSurface::GetNormals(const VertexDesc** ppDesc, const void** ppData) const { NoArray(ppDesc, ppData); }
void ShaderSurface::GetPositions(const VertexDesc** ppDesc, const void** ppData) const { NoArray(ppDesc, ppData); }
void ShaderSurface::GetUV0s(const VertexDesc** ppDesc, const void** ppData) const { NoArray(ppDesc, ppData); }
void ShaderSurface::GetUV1s(const VertexDesc** ppDesc, const void** ppData) const { NoArray(ppDesc, ppData); }
void ShaderSurface::GetColor0(const VertexDesc** ppDesc, const void** ppData) const { NoArray(ppDesc, ppData); }
void ShaderSurface::GetColor1(const VertexDesc** ppDesc, const void** ppData) const { NoArray(ppDesc, ppData); }
