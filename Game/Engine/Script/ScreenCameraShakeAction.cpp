/*
 * Reads a screen shake's scale, speed and time from XML and, on execution, passes them to the main
 * camera through the call table that CameraShakeAction provides.
 */
#include "Engine/Script/ScreenCameraShakeAction.h"

#include "Engine/Data/ObjectUtil.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Script/CameraShakeAction.h"

#include <new>

ScreenCameraShakeAction::ScreenCameraShakeAction()
    : m_Scale(0.0f, 0.0f, 0.0f), m_Speed(0.0f, 0.0f, 0.0f), m_Time(0.0f), m_Viewport(-1)
{
}

void ScreenCameraShakeAction::Initialize(IXMLReader* pIXMLReader)
{
    m_Scale = ObjectUtil::GetVector(pIXMLReader, "Scale", Math::ZeroVector);
    m_Speed = ObjectUtil::GetVector(pIXMLReader, "Speed", Math::ZeroVector);
    m_Time = ObjectUtil::GetFloat(pIXMLReader, "Time", 0.0f);
    // A missing value becomes 0; the constructor's -1 lasts only until this runs.
    m_Viewport = ObjectUtil::GetInt(pIXMLReader, "Viewport", 0);
}

Action* ScreenCameraShakeAction::Copy() const
{
    VXSetMemoryInfo("Actions", __LINE__);
    ScreenCameraShakeAction* pCopy = new (std::nothrow) ScreenCameraShakeAction();
    if (pCopy != nullptr)
        *pCopy = *this;
    return pCopy;
}

void ScreenCameraShakeAction::Execute()
{
    CameraBehaviorEntity* pCamera = CameraShakeAction::FindMainCamera();
    const CameraShakeCalls* pCalls = CameraShakeAction::GetCalls();
    // With no main camera, no call table or no screen-shake entry in it, the action does nothing
    // and reports nothing.
    if (pCamera != nullptr && pCalls != nullptr && pCalls->pDoScreenShake != nullptr)
        pCalls->pDoScreenShake(pCamera, m_Scale, m_Speed, m_Time);
}
