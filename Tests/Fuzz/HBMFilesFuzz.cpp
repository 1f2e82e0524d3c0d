// The HOME-button menu's files from the disc: the first byte picks the file the rest stands for
// (below 0xF0: layout archive, message table or configuration; from 0xF0: the menu's sound archive,
// or the speaker's when odd); any bytes are read within their size, and the menu either comes up
// whole or lets the game go on. Sound archives never keep the menu from coming up.
#include "Host/WiiSDK/HBM/HBM.h"
#include "Host/WiiSDK/OSFont.h"
#include "Tests/Fuzz/FuzzSupport.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

namespace
{
const char kLayout[] = "QMHBM LAYOUT 1\ntitle=HOME Menu\nbtn1=Wii Menu\nbtn2=Reset\nclose=Close\n";
const char kMessages[] = "QMHBM MESSAGES 1\nhint,a,b,c\n";
const char kConfig[] = "backColor=24 28 44\n";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    FuzzRun run;
    if (size < 1 || size > 0x10000)
        return 0;
    static std::vector<uint8_t> s_Mem(0x80000);
    // Exactly sized copies, so that a read past the end is caught.
    std::vector<char> file(pData + 1, pData + size);
    std::vector<char> layout(kLayout, kLayout + sizeof(kLayout) - 1);
    std::vector<char> messages(kMessages, kMessages + sizeof(kMessages) - 1);
    std::vector<char> config(kConfig, kConfig + sizeof(kConfig) - 1);
    std::vector<char> menuSounds, speaker;
    std::vector<char>* pTarget = pData[0] % 3 == 0 ? &layout : pData[0] % 3 == 1 ? &messages : &config;
    if (pData[0] >= 0xF0)
        pTarget = pData[0] & 1 ? &speaker : &menuSounds;
    pTarget->swap(file);
    static std::vector<uint8_t> s_SoundBuf(0x24700);
    HBMHostSetSoundOutput(0);

    HBMDataInfo info = {};
    info.layoutBuf = layout.empty() ? nullptr : layout.data();
    info.layoutBufSize = (uint32_t)layout.size();
    info.msgBuf = messages.empty() ? nullptr : messages.data();
    info.msgBufSize = (uint32_t)messages.size();
    info.configBuf = config.empty() ? nullptr : config.data();
    info.configBufSize = (uint32_t)config.size();
    info.spkSeBuf = speaker.empty() ? nullptr : speaker.data();
    info.spkSeBufSize = (uint32_t)speaker.size();
    info.mem = s_Mem.data();
    info.memSize = (uint32_t)s_Mem.size();
    info.region = pData[0] / 3 % 11;
    info.adjust.x = 1.0f;
    info.adjust.y = 1.0f;
    HBMCreate(&info);
    HBMCreateSound(menuSounds.empty() ? nullptr : menuSounds.data(), s_SoundBuf.data(), (uint32_t)s_SoundBuf.size(),
                   (uint32_t)menuSounds.size());
    HBMHostClearSounds();
    HBMInit();
    KPADStatus sample;
    memset(&sample, 0, sizeof(sample));
    HBMControllerData controllers = {};
    controllers.wiiCon[0].kpad = &sample;
    // A menu that did not come up closes at once, whatever is pressed; one that did (its labels may
    // be empty) waits, and A with nothing focused chooses nothing.
    int created = HBMCalc(&controllers) == HBM_SELECT_NULL;
    sample.trig = KPAD_BUTTON_A;
    HBMSelectBtnNum result = HBMCalc(&controllers);
    sample.trig = KPAD_BUTTON_PLUS;
    if (HBMCalc(&controllers) != result)
        abort();
    if (pData[0] >= 0xF0 && !created)
        abort();
    // What sounded is named within its entry.
    HBMHostSoundPlay play;
    while (HBMHostPopSound(&play))
        if (memchr(play.name, '\0', sizeof(play.name)) == nullptr || play.reachedOutput)
            abort();
    if (created ? result != HBM_SELECT_NULL : result != HBM_SELECT_HOMEBTN)
        abort();
    if (!created && strcmp(HBMHostGetText("close"), "") != 0)
        abort();
    if (strlen(HBMHostGetText("title")) >= 96 || strlen(HBMHostGetText("hint")) >= 192)
        abort();
    return 0;
}
