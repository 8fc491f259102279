#pragma once

#include "layout/print_adjustments.h"
#include "settings/records.h"

#include <QObject>
#include <QString>
#include <QtPlugin>
#include <functional>

// What windows of one area offer windows of another, so that neither includes the other: a window asks
// the registry for a window by name (window_names.h) and casts it to the interface with qobject_cast.

// The layout window: the two title lines as its boxes hold them, saved or not.
class TitleEditor {
public:
    virtual ~TitleEditor() = default;
    virtual QString title1() const = 0;
    virtual QString title2() const = 0;
};

// The print position window: the adjustments as they stand, unsaved ones included, and a way to follow
// each slider move.
class PrintPositionEditor {
public:
    using AdjustmentsChanged = std::function<void(const PrintAdjustments& adjustments)>;
    virtual ~PrintPositionEditor() = default;
    virtual PrintAdjustments adjustments() const = 0;
    // Calls `changed` whenever a slider moves, for as long as `receiver` lives.
    virtual void followAdjustments(QObject* receiver, AdjustmentsChanged changed) = 0;
};

// The label preview: opens on the record the print window stands on.
class CurrentRecordPreview {
public:
    virtual ~CurrentRecordPreview() = default;
    virtual void showCurrentRecord() = 0;
};

// A print window: the record its grid stands on.
class RecordCursor {
public:
    virtual ~RecordCursor() = default;
    // The row (from 0) of the grid's current record; -1 when the grid has none.
    virtual int currentRecordRow() const = 0;
};

Q_DECLARE_INTERFACE(TitleEditor, "io.github.tagmill.TitleEditor")
Q_DECLARE_INTERFACE(PrintPositionEditor, "io.github.tagmill.PrintPositionEditor")
Q_DECLARE_INTERFACE(CurrentRecordPreview, "io.github.tagmill.CurrentRecordPreview")
Q_DECLARE_INTERFACE(RecordCursor, "io.github.tagmill.RecordCursor")

// The interface a window offers, or nullptr (also for no window).
template <typename Interface> Interface* WindowInterface(QObject* window) {
    return qobject_cast<Interface*>(window);
}
