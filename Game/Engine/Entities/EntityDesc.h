// The description from which an entity initialises itself: made by the entity's GetLoadingDesc,
// filled from level data by Populate (or by code), freed once the entity is post-initialised.
#pragma once

#include "Engine/Entities/EntityID.h"
#include "Engine/Math/Matrix.h"

class IXMLReader;

class EntityDesc
{
public:
    EntityDesc();
    virtual ~EntityDesc() {}

    // Reads the base block "Data" of the "VX.Data.Level.EntityData" part of the current object. 1 when
    // read; 0, with a status line, for a missing part or a block that is short or not terminated,
    // which is never read past its end. Derived descriptions read their base's part first.
    virtual int Populate(IXMLReader* pIXMLReader);

    // Reads a base block held in memory: the form the level data stores (little-endian, unpadded).
    int ReadBaseBlock(const void* pData, unsigned long size);

    enum { BASE_BLOCK_NAME_OFFSET = 109, BASE_BLOCK_MIN_SIZE = 114 };

    Matrix   m_WorldMatrix;
    EntityID m_EntityID;
    int      m_AddNameToLookup;
    int      m_Enabled;
    float    m_TickOrder;
    char     m_Name[64];
};
