// The recorded game instances: the Game Explorer's records and the registry fallback's, of both
// scopes and, for all users, of both registry views.
#pragma once

#include "Std/WindowsVersion.h"

#include <string>
#include <vector>

#include "gameexplorer/GameExplorerInterface.h"

namespace GameExplorer {

enum class Keeper { GameExplorer, Fallback };

struct GameInstance {
    GUID instanceGuid;
    GAME_INSTALL_SCOPE scope;
    Keeper keeper;
    std::wstring gdfBinaryPath;
};

// Every record, the Game Explorer's first, each once: on 64-bit Windows a 32-bit and a 64-bit
// setup keep the fallback's all-users records in different views, and both are read. A list that
// is not there holds nothing; one that cannot be read is reported.
HRESULT ListGameInstances(std::vector<GameInstance>& instances);

// The records with this instance GUID.
HRESULT FindGameInstances(const GUID& instanceGuid, std::vector<GameInstance>& instances);

}  // namespace GameExplorer
