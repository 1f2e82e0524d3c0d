/*
 * Storage for the one shared instance, constructed during static initialisation.
 */
#include "Engine/Physics/HavokMultithreadingUtil.h"

HavokMultithreadingUtil HavokMultithreadingUtil::Instance;
