#include "gameexplorer/GameAccess.h"

#include "gameexplorer/ComObjects.h"

bool CheckGameAccess(const wchar_t* gdfBinaryPath, bool& allowed) {
    allowed = true;
    if (!gdfBinaryPath) return false;
    Scoped::Bstr path(::SysAllocString(gdfBinaryPath));
    if (!path) return false;

    Scoped::ComInitializer com;
    Scoped::ComPtr<IGameExplorer> explorer;
    BOOL hasAccess = FALSE;
    HRESULT hr = GameExplorer::CreateInprocObject(CLSID_GameExplorer, IID_IGameExplorer, explorer);
    if (SUCCEEDED(hr)) hr = explorer->VerifyAccess(path.Get(), &hasAccess);

    allowed = hasAccess > 0;
    return SUCCEEDED(hr);
}
