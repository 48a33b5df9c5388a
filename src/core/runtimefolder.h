#pragma once

#include <QString>

namespace brindle::core {

// Where the files live that must be ours alone while the program runs: the
// single-instance lock and the journal of the changes it makes to the keyboard. A place
// another user could have made first would let that user keep the program from starting,
// or keep the keyboard from being put back after a crash.
//
// $XDG_RUNTIME_DIR when it is a private folder of ours; else a folder of ours under the
// user's cache folder ($XDG_CACHE_HOME, default ~/.cache), one per machine, since a home
// may be shared between machines. Never a folder every user may write in, such as /tmp.
struct RuntimeFolder final {
    QString path;    // empty when no private folder could be had
    QString warning; // why $XDG_RUNTIME_DIR is not used, for the log and the user; empty when it is
};
RuntimeFolder PrivateRuntimeFolder();

// Whether `path` is a folder that only this user can have made and can change: on the way
// to it every folder belongs to root or to this user, and any that others may write in
// keeps them from renaming what is ours (the sticky bit); the folder itself is ours, and
// nobody else may write in it. Empty when it is; else why not.
QString WhyNotPrivate(const QString &path);

} // namespace brindle::core
