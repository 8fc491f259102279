#pragma once

#include <QString>

// A code without the blanks a fixed-width character column pads it with (other white space stays). Codes
// from records are compared, named and searched for this way everywhere; what a person types is trimmed.
QString WithoutPadding(const QString& code);
