// The entity type records of the module "Engine": one read-only variable X_Type per bound entity
// class, giving the engine's static record of X as an object of the class XTypeDefinition, whose
// attribute "Id" is the number IsTypeOf compares.
#pragma once

#include "Engine/Script/Binding/BindingRuntime.h"

class EntityTypeDefinitionBase;

// The record behind X_Type for an entity class the engine layer does not know (the game's level
// entities and creatures); until it is given, X_Type reads nil. Unknown names are ignored.
void EntityTypeRecordBinding_SetRecord(const char* pEntityClass, const EntityTypeDefinitionBase* pRecord);

// The 21 record classes (null-ended) and variables (null-ended), in the module's order.
BindClass* const*   EntityTypeRecordBinding_Classes();
const BindVariable* EntityTypeRecordBinding_Variables();
