#pragma once

class QApplication;

// Maps the Windows font names the layouts use to the Japanese fonts installed here.
void InstallFontSubstitutions();
