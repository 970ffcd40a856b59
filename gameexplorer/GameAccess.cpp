#include "gameexplorer/GameAccess.h"

#include "gameexplorer/GameExplorerInterface.h"
#include "gameexplorer/internal/ComObjects.h"

bool CheckGameAccess(const wchar_t* gdfBinaryPath, bool& allowed) {
    allowed = true;
    if (!gdfBinaryPath) return false;
    // The owners are declared after the initialiser, so that they go before COM is uninitialised.
    Scoped::ComInitializer com;
    Scoped::ComPtr<IGameExplorer> explorer;
    Scoped::Bstr path(::SysAllocString(gdfBinaryPath));
    if (!path) return false;

    BOOL hasAccess = FALSE;
    HRESULT hr =
        GameExplorer::internal::CreateInprocObject(CLSID_GameExplorer, IID_IGameExplorer, explorer);
    if (SUCCEEDED(hr)) hr = explorer->VerifyAccess(path.Get(), &hasAccess);

    allowed = hasAccess > 0;
    return SUCCEEDED(hr);
}
