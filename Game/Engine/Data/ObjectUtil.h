// Readers of editor objects in binary XML: "_Object" tags with the attributes "name" and "type",
// members as child objects, base-class parts as children named "BaseClass", list items as children
// named "Element". Every function works below the reader's current tag and leaves it as it found it
// (ObjectScope and GetBaseTag excepted); a missing member gives the caller's default.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectScope.h"
#include "Engine/Math/Vector.h"

class Action;
class AssetHandle;
class AssetHandleList;
class BoundingVolume;
class EntityID;
class EntityIDList;
class Gate;
class Matrix;
class Spline;
class Trigger;
class Volume;

namespace ObjectUtil
{
void*        GetObjectTag(IXMLReader* pIXMLReader, const char* pObjectName, unsigned int objectIndex);
void*        GetObjectTag(IXMLReader* pIXMLReader, const char* pObjectName, const char* pType, unsigned int objectIndex);
unsigned int GetNumObjectTags(IXMLReader* pIXMLReader, const char* pObjectName);
const char*  GetObjectType(IXMLReader* pIXMLReader);
// After a match two or more levels deep the current tag is left on the part that holds the match:
// callers remember the current tag and set it again themselves.
void*        GetBaseTag(IXMLReader* pIXMLReader, const char* pBaseName);
unsigned int GetNumElements(IXMLReader* pIXMLReader, const char* pEnumerableName);
void*        GetElementTag(IXMLReader* pIXMLReader, unsigned int elementIndex, const char* pEnumerableName);

// Named forms find the member by name and type string; current-object forms read the current tag.
void GetBOOL(IXMLReader* pIXMLReader, const char* pObjectName, int* pValue, int defaultValue);
void GetBOOL(IXMLReader* pIXMLReader, int* pValue);
void GetInt(IXMLReader* pIXMLReader, const char* pObjectName, int* pValue, int defaultValue);
void GetInt(IXMLReader* pIXMLReader, int* pValue);
void GetUInt(IXMLReader* pIXMLReader, const char* pObjectName, unsigned int* pValue, unsigned int defaultValue);
void GetUInt(IXMLReader* pIXMLReader, unsigned int* pValue);
void GetFloat(IXMLReader* pIXMLReader, const char* pObjectName, float* pValue, float defaultValue);
void GetFloat(IXMLReader* pIXMLReader, float* pValue);
void GetVector(IXMLReader* pIXMLReader, const char* pObjectName, Vector* pValue, Vector defaultValue);
void GetVector(IXMLReader* pIXMLReader, Vector* pValue);
void GetColor(IXMLReader* pIXMLReader, const char* pObjectName, Vector* pValue, Vector defaultValue);
void GetColor(IXMLReader* pIXMLReader, Vector* pValue);
void GetColorInt(IXMLReader* pIXMLReader, const char* pObjectName, unsigned int* pValue, unsigned int defaultValue);
void GetColorInt(IXMLReader* pIXMLReader, unsigned int* pValue);
void GetMatrix(IXMLReader* pIXMLReader, const char* pObjectName, Matrix* pValue, Matrix defaultValue);
void GetMatrix(IXMLReader* pIXMLReader, Matrix* pValue);
void GetIntArray(IXMLReader* pIXMLReader, const char* pObjectName, int* pValues, unsigned int numValues, int defaultValue);
void GetIntArray(IXMLReader* pIXMLReader, int* pValues, unsigned int numValues);
void GetFloatArray(IXMLReader* pIXMLReader, const char* pObjectName, float* pValues, unsigned int numValues,
                   float defaultValue);
void GetFloatArray(IXMLReader* pIXMLReader, float* pValues, unsigned int numValues);
void GetVectorArray(IXMLReader* pIXMLReader, const char* pObjectName, Vector* pValues, unsigned int numValues,
                    const Vector* pDefaultValue);
void GetVectorArray(IXMLReader* pIXMLReader, Vector* pValues, unsigned int numValues);
void GetEntityID(IXMLReader* pIXMLReader, const char* pObjectName, EntityID* pValue);
void GetEntityID(IXMLReader* pIXMLReader, EntityID* pValue);

// Composite readers leave the destination unchanged when the member is absent.
void GetVolume(IXMLReader* pIXMLReader, const char* pObjectName, Volume* pVolume);
void GetVolume(IXMLReader* pIXMLReader, Volume* pVolume);
void GetBoundingVolume(IXMLReader* pIXMLReader, const char* pObjectName, BoundingVolume* pBoundingVolume);
void GetBoundingVolume(IXMLReader* pIXMLReader, BoundingVolume* pBoundingVolume);
void GetTrigger(IXMLReader* pIXMLReader, const char* pObjectName, Trigger* pTrigger);
void GetTrigger(IXMLReader* pIXMLReader, Trigger* pTrigger);
void GetGate(IXMLReader* pIXMLReader, const char* pObjectName, Gate* pGate);
void GetGate(IXMLReader* pIXMLReader, Gate* pGate);
void GetSpline(IXMLReader* pIXMLReader, const char* pObjectName, Spline* pSpline);
void GetSpline(IXMLReader* pIXMLReader, Spline* pSpline);

// Texts, bytes and tags handed back belong to the reader's document.
const char*  GetString(IXMLReader* pIXMLReader, const char* pObjectName, const char* pDefaultValue);
void         GetString(IXMLReader* pIXMLReader, const char* pObjectName, char* pValue, int bufferLength,
                       const char* pDefaultValue);
const char*  GetString(IXMLReader* pIXMLReader);
const char*  GetEnum(IXMLReader* pIXMLReader, const char* pObjectName, const char* pDefaultValue);
void         GetEnum(IXMLReader* pIXMLReader, const char* pObjectName, char* pValue, int bufferLength,
                     const char* pDefaultValue);
void         GetBytes(IXMLReader* pIXMLReader, const char* pObjectName, const void** pValue, unsigned long* pSize);
unsigned int GetNumInts(IXMLReader* pIXMLReader, const char* pObjectName);
unsigned int GetNumVectors(IXMLReader* pIXMLReader, const char* pObjectName);

// Asset references are "name.type", split at the last full stop; handles come from the engine's
// database, borrowed, and a reference it has no handle for gives none.
const char*  GetAssetHandleName(IXMLReader* pIXMLReader, const char* pObjectName, const char* pDefaultValue);
AssetHandle* GetAssetHandle(IXMLReader* pIXMLReader, const char* pObjectName, int assertOnFail);

// The list readers append to what the list holds already.
void GetAssetHandleList(IXMLReader* pIXMLReader, const char* pObjectName, AssetHandleList* pList, int assertOnFail);
void GetAssetHandleListFromObjectTable(IXMLReader* pIXMLReader, const char* pObjectName, AssetHandleList* pList);
void GetEntityIDList(IXMLReader* pIXMLReader, const char* pObjectName, EntityIDList* pList);
// Each item's "type" names its kind; the action reads its own values from the item. Items of a kind
// the factory does not know are reported and left out. The actions belong to the caller's list.
void GetActionList(IXMLReader* pIXMLReader, const char* pObjectName, ContainerList<Action*>* pList);

// Makes each "Element" item of the list member current in turn and calls visit(hElement); a visit
// that returns false ends the walk. The list's owner is the current tag again afterwards.
template <typename Visit>
void ForEachElement(IXMLReader* pIXMLReader, const char* pEnumerableName, Visit visit)
{
    void*        hOwner = pIXMLReader->GetCurrentTag();
    unsigned int count = GetNumElements(pIXMLReader, pEnumerableName);
    for (unsigned int i = 0; i < count; ++i)
    {
        pIXMLReader->SetCurrentTag(hOwner);
        // The count takes every child of the list; only its "Element" children are items.
        void* hElement = GetElementTag(pIXMLReader, i, pEnumerableName);
        if (hElement == nullptr)
            continue;
        pIXMLReader->SetCurrentTag(hElement);
        if (!visit(hElement))
            break;
    }
    pIXMLReader->SetCurrentTag(hOwner);
}

// A member whose stored value has another type leaves the local untouched: the default comes back.
template <typename T>
inline T GetNamedValue(IXMLReader* pIXMLReader, const char* pObjectName, T defaultValue,
                       void (*getNamed)(IXMLReader*, const char*, T*, T))
{
    T value = defaultValue;
    getNamed(pIXMLReader, pObjectName, &value, defaultValue);
    return value;
}

inline int GetBOOL(IXMLReader* pIXMLReader, const char* pObjectName, int defaultValue)
{
    return GetNamedValue<int>(pIXMLReader, pObjectName, defaultValue, &GetBOOL);
}

inline int GetInt(IXMLReader* pIXMLReader, const char* pObjectName, int defaultValue)
{
    return GetNamedValue<int>(pIXMLReader, pObjectName, defaultValue, &GetInt);
}

inline unsigned int GetUInt(IXMLReader* pIXMLReader, const char* pObjectName, unsigned int defaultValue)
{
    return GetNamedValue<unsigned int>(pIXMLReader, pObjectName, defaultValue, &GetUInt);
}

inline float GetFloat(IXMLReader* pIXMLReader, const char* pObjectName, float defaultValue)
{
    return GetNamedValue<float>(pIXMLReader, pObjectName, defaultValue, &GetFloat);
}

inline Vector GetVector(IXMLReader* pIXMLReader, const char* pObjectName, Vector defaultValue)
{
    return GetNamedValue<Vector>(pIXMLReader, pObjectName, defaultValue, &GetVector);
}
} // namespace ObjectUtil
