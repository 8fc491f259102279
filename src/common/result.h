#pragma once

#include <QString>
#include <optional>
#include <utility>

// A value or the message that explains, in the user's words, why there is none.
// Logic returns these; windows decide how to show the message.
template <typename T> class Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    static Result failure(QString message) { return Result(std::move(message), 0); }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return *m_value; }
    T& value() { return *m_value; }
    const T& operator*() const { return *m_value; }
    const T* operator->() const { return &*m_value; }
    const QString& error() const { return m_error; }

private:
    Result(QString message, int) : m_error(std::move(message)) {}
    std::optional<T> m_value;
    QString m_error;
};

struct Done {};

// Result of an operation that yields nothing but may fail.
class Status : public Result<Done> {
public:
    Status() : Result<Done>(Done{}) {}
    Status(const Result<Done>& r) : Result<Done>(r) {}
    static Status failure(QString message) { return Status(Result<Done>::failure(std::move(message))); }
};
