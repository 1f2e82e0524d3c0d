// A keyframe clip: named, typed controllers (float, vector, colour, transform tracks) with their keys,
// all in one block read in place.
#pragma once

#include "Engine/Containers/ContainerList.h"

class IInputStream;
class Matrix;
class Vector;

class AnimKeyframe
{
public:
    enum ControllerType
    {
        Float = 0,
        Vector = 1,
        Color = 2,
        Transform = 3
    };

    enum : unsigned int
    {
        KEY_HEADER_SIZE = 40,
        CONTROLLER_SIZE = 64, // a controller in the block: its header and its key pointer, 16-byte rounded
        MAX_TYPE_LENGTH = 29,
        // Far above any real clip; larger counts are refused before anything is allocated.
        MAX_CONTROLLERS = 4096,
        MAX_KEY_BLOCK_SIZE = 16u * 1024u * 1024u
    };

    struct KeyHeader
    {
        unsigned int type;
        unsigned int numKeys;
        char         name[32];
    };
    struct FloatKey
    {
        float timeStamp;
        float value;
    };
    struct VectorKey
    {
        float        value[4];
        float        timeStamp;
        unsigned int pad3ForAlignment[3];
    };
    struct TransformKey
    {
        float        position[4];
        float        quaternion[4]; // x, y, z, w
        float        timeStamp;
        unsigned int pad3ForAlignment[3];
    };

    class Controller
    {
    public:
        unsigned int GetType() const { return header.type; }
        const char*  GetName() const { return header.name; }
        unsigned int GetNumKeys() const { return header.numKeys; }

        KeyHeader    header;
        unsigned int pad4Bytes;
    };
    // Before the first key: the first key's value. Past the last: extrapolated along the last segment.
    // No keys: zero (identity for a transform).
    class FloatController : public Controller
    {
    public:
        float           GetValue(float localTime) const;
        const FloatKey* m_pKeys;
    };
    class VectorController : public Controller
    {
    public:
        void             GetValue(float localTime, ::Vector* pOut) const;
        const VectorKey* m_pKeys;
    };
    class ColorController : public Controller
    {
    public:
        void             GetValue(float localTime, ::Vector* pOut) const;
        const VectorKey* m_pKeys;
    };
    class TransformController : public Controller
    {
    public:
        void                GetValue(float localTime, Matrix* pOut) const;
        const TransformKey* m_pKeys;
    };

    AnimKeyframe();
    ~AnimKeyframe();

    // 0, with nothing kept, when the counts do not fit the key block or the stream ends early.
    int Load(IInputStream* pInputStream, unsigned int keyBlockSize, unsigned int numControllers, const char* pType);

    float             GetDuration() const;
    int               GetNumControllers() const { return (int)m_ControllerList.GetSize(); }
    const Controller* GetController(int i) const { return m_ControllerList[i]; }
    const char*       GetType() const { return m_Type; }

    // Bytes a value of the controller type takes in a pose source; 0 for an unknown type.
    static unsigned int GetValueSize(unsigned int type);

private:
    AnimKeyframe(const AnimKeyframe&) = delete;
    AnimKeyframe& operator=(const AnimKeyframe&) = delete;

    void Free();

    unsigned char*                     m_pMemoryBlock;
    void*                              m_pAllocation; // m_pMemoryBlock rounded up from here
    char                               m_Type[32];
    ContainerList<const Controller*>   m_ControllerList;
};
