// Receives what a search over searchables found.
#pragma once

class Searchable;

class SearchableSearchResult
{
public:
    virtual ~SearchableSearchResult() {}
    // fullyVisible: 1 when the box lies wholly inside the frustum; 0 when partly, or not known.
    virtual void ProcessResult(Searchable* pResult, int fullyVisible) = 0;
};
