// Movie text through the localisation tables: "$KEY" is looked up, "~text" is shown without the
// tilde, anything else stays (or reads "NOT LOCALIZED" while the debug setting is on). Also the kit's
// log, routed to the status output while the debug output setting is on.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Engine/Core/Lock.h"
#include "Host/GFx/GFxPlayer.h"

class LocalizeAsset;

class SWFTranslator : public GFxTranslator
{
public:
    enum
    {
        KEY_BUFFER_SIZE = 512
    };
    SWFTranslator();
    unsigned GetCaps() const override { return 4; }
    int      Translate(GFxWStringBuffer* pBuffer, const unsigned short* pKey) override;

    void AddLocalizeAsset(LocalizeAsset* pAsset);
    void RemoveLocalizeAsset(LocalizeAsset* pAsset);
    int  GetNumLocalizeAssets();

    // Converts to 8 bits into a KEY_BUFFER_SIZE buffer; a longer key is cut and asserted.
    static void ConvertWCStoCS(const unsigned short* pWide, char* pOut);

private:
    Lock                          m_Lock;   // tables register from the loader thread
    ContainerList<LocalizeAsset*> m_Localizers;
};

class SWFLog : public GFxLog
{
public:
    void LogMessageVarg(GFxLogConstants::LogMessageType type, const char* pFmt, va_list args) override;
};
