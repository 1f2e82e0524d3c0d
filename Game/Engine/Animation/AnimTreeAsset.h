// An anim tree ("animtree"): a binary XML document of node records, built into one block of nodes
// that running trees copy. Documents the block cannot hold safely are refused: more than MAX_NODES
// records, an unknown kind, a link that names no record, a record that is the input of two nodes, a
// cycle of links, no output record.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Engine/Data/Asset.h"
#include "Engine/Data/AssetTypeDefinition.h"

class Action;
class AssetHandle;
class IXMLReader;

namespace AnimTreeNodes
{
class Node;
class OutputNode;
} // namespace AnimTreeNodes

class AnimTreeAsset : public Asset
{
public:
    enum
    {
        MAX_NODES = 49
    };

    AnimTreeAsset();
    ~AnimTreeAsset() override;

    int       HasAllDependencies() override;
    long long GetType() override { return Type.Id; }
    int       Load(IInputStream* pInputStream) override;
    void      Unload() override;

    unsigned char* GetNodeBlock() const { return m_pNodeBlock; }
    unsigned int   GetNodeBlockSize() const { return m_BlockSize; }
    unsigned int   GetParentNodeOffset() const;
    AnimTreeNodes::OutputNode* GetParentNode() const { return m_pParentNode; }

    // The authored values of the tree, asked of its root.
    int GetVariable(const char* pName, int* pValue);
    int GetVariable(const char* pName, float* pValue);
    int GetVariable(const char* pName, char** pValue);

    static const AssetTypeDefinition<AnimTreeAsset> Type;

private:
    int  Build(IXMLReader* pReader);
    int  CheckLinks(AnimTreeNodes::Node** pNodeTable, int numNodes);
    void Free();

    unsigned char*               m_pNodeBlock;
    void*                        m_pAllocation; // m_pNodeBlock rounded up from here
    unsigned int                 m_BlockSize;
    AnimTreeNodes::OutputNode*   m_pParentNode;
    ContainerList<AssetHandle*>  m_DependencyList;
    ContainerList<Action*>       m_ActionList;
    ContainerList<int*>          m_HotBoneLists;
};
