#include "Engine/Cameras/CameraBehavior.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/CameraModifier.h"
#include "Engine/DevTools/DebugOverlay.h"
#include "Engine/Math/Filters.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"

#include <stdio.h>

namespace
{
const float kLargestFloat = 3.4028235e38f;
const char  kInfoPage[] = "CameraInfo";
}

CameraBehavior::CameraBehavior()
    : m_pSwitchFilter(nullptr), m_LastCameraFOV(Math::DegreesToRadians(90.0f)), m_LastBlendAmount(0.0f),
      m_CurrentBlendType(BlendType_None), m_CurrentBlendRate(0.3f), m_CameraModifierList(4, 4, 2147483647),
      m_pCurrentTuning(nullptr), m_IgnoreInputs(0), m_pCamera(nullptr)
{
    m_LastCalculatedCamera.SetIdentity();
    m_LastCameraMatrix.SetIdentity();
    // One page for all behaviours.
    static bool s_PageAdded = false;
    if (!s_PageAdded)
    {
        s_PageAdded = true;
        DebugOverlay::Instance()->AddPage(kInfoPage);
    }
}

CameraBehavior::~CameraBehavior()
{
    m_CameraModifierList.Clear();
    delete m_pSwitchFilter;
}

int CameraBehavior::Initialize(Camera* pCamera)
{
    m_pCamera = pCamera;
    delete m_pSwitchFilter;
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pSwitchFilter = new Filter(1.0f, 0.3f, kLargestFloat);
    return pCamera != nullptr ? 1 : 0;
}

int CameraBehavior::SwitchOn(int, CameraBlendType blendType, float blendRate)
{
    BeginBlend(blendType, blendRate);
    return 1;
}

void CameraBehavior::BeginBlend(CameraBlendType blendType, float blendRate)
{
    // The camera still shows what the previous behaviour, or a blend in progress, left there.
    GetCameraParameters(&m_LastCameraFOV, &m_LastCameraMatrix);
    m_CurrentBlendType = blendType;
    m_CurrentBlendRate = blendRate;
    m_LastBlendAmount = 0.0f;
    if (m_pSwitchFilter != nullptr)
        m_pSwitchFilter->Reset(0.0f, blendRate > 0.0f ? blendRate : 0.1f, FILTER_KEEP_VALUE);
}

void CameraBehavior::EndBlend()
{
    if (m_pSwitchFilter != nullptr)
        m_pSwitchFilter->Reset(1.0f, FILTER_KEEP_VALUE, FILTER_KEEP_VALUE);
}

float CameraBehavior::DoBlend(float deltaSeconds)
{
    switch (m_CurrentBlendType)
    {
    case BlendType_Filtered:
        return m_pSwitchFilter != nullptr ? m_pSwitchFilter->Update(1.0f, deltaSeconds) : 1.0f;
    case BlendType_Linear:
        return m_LastBlendAmount + m_CurrentBlendRate * deltaSeconds;
    default:
        return 1.0f;
    }
}

void CameraBehavior::Tick(float deltaSeconds)
{
    for (int i = 0; i < m_CameraModifierList.GetSize(); ++i)
        m_CameraModifierList.Get(i)->Update(deltaSeconds, m_pCamera);

    float  fov = 0.0f;
    Matrix m = Math::IdentityMatrix;
    GetCameraParameters(&fov, &m);
    float t = DoBlend(deltaSeconds);
    if (t < 1.0f && m_pCamera != nullptr)
    {
        if (t > 0.99999f)
        {
            t = 1.0f;
            EndBlend();
        }
        Quaternion target, source, blended;
        target.Set(m);
        source.Set(m_LastCameraMatrix);
        Math::Slerp(&blended, source, target, t);
        Vector look, up;
        blended.Get(&look, &up);
        Vector from, to, position;
        m_LastCameraMatrix.GetTranslation(&from);
        m.GetTranslation(&to);
        Math::Lerp(&position, from, to, t);
        m_pCamera->SetPosition(position);
        m_pCamera->SetOrientation(look, up);
        m_pCamera->SetFOV(m_LastCameraFOV + t * (fov - m_LastCameraFOV));
        m = m_pCamera->GetWorldMatrix();
    }
    m_LastBlendAmount = t;
    if (m_pCamera != nullptr)
        m_LastCalculatedCamera = m_pCamera->GetWorldMatrix();

    DebugOverlay* pOverlay = DebugOverlay::Instance();
    pOverlay->SetPage(kInfoPage);
    // Formatting four lines a tick for a page nobody is looking at is most of the base tick's cost.
    if (!pOverlay->IsCurrentPageShown())
        return;
    char   line[256];
    Vector v;
    m.GetTranslation(&v);
    snprintf(line, sizeof(line), " POS: %4.2f,%4.2f,%4.2f", v.GetX(), v.GetY(), v.GetZ());
    pOverlay->PrintLine(line, 0xFFFFFFFF);
    m.GetLook(&v);
    snprintf(line, sizeof(line), "LOOK: %1.3f,%1.3f,%1.3f", v.GetX(), v.GetY(), v.GetZ());
    pOverlay->PrintLine(line, 0xFFFFFFFF);
    m.GetUp(&v);
    snprintf(line, sizeof(line), "  UP: %1.3f,%1.3f,%1.3f", v.GetX(), v.GetY(), v.GetZ());
    pOverlay->PrintLine(line, 0xFFFFFFFF);
    snprintf(line, sizeof(line), " FOV: %f", fov * 57.2958f);
    pOverlay->PrintLine(line, 0xFFFFFFFF);
}

void CameraBehavior::WarpCamera(const Matrix& fromInvMatrix, const Matrix& toMatrix)
{
    Math::Multiply(&m_LastCalculatedCamera, m_LastCalculatedCamera, fromInvMatrix);
    Math::Multiply(&m_LastCalculatedCamera, m_LastCalculatedCamera, toMatrix);
    Math::Multiply(&m_LastCameraMatrix, m_LastCameraMatrix, fromInvMatrix);
    Math::Multiply(&m_LastCameraMatrix, m_LastCameraMatrix, toMatrix);
}

void CameraBehavior::AddModifier(CameraModifier* pModifier)
{
    m_CameraModifierList.AddUnique(pModifier);
}

void CameraBehavior::RemoveModifier(CameraModifier* pModifier)
{
    int index = m_CameraModifierList.GetIndex(pModifier);
    if (index != -1)
        m_CameraModifierList.RemoveSorted(index);
}

void CameraBehavior::GetCameraParameters(float* pFOV, Matrix* pMatrix) const
{
    if (m_pCamera == nullptr)
        return;
    m_pCamera->GetFOV(pFOV);
    m_pCamera->GetWorldMatrix(pMatrix);
}
