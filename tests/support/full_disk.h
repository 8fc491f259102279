#pragma once

#include <QString>
#include <QTemporaryDir>

#include <sys/resource.h>

// A folder on which writes fail as on a full disk. Where the process may mount (root), it is a 64 KiB
// tmpfs that fill() fills up; elsewhere fill() sets the file size limit to 0 with SIGXFSZ ignored, which
// cuts every write short the same way. release() gives the space back; the destructor unmounts.
class FullDisk {
public:
    FullDisk();
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool isValid() const { return m_temp.isValid(); }
    bool mounted() const { return m_mounted; }
    QString path() const { return m_temp.path(); }
    bool fill();
    void release();
    // The system's text for the failed write: "No space left on device" or "File too large".
    QString reason() const;

private:
    QTemporaryDir m_temp;
    bool m_mounted = false;
    bool m_limited = false;
    rlimit m_oldLimit{};
    void (*m_oldHandler)(int) = nullptr;
};
