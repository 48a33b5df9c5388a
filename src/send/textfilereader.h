#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

namespace brindle::send {

// Reads a text file one line at a time, without its line break.
//
// A line ends at a line feed, a carriage return and line feed pair, or a lone carriage
// return, so files from any platform give one line per break; a break at the very end
// does not start another line. Each line is read as UTF-8 (a leading byte order mark is
// skipped); a line that is not valid UTF-8 is read as Windows-1252, the code page such
// older text files are mostly written in, so no character turns into a replacement mark.
// Only the current line is held in memory. The file closes when the reader goes.
class TextFileReader final {
public:
    explicit TextFileReader(const QString &path);

    // False for a missing, unreadable or non-regular file (a directory, a pipe, a device).
    bool open();
    // The next line, or nothing at the end of the file or on a read error (see failed()).
    std::optional<QString> readLine();
    bool failed() const { return m_failed; }

    static QString decodeLine(const QByteArray &bytes);

    // A whole file looked over once, before it is typed.
    struct Survey final {
        bool readable = false;
        bool hasNul = false; // a text file has none: this is something else
        qint64 lines = 0;    // as readLine() gives them
    };
    static Survey survey(const QString &path);

private:
    bool fill();

    QFile m_file;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_atEnd = false;
    bool m_failed = false;
    bool m_skipLineFeed = false;
    bool m_firstLine = true;
};

} // namespace brindle::send
