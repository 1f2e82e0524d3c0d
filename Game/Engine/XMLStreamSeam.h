// The stream interfaces the binary XML reader, builder and writer use.
#pragma once

#include "Engine/ICompression.h"
#include "Engine/IInputStream.h"
#include "Engine/IOutputStream.h"
#include "Engine/ISeekableOutputStream.h"
