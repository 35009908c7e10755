#pragma once
// The engine headers every bridge file uses, precompiled once for the engine-facing targets.
#include "engine/config.h"

#include <JavaScriptCore/InitializeThreading.h>
#include <JavaScriptCore/VM.h>
#include <JavaScriptCore/JSGlobalObject.h>
#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/SourceCode.h>
#include <JavaScriptCore/JSCInlines.h>
