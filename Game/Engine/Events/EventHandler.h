// The base of every event handler and the packed arguments it receives.
#pragma once

// One delivery's packed arguments: the start and the byte size.
struct ArgumentContainer_t
{
    ArgumentContainer_t(const char* pFirst, unsigned long size) : first(pFirst), second(size) {}

    const char*   first;
    unsigned long second;
};

class EventHandler
{
public:
    EventHandler() : m_pNext(nullptr), m_pPrev(nullptr), m_pSig(nullptr) {}
    virtual ~EventHandler() {}

    virtual const char* GetSignature() const { return m_pSig; }
    virtual void        Dispatch(ArgumentContainer_t* pArgs) = 0;
    virtual bool        IsEqual(EventHandler* pHandler) const = 0;

    // Links of the owning event's list; the event sets them.
    EventHandler* m_pNext;
    EventHandler* m_pPrev;

protected:
    const char* m_pSig; // static text, never copied

private:
    EventHandler(const EventHandler&) = delete;
    EventHandler& operator=(const EventHandler&) = delete;
};
