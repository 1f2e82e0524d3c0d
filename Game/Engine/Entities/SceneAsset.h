// An asset that creates and owns a set of entities; its statics bind entities to their handles.
#pragma once

class Entity;
class EntityHandle;

class SceneAsset
{
public:
    static EntityHandle* AddEntity(Entity* pEntity);
    static void          RemoveEntity(Entity* pEntity);
};
