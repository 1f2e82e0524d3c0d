// The physics kit's small base types: its boolean and its result code.
#pragma once

#ifndef HK_NULL
#define HK_NULL nullptr
#endif

class hkBool
{
public:
    hkBool() : m_Bool(0) {}
    hkBool(bool value) : m_Bool(value ? 1 : 0) {}
    operator bool() const { return m_Bool != 0; }

private:
    char m_Bool;
};

enum hkResult
{
    HK_SUCCESS = 0,
    HK_FAILURE = 1
};
