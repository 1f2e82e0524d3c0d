// A piece of behaviour described in data and run when other data says so. The action factory makes
// one by its data type name; the action then reads its own values from its list element.
#pragma once

class IXMLReader;

class Action
{
public:
    virtual ~Action() {}

    // The reader's current tag is the action's own object.
    virtual void         Initialize(IXMLReader* pIXMLReader) = 0;
    // The Id of the kind's type record.
    virtual unsigned int GetType() const = 0;
    // A separate action of the same kind with the same values; the caller owns it.
    virtual Action*      Copy() const = 0;
    virtual void         Execute() = 0;
};
