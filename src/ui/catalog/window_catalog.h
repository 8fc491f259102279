#pragma once

class WindowRegistry;

// Tells the registry how to create every window the application has.
void RegisterWindows(WindowRegistry& registry);
