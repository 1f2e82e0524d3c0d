// The two save objects: the slot file (every registry value under "SaveData\") and the shared file
// "QMShared.dat" (every value under "Shared_Game_Data\"), each a binary XML document of one element
// per value at the start of a file of the staging buffer's fixed size.
#pragma once

#include "Engine/IO/ISerializeable.h"

class ISeekableInputStream;
class ISeekableOutputStream;

class QMSaveGame : public ISerializeable
{
public:
    enum { BUFFER_SIZE = 0x20000 };

    QMSaveGame();
    ~QMSaveGame() override;

    // 0 when the document does not fit the file: a partial file must never replace a whole one.
    int SaveData(ISeekableOutputStream* pStream) override;
    // Applies only values under "SaveData\"; a document that does not read changes nothing.
    int LoadData(ISeekableInputStream* pStream) override;
};

class QMSharedGameData : public ISerializeable
{
public:
    enum { BUFFER_SIZE = 0x4000 };

    QMSharedGameData();
    ~QMSharedGameData() override;

    int SaveData(ISeekableOutputStream* pStream) override;
    // Applies only values under "Shared_Game_Data\" that the registry already has.
    int LoadData(ISeekableInputStream* pStream) override;
};

// Staging buffers of the save objects: 32-byte aligned blocks of the current heap.
unsigned char* QMSaveAllocBuffer(unsigned int size);
void           QMSaveFreeBuffer(unsigned char* pBuffer);
