/*
 * Reads typed members of editor objects out of the XML tree. Members are "_Object" children told
 * apart by their "name" and "type" attributes, and FindMember is the one search behind all the
 * lookups. Most getters come in pairs: the named form makes the member current through an
 * ObjectScope and calls the short form, which reads the current tag. The reader's current tag is
 * therefore shared state: it must be set before a call, and it decides which object a name is
 * looked up in. Composite values such as gates and splines are built by nesting these getters.
 */
#include "Engine/Data/ObjectUtil.h"

#include "Engine/Script/ActionTypeRegistrar.h"
#include "Engine/Data/Asset.h"
#include "Engine/Data/AssetHandleList.h"
#include "Engine/Data/Database.h"
#include "Engine/Core/Debug.h"
#include "Engine/Entities/EntityID.h"
#include "Engine/Entities/EntityIDList.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Spline.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Math/Volume.h"

#include <string.h>

namespace
{
// The type text of every list member; GetNumElements and GetElementTag both look for it.
const char* const kEnumerableType = "System.Collections.IEnumerable";

// Reports a missing current tag but still returns null, so FindMember and GetBaseTag test the
// result themselves.
void* CurrentTagOrReport(IXMLReader* pIXMLReader)
{
    void* hRootTag = pIXMLReader->GetCurrentTag();
    VX_ASSERT(hRootTag != NULL, "The CurrentTag must be set prior to calling this function.");
    return hRootTag;
}

// Returns null when the attribute is absent, which callers must test before comparing. The text is
// the reader's own and is not copied.
const char* AttribText(IXMLReader* pIXMLReader, void* hTag, const char* pName)
{
    unsigned long hAttrib = pIXMLReader->FindFirstAttrib(hTag, pName);
    return hAttrib != 0 ? pIXMLReader->GetAttribValueString(hAttrib) : nullptr;
}

// The objectIndex-th "_Object" child of the current tag with that name (and type, when pType is
// given), or with objectIndex of ~0u the number of such children. Children without the attribute
// asked for are reported and skipped.
void* FindMember(IXMLReader* pIXMLReader, const char* pObjectName, const char* pType, unsigned int objectIndex,
                 unsigned int* pCount)
{
    void* hRootTag = CurrentTagOrReport(pIXMLReader);
    // Set before the early return, so a caller that counts gets 0 when no tag is current.
    if (pCount != nullptr)
        *pCount = 0;
    if (hRootTag == nullptr)
        return nullptr;

    void*        hResult = nullptr;
    unsigned int matches = 0;
    // Gives the close call below a defined value even if the search writes no ID.
    int          searchID = -1;
    for (void* hChild = pIXMLReader->OpenChildSearch(hRootTag, "_Object", &searchID); hChild != nullptr;
         hChild = pIXMLReader->GetNextChild(searchID))
    {
        const char* pName = AttribText(pIXMLReader, hChild, "name");
        VX_ASSERT(pName != NULL, "Name attrib not found.");
        const char* pTypeText = nullptr;
        // The type is fetched only when the caller filters by it, so an untyped lookup does not
        // complain about children without one.
        if (pType != nullptr)
        {
            pTypeText = AttribText(pIXMLReader, hChild, "type");
            VX_ASSERT(pTypeText != NULL, "Type attrib not found.");
        }
        if (pName == nullptr || strcmp(pName, pObjectName) != 0)
            continue;
        if (pType != nullptr && (pTypeText == nullptr || strcmp(pTypeText, pType) != 0))
            continue;
        // Tested before counting, so index 0 is the first match. With members A, B, A and a search
        // for A at index 1, the first A raises matches to 1, B is skipped by name, and the second
        // A is the result. An index of ~0u is never reached, so the loop runs to the end and
        // matches becomes the total.
        if (matches == objectIndex)
        {
            hResult = hChild;
            break;
        }
        ++matches;
    }
    // Reached both after a hit and after the last child, so the search is closed on either path.
    pIXMLReader->CloseChildSearch(searchID);
    // Walking the children moved the current tag. Putting it back lets callers look up one member
    // after another in the same object.
    pIXMLReader->SetCurrentTag(hRootTag);
    if (pCount != nullptr)
        *pCount = matches;
    return hResult;
}

// Depth first through the "BaseClass" parts of the current object, a part's own type before its parts.
void* FindBasePart(IXMLReader* pIXMLReader, const char* pBaseName)
{
    // An object can have several "BaseClass" members, so they are addressed by index. An object
    // with none gives 0, which ends the recursion.
    unsigned int numBases = ObjectUtil::GetNumObjectTags(pIXMLReader, "BaseClass");
    void*        hRemembered = pIXMLReader->GetCurrentTag();
    for (unsigned int i = 0; i < numBases; ++i)
    {
        void* hBase = ObjectUtil::GetObjectTag(pIXMLReader, "BaseClass", i);
        if (hBase == nullptr)
            continue;
        const char* pType = AttribText(pIXMLReader, hBase, "type");
        if (pType != nullptr && strcmp(pType, pBaseName) == 0)
            return hBase;
        // The recursive call looks for members of the current tag, so the part has to be current
        // before its own bases can be searched.
        pIXMLReader->SetCurrentTag(hBase);
        void* hFound = FindBasePart(pIXMLReader, pBaseName);
        if (hFound != nullptr)
            return hFound;
        // After a miss the outer object must be current again, or the next index would be looked
        // up inside the part just searched.
        pIXMLReader->SetCurrentTag(hRemembered);
    }
    return nullptr;
}

// The named form of every value getter: the member's value when present, else the default.
template <typename T, typename ReadCurrent>
void ReadMember(IXMLReader* pIXMLReader, const char* pObjectName, const char* pType, T* pValue, const T& defaultValue,
                ReadCurrent readCurrent)
{
    ObjectScope scope(pIXMLReader, pObjectName, pType);
    // The default stands in only for a missing member. If the member exists but the reader cannot
    // deliver its value, the default is not applied.
    if (scope.IsValid())
        readCurrent(pIXMLReader, pValue);
    else
        *pValue = defaultValue;
}

// The array form of ReadMember: a missing member fills all numValues slots with the one default.
// For a member that is present, the caller's count is passed on as it is, so pValues needs room
// for that many values.
template <typename T, typename ReadCurrent>
void ReadMemberArray(IXMLReader* pIXMLReader, const char* pObjectName, const char* pType, T* pValues,
                     unsigned int numValues, const T& defaultValue, ReadCurrent readCurrent)
{
    ObjectScope scope(pIXMLReader, pObjectName, pType);
    if (scope.IsValid())
    {
        readCurrent(pIXMLReader, pValues, numValues);
        return;
    }
    for (unsigned int i = 0; i < numValues; ++i)
        pValues[i] = defaultValue;
}

// The element type T picks the matching GetTagValue overload when compiling. A count of 0 makes no
// call to the reader at all.
template <typename T>
void ReadCurrentArray(IXMLReader* pIXMLReader, T* pValues, unsigned int numValues)
{
    if (numValues > 0)
        pIXMLReader->GetTagValue(pIXMLReader->GetCurrentTag(), pValues, (int)numValues);
}

// Composite named forms run the current-object form inside a scope and change nothing otherwise.
template <typename T>
void ReadComposite(IXMLReader* pIXMLReader, const char* pObjectName, const char* pType, T* pValue,
                   void (*readCurrent)(IXMLReader*, T*))
{
    // There is no default here: if the member is missing, the caller's object keeps what it held,
    // so it should be in a usable state beforehand. The getter can be passed without a cast
    // because only one overload fits the parameter's type.
    ObjectScope scope(pIXMLReader, pObjectName, pType);
    if (scope.IsValid())
        readCurrent(pIXMLReader, pValue);
}

// The tag value of the member as the reader stores it, 0 bytes when the member is absent.
unsigned int MemberValueSize(IXMLReader* pIXMLReader, const char* pObjectName, const char* pType, int* pIsVector3c)
{
    // On a missing member *pIsVector3c is not written, so the caller has to initialise it.
    ObjectScope scope(pIXMLReader, pObjectName, pType);
    if (!scope.IsValid())
        return 0;
    void* hTag = pIXMLReader->GetCurrentTag();
    if (pIsVector3c != nullptr)
        *pIsVector3c = pIXMLReader->IsVector3cValueType(hTag);
    // A size below zero is turned into 0, because converted to unsigned it would become a huge
    // count.
    int size = pIXMLReader->GetTagValueSize(hTag);
    return size > 0 ? (unsigned int)size : 0u;
}

// The name (the whole reference cut to 63 characters, up to its last full stop) and the type id of
// the up to eight characters after that stop. A reference without a full stop names no type: it is
// reported and yields nothing.
int SplitAssetReference(const char* pText, char (&name)[64], long long* pType)
{
    // The array is passed by reference, so sizeof gives its full 64 bytes and not the size of a
    // pointer.
    VXCopy(name, pText, sizeof(name));
    // The last stop counts, so names may contain stops: "ui.hud.lua" gives the name "ui.hud" and
    // the type "lua". Since the text is cut first, a long reference can lose its stop and is then
    // reported like one that never had a type.
    char* pStop = strrchr(name, '.');
    VX_ASSERT(pStop != NULL, "Asset reference '%s' has no type after a full stop.", name);
    if (pStop == nullptr)
        return 0;
    *pStop = '\0';
    *pType = AssetTypeFromName(pStop + 1);
    return 1;
}

// An empty reference is an unset slot of the editor: nothing to look up.
void AddAssetReference(AssetHandleList* pList, const char* pText, int assertOnFail)
{
    char      name[64];
    long long type = 0;
    // The conditions run left to right: null is ruled out before the first character is read, and
    // the split happens only for a text that is not empty. A reference that cannot be split adds
    // nothing to the list.
    if (pText != nullptr && pText[0] != '\0' && SplitAssetReference(pText, name, &type))
        pList->Add(name, type, assertOnFail);
}

void CopyText(char* pValue, int bufferLength, const char* pText)
{
    if (pValue == nullptr || bufferLength <= 0)
    {
        VXCopy(pValue, "", 0);   // the copy's own report of bad arguments
        return;
    }
    // A null text becomes an empty string, so the buffer is written even when neither value nor
    // default exists.
    VXCopy(pValue, pText != nullptr ? pText : "", (unsigned long)bufferLength);
}
} // namespace

namespace ObjectUtil
{
void* GetObjectTag(IXMLReader* pIXMLReader, const char* pObjectName, unsigned int objectIndex)
{
    return FindMember(pIXMLReader, pObjectName, nullptr, objectIndex, nullptr);
}

void* GetObjectTag(IXMLReader* pIXMLReader, const char* pObjectName, const char* pType, unsigned int objectIndex)
{
    return FindMember(pIXMLReader, pObjectName, pType, objectIndex, nullptr);
}

// Counts by asking for an index that no child can reach. Names alone are compared, so members of
// different types with the same name all count.
unsigned int GetNumObjectTags(IXMLReader* pIXMLReader, const char* pObjectName)
{
    unsigned int count = 0;
    FindMember(pIXMLReader, pObjectName, nullptr, ~0u, &count);
    return count;
}

const char* GetObjectType(IXMLReader* pIXMLReader)
{
    void* hTag = pIXMLReader->GetCurrentTag();
    return hTag != nullptr ? AttribText(pIXMLReader, hTag, "type") : nullptr;
}

// The current object's own type is tried first, so asking for the exact type returns the current
// tag itself. Only then are its base parts searched, and null means that the name occurs nowhere
// among them.
void* GetBaseTag(IXMLReader* pIXMLReader, const char* pBaseName)
{
    void* hCurrent = CurrentTagOrReport(pIXMLReader);
    if (hCurrent == nullptr)
        return nullptr;
    const char* pType = GetObjectType(pIXMLReader);
    if (pType != nullptr && strcmp(pType, pBaseName) == 0)
        return hCurrent;
    return FindBasePart(pIXMLReader, pBaseName);
}

// A missing list and an empty one both give 0; callers cannot tell them apart here.
unsigned int GetNumElements(IXMLReader* pIXMLReader, const char* pEnumerableName)
{
    void* hRemembered = CurrentTagOrReport(pIXMLReader);
    void* hList = GetObjectTag(pIXMLReader, pEnumerableName, kEnumerableType, 0);
    int   count = hList != nullptr ? pIXMLReader->GetChildNum(hList) : 0;
    pIXMLReader->SetCurrentTag(hRemembered);
    return count > 0 ? (unsigned int)count : 0u;
}

// Works in two steps: the list is found in the current object, then made current so that its
// "Element" members can be picked by index. An index past the end gives null.
void* GetElementTag(IXMLReader* pIXMLReader, unsigned int elementIndex, const char* pEnumerableName)
{
    void* hRemembered = CurrentTagOrReport(pIXMLReader);
    void* hObjectTag = GetObjectTag(pIXMLReader, pEnumerableName, kEnumerableType, 0);
    VX_ASSERT(hObjectTag != NULL, "Enumerable %s not found.", pEnumerableName);
    // If the list is missing, this leaves no tag current; the next lookup reports that and returns
    // null, and the remembered tag is still restored.
    pIXMLReader->SetCurrentTag(hObjectTag);
    void* hElement = GetObjectTag(pIXMLReader, "Element", elementIndex);
    pIXMLReader->SetCurrentTag(hRemembered);
    return hElement;
}

// The cast is needed because GetBOOL is overloaded: ReadMember takes any callable, so the compiler
// cannot tell from the name alone which form is meant. The other named getters that go through
// ReadMember or ReadMemberArray cast for the same reason.
void GetBOOL(IXMLReader* pIXMLReader, const char* pObjectName, int* pValue, int defaultValue)
{
    ReadMember(pIXMLReader, pObjectName, "System.Boolean", pValue, defaultValue,
               static_cast<void (*)(IXMLReader*, int*)>(&GetBOOL));
}

void GetBOOL(IXMLReader* pIXMLReader, int* pValue)
{
    pIXMLReader->GetTagValueBOOL(pIXMLReader->GetCurrentTag(), pValue, 1);
}

void GetInt(IXMLReader* pIXMLReader, const char* pObjectName, int* pValue, int defaultValue)
{
    ReadMember(pIXMLReader, pObjectName, "System.Int32", pValue, defaultValue,
               static_cast<void (*)(IXMLReader*, int*)>(&GetInt));
}

void GetInt(IXMLReader* pIXMLReader, int* pValue)
{
    pIXMLReader->GetTagValue(pIXMLReader->GetCurrentTag(), pValue, 1);
}

void GetUInt(IXMLReader* pIXMLReader, const char* pObjectName, unsigned int* pValue, unsigned int defaultValue)
{
    ReadMember(pIXMLReader, pObjectName, "System.UInt32", pValue, defaultValue,
               static_cast<void (*)(IXMLReader*, unsigned int*)>(&GetUInt));
}

void GetUInt(IXMLReader* pIXMLReader, unsigned int* pValue)
{
    pIXMLReader->GetTagValue(pIXMLReader->GetCurrentTag(), pValue, 1);
}

void GetFloat(IXMLReader* pIXMLReader, const char* pObjectName, float* pValue, float defaultValue)
{
    ReadMember(pIXMLReader, pObjectName, "System.Single", pValue, defaultValue,
               static_cast<void (*)(IXMLReader*, float*)>(&GetFloat));
}

void GetFloat(IXMLReader* pIXMLReader, float* pValue)
{
    pIXMLReader->GetTagValue(pIXMLReader->GetCurrentTag(), pValue, 1);
}

void GetVector(IXMLReader* pIXMLReader, const char* pObjectName, Vector* pValue, Vector defaultValue)
{
    ReadMember(pIXMLReader, pObjectName, "Microsoft.DirectX.Vector3", pValue, defaultValue,
               static_cast<void (*)(IXMLReader*, Vector*)>(&GetVector));
}

void GetVector(IXMLReader* pIXMLReader, Vector* pValue)
{
    pIXMLReader->GetTagValue(pIXMLReader->GetCurrentTag(), pValue, 1);
}

// Shares its type text with GetColorInt: the same member can be read as a Vector or as the packed
// integer.
void GetColor(IXMLReader* pIXMLReader, const char* pObjectName, Vector* pValue, Vector defaultValue)
{
    ReadMember(pIXMLReader, pObjectName, "System.Drawing.Color", pValue, defaultValue,
               static_cast<void (*)(IXMLReader*, Vector*)>(&GetColor));
}

// Colours are stored as one packed integer, which FromARGB spreads over the vector. If the read
// fails, the vector is left as it was.
void GetColor(IXMLReader* pIXMLReader, Vector* pValue)
{
    int argb = 0;
    if (pIXMLReader->GetTagValue(pIXMLReader->GetCurrentTag(), &argb, 1))
        pValue->FromARGB((unsigned int)argb);
}

void GetColorInt(IXMLReader* pIXMLReader, const char* pObjectName, unsigned int* pValue, unsigned int defaultValue)
{
    ReadMember(pIXMLReader, pObjectName, "System.Drawing.Color", pValue, defaultValue,
               static_cast<void (*)(IXMLReader*, unsigned int*)>(&GetColorInt));
}

void GetColorInt(IXMLReader* pIXMLReader, unsigned int* pValue)
{
    int argb = 0;
    // The cast keeps the bits: opaque red, 0xFFFF0000, arrives as the int -65536 and leaves as
    // 0xFFFF0000 again.
    if (pIXMLReader->GetTagValue(pIXMLReader->GetCurrentTag(), &argb, 1))
        *pValue = (unsigned int)argb;
}

void GetMatrix(IXMLReader* pIXMLReader, const char* pObjectName, Matrix* pValue, Matrix defaultValue)
{
    ReadMember(pIXMLReader, pObjectName, "Microsoft.DirectX.Matrix", pValue, defaultValue,
               static_cast<void (*)(IXMLReader*, Matrix*)>(&GetMatrix));
}

void GetMatrix(IXMLReader* pIXMLReader, Matrix* pValue)
{
    pIXMLReader->GetTagValue(pIXMLReader->GetCurrentTag(), pValue, 1);
}

void GetIntArray(IXMLReader* pIXMLReader, const char* pObjectName, int* pValues, unsigned int numValues, int defaultValue)
{
    ReadMemberArray(pIXMLReader, pObjectName, "System.Int32[]", pValues, numValues, defaultValue,
                    static_cast<void (*)(IXMLReader*, int*, unsigned int)>(&GetIntArray));
}

void GetIntArray(IXMLReader* pIXMLReader, int* pValues, unsigned int numValues)
{
    ReadCurrentArray(pIXMLReader, pValues, numValues);
}

void GetFloatArray(IXMLReader* pIXMLReader, const char* pObjectName, float* pValues, unsigned int numValues,
                   float defaultValue)
{
    ReadMemberArray(pIXMLReader, pObjectName, "System.Single[]", pValues, numValues, defaultValue,
                    static_cast<void (*)(IXMLReader*, float*, unsigned int)>(&GetFloatArray));
}

void GetFloatArray(IXMLReader* pIXMLReader, float* pValues, unsigned int numValues)
{
    ReadCurrentArray(pIXMLReader, pValues, numValues);
}

// The default is passed by pointer but dereferenced in every call, also when the member exists, so
// it must not be null.
void GetVectorArray(IXMLReader* pIXMLReader, const char* pObjectName, Vector* pValues, unsigned int numValues,
                    const Vector* pDefaultValue)
{
    ReadMemberArray(pIXMLReader, pObjectName, "Microsoft.DirectX.Vector3[]", pValues, numValues, *pDefaultValue,
                    static_cast<void (*)(IXMLReader*, Vector*, unsigned int)>(&GetVectorArray));
}

void GetVectorArray(IXMLReader* pIXMLReader, Vector* pValues, unsigned int numValues)
{
    ReadCurrentArray(pIXMLReader, pValues, numValues);
}

void GetEntityID(IXMLReader* pIXMLReader, const char* pObjectName, EntityID* pValue)
{
    ReadMember(pIXMLReader, pObjectName, "System.Guid", pValue, EntityID(),
               static_cast<void (*)(IXMLReader*, EntityID*)>(&GetEntityID));
}

// Writes the value in both cases: the ID is parsed from text, and a tag without text resets it to
// a default-constructed one. No earlier value survives the call.
void GetEntityID(IXMLReader* pIXMLReader, EntityID* pValue)
{
    const char* pText = pIXMLReader->GetTagValueString(pIXMLReader->GetCurrentTag());
    if (pText != nullptr)
        *pValue = pText;
    else
        *pValue = EntityID();
}

void GetVolume(IXMLReader* pIXMLReader, const char* pObjectName, Volume* pVolume)
{
    ReadComposite(pIXMLReader, pObjectName, "VX.Data.Common.Volume", pVolume, &GetVolume);
}

void GetVolume(IXMLReader* pIXMLReader, Volume* pVolume)
{
    // A volume without its shape keeps the shape it had.
    const char* pShape = GetEnum(pIXMLReader, "Shape", nullptr);
    if (pShape != nullptr)
        pVolume->SetShape(ShapeTypeFromString(pShape));
    // Unlike the shape, missing dimensions are not kept but set to zero.
    pVolume->SetDimensions(GetVector(pIXMLReader, "Dimensions", Math::ZeroVector));
}

void GetBoundingVolume(IXMLReader* pIXMLReader, const char* pObjectName, BoundingVolume* pBoundingVolume)
{
    ReadComposite(pIXMLReader, pObjectName, "VX.Data.Common.BoundingVolume", pBoundingVolume, &GetBoundingVolume);
}

// The two parts treat absence differently: without a "Volume" member the inherited part stays as
// it was, while a missing "Center" becomes the zero vector.
void GetBoundingVolume(IXMLReader* pIXMLReader, BoundingVolume* pBoundingVolume)
{
    GetVolume(pIXMLReader, "Volume", static_cast<Volume*>(pBoundingVolume));
    GetVector(pIXMLReader, "Center", &pBoundingVolume->m_Center, Math::ZeroVector);
}

void GetTrigger(IXMLReader* pIXMLReader, const char* pObjectName, Trigger* pTrigger)
{
    ReadComposite(pIXMLReader, pObjectName, "VX.Data.Common.TriggerVolume", pTrigger, &GetTrigger);
}

// A missing matrix becomes the identity, while a missing volume leaves the trigger's present one
// alone.
void GetTrigger(IXMLReader* pIXMLReader, Trigger* pTrigger)
{
    GetMatrix(pIXMLReader, "Matrix", &pTrigger->m_Matrix, Math::IdentityMatrix);
    GetVolume(pIXMLReader, "Volume", &pTrigger->m_Volume);
}

void GetGate(IXMLReader* pIXMLReader, const char* pObjectName, Gate* pGate)
{
    ReadComposite(pIXMLReader, pObjectName, "VX.Data.Common.TriggerGate", pGate, &GetGate);
}

// Each nested read opens and closes its own scope, so the gate is current again before the next
// name. That matters because the triggers have a "Matrix" member too: the name alone does not say
// whose matrix is meant.
void GetGate(IXMLReader* pIXMLReader, Gate* pGate)
{
    GetMatrix(pIXMLReader, "Matrix", &pGate->m_Matrix, Math::IdentityMatrix);
    GetTrigger(pIXMLReader, "TriggerVolumeA", &pGate->m_TriggerA);
    GetTrigger(pIXMLReader, "TriggerVolumeB", &pGate->m_TriggerB);
}

void GetSpline(IXMLReader* pIXMLReader, const char* pObjectName, Spline* pSpline)
{
    ReadComposite(pIXMLReader, pObjectName, "VX.Data.Common.Spline", pSpline, &GetSpline);
}

void GetSpline(IXMLReader* pIXMLReader, Spline* pSpline)
{
    // The vertices are counted first, because the spline must be initialised to its size before
    // its vertex storage is asked for and filled.
    unsigned int size = GetNumVectors(pIXMLReader, "Vertices");
    VX_ASSERT(size > 1, "Trying to read in a spline with less than 2 vertices.");
    pSpline->Initialize((int)size);
    GetVectorArray(pIXMLReader, "Vertices", pSpline->GetVertexData(), (unsigned int)pSpline->GetVertexDataSize(),
                   &Math::ZeroVector);
    // Read into a local and then handed over, so the spline receives its bounding volume through
    // its setter. If the member is missing, the setter gets a default-constructed one.
    BoundingVolume boundingVolume;
    GetBoundingVolume(pIXMLReader, "BoundingVolume", &boundingVolume);
    pSpline->SetBoundingVolume(boundingVolume);
}

// The result is not a copy: it is either the reader's text or the caller's default pointer, so it
// lasts only as long as whichever it came from. The default covers a missing member only; one that
// is present without text can still give null.
const char* GetString(IXMLReader* pIXMLReader, const char* pObjectName, const char* pDefaultValue)
{
    ObjectScope scope(pIXMLReader, pObjectName, "System.String");
    return scope.IsValid() ? GetString(pIXMLReader) : pDefaultValue;
}

// Copies into the caller's buffer, for text that must outlive the document.
void GetString(IXMLReader* pIXMLReader, const char* pObjectName, char* pValue, int bufferLength,
               const char* pDefaultValue)
{
    CopyText(pValue, bufferLength, GetString(pIXMLReader, pObjectName, pDefaultValue));
}

const char* GetString(IXMLReader* pIXMLReader)
{
    return pIXMLReader->GetTagValueString(pIXMLReader->GetCurrentTag());
}

const char* GetEnum(IXMLReader* pIXMLReader, const char* pObjectName, const char* pDefaultValue)
{
    ObjectScope scope(pIXMLReader, pObjectName, "System.Enum");
    if (!scope.IsValid())
        return pDefaultValue;
    // An enumeration without its "Value" child counts as absent.
    void* hValue = pIXMLReader->FindFirstChild(pIXMLReader->GetCurrentTag(), "Value");
    return hValue != nullptr ? pIXMLReader->GetTagValueString(hValue) : pDefaultValue;
}

// With a null default, a missing enumeration is reported and the buffer receives an empty string.
void GetEnum(IXMLReader* pIXMLReader, const char* pObjectName, char* pValue, int bufferLength, const char* pDefaultValue)
{
    const char* pString = GetEnum(pIXMLReader, pObjectName, pDefaultValue);
    VX_ASSERT(pString != NULL, "ObjectUtil::GetEnum() - couldn't find an object named '%s' in the xml data.",
              pObjectName);
    CopyText(pValue, bufferLength, pString);
}

// Both outputs are cleared first, so every failing path leaves null and 0. On success the caller
// gets the reader's own pointer, not a copy, and must not free it.
void GetBytes(IXMLReader* pIXMLReader, const char* pObjectName, const void** pValue, unsigned long* pSize)
{
    *pValue = nullptr;
    *pSize = 0;
    ObjectScope scope(pIXMLReader, pObjectName, "System.Byte[]");
    if (!scope.IsValid())
        return;
    const void* pBytes = nullptr;
    int         size = 0;
    // A negative size is refused here because the conversion to unsigned long would make it
    // enormous.
    if (pIXMLReader->GetTagValue(pIXMLReader->GetCurrentTag(), &pBytes, &size) && size >= 0)
    {
        *pValue = pBytes;
        *pSize = (unsigned long)size;
    }
}

// Each element takes 4 bytes, so 40 bytes are 10 ints. A missing array gives 0.
unsigned int GetNumInts(IXMLReader* pIXMLReader, const char* pObjectName)
{
    return MemberValueSize(pIXMLReader, pObjectName, "System.Int32[]", nullptr) / 4u;
}

unsigned int GetNumVectors(IXMLReader* pIXMLReader, const char* pObjectName)
{
    int          isVector3c = 0;
    unsigned int size = MemberValueSize(pIXMLReader, pObjectName, "Microsoft.DirectX.Vector3[]", &isVector3c);
    // Vectors are stored either packed in 12 bytes or padded to 16, so 48 bytes mean 4 vectors in
    // one layout and 3 in the other. For a missing member the flag stays 0 and the result is 0 /
    // 16 = 0.
    return size / (isVector3c ? 12u : 16u);
}

// Returns the whole reference, including the type after its last stop; splitting is left to
// GetAssetHandle. The value is read straight from the tag's handle, so no scope is needed.
const char* GetAssetHandleName(IXMLReader* pIXMLReader, const char* pObjectName, const char* pDefaultValue)
{
    void* hTag = GetObjectTag(pIXMLReader, pObjectName, "VX.Utility.IntermediateAsset", 0);
    const char* pText = hTag != nullptr ? pIXMLReader->GetTagValueString(hTag) : nullptr;
    return pText != nullptr ? pText : pDefaultValue;
}

AssetHandle* GetAssetHandle(IXMLReader* pIXMLReader, const char* pObjectName, int assertOnFail)
{
    const char* pText = GetAssetHandleName(pIXMLReader, pObjectName, nullptr);
    // A missing member and an empty reference are both ordinary unset slots and give null without
    // a report. A text without a full stop also gives null, but SplitAssetReference reports it.
    if (pText == nullptr || pText[0] == '\0')
        return nullptr;
    char      name[64];
    long long type = 0;
    if (!SplitAssetReference(pText, name, &type))
        return nullptr;
    return Database::GetAssetHandleQueued(name, type, assertOnFail);
}

// The callback reads the element through the reader's current tag, so it depends on ForEachElement
// making each element current before calling it.
void GetAssetHandleList(IXMLReader* pIXMLReader, const char* pObjectName, AssetHandleList* pList, int assertOnFail)
{
    ForEachElement(pIXMLReader, pObjectName, [&](void*) {
        AddAssetReference(pList, GetString(pIXMLReader), assertOnFail);
        return true;
    });
}

void GetAssetHandleListFromObjectTable(IXMLReader* pIXMLReader, const char* pObjectName, AssetHandleList* pList)
{
    // Saved by hand instead of with an ObjectScope, because the list lookup below is meant to run
    // even when the table is missing.
    void* hRemembered = pIXMLReader->GetCurrentTag();
    // Without the table no tag is current: the list lookups report that and find no items.
    pIXMLReader->SetCurrentTag(GetObjectTag(pIXMLReader, pObjectName, "VX.Utility.ObjectTable", 0));
    ForEachElement(pIXMLReader, "Values", [&](void*) {
        // This form has no parameter for it, so a failed lookup is always asked to assert.
        AddAssetReference(pList, GetString(pIXMLReader), 1);
        return true;
    });
    pIXMLReader->SetCurrentTag(hRemembered);
}

void GetEntityIDList(IXMLReader* pIXMLReader, const char* pObjectName, EntityIDList* pList)
{
    // One ID is reused for all elements. That carries nothing over, because GetEntityID overwrites
    // it each time; an element without text therefore adds a default ID instead of repeating the
    // one before.
    EntityID entityID;
    ForEachElement(pIXMLReader, pObjectName, [&](void*) {
        GetEntityID(pIXMLReader, &entityID);
        pList->Add(entityID);
        return true;
    });
}

void GetActionList(IXMLReader* pIXMLReader, const char* pObjectName, ContainerList<Action*>* pList)
{
    ForEachElement(pIXMLReader, pObjectName, [&](void* hElement) {
        const char* pType = AttribText(pIXMLReader, hElement, "type");
        VX_ASSERT(pType != NULL, "Type attrib not found.");
        // The type text decides which class is created. An element without a type, or one for
        // which no action is created, is left out, so the list can be shorter than the XML and its
        // positions need not match the element indices.
        Action* pAction = pType != nullptr ? CreateAction(pType) : nullptr;
        if (pAction != nullptr)
        {
            // Runs while the element is current, so the action can read its own members by name,
            // and before the action is added, so the list holds only initialised ones.
            pAction->Initialize(pIXMLReader);
            pList->Add(pAction);
        }
        return true;
    });
}
} // namespace ObjectUtil
