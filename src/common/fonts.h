#pragma once

// Maps the Windows font names the layouts and labels use to the Japanese fonts installed here. Labels
// need it as much as windows do, so it sits below both.
void InstallFontSubstitutions();
