// A skeleton: bones in an order where every parent comes before its children, and the reference pose
// in local space (each bone relative to its parent).
#pragma once

#include "Host/Havok/Math.h"

#include <vector>

typedef short hkInt16;

struct hkaBone
{
    enum
    {
        MAX_NAME_LENGTH = 32 // with the terminator
    };
    char m_name[MAX_NAME_LENGTH];
    // A locked bone keeps its reference translation whatever the clip says.
    bool m_lockTranslation;
};

class hkaSkeleton
{
public:
    hkaSkeleton() : m_numBones(0) { m_name[0] = '\0'; }

    // Grows every array to numBones: bones unnamed and unlocked, parents -1, reference pose identity.
    void setNumBones(int numBones);

    char                       m_name[32];
    int                        m_numBones;
    std::vector<hkaBone>       m_bones;
    std::vector<hkInt16>       m_parentIndices;
    std::vector<hkQsTransform> m_referencePose;
};
