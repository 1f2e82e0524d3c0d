// Receives what the visibility search found; each caller decides what "visible" means for it.
#pragma once

class Renderable;

class RenderableSearchResult
{
public:
    virtual ~RenderableSearchResult() {}
    // fullyVisible: 1 when the box lies wholly inside the frustum; 0 when partly, or not known
    // (sphere searches and always-visible renderables).
    virtual void ProcessResult(Renderable* pResult, int fullyVisible) = 0;
};
