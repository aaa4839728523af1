// Whether this process may open disks: its token is in the Administrators group and enabled
// there (an elevated process under UAC; a filtered token has the group for deny only).
#include <windows.h>

#include "win32_calls.h"

namespace sys::win32 {

std::int32_t UserIsAdmin() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                    0, 0, 0, 0, 0, &administrators))
        return 0;
    BOOL member = FALSE;
    if (!::CheckTokenMembership(nullptr, administrators, &member))
        member = FALSE;
    ::FreeSid(administrators);
    return member ? 1 : 0;
}

}  // namespace sys::win32
