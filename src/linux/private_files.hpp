#pragma once

#include <string>

#include <sys/types.h>

namespace parlevo::linux_glib {

// From here on, the files and folders this process makes, and those of the
// web engine's processes it starts later (the pages' storage, the cache), are
// the user's alone: the file mode creation mask becomes 077. Call once at
// start, before the web context. Applications Parlevo starts get the user's
// own mask back (see userFileMask).
void keepNewFilesPrivate();

// The file mode creation mask Parlevo was started with.
mode_t userFileMask();

// Makes `path` a folder only the user may enter (0700), with its missing
// parents, and takes group's and others' access away from everything below
// it, as earlier versions made it readable to all. Symbolic links are left as
// they are and never followed, nor is a `path` that is one. Says on stderr
// what it could not do.
void makePrivateFolder(const std::string& path);

} // namespace parlevo::linux_glib
