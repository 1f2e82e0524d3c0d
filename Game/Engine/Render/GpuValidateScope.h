// Brackets a stretch of graphics submission with a validation token, so the GPU watchdog can name
// the work the GPU is stuck in.
#pragma once

class GpuValidateScope
{
public:
    explicit GpuValidateScope(const char* pName);
    ~GpuValidateScope();

private:
    GpuValidateScope(const GpuValidateScope&) = delete;
    GpuValidateScope& operator=(const GpuValidateScope&) = delete;

    unsigned char m_Token;
    int           m_HasRenderer;
};
