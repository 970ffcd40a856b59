#include "gameexplorer/GameLookup.h"

#include <string>

#include <wbemidl.h>

#include "gameexplorer/GuidText.h"
#include "gameexplorer/internal/AnsiText.h"
#include "gameexplorer/internal/ComObjects.h"

namespace {

constexpr size_t kQuerySize = 1024;
constexpr size_t kEscapedSize = 2048;
constexpr size_t kEscapedLimit = 2000;

// The path as a WQL string literal's content: a back-slash and a double quote each get a
// back-slash in front, so that no path can end the literal and change what the query selects.
std::wstring EscapeForQuery(const wchar_t* path) {
    std::wstring escaped;
    escaped.reserve(kEscapedSize);
    for (const wchar_t* c = path; *c && escaped.size() <= kEscapedLimit; ++c) {
        if (*c == L'\\' || *c == L'"') escaped += L'\\';
        escaped += *c;
    }
    return escaped;
}

bool InstanceIdOf(IWbemServices* services, const wchar_t* gdfBinaryPath, GUID* instanceGuid) {
    ::CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                        RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    wchar_t query[kQuerySize];
    ::StringCchPrintfW(query, kQuerySize, L"SELECT * FROM GAME WHERE GDFBinaryPath = \"%s\"",
                       EscapeForQuery(gdfBinaryPath).c_str());
    Scoped::Bstr language(::SysAllocString(L"WQL"));
    Scoped::Bstr queryText(::SysAllocString(query));
    Scoped::ComPtr<IEnumWbemClassObject> results;
    if (FAILED(services->ExecQuery(language.Get(), queryText.Get(),
                                   WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                   results.Receive())) ||
        !results) {
        return false;
    }
    Scoped::ComPtr<IWbemClassObject> game;
    ULONG returned = 0;
    if (FAILED(results->Next(5000, 1, game.Receive(), &returned)) || returned == 0 || !game) {
        return false;
    }
    Scoped::Variant value;
    if (FAILED(game->Get(L"InstanceID", 0, value.Receive(), nullptr, nullptr)) ||
        value.Get().vt != VT_BSTR) {
        return false;
    }
    // A text that is no GUID leaves the GUID all zero; the game was found all the same.
    if (instanceGuid) ParseGuidText(value.Get().bstrVal, instanceGuid);
    return true;
}

}  // namespace

HRESULT FindGameInstance(const wchar_t* gdfBinaryPath, GUID* instanceGuid) {
    if (!gdfBinaryPath) return E_FAIL;
    Scoped::ComInitializer com;
    Scoped::ComPtr<IWbemLocator> locator;
    if (FAILED(GameExplorer::internal::CreateInprocObject(CLSID_WbemLocator, IID_IWbemLocator,
                                                          locator))) {
        return E_FAIL;
    }
    Scoped::Bstr space(::SysAllocString(L"\\\\.\\root\\cimv2\\Applications\\Games"));
    Scoped::ComPtr<IWbemServices> services;
    if (FAILED(locator->ConnectServer(space.Get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                      services.Receive())) ||
        !services) {
        return E_FAIL;
    }
    return InstanceIdOf(services.Get(), gdfBinaryPath, instanceGuid) ? S_OK : E_FAIL;
}

HRESULT FindGameInstance(const char* gdfBinaryPath, GUID* instanceGuid) {
    return FindGameInstance(GameExplorer::internal::FromAnsi(gdfBinaryPath).c_str(), instanceGuid);
}
