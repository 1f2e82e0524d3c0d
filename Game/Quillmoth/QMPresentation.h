// The game root's tint requests from scripts and visual scripts: it finds the model concerned and
// hands it the blend, so that level data never needs to know which entity draws what.
#pragma once

#include "Engine/Events/EventSystem.h"

class EntityHandle;

class QMPresentation
{
public:
    // On the root's own channel while a level is up; 0 takes the handlers off again.
    static void Bind(EventSystem::Channel* pRootChannel, int bind);

    static void OnModulateColor(EntityHandle* pRoot, EntityHandle* pEntityHandle, float interpolateTime, int red,
                                int green, int blue, int alpha);
    static void OnClearModulatedColor(EntityHandle* pRoot, EntityHandle* pEntityHandle);
};
