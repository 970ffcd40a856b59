// The one place where the Game Explorer integration creates COM objects.
#pragma once

#include "Std/Scoped.h"

namespace GameExplorer::internal {

// An in-process server's object; a creation that reports success without an interface is a failure.
template <typename T>
HRESULT CreateInprocObject(REFCLSID clsid, REFIID iid, Scoped::ComPtr<T>& object) {
    HRESULT hr =
        ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object.ReceiveVoid());
    if (SUCCEEDED(hr) && !object) hr = E_NOINTERFACE;
    return hr;
}

}  // namespace GameExplorer::internal
