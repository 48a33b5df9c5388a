#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace brindle::send {

// Reads a text file in pieces of at most a fixed size, so that a file of any size, or a
// line of any length, is never held whole.
//
// A line ends at a line feed, a carriage return and line feed pair, or a lone carriage
// return, so files from any platform give one line per break; a break at the very end
// does not start another line. A file that starts with a byte order mark is read in the
// encoding it names (UTF-8, UTF-16 little or big endian). Any other file is read line by
// line as UTF-8; a line that is not valid UTF-8 is read as Windows-1252, the code page
// such older text files are mostly written in, so no character turns into a replacement
// mark. A line longer than a piece comes in several; none of them splits a character.
//
// The file is opened once, without waiting (a pipe or a device never holds it up), and
// read only if that very file is a regular one, up to the end it had then: a file that
// grows is read to that end, and a last line still being written past it is left out. A
// file that got shorter has failed, and says so. It closes when the reader goes.
class TextFileReader final {
public:
    // The most bytes of the file one piece holds.
    static constexpr qsizetype PieceBytes = 64 * 1024;

    enum class OpenResult {
        Opened,
        Failed,   // missing, unreadable
        NotAFile, // a directory, a pipe, a device: not something to type
    };

    explicit TextFileReader(const QString &path);
    ~TextFileReader();
    TextFileReader(const TextFileReader &) = delete;
    TextFileReader &operator=(const TextFileReader &) = delete;

    OpenResult open();

    // Looks the whole file over once, before it is typed, about `budget` bytes of it a
    // call, so that a caller can let events run in between; true once it is done. The
    // pieces need it done: readPiece() finishes it first if it is not.
    bool survey(qint64 budget);
    // What the survey found.
    bool hasNul() const;  // a text file has no NUL characters: this is something else
    qint64 lines() const; // as the pieces give them
    // Characters outside printable ASCII in about the first mebibyte, each once, in the
    // order they first come (at most a few thousand).
    const std::u32string &headCharacters() const;

    struct Piece final {
        QString text;
        bool lineEnd = false; // the last piece of its line
        qint64 lineDone = 0;  // bytes of the line up to the end of this piece
        qint64 lineBytes = 0; // bytes of the whole line, when it is longer than a piece; 0 otherwise
    };
    // The next piece, or nothing at the end of the file or on a read error (see failed()).
    std::optional<Piece> readPiece();
    bool failed() const;
    // It failed because the file ended before the end it had when opened.
    bool shrank() const;

private:
    struct Private;
    std::unique_ptr<Private> m_d;
};

} // namespace brindle::send
