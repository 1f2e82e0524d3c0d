// Makes a member of an editor object the reader's current tag while the scope lives. Scopes nest:
// each restores the tag it found, whether or not its member was there.
#pragma once

class IXMLReader;

class ObjectScope
{
public:
    ObjectScope(IXMLReader* pIXMLReader, const char* pObjectName, const char* pObjectType);
    ~ObjectScope();

    int IsValid() const { return m_ObjectTag != nullptr ? 1 : 0; }

private:
    ObjectScope(const ObjectScope&) = delete;
    ObjectScope& operator=(const ObjectScope&) = delete;

    IXMLReader* m_pIXMLReader;
    void*       m_ParentTag;
    void*       m_ObjectTag;
};
