// File utilities, one header per family: module and user-folder paths, path text, directories,
// file tests and search. A game includes this one.
#pragma once

#include "Std/WindowsVersion.h"

#include "Std/Directories.h"
#include "Std/FileInfo.h"
#include "Std/FileSearch.h"
#include "Std/ModulePaths.h"
#include "Std/PathText.h"
