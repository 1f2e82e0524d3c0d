/*
 * Stands in for the loading of asset databases: both loads log the names they were given and
 * return 0, and Tick has nothing to do.
 */
#include "Engine/Database.h"

#include "Engine/Debug.h"

Database::Database()
{
}

Database::~Database()
{
}

int Database::LoadDB(const char* pPath, const char* pDBName)
{
    StatusPrintf(SU_Engine, SI_Info, "Database: database '%s' in '%s' is not read yet\n", pDBName, pPath);
    return 0;
}

int Database::LoadPackage(const char* pDBName, const char* pPackageName, const char*, int, float)
{
    StatusPrintf(SU_Engine, SI_Info, "Database: package '%s' of '%s' is not read yet\n", pPackageName, pDBName);
    return 0;
}

void Database::Tick()
{
}
