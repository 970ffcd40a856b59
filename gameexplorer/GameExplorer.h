// Registering the game with the Game Explorer (or the registry where there is none), finding its
// registered instance, listing the recorded instances, and its play and support task shortcuts: the
// families below, in one name.
#pragma once

#include "Std/WindowsVersion.h"

#include "gameexplorer/GameAccess.h"
#include "gameexplorer/GameInstances.h"
#include "gameexplorer/GameLookup.h"
#include "gameexplorer/GameRegistration.h"
#include "gameexplorer/GameTasks.h"
#include "gameexplorer/GuidText.h"
#include "gameexplorer/TaskName.h"
