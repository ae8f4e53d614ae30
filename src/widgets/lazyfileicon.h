#ifndef LAZYFILEICON_H
#define LAZYFILEICON_H

// Icons made from PNG files (`QIcon(fileName)`, `QIcon::addFile()`, the icons the form sets) read
// and decode their files when they are first drawn or measured, not when they are made. Most of
// the program's icons sit on pages that are not shown at start-up, and decoding them there was a
// few per cent of start-up. Otherwise the icons are Qt's own: the same pixmaps, sizes, modes and
// states, the same null icon for a file that cannot be read.
//
// Installs the icon engine for the file suffix "png" (a static icon-engine plugin). Call it once,
// before the first such icon is made; calling it again does nothing.
void installLazyFileIcons();

#endif // LAZYFILEICON_H
