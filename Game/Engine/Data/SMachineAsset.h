// The definition of a state machine (its states and links) as a binary XML asset ("smachine").
#pragma once

#include "Engine/Data/BXMLAsset.h"

class SMachineAsset : public BXMLAsset
{
public:
    SMachineAsset() {}

    long long   GetType() override { return Type.Id; }
    IXMLReader* GetIXMLReader() { return this; }

    static const AssetTypeDefinition<SMachineAsset> Type;
};
