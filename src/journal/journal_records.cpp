/*
 * Maps each RunOrigin, LabelState and RunEndHow value to the word stored in the journal, and each
 * word back to its value, using one constant table per enum that two shared templates scan in
 * order. A value missing from its table, such as RunEndHow::Unknown, gets an empty name. A word
 * that is not in the table gets no value. Matching is exact and case-sensitive, so "Finished" is
 * not read as RunEndHow::Finished.
 */
#include "journal/journal_records.h"

#include <array>
#include <utility>

namespace {
// The stored names: part of the file's schema and of `tagmill history --json`, so never renamed.
constexpr std::array<std::pair<RunOrigin, const char*>, 5> OriginNames{{
    {RunOrigin::Continuous, "continuous"},
    {RunOrigin::Partial, "partial"},
    {RunOrigin::Preview, "preview"},
    {RunOrigin::Command, "command"},
    {RunOrigin::Reprint, "reprint"},
}};

// LabelState::Unknown has a stored word of its own, "unknown", so it survives a round trip.
constexpr std::array<std::pair<LabelState, const char*>, 6> StateNames{{
    {LabelState::Sent, "sent"},
    {LabelState::Accepted, "accepted"},
    {LabelState::Completed, "completed"},
    {LabelState::Lost, "lost"},
    {LabelState::Cancelled, "cancelled"},
    {LabelState::Unknown, "unknown"},
}};

// RunEndHow::Unknown is deliberately absent, which is why its name is empty and why RunEnd keeps
// the original word in unknownHow.
constexpr std::array<std::pair<RunEndHow, const char*>, 4> EndNames{{
    {RunEndHow::Finished, "finished"},
    {RunEndHow::Cancelled, "cancelled"},
    {RunEndHow::Failed, "failed"},
    {RunEndHow::Budget, "budget"},
}};

template <typename E, std::size_t N>
QString NameOf(const std::array<std::pair<E, const char*>, N>& names, E value) {
    // A linear scan is enough for at most six entries; the first match wins.
    for (const auto& [v, name] : names)
        if (v == value)
            return QString::fromLatin1(name);
    return {};
}

template <typename E, std::size_t N>
std::optional<E> ValueOf(const std::array<std::pair<E, const char*>, N>& names, const QString& name) {
    for (const auto& [v, n] : names)
        if (name == QLatin1String(n))
            return v;
    return std::nullopt;
}
} // namespace

QString RunOriginName(RunOrigin origin) {
    return NameOf(OriginNames, origin);
}

std::optional<RunOrigin> RunOriginFromName(const QString& name) {
    return ValueOf(OriginNames, name);
}

QString LabelStateName(LabelState state) {
    return NameOf(StateNames, state);
}

std::optional<LabelState> LabelStateFromName(const QString& name) {
    return ValueOf(StateNames, name);
}

QString RunEndHowName(RunEndHow how) {
    return NameOf(EndNames, how);
}

std::optional<RunEndHow> RunEndHowFromName(const QString& name) {
    return ValueOf(EndNames, name);
}
