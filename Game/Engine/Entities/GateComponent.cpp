/*
 * Joins the two trigger volumes of a gate into one and reports an entity that enters or leaves it
 * by the side of the gate plane it came from or went to. The inner trigger calls the two static
 * handlers with the component as user data; they pick a side with IsOnSideA and call the owner's
 * matching callback, if one is set. m_WorldMatrix is the gate frame behind both the side test and
 * the trigger's placement, so a move has to go through SetWorldMatrix to keep the two together.
 */
#include "Engine/Entities/GateComponent.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Profiler.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Math/VXMath.h"

GateComponent::GateComponent()
    : m_LocalMatrix(Math::IdentityMatrix), m_WorldMatrix(Math::IdentityMatrix), m_pParentHandle(nullptr),
      m_pUserData(nullptr), m_pEnteredACallback(nullptr), m_pExitedACallback(nullptr), m_pEnteredBCallback(nullptr),
      m_pExitedBCallback(nullptr)
{
}

GateComponent::~GateComponent()
{
}

void GateComponent::Initialize(const Gate& gate, const Matrix& worldMatrix, EntityHandle* pParentHandle)
{
    Math::Multiply(&m_WorldMatrix, gate.m_Matrix, worldMatrix);
    m_pParentHandle = pParentHandle;
    m_LocalMatrix = gate.m_TriggerA.m_Matrix;
    // Dropping the offset puts the joined volume on the gate origin; it keeps the axes of trigger
    // A but not its place on one side of the plane.
    m_LocalMatrix.SetTranslation(Vector(0.0f, 0.0f, 0.0f, 1.0f));

    const Volume& volumeA = gate.m_TriggerA.m_Volume;
    Volume        combined = volumeA;
    // The sizes add up along the axis that runs through the gate: depth, or height for a cylinder.
    // Depths of 2 and 3 give 5; the other sizes are those of trigger A alone.
    if (volumeA.GetShape() == ShapeType_Cylinder)
        combined.SetHeight(volumeA.GetHeight() + gate.m_TriggerB.m_Volume.GetHeight());
    else
        combined.SetDepth(volumeA.GetDepth() + gate.m_TriggerB.m_Volume.GetDepth());

    Trigger trigger;
    trigger.SetVolume(combined);
    Matrix triggerMatrix;
    Math::Multiply(&triggerMatrix, m_LocalMatrix, m_WorldMatrix);
    m_TriggerComponent.Initialize(trigger, triggerMatrix, nullptr);
    Enable(1);
}

void GateComponent::UnInitialize()
{
    m_TriggerComponent.UnInitialize();
    m_WorldMatrix = Math::IdentityMatrix;
    m_pParentHandle = nullptr;
    m_pUserData = nullptr;
    m_pEnteredACallback = nullptr;
    m_pExitedACallback = nullptr;
    m_pEnteredBCallback = nullptr;
    m_pExitedBCallback = nullptr;
}

void GateComponent::SetCallbacks(Callback pEnteredACallback, Callback pExitedACallback, Callback pEnteredBCallback,
                                 Callback pExitedBCallback, void* pUserData)
{
    m_pEnteredACallback = pEnteredACallback;
    m_pExitedACallback = pExitedACallback;
    m_pEnteredBCallback = pEnteredBCallback;
    m_pExitedBCallback = pExitedBCallback;
    m_pUserData = pUserData;
    // The trigger is handed this component's address, so the component must not move while the
    // trigger is in use.
    m_TriggerComponent.SetCallbacks(&GateComponent::OnTriggerEntered, &GateComponent::OnTriggerExited, this);
}

void GateComponent::SetWorldMatrix(const Matrix* pWorldMatrix)
{
    if (pWorldMatrix == nullptr)
        return;
    m_WorldMatrix = *pWorldMatrix;
    Matrix triggerMatrix;
    // The local matrix comes first, so the volume turns inside the gate frame before that frame
    // places it in the world.
    Math::Multiply(&triggerMatrix, m_LocalMatrix, m_WorldMatrix);
    m_TriggerComponent.SetWorldMatrix(&triggerMatrix);
}

void GateComponent::Tick(float deltaSeconds)
{
    ProfilerTimer_Scope timer("Components\\Gate_Tick");
    m_TriggerComponent.Tick(deltaSeconds);
}

// Only the sign of the dot product counts. With the look axis along +z and the origin at z = 10, a
// point at z = 12 gives 2 (side A), z = 10 gives 0 (still A) and z = 7 gives -3 (side B).
int GateComponent::IsOnSideA(const Vector& point) const
{
    Vector look;
    Vector origin;
    m_WorldMatrix.GetLook(&look);
    m_WorldMatrix.GetTranslation(&origin);
    Vector offset;
    Math::Subtract(&offset, point, origin);
    return Math::DotProduct(look, offset) >= 0.0f ? 1 : 0;
}

// The current position would mislead for a fast mover: going from z = 3 to z = -0.5 in one frame,
// with the plane at z = 0 and the look axis along +z, it is already on side B although it came
// from A.
void GateComponent::OnTriggerEntered(TriggerComponent*, EntityHandle* pEntityHandle, void* pUserData)
{
    GateComponent* pGate = static_cast<GateComponent*>(pUserData);
    Entity*        pEntity = pEntityHandle != nullptr ? pEntityHandle->GetEntity() : nullptr;
    if (pGate == nullptr || pEntity == nullptr)
        return;
    // Where it was before this frame's move: the side it came from. An entity without one gives no side.
    const Matrix* pPrevious = pEntity->GetPreviousWorldMatrix();
    if (pPrevious == nullptr)
        return;
    Vector point;
    pPrevious->GetTranslation(&point);
    if (pGate->IsOnSideA(point))
    {
        if (pGate->m_pEnteredACallback != nullptr)
            pGate->m_pEnteredACallback(pGate, pEntityHandle, pGate->m_pUserData);
    }
    else if (pGate->m_pEnteredBCallback != nullptr)
    {
        pGate->m_pEnteredBCallback(pGate, pEntityHandle, pGate->m_pUserData);
    }
}

// Unlike the entry test this uses the current position, because an entity that has just left
// stands on the side it went to.
void GateComponent::OnTriggerExited(TriggerComponent*, EntityHandle* pEntityHandle, void* pUserData)
{
    GateComponent* pGate = static_cast<GateComponent*>(pUserData);
    Entity*        pEntity = pEntityHandle != nullptr ? pEntityHandle->GetEntity() : nullptr;
    if (pGate == nullptr || pEntity == nullptr)
        return;
    // An entity without a world matrix has no position to test, so its exit is not reported.
    if (pEntity->GetWorldMatrix() == nullptr)
        return;
    Vector point;
    pEntity->GetPosition(&point);
    if (pGate->IsOnSideA(point))
    {
        if (pGate->m_pExitedACallback != nullptr)
            pGate->m_pExitedACallback(pGate, pEntityHandle, pGate->m_pUserData);
    }
    else if (pGate->m_pExitedBCallback != nullptr)
    {
        pGate->m_pExitedBCallback(pGate, pEntityHandle, pGate->m_pUserData);
    }
}

void GateComponent::Render()
{
    DebugGraphics* pGraphics = Core::GetDebugGraphics();
    if (pGraphics == nullptr)
        return;
    m_TriggerComponent.Render(0xFFFFFFFF);
    const Volume& volume = m_TriggerComponent.GetDebugVolume();
    int           occupied = m_TriggerComponent.GetNumIntersecting() != 0;
    int           cylinder = volume.GetShape() == ShapeType_Cylinder;
    // A cylinder's height lies along the look axis, so height and depth trade places for the end
    // squares.
    float         h = cylinder ? volume.GetHeight() : volume.GetDepth();
    float         width = volume.GetWidth();
    float         height = cylinder ? volume.GetDepth() : volume.GetHeight();

    Matrix local(Math::IdentityMatrix);
    Matrix placed;
    // Half the length along the look axis is the side A end, blue while the gate is empty; the
    // same distance the other way is side B, red. Both turn green while something is inside.
    local.SetTranslation(Vector(0.0f, 0.0f, h * 0.5f, 1.0f));
    Math::Multiply(&placed, local, m_WorldMatrix);
    pGraphics->SetColor(occupied ? 0xFF00FF00 : 0xFF0000FF);
    pGraphics->RenderSquare(width, height, true, placed);
    local.SetTranslation(Vector(0.0f, 0.0f, -h * 0.5f, 1.0f));
    Math::Multiply(&placed, local, m_WorldMatrix);
    pGraphics->SetColor(occupied ? 0xFF00FF00 : 0xFFFF0000);
    pGraphics->RenderSquare(width, height, true, placed);

    // The frame's axes at half the depth: right red, up green, look blue.
    float        scale = volume.GetDepth() * 0.5f;
    Vector       origin;
    m_WorldMatrix.GetTranslation(&origin);
    const unsigned int colors[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    for (int axis = 0; axis < 3; ++axis)
    {
        Vector direction;
        m_WorldMatrix.GetRow((unsigned int)axis, &direction);
        Vector end(origin.GetX() + direction.GetX() * scale, origin.GetY() + direction.GetY() * scale,
                   origin.GetZ() + direction.GetZ() * scale, 1.0f);
        pGraphics->SetColor(colors[axis]);
        pGraphics->RenderVector(&origin, &end);
    }
}
