#include "Engine/Framework/DefaultView.h"

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Core/ShortRect.h"
#include "Engine/Math/Matrix4x4.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/Renderable.h"
#include "Engine/Render/ShaderAsset.h"
#include "Engine/Render/WiiDefaultShader.h"
#include "Engine/Render/WiiVertexManager.h"

#include <math.h>
#include <string.h>

const float DefaultView::NEAR_CLIP = 10.0f;
const float DefaultView::FAR_CLIP = 20000.0f;

DefaultView* DefaultView::Instance()
{
    static DefaultView s_Instance;
    return &s_Instance;
}

DefaultView::DefaultView() : m_Renderables(64, -1, 2147483647), m_SavedAmbient(0.0f, 0.0f, 0.0f, 0.0f), m_InUse(0)
{
    // Late afternoon light from behind the viewer's left shoulder.
    m_Sun.SetType(Light::Type_DirectionalLight);
    m_Sun.SetColor(Vector(1.0f, 0.95f, 0.85f));
    Vector direction(0.45f, -0.75f, 0.5f);
    Math::Normalize(&direction, direction);
    m_Sun.SetDirection(direction);
    m_Lights.GetLightList().AddLight(&m_Sun);
}

void DefaultView::Release()
{
    // Without a successful Setup the saved ambient is still the constructor's zeros, which must
    // not reach the shader.
    if (!m_InUse)
        return;
    WiiDefaultShader::SetFixedLights(nullptr);
    ShaderAsset::m_sGlobalConstants.m_AmbientColor = m_SavedAmbient;
    m_InUse = 0;
}

void DefaultView::Setup(SceneManager* pScene, Renderer* pRenderer)
{
    EntityHandle* pCameraHandle = pScene->GetEntityFromLookup("DemoCamera");
    Entity*       pCamera = pCameraHandle != nullptr ? pCameraHandle->GetEntity() : nullptr;
    // Leaves before any shared state is touched, so lighting set by an earlier frame stays until
    // Release.
    if (pCamera == nullptr || pCamera->GetWorldMatrix() == nullptr)
        return;

    ShortRect rect;
    pRenderer->GetBackBufferRect(&rect);
    float width = (float)(rect.m_Right - rect.m_Left), height = (float)(rect.m_Bottom - rect.m_Top);
    float aspect = height > 0.0f ? width / height : 4.0f / 3.0f;
    // Half of 60 degrees gives cot = 1.732; at 4:3 the horizontal scale is 1.299.
    float cot = 1.0f / tanf(0.5f * (float)FIELD_OF_VIEW_DEGREES * 3.14159265f / 180.0f);
    Matrix4x4 projection;
    memset(projection.matrix, 0, sizeof(projection.matrix));
    projection.matrix[0][0] = cot / aspect;
    projection.matrix[1][1] = cot;
    // Depth after the divide by w = -z runs from -1 at the near plane to 0 at the far plane.
    projection.matrix[2][2] = -NEAR_CLIP / (FAR_CLIP - NEAR_CLIP);
    projection.matrix[2][3] = -(FAR_CLIP * NEAR_CLIP) / (FAR_CLIP - NEAR_CLIP);
    projection.matrix[3][2] = -1.0f;
    WiiVertexManager::Instance()->SetFrameCamera(*pCamera->GetWorldMatrix(), projection, GX_PERSPECTIVE);

    // Saved once only: a later frame would read back the override set below.
    if (!m_InUse)
    {
        m_SavedAmbient = ShaderAsset::m_sGlobalConstants.m_AmbientColor;
        m_InUse = 1;
    }
    WiiDefaultShader::SetFixedLights(&m_Lights);
    ShaderAsset::m_sGlobalConstants.m_AmbientColor = Vector(0.3f, 0.3f, 0.35f, 1.0f);

    for (int i = 0; i < pScene->GetNumEntities(); ++i)
    {
        EntityHandle* pHandle = pScene->GetEntityByIndex(i);
        Entity*       pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
        if (pEntity == nullptr || !pEntity->IsVisible())
            continue;
        // One list serves every entity; leftovers would be submitted again.
        m_Renderables.Clear();
        pEntity->GetRenderables(&m_Renderables);
        for (int r = 0; r < m_Renderables.GetSize(); ++r)
            m_Results.ProcessResult(m_Renderables.Get(r), 1);
    }
}
