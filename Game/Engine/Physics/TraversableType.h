// The kind of surface an entity offers to walking characters. Values are bits: an entity carries
// one of them, a character a combination.
#pragma once

enum TraversableType
{
    TraversableType_None = 0,
    TraversableType_Ground = 2,
    TraversableType_Wall = 4,
    TraversableType_Ceiling = 8,
    TraversableType_Diggable = 16,
    TraversableType_AIOnly = 32
};

// Exact, single names only; an unknown name asserts and gives Ground.
TraversableType TraversableTypeFromString(const char* pName);
