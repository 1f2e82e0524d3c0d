// A shader program asset.
#pragma once

class ShaderAsset
{
public:
    // Global shader registers: nothing to map on this console.
    static void MapGlobalRegisters() {}
};
