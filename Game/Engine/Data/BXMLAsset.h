// A binary XML document kept loaded as an asset ("xml"): the database loads it, its users read it
// through the reader interface.
#pragma once

#include "Engine/Data/Asset.h"
#include "Engine/Data/AssetTypeDefinition.h"
#include "Engine/Data/XMLReader.h"

class BXMLAsset : public XMLReader, public Asset
{
public:
    BXMLAsset() {}
    ~BXMLAsset() override {}

    long long GetType() override { return Type.Id; }
    int       Load(IInputStream* pInputStream) override;
    // The document stays readable until the asset is deleted.
    void      Unload() override {}

    static const AssetTypeDefinition<BXMLAsset> Type;
};
