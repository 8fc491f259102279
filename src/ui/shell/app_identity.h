#pragma once

// Gives every window the program's icon, and the window system the desktop file that names the
// program, so that a task bar shows Tagmill's name and icon.
void SetApplicationIdentity();
