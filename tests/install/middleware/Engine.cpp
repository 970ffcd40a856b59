// A studio's middleware as it comes: engine.dll and its import library libengine.dll.a, which a
// game module links with -lengine.
extern "C" __declspec(dllexport) int EngineAnswer() { return 42; }
