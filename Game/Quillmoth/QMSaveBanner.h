// The save banner "banner.bin" that the console's data management screen shows for the game's files:
// the title texts, the banner picture and the eight icon frames from two texture palettes on the disc.
#pragma once

#include "Engine/IO/ISerializeable.h"

struct NANDBanner;
struct TPLPalette;

class QMSaveBanner : public ISerializeable
{
public:
    enum { BUFFER_SIZE = 0xF0A0 };

    QMSaveBanner();
    ~QMSaveBanner() override;

    int SaveData(ISeekableOutputStream* pStream) override;
    // The banner is only ever written.
    int LoadData(ISeekableInputStream* pStream) override;

    // The record from the two palettes (null: missing) of the given lengths: the texts, the picture
    // and the eight icon frames; what a palette lacks stays black.
    static void Fill(NANDBanner* pRecord, TPLPalette* pBanner, unsigned int bannerBytes, TPLPalette* pIcons,
                     unsigned int iconBytes);
};

// Reads a disc file whole into a block of its length rounded up to 32 bytes and binds it as a
// texture palette; *ppPalette is null when the file is missing or not a palette. pBytes: the length read.
void TPLGetPalette(TPLPalette** ppPalette, char* pFileName, unsigned int* pBytes = nullptr);
void TPLReleasePalette(TPLPalette** ppPalette);
