/*
 * Loads a camera shake's scales, speed and time from XML and, when executed, passes them to the
 * main camera through the call table CameraShakeAction supplies; no shake is computed here.
 */
#include "Engine/Script/PerlinCameraShakeAction.h"

#include "Engine/Data/ObjectUtil.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Script/CameraShakeAction.h"

#include <new>

PerlinCameraShakeAction::PerlinCameraShakeAction()
    : m_LookScale(0.0f, 0.0f, 0.0f), m_PosScale(0.0f, 0.0f, 0.0f), m_Speed(0.0f), m_Time(0.0f), m_Viewport(-1)
{
}

void PerlinCameraShakeAction::Initialize(IXMLReader* pIXMLReader)
{
    m_LookScale = ObjectUtil::GetVector(pIXMLReader, "LookScale", Math::ZeroVector);
    m_PosScale = ObjectUtil::GetVector(pIXMLReader, "PosScale", Math::ZeroVector);
    m_Speed = ObjectUtil::GetFloat(pIXMLReader, "Speed", 0.0f);
    m_Time = ObjectUtil::GetFloat(pIXMLReader, "Time", 0.0f);
    m_Viewport = ObjectUtil::GetInt(pIXMLReader, "Viewport", 0);
}

// Gives null when the allocation fails, so callers must check the result.
Action* PerlinCameraShakeAction::Copy() const
{
    VXSetMemoryInfo("Actions", __LINE__);
    PerlinCameraShakeAction* pCopy = new (std::nothrow) PerlinCameraShakeAction();
    // Assignment carries over every loaded setting, so a field added later is copied without a
    // change here.
    if (pCopy != nullptr)
        *pCopy = *this;
    return pCopy;
}

void PerlinCameraShakeAction::Execute()
{
    // Both are looked up on every run; with no camera, table or Perlin entry the action silently
    // does nothing.
    CameraBehaviorEntity* pCamera = CameraShakeAction::FindMainCamera();
    const CameraShakeCalls* pCalls = CameraShakeAction::GetCalls();
    if (pCamera != nullptr && pCalls != nullptr && pCalls->pDoPerlinShake != nullptr)
        pCalls->pDoPerlinShake(pCamera, m_LookScale, m_PosScale, m_Speed, m_Time);
}
