// A spatial index that answers frustum and sphere queries over searchables.
#pragma once

class Camera;
class SearchableSearchResult;
class Vector;

class SearchHierarchy
{
public:
    virtual ~SearchHierarchy() {}
    virtual void Process(Camera* pCamera, SearchableSearchResult* pResult, int renderOctree) = 0;
    virtual void Process(const Vector& position, float radius, SearchableSearchResult* pResult) = 0;
};
