/*
 * Defines the registrar for "xml" and loads through the inherited reader.
 */
#include "Engine/Data/BXMLAsset.h"

const AssetTypeDefinition<BXMLAsset> BXMLAsset::Type(AssetTypeFromName("xml"));

int BXMLAsset::Load(IInputStream* pInputStream)
{
    return LoadFromBXML(pInputStream);
}
