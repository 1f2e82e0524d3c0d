// One fog setting on the renderer's fog stack.
#pragma once

class FogComponent
{
};
