#pragma once
// The engine's own build configuration, as its sources see it. Every engine-facing file includes this
// first (through engine_pch.h); nothing outside the engine-facing areas may include it.
#include "cmakeconfig.h"
#include <wtf/Platform.h>
#include <wtf/ExportMacros.h>
#include <JavaScriptCore/JSExportMacros.h>
