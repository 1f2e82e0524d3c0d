#include "Host/HostImage.h"

#include <link.h>
#include <stdint.h>

namespace
{
struct Search
{
    uintptr_t address;
    int       readOnly;
};

int VisitModule(struct dl_phdr_info* pInfo, size_t, void* pData)
{
    Search* pSearch = static_cast<Search*>(pData);
    for (int i = 0; i < pInfo->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)& segment = pInfo->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        const uintptr_t start = pInfo->dlpi_addr + segment.p_vaddr;
        if (pSearch->address < start || pSearch->address - start >= segment.p_memsz)
            continue;
        // A segment made read-only after relocation is still written before that: only one
        // loaded without write access counts.
        pSearch->readOnly = (segment.p_flags & PF_W) == 0 ? 1 : 0;
        return 1;
    }
    return 0;
}
} // namespace

int HostIsReadOnlyImage(const void* pAddress)
{
    Search search = {reinterpret_cast<uintptr_t>(pAddress), 0};
    dl_iterate_phdr(&VisitModule, &search);
    return search.readOnly;
}
