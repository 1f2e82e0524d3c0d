// What the frame is drawn from while the scene has no viewport of its own: the exported marker
// "DemoCamera" as the camera (its look axis forward), every renderable of the visible entities, and
// one fixed sun over an ambient colour. Cameras, the visibility search and the scene's lights take
// its place as they come.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Engine/Render/Light.h"
#include "Engine/Render/LightContainer.h"
#include "Engine/Render/Renderer.h"

class Renderable;
class SceneManager;

class DefaultView
{
public:
    enum
    {
        FIELD_OF_VIEW_DEGREES = 60
    };
    static const float NEAR_CLIP;
    static const float FAR_CLIP;

    static DefaultView* Instance();

    // Main thread, while the frame is set up and the render thread waits. Nothing without the marker.
    void Setup(SceneManager* pScene, Renderer* pRenderer);
    // Gives the shader back its lights and ambient colour: at shut-down.
    void Release();

private:
    DefaultView();

    Light                          m_Sun;
    LightContainer                 m_Lights;
    Renderer::AddResultsToRenderer m_Results;
    ContainerList<Renderable*>     m_Renderables;
    Vector                         m_SavedAmbient;   // the shader's ambient colour before the first frame
    int                            m_InUse;
};
