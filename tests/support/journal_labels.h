#pragma once

#include <QList>

class Journal;

// Whether each label of the run, in its order, is written down as waiting at a paused printer.
QList<bool> HeldFlags(Journal& journal, qint64 run);
